/* The hash tests' common harness: input at the very end of its own heap
 * block, every length and split point and large inputs in random chunks
 * against OpenSSL. The code under test comes in as a function that hashes
 * a list of pieces and returns the hex digest. Where the including test
 * defines ZELTEST_OPENSSL (not in cross builds) the OpenSSL checks exist. */
#ifndef ZELTEST_HASH_CHECK_H
#define ZELTEST_HASH_CHECK_H

#include <gtest/gtest.h>
#if ZELTEST_OPENSSL
#include <openssl/evp.h>
#endif

#include <string.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace hash_check {

using pieces = std::vector<std::pair<const unsigned char *, size_t>>;
using hasher = std::function<std::string(const pieces &)>;

/* Input copied to the end of its own heap block, so reads past it are caught. */
struct tail_buffer {
  std::vector<unsigned char> block;
  const unsigned char *data;
  tail_buffer(const unsigned char *src, size_t n) : block(n ? n : 1) {
    data = block.data() + block.size() - n;
    if (n) memcpy(const_cast<unsigned char *>(data), src, n);
  }
};

/* The digest of text, hashed in one piece from the end of its own block. */
inline std::string at_block_end(const hasher &ours, const std::string &text) {
  tail_buffer in(reinterpret_cast<const unsigned char *>(text.data()), text.size());
  return ours({{in.data, text.size()}});
}

/* Lower-case hex of n bytes, written here so OpenSSL's side owes nothing
 * to the code under test. */
inline std::string hex(const unsigned char *digest, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[digest[i] >> 4];
    s += digits[digest[i] & 15];
  }
  return s;
}

#if ZELTEST_OPENSSL
inline std::string openssl(const EVP_MD *md, const unsigned char *data, size_t n) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(data, n, digest, &len, md, nullptr), 1);
  return hex(digest, len);
}

/* Every length up to 300 bytes of random input (from seed), each whole
 * and cut in two at every point, each at the end of its block. */
inline void every_length_and_split(const hasher &ours, const EVP_MD *md, unsigned seed, const char *name) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> src(300);
  for (auto &b : src) b = static_cast<unsigned char>(rng());
  for (size_t n = 0; n <= src.size(); ++n) {
    tail_buffer in(src.data(), n);
    const std::string want = openssl(md, in.data, n);
    ASSERT_EQ(ours({{in.data, n}}), want) << name << " length " << n;
    for (size_t cut = 0; cut <= n; ++cut)
      ASSERT_EQ(ours({{in.data, cut}, {in.data + cut, n - cut}}), want) << name << " length " << n << " cut " << cut;
  }
}

/* Inputs of 4096, 65543 and 1000003 random bytes fed in random chunks of
 * fewer than max_chunk bytes (empty ones included); rng goes on from
 * call to call. */
inline void large_inputs_in_chunks(const hasher &ours, const EVP_MD *md, std::mt19937 &rng, size_t max_chunk,
                                   const char *name) {
  for (size_t n : {size_t{4096}, size_t{65536 + 7}, size_t{1000003}}) {
    std::vector<unsigned char> data(n);
    for (auto &b : data) b = static_cast<unsigned char>(rng());
    pieces in;
    for (size_t at = 0; at < n;) {
      size_t take = std::min<size_t>(n - at, rng() % max_chunk);
      in.push_back({data.data() + at, take});
      at += take;
    }
    EXPECT_EQ(ours(in), openssl(md, data.data(), n)) << name << ' ' << n << " bytes";
  }
}
#endif

}  // namespace hash_check

#endif
