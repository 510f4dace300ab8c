// zel-htdigest: writes password-hash lines user:realm:HA1 in the format of
// Apache's htdigest, with HA1 = H(user ":" realm ":" password) computed by
// zelauth: MD5 (32 hex digits), or SHA-256 or SHA-512-256 (64), as
// lighttpd's htdigest backend reads them. digest_server reads such files.
#include <fcntl.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "command_line.h"
#include "read_line.h"
#include "read_password.h"
#include "secret.h"
#include "users_file.h"
#include "zelauth.hpp"

namespace {

const char kProgram[] = "zel-htdigest";

void usage(FILE *out) {
  fprintf(out,
          "Usage: %s [-f FILE] [-a ALGORITHM] REALM USER\n"
          "Writes the htdigest line USER:REALM:HA1 for a password read from the\n"
          "terminal without echo (asked twice), or as one line of standard input\n"
          "when that is not a terminal.\n"
          "\n"
          "  -f, --file FILE       put the line into FILE, replacing the line of the\n"
          "                        same user, realm and HA1 length; FILE is created\n"
          "                        (mode 0600) if missing. Without -f the line goes\n"
          "                        to standard output.\n"
          "  -a, --algorithm NAME  MD5 (default; 32 hex digits), SHA-256 or\n"
          "                        SHA-512-256 (64). MD5 and SHA-256 lines of one\n"
          "                        user share a file; keep SHA-512-256 lines in a\n"
          "                        file of their own (digest_server --htdigest-512)\n"
          "  -h, --help            this text\n",
          kProgram);
}

// A user name holding '"' is refused too: many clients write it into the
// quoted username directive unescaped.
bool valid_user(const std::string &user) {
  const char *problem = examples::user_name_problem(user);
  if (!problem && user.find('"') != std::string::npos) problem = "holds '\"'";
  if (problem) fprintf(stderr, "%s: the user name %s\n", kProgram, problem);
  return !problem;
}

// The realm may not hold ':' (it would end the field for readers that take
// the first colon) nor control characters.
bool valid_realm(const std::string &realm) {
  const char *problem = examples::user_name_problem(realm);
  if (problem) fprintf(stderr, "%s: the realm %s\n", kProgram, problem);
  return !problem;
}

// The line for user, realm and password, or empty when out of memory.
std::string htdigest_line(const char *algorithm, const std::string &realm, const std::string &user,
                          const std::string &password) {
  zelauth::text ha1 = zelauth::calc_password_hash(algorithm, realm.c_str(), user.c_str(), password.c_str());
  if (!ha1) return std::string();
  std::string line = user + ":" + realm + ":";
  line += zelauth::view(ha1);
  return line;
}

// Replaces the line of user and realm with an HA1 as long as line's in
// path, or appends it. A SHA-512-256 line never goes into a file that holds
// MD5 lines: that is a --htdigest file, whose 64-digit lines the server
// reads as SHA-256 (it would replace a user's SHA-256 line, or be taken as
// one).
bool update_file(const std::string &path, const std::string &realm, const std::string &user,
                 const std::string &line, bool sha512_256) {
  std::vector<std::string> lines;
  mode_t mode = 0600;
  struct stat st;
  bool existed = false;
  if (FILE *in = fopen(path.c_str(), "r")) {
    existed = fstat(fileno(in), &st) == 0;
    if (existed) mode = st.st_mode & 07777;
    std::string old;
    examples::HtdigestLine entry;
    unsigned number = 0;
    while (examples::read_line(in, old)) {
      ++number;
      const examples::LineKind kind = examples::parse_htdigest_line(old, entry);
      if (kind == examples::LineKind::kMalformed) {
        fprintf(stderr, "%s: %s:%u: not an htdigest line (user:realm:HA1); the file is left as it is\n",
                kProgram, path.c_str(), number);
        fclose(in);
        for (auto &line : lines) examples::wipe(line);
        examples::wipe(old);
        return false;
      }
      if (sha512_256 && kind == examples::LineKind::kEntry && entry.ha1.size() == 32) {
        fprintf(stderr, "%s: %s:%u is an MD5 line, so the file's 64-digit lines are SHA-256: "
                "SHA-512-256 lines go in a file of their own (digest_server --htdigest-512); "
                "the file is left as it is\n", kProgram, path.c_str(), number);
        fclose(in);
        for (auto &line : lines) examples::wipe(line);
        examples::wipe(old);
        return false;
      }
      lines.push_back(old);
    }
    examples::wipe(old);
    fclose(in);
  } else if (errno != ENOENT) {
    fprintf(stderr, "%s: cannot read %s: %s\n", kProgram, path.c_str(), strerror(errno));
    return false;
  }
  bool replaced = false;
  examples::HtdigestLine entry;
  const size_t ha1_length = line.size() - line.rfind(':') - 1;
  for (auto &old : lines) {
    if (examples::parse_htdigest_line(old, entry) == examples::LineKind::kEntry && entry.user == user &&
        entry.realm == realm && entry.ha1.size() == ha1_length) {
      examples::wipe(old);
      old = line;
      replaced = true;
    }
  }
  if (!replaced) lines.push_back(line);

  /* The new file is made beside the old one under a name of its own
   * (mkstemp: created, never an existing file or a link followed), then
   * renamed over it, so that a reader never sees half a file. It takes
   * the old file's place as the server sees it: through a link, the file
   * the link names, and its owner, group and mode (root adding a user
   * must not take the file away from the server's user). */
  std::string target = path;
  if (existed) {
    char *real = realpath(path.c_str(), nullptr);
    if (real) target = real;
    free(real);
  }
  std::string temporary = target + ".XXXXXX";
  int fd = mkstemp(&temporary[0]);
  FILE *out = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!out) {
    fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, path.c_str(), strerror(errno));
    if (fd >= 0) {
      close(fd);
      unlink(temporary.c_str());
    }
    return false;
  }
  if (existed && fchown(fd, st.st_uid, st.st_gid) != 0) {
    fprintf(stderr, "%s: cannot give the new %s the owner and group of the old one: %s; the file is left as it is\n",
            kProgram, path.c_str(), strerror(errno));
    fclose(out);
    unlink(temporary.c_str());
    return false;
  }
  fchmod(fd, mode);  // after fchown, which may clear set-id bits
  for (const auto &entry : lines) fprintf(out, "%s\n", entry.c_str());
  bool ok = fflush(out) == 0 && fsync(fd) == 0;
  ok = fclose(out) == 0 && ok;
  if (!ok || rename(temporary.c_str(), target.c_str()) != 0) {
    fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, path.c_str(), strerror(errno));
    unlink(temporary.c_str());
    return false;
  }
  fprintf(stderr, "%s: %s user %s in realm %s in %s\n", kProgram, replaced ? "updated" : "added",
          user.c_str(), realm.c_str(), path.c_str());
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  static const struct option longopts[] = {{"file", required_argument, nullptr, 'f'},
                                           {"algorithm", required_argument, nullptr, 'a'},
                                           {"help", no_argument, nullptr, 'h'},
                                           {nullptr, 0, nullptr, 0}};
  std::string file;
  const char *algorithm = "MD5";
  int c;
  opterr = 0;  // our messages name the program by its short name
  while ((c = getopt_long(argc, argv, ":f:a:h", longopts, nullptr)) != -1) {
    if (c == 'f') {
      file = optarg;
    } else if (c == 'a') {
      // The names as RFC 7616 writes them; the -sess forms share their HA1.
      static const char *const known[] = {"MD5", "SHA-256", "SHA-512-256"};
      algorithm = nullptr;
      for (const char *name : known)
        if (strcasecmp(optarg, name) == 0) algorithm = name;
      if (!algorithm) {
        fprintf(stderr, "%s: unknown algorithm '%s' (MD5, SHA-256 or SHA-512-256)\n", kProgram, optarg);
        return 2;
      }
    } else if (c == 'h') {
      usage(stdout);
      return 0;
    } else {
      examples::report_option_error(kProgram, c, argv);
      return 2;
    }
  }
  static const char *const missing[] = {"REALM and USER", "USER"};
  if (argc - optind < 2) {
    fprintf(stderr, "%s: missing %s (usage: %s [-f FILE] [-a ALGORITHM] REALM USER)\n", kProgram,
            missing[argc - optind], kProgram);
    return 2;
  }
  if (argc - optind > 2) {
    fprintf(stderr, "%s: unexpected argument '%s' (usage: %s [-f FILE] [-a ALGORITHM] REALM USER)\n", kProgram,
            argv[optind + 2], kProgram);
    return 2;
  }
  const std::string realm = argv[optind], user = argv[optind + 1];
  if (!valid_realm(realm) || !valid_user(user)) return 2;

  std::string password, again;
  bool terminal = isatty(STDIN_FILENO);
  if (!examples::read_password("Password: ", password) ||
      (terminal && !examples::read_password("Again: ", again))) {
    fprintf(stderr, "%s: no password given (typed at the terminal, or one line on standard input)\n",
            kProgram);
    return 1;
  }
  if (terminal && password != again) {
    fprintf(stderr, "%s: the passwords differ\n", kProgram);
    examples::wipe(password);
    examples::wipe(again);
    return 1;
  }
  std::string line = htdigest_line(algorithm, realm, user, password);
  examples::wipe(password);
  examples::wipe(again);
  if (line.empty()) {
    fprintf(stderr, "%s: out of memory\n", kProgram);
    return 1;
  }
  bool ok = true;
  if (file.empty()) printf("%s\n", line.c_str());
  else ok = update_file(file, realm, user, line, strcmp(algorithm, "SHA-512-256") == 0);
  examples::wipe(line);
  return ok ? 0 : 1;
}
