/* Fuzzing regressions. The fuzz targets' harnesses are compiled in here,
 * with their invariants as test expectations, and every input of the seed
 * corpora in fuzz/corpus/ is replayed through them: real header values of
 * common clients and servers, and the input of every fault the fuzzer
 * finds. So the sanitizer builds and valgrind see them on every run. A
 * fault the fuzzer finds also gets a named case of its own below this
 * replay, with the input written out and the fault it showed. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define ZELFUZZ_NO_MAIN
#define ZELFUZZ_EXPECT(holds) EXPECT_TRUE(holds)
#include "../fuzz/fuzz_base64.cpp"
#include "../fuzz/fuzz_bruteforce.cpp"
#include "../fuzz/fuzz_client.cpp"
#include "../fuzz/fuzz_server.cpp"

namespace {

using harness = int (*)(const uint8_t *, size_t);

/* Runs one input from a block of exactly its size, so that a read past its
 * end is caught. */
void run(harness one_input, const std::string &bytes) {
  auto *block = static_cast<uint8_t *>(malloc(bytes.size() ? bytes.size() : 1));
  ASSERT_NE(block, nullptr);
  memcpy(block, bytes.data(), bytes.size());
  one_input(block, bytes.size());
  free(block);
}

std::vector<std::string> corpus_files(const std::string &target) {
  const std::string dir = std::string(ZELAUTH_SOURCE_DIR) + "/fuzz/corpus/" + target;
  std::vector<std::string> files;
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d))
      if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct target {
  const char *name;
  harness one_input;
};

class Corpus : public ::testing::TestWithParam<target> {};

TEST_P(Corpus, EveryInputKeepsTheInvariants) {
  const std::vector<std::string> files = corpus_files(GetParam().name);
  ASSERT_GE(files.size(), 3u) << "no seed corpus for " << GetParam().name;
  for (const std::string &path : files) {
    SCOPED_TRACE(path);
    run(GetParam().one_input, read_file(path));
  }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Corpus,
                         ::testing::Values(target{"fuzz_server", zelfuzz_server::one_input},
                                           target{"fuzz_client", zelfuzz_client::one_input},
                                           target{"fuzz_base64", zelfuzz_base64::one_input},
                                           target{"fuzz_bruteforce", zelfuzz_bruteforce::one_input}),
                         [](const ::testing::TestParamInfo<target> &info) { return std::string(info.param.name); });

}  // namespace
