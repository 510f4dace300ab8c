/* The shared object's interface as users and target platforms see it:
 * exactly the documented symbols, only libc and the two platform
 * libraries at run time, and no C++ runtime behind the C interface. */
#include <gtest/gtest.h>

#include <stdio.h>

#include <fstream>
#include <initializer_list>
#include <set>
#include <string>

namespace {

std::set<std::string> lines_of(const std::string &command) {
  std::set<std::string> out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) {
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    if (!s.empty()) out.insert(s);
  }
  pclose(p);
  return out;
}

const std::string lib = ZELAUTH_LIBRARY;

/* A path as one word of a shell command: a checkout may lie in a folder
 * whose name holds a space. */
std::string sh(const std::string &path) {
  std::string out = "'";
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

/* The names the public headers declare for export: each declaration that
 * starts with ZELAUTH_API or BF_API, up to its first "(", "[" or ";". */
std::set<std::string> declared_in_headers() {
  std::set<std::string> out;
  for (const char *header : {"zelauth.h", "brute_force.h", "zel_chmap.h"}) {
    std::ifstream in(std::string(ZELAUTH_SOURCE_DIR "/h/") + header);
    EXPECT_TRUE(in) << header;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("ZELAUTH_API ", 0) != 0 && line.rfind("BF_API ", 0) != 0) continue;
      const size_t end = line.find_first_of("([;");
      const size_t start = line.find_last_of(" *", end - 1) + 1;
      out.insert(line.substr(start, end - start));
    }
  }
  return out;
}

}  // namespace

TEST(Abi, ExportsExactlyTheDocumentedSymbols) {
  std::set<std::string> want;
  std::ifstream in(ZELAUTH_SOURCE_DIR "/tests/data/exported-symbols.txt");
  for (std::string s; std::getline(in, s);)
    if (!s.empty()) want.insert(s);
  // The list names what the headers document, no more and no less.
  EXPECT_EQ(want, declared_in_headers());
  std::set<std::string> have =
      lines_of("nm -D --defined-only " + sh(lib) + " | awk '$2 != \"A\" {print $3}' | sed 's/@.*//'");
  EXPECT_EQ(have, want);
}

TEST(Abi, RfcSevenSixOneSixAdditionsHaveTheirOwnVersionNode) {
  // Programs linked against 1.0 keep resolving every symbol in ZELAUTH_1;
  // the additions come in ZELAUTH_1.1, so a loader can tell which it needs.
  const std::set<std::string> added = {"auth_algorithm_hex_length", "auth_calc_user_hash",
                                       "auth_create_challenges",    "auth_free_challenges",
                                       "auth_parse_from_challenges", "auth_request_user_is_hashed"};
  std::set<std::string> versioned = lines_of("nm -D --defined-only " + sh(lib) + " | awk '$2 != \"A\" {print $3}'");
  ASSERT_FALSE(versioned.empty());
  for (const std::string &s : versioned) {
    const std::string name = s.substr(0, s.find('@'));
    const std::string node = s.substr(s.rfind('@') + 1);
    EXPECT_EQ(node, added.count(name) ? "ZELAUTH_1.1" : "ZELAUTH_1") << name;
  }
}

TEST(Abi, NeedsOnlyLibcAndThePlatformLibraries) {
  std::set<std::string> needed =
      lines_of("readelf -d " + sh(lib) + " | sed -n 's/.*(NEEDED).*\\[\\(.*\\)\\]/\\1/p'");
  std::set<std::string> allowed = {"libc.so.6", "libzelcsock.so.2", "libzelhmac.so.2"};
#ifdef ZELAUTH_SANITIZED
  allowed.insert({"libasan.so.8", "libubsan.so.1", "libstdc++.so.6", "libm.so.6", "libgcc_s.so.1"});
  for (const auto &n : needed) EXPECT_TRUE(allowed.count(n)) << n;
#else
  EXPECT_EQ(needed, (std::set<std::string>{"libc.so.6", "libzelcsock.so.2", "libzelhmac.so.2"}));
#endif
  EXPECT_EQ(lines_of("readelf -d " + sh(lib) + " | sed -n 's/.*(SONAME).*\\[\\(.*\\)\\]/\\1/p'"),
            std::set<std::string>{"libzelauth.so.1"});
}

