// MD5 through the hash service: RFC 1321 vectors, every length and split
// point against OpenSSL, chunked large inputs, hex text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fault.h"
#include "hash_check.h"
#include "zelhmac.h"

namespace {

using hash_check::pieces;

std::string hex_of(const unsigned char *digest, size_t n) {
  // Two digits for each byte and the terminator, 33 characters for a 16-byte digest. The fill of
  // 'x' means that the zero ending the string must come from HASH_Hash2Hex.
  std::vector<char> text(2 * n + 1, 'x');
  HASH_Hash2Hex(digest, text.data(), n);
  return std::string(text.data());
}

// Feeds data in the given pieces; returns the hex digest.
std::string md5_pieces(const pieces &in) {
  HASH_CONTEXT ctx;
  HASH_Init(&ctx, MD5_Environ());
  for (auto &p : in) HASH_Update(&ctx, p.first, p.second);
  unsigned char digest[HASH_MAX_DIGEST];
  // Has to start at 0, because HASH_Final adds the digest's size to it instead of setting it.
  size_t len = 0;
  HASH_Final(&ctx, digest, &len);
  EXPECT_EQ(len, 16u);
  return hex_of(digest, len);
}

TEST(Md5, Rfc1321TestSuite) {
  struct row {
    const char *input, *digest;
  } const rows[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const row &r : rows) {
    EXPECT_EQ(hash_check::at_block_end(md5_pieces, r.input), r.digest) << '"' << r.input << '"';
  }
}

#if ZELTEST_OPENSSL
TEST(Md5, EveryLengthAndSplitMatchesOpenssl) {
  hash_check::every_length_and_split(md5_pieces, EVP_md5(), 1321, "MD5");
}

TEST(Md5, LargeInputsInRandomChunksMatchOpenssl) {
  // A fixed seed gives the generator the same sequence on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  hash_check::large_inputs_in_chunks(md5_pieces, EVP_md5(), rng, 300, "MD5");
}
#endif

TEST(Md5, ContextIsReusableAfterFinalAndLengthAccumulates) {
  HASH_CONTEXT ctx;
  unsigned char digest[HASH_MAX_DIGEST];
  size_t len = 0;
  HASH_Init(&ctx, MD5_Environ());
  HASH_Update(&ctx, "abc", 3);
  HASH_Final(&ctx, digest, &len);
  // A second HASH_Init on the same context must drop all state of "abc": the digest expected below
  // is that of "a" alone.
  HASH_Init(&ctx, MD5_Environ());
  HASH_Update(&ctx, "a", 1);
  HASH_Final(&ctx, digest, &len);
  // len is left at 16 from the first digest on purpose, and the second makes it 32.
  EXPECT_EQ(len, 32u) << "HASH_Final adds to the caller's length";
  // The size is written out as 16, since len no longer gives the length of one digest.
  EXPECT_EQ(hex_of(digest, 16), "0cc175b9c0f1b6a831c399e269772661");
}

TEST(Md5, HexIsLowerCaseAndTerminated) {
  const unsigned char digest[] = {0x00, 0x9f, 0xab, 0xff, 0x10};
  // Five bytes make ten digits, and the eleventh place is for the terminator. The byte 0x00 must
  // still give two digits.
  char text[11];
  memset(text, 'x', sizeof text);
  HASH_Hash2Hex(digest, text, sizeof digest);
  EXPECT_STREQ(text, "009fabff10");
}

}  // namespace
