// The field map's hash: SipHash's parts checked against the paper's example
// and against the example server's SipHash (its own code, bytes read one by
// one), keys equal ignoring ASCII case hashing alike, and keys that differ
// in any other byte not hashing alike merely because of that byte.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>

#include "siphash.h"
#include "zelcsock.h"

extern "C" {
uint32_t cmm___key_hash(const cmm_map *map, const char *key, size_t n);
uint64_t cmm___siphash24(const uint64_t key[2], const void *data, size_t n);
}

namespace {

uint32_t hash_of(const cmm_map *m, const std::string &key) { return cmm___key_hash(m, key.data(), key.size()); }

struct FieldMapKeyHash : ::testing::Test {
  cmm_map *map = nullptr;
  void SetUp() override { map = cmm_create(16, 0, 0, nullptr); ASSERT_NE(map, nullptr); }
  void TearDown() override { cmm_free(map); }
};

TEST(FieldMapHash, SipHashPartsMatchThePublishedExample) {
  // Key 00..0f, message 00..0e: the example of the SipHash paper's appendix.
  uint8_t key_bytes[16], message[64];
  for (int i = 0; i < 16; ++i) key_bytes[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 64; ++i) message[i] = static_cast<uint8_t>(i);
  uint64_t key[2] = {0, 0};
  for (int i = 7; i >= 0; --i) {
    key[0] = key[0] << 8 | key_bytes[i];
    key[1] = key[1] << 8 | key_bytes[8 + i];
  }
  EXPECT_EQ(cmm___siphash24(key, message, 15), 0xa129ca6149be45e5ull);
  // Every length to 64: whole words, each tail length, the overlapping
  // loads of the tail; against bytes read one by one.
  for (size_t n = 0; n <= 64; ++n)
    EXPECT_EQ(cmm___siphash24(key, message, n), examples::siphash24(key_bytes, message, n)) << n;
}

TEST_F(FieldMapKeyHash, KeysEqualIgnoringAsciiCaseHashAlike) {
  const std::string lower = "abcdefghijklmnopqrstuvwxyz-0123456789-zyxwvutsrqponmlkjihgfedcba";
  for (size_t n = 1; n <= lower.size(); ++n) {
    const std::string key = lower.substr(0, n);
    std::string upper = key;
    for (char &c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    EXPECT_EQ(hash_of(map, key), hash_of(map, upper)) << key;
    // Each letter alone in upper case, wherever it is in the words read.
    for (size_t i = 0; i < n; ++i) {
      std::string one = key;
      one[i] = upper[i];
      EXPECT_EQ(hash_of(map, key), hash_of(map, one)) << key << " at " << i;
    }
  }
}

TEST_F(FieldMapKeyHash, OtherBytesAreNotFolded) {
  // Pairs of bytes 0x20 apart that are not a letter and its lower case.
  // Keys that differ only there are different keys: a hash that folds them
  // (bit 5 of every byte) gives all such names one hash, so a header of
  // them costs a full comparison with every name before. Each pair is
  // tried in eight keys (lengths and places); a chance collision of a
  // 32-bit hash in all eight is out of the question.
  const struct {
    char a, b;
  } pairs[] = {{'^', '~'}, {'@', '`'}, {'[', '{'}, {'\\', '|'}, {']', '}'}, {'_', '\x7f'},
               {'0', '\x10'}, {'!', '\x01'}, {'\xc4', '\xe4'}, {'\xda', '\xfa'}};
  for (const auto &p : pairs) {
    int alike = 0;
    for (size_t len : {1, 3, 7, 8, 9, 15, 16, 346}) {
      std::string x(len, 'a'), y;
      x[len / 2] = p.a;
      y = x;
      y[len / 2] = p.b;
      alike += hash_of(map, x) == hash_of(map, y);
    }
    EXPECT_LT(alike, 8) << "0x" << std::hex << (p.a & 0xff) << " and 0x" << (p.b & 0xff) << " are folded";
  }
}

TEST_F(FieldMapKeyHash, MapsMadeOneAfterAnotherShareTheProcessKey) {
  // The key is drawn once per process; a map keeps the one it was made with.
  cmm_map *other = cmm_create(16, 0, 0, nullptr);
  ASSERT_NE(other, nullptr);
  for (const char *key : {"nonce", "username", "a-much-longer-key-than-a-word"})
    EXPECT_EQ(hash_of(map, key), hash_of(other, key)) << key;
  cmm_free(other);
}

}  // namespace