TEST(Abi, ImportsFromThePlatformOnlyItsListedServices) {
  // The services a device's platform offers are those the stub platform
  // exports (its version scripts). Any other function of our platform may
  // be used only through a weak reference, which a device leaves null.
  std::set<std::string> listed;
  for (const char *map : {"zelcsock.map", "zelhmac.map"})
    for (const std::string &s :
         lines_of("sed -n 's/^ *\\([A-Za-z_0-9]*\\);$/\\1/p' " +
                  sh(std::string(ZELAUTH_SOURCE_DIR "/tests/stub_platform/") + map)))
      listed.insert(s);
  ASSERT_TRUE(listed.count("slab_dcalloc") && listed.count("HASH_Init")) << "both maps read";
  const std::string dir = lib.substr(0, lib.rfind('/') + 1);
  const std::set<std::string> ours = lines_of("nm -D --defined-only " + sh(dir + "libzelcsock.so.2") + " " +
                                              sh(dir + "libzelhmac.so.2") + " | awk 'NF == 3 {print $3}'");
  ASSERT_FALSE(ours.empty());
  size_t imported = 0;
  for (const std::string &line : lines_of("nm -D --undefined-only " + sh(lib) + " | awk '{print $1, $2}'")) {
    const std::string kind = line.substr(0, line.find(' '));
    const std::string name = line.substr(line.find(' ') + 1);
    if (!ours.count(name)) continue;  // libc's
    ++imported;
    EXPECT_TRUE(listed.count(name) || kind == "w") << name << " is no listed service and not weak";
  }
  EXPECT_GT(imported, 0u);
}

TEST(Abi, ImportsFromLibcOnlyWhatADeviceHas) {
  // The system library gives the time and text functions and the
  // formatting the library is designed on. Anything else a device's libc
  // may lack (getauxval, libgcc's start-up code for atomics) is taken
  // through a weak reference, or not at all.
  const std::string dir = lib.substr(0, lib.rfind('/') + 1);
  const std::set<std::string> ours = lines_of("nm -D --defined-only " + sh(dir + "libzelcsock.so.2") + " " +
                                              sh(dir + "libzelhmac.so.2") + " | awk 'NF == 3 {print $3}'");
  ASSERT_FALSE(ours.empty());
  const std::set<std::string> libc = {
      "time", "localtime_r", "strftime", "asprintf", "snprintf", "strtol", "free",
      "syscall",                                 // the 64-bit clock where time() fails in 2038
      "__time64", "__localtime64_r",             // a build with 64-bit time_t
      "__isoc23_strtol", "__stack_chk_fail"};    // newer glibc headers, hardening flags
  size_t strong = 0;
  for (const std::string &line : lines_of("nm -D --undefined-only " + sh(lib) + " | awk 'NF == 2 {print $1, $2}'")) {
    const std::string kind = line.substr(0, line.find(' '));
    std::string name = line.substr(line.find(' ') + 1, line.find('@') - line.find(' ') - 1);
    if (kind != "U" || ours.count(name)) continue;
#ifdef ZELAUTH_SANITIZED
    if (name.rfind("__asan_", 0) == 0 || name.rfind("__ubsan_", 0) == 0) continue;  // the checks' own
#endif
    if (name.size() > 6 && name.rfind("__", 0) == 0 && name.compare(name.size() - 4, 4, "_chk") == 0)
      name = name.substr(2, name.size() - 6);  // _FORTIFY_SOURCE's checked form
    ++strong;
    const bool text = name.rfind("str", 0) == 0 || name.rfind("mem", 0) == 0;  // <string.h>
    EXPECT_TRUE(libc.count(name) || text) << name << " is imported strongly and is none of the system's "
                                          << "functions the library is designed on";
  }
  EXPECT_GT(strong, 0u);
}

TEST(Abi, NoCxxRuntimeBehindTheCInterface) {
  // Neither operator new/delete, exceptions, RTTI nor guard variables
  // (__cxa_finalize is libc's, called by every shared object's exit code).
  std::set<std::string> cxx = lines_of("nm -D --undefined-only " + sh(lib) +
                                       " | awk '{print $2}' | grep -E '^(_Z|__cxa|__gxx|_Unwind)'"
                                       " | grep -v '^__cxa_finalize'");
  EXPECT_TRUE(cxx.empty()) << *cxx.begin();
  // No static constructors.
  std::set<std::string> ctors = lines_of("nm " + sh(lib) + " | grep -E '_GLOBAL__sub_I|_GLOBAL__I_'");
  EXPECT_TRUE(ctors.empty()) << *ctors.begin();
}

TEST(Abi, FormatsIntoNoGrowingBuffers) {
  // asprintf's growing buffers are released with free, unwiped: a secret
  // formatted through them leaves copies behind. Texts are joined in blocks
  // of their exact size instead.
  std::set<std::string> formatting = lines_of("nm -D --undefined-only " + sh(lib) +
                                              " | awk '{print $2}' | sed 's/@.*//'"
                                              " | grep -E '^(__)?v?asprintf(_chk)?$|^open_memstream$'");
  EXPECT_TRUE(formatting.empty()) << *formatting.begin();
}
