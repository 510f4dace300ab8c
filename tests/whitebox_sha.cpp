// SHA-256 and SHA-512/256 through the library's hash interface: FIPS
// 180-4 examples, every length up to 300 bytes in odd pieces against
// OpenSSL's digests (on every build), every length and split point and
// large inputs in random chunks against OpenSSL itself; each on the
// portable code and on the CPU's instructions where it has them.
#include <gtest/gtest.h>
#if ZELTEST_OPENSSL  // not in cross builds: the known digests stand in there
#define ZELTEST_OPENSSL_MD(md) md
#else
typedef struct evp_md_st EVP_MD;
#define ZELTEST_OPENSSL_MD(md) nullptr
#endif

#include <random>
#include <string>
#include <vector>

#include "engine/hash/hash.h"
#include "hash_check.h"

namespace {

using namespace zelauth_internal;
using hash_check::pieces;

struct algorithm {
  const hash_environ *(*environ)();
  const EVP_MD *(*openssl)();
  bool (*accelerated)();
};
const algorithm kSha256 = {sha256_environ, ZELTEST_OPENSSL_MD(EVP_sha256), sha256_accelerated};
const algorithm kSha512_256 = {sha512_256_environ, ZELTEST_OPENSSL_MD(EVP_sha512_256), sha512_accelerated};

std::string ours(const algorithm &alg, const pieces &in) {
  hash_context ctx;
  hash_init(&ctx, alg.environ());
  for (auto &p : in) hash_update(&ctx, p.first, p.second);
  unsigned char digest[kMaxDigest + 1];
  digest[kMaxDigest] = 0xa5;
  size_t len = 0;
  hash_final(&ctx, digest, &len);
  EXPECT_EQ(len, 32u);
  EXPECT_EQ(digest[kMaxDigest], 0xa5) << "wrote past the digest";
  return hash_check::hex(digest, len);
}

// Each test runs on the block code the CPU gets and on the portable code.
class Sha : public ::testing::TestWithParam<hash_code> {
 protected:
  void SetUp() override {
    hash_select_code(GetParam());
    if (GetParam() == hash_code::automatic && !sha256_accelerated() && !sha512_accelerated())
      GTEST_SKIP() << "no SHA instructions here: the portable run covers it";
  }
  void TearDown() override { hash_select_code(hash_code::automatic); }
};

TEST_P(Sha, Fips180Examples) {
  const std::string million_a(1000000, 'a');
  struct row {
    const algorithm *alg;
    std::string input;
    const char *digest;
    const char *why;
  } const rows[] = {
      {&kSha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "padding only"},
      {&kSha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "one block"},
      {&kSha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", "length field in a second block"},
      {&kSha256, million_a, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
       "many blocks in one call"},
      {&kSha512_256, "", "c672b8d1ef56ed28ab87c3622c5114069bdd3ad7b8f9737498d0c01ecef0967a", "padding only"},
      {&kSha512_256, "abc", "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23", "one block"},
      {&kSha512_256,
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "3928e184fb8690f840da3988121d31be65cb9d3ef83ee6146feac861e19b563a", "length field in a second block"},
  };
  for (const row &r : rows) {
    EXPECT_EQ(hash_check::at_block_end([&r](const pieces &in) { return ours(*r.alg, in); }, r.input), r.digest)
        << r.alg->environ()->name << ": " << r.why;
  }
}

// Every length 0..300 of a fixed pattern, whole and fed in odd pieces from
// odd addresses, on every build: the cross builds under qemu have no
// OpenSSL at hand, and there the ARMv8 code and the big-endian and
// alignment-trapping targets meet the buffer's edges. The 301 digests are
// checked through the platform's MD5 of their hex texts (MD5 is tested
// against RFC 1321 on every build); the constants are that MD5 over
// OpenSSL's digests.
TEST_P(Sha, EveryLengthAndChunkingMatchesKnownDigests) {
  struct chunking {
    std::vector<size_t> sizes;  // repeated until the input ends
    size_t misalign;            // bytes past an aligned address
    const char *why;
  } const chunkings[] = {
      {{1}, 0, "a byte at a time: every byte waits in the buffer"},
      {{3, 5, 7, 11}, 0, "odd pieces across every block end"},
      {{63, 1, 64, 65}, 0, "one short of a 64-byte block, its last byte, a whole block, one past"},
      {{127, 129, 1, 2}, 0, "around SHA-512's 128-byte block"},
      {{55, 56, 57, 9}, 0, "around the place of SHA-256's length field"},
      {{111, 112, 113}, 0, "around the place of SHA-512's length field"},
      {{5, 64}, 1, "from an odd address"},
      {{7, 300}, 3, "a partial buffer, then whole blocks straight from unaligned caller data"},
      {{3, 128}, 6, "from an address 2 past a 4-byte boundary, whole blocks unaligned"},
  };
  struct known {
    const algorithm *alg;
    const char *md5_of_digests;
  } const knowns[] = {{&kSha256, "dbf0c4f5561075752305e559cc7ddee6"},
                      {&kSha512_256, "9b36fd377c59f50468d6c6e70b8c187a"}};
  std::vector<unsigned char> pattern(300), moved(300 + 8);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<unsigned char>((i * 131 + 7) & 0xff);
  for (const known &k : knowns) {
    const char *name = k.alg->environ()->name;
    hash_context all;
    hash_init(&all, md5_environ());
    for (size_t n = 0; n <= 300; ++n) {
      const std::string whole = hash_check::at_block_end([&k](const pieces &in) { return ours(*k.alg, in); },
                                                         std::string(pattern.begin(), pattern.begin() + n));
      hash_update(&all, whole.data(), whole.size());
      for (const chunking &c : chunkings) {
        unsigned char *start = moved.data() + c.misalign;
        if (n) memcpy(start, pattern.data(), n);
        pieces in;
        for (size_t at = 0, i = 0; at < n; ++i) {
          const size_t take = std::min(n - at, c.sizes[i % c.sizes.size()]);
          in.push_back({start + at, take});
          at += take;
        }
        ASSERT_EQ(ours(*k.alg, in), whole) << name << " length " << n << ": " << c.why;
      }
    }
    unsigned char digest[kMaxDigest];
    size_t len = 0;
    hash_final(&all, digest, &len);
    EXPECT_EQ(hash_check::hex(digest, len), k.md5_of_digests)
        << name << ": a digest of some length differs from OpenSSL's (the dev build's OpenSSL test names it)";
  }
}

#if ZELTEST_OPENSSL
TEST_P(Sha, EveryLengthAndSplitMatchesOpenssl) {
  for (const algorithm *alg : {&kSha256, &kSha512_256})
    hash_check::every_length_and_split([alg](const pieces &in) { return ours(*alg, in); }, alg->openssl(), 180,
                                       alg->environ()->name);
}

TEST_P(Sha, LargeInputsInRandomChunksMatchOpenssl) {
  std::mt19937 rng(7);
  for (const algorithm *alg : {&kSha256, &kSha512_256})
    hash_check::large_inputs_in_chunks([alg](const pieces &in) { return ours(*alg, in); }, alg->openssl(), rng, 700,
                                       alg->environ()->name);
}
#endif

INSTANTIATE_TEST_SUITE_P(Code, Sha, ::testing::Values(hash_code::automatic, hash_code::portable),
                         [](const ::testing::TestParamInfo<hash_code> &info) {
                           return info.param == hash_code::portable ? "Portable" : "Cpu";
                         });

TEST(HashInterface, Md5IsThePlatformsAndFinalAddsToTheLength) {
  hash_context ctx;
  unsigned char digest[kMaxDigest];
  size_t len = 0;
  hash_init(&ctx, md5_environ());
  hash_update(&ctx, "abc", 3);
  hash_final(&ctx, digest, &len);
  hash_init(&ctx, sha256_environ());
  hash_update(&ctx, nullptr, 0);
  hash_final(&ctx, digest, &len);
  EXPECT_EQ(len, 16u + 32u) << "hash_final adds to the caller's length, as HASH_Final does";
  hash_init(&ctx, md5_environ());
  hash_update(&ctx, "abc", 3);
  len = 0;
  hash_final(&ctx, digest, &len);
  EXPECT_EQ(hash_check::hex(digest, len), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(HashInterface, FinalWipesTheContext) {
  // The input may be a password: nothing of it stays in the caller's storage.
  for (const hash_environ *env : {sha256_environ(), sha512_256_environ()}) {
    hash_context ctx;
    memset(&ctx, 0, sizeof ctx);
    hash_init(&ctx, env);
    hash_update(&ctx, "secret password", 15);
    unsigned char digest[kMaxDigest];
    hash_final(&ctx, digest, nullptr);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&ctx.u);
    for (size_t i = 0; i < sizeof ctx.u; ++i) ASSERT_EQ(bytes[i], 0) << env->name << " byte " << i;
  }
}

}  // namespace
