// Base64: RFC 4648 vectors both ways, buffer sizes, and a decoder that
// never writes past the size it is given.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "zelcsock.h"

namespace {

struct vector_row {
  const char *plain, *encoded;
} const rfc4648[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

// Decodes text (placed at the end of its block) into a block of exactly
// size bytes; returns the result and the bytes.
struct decoded {
  int rc;
  std::string bytes;
};
decoded decode(const std::string &text, size_t size) {
  // The text without terminator ends its block: reads past length show.
  std::unique_ptr<char[]> in(new char[text.size() + 1]);
  char *start = in.get() + 1;
  memcpy(start, text.data(), text.size());
  std::unique_ptr<unsigned char[]> out(new unsigned char[size ? size : 1]);
  int rc = cbase64_decode(0, size ? out.get() : nullptr, size, start, text.size());
  return {rc, std::string(reinterpret_cast<char *>(out.get()), rc > 0 ? static_cast<size_t>(rc) : 0)};
}

TEST(Base64, Rfc4648Vectors) {
  for (const vector_row &r : rfc4648) {
    const size_t n = strlen(r.plain);
    const size_t size = cbase64_encode_size(0, n, 0, 0);
    EXPECT_EQ(size, strlen(r.encoded) + 1) << r.plain;
    std::vector<char> out(size);
    EXPECT_EQ(cbase64_encode(0, out.data(), size, r.plain, n, 0, 0), static_cast<int>(strlen(r.encoded)));
    EXPECT_STREQ(out.data(), r.encoded);
    EXPECT_EQ(cbase64_encode(0, out.data(), size - 1, r.plain, n, 0, 0), -1) << "one byte short";

    const size_t dsize = cbase64_decode_size(0, r.encoded, strlen(r.encoded));
    EXPECT_EQ(dsize, n) << "exact for padded text: " << r.encoded;
    decoded d = decode(r.encoded, dsize);
    EXPECT_EQ(d.rc, static_cast<int>(n));
    EXPECT_EQ(d.bytes, r.plain);
  }
  // RFC 2617's Basic example.
  decoded d = decode("QWxhZGRpbjpvcGVuIHNlc2FtZQ==", 19);
  EXPECT_EQ(d.bytes, "Aladdin:open sesame");
}

TEST(Base64, AllByteValuesRoundTrip) {
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(255 - i);
  for (size_t n = 0; n <= all.size(); n += 17) {
    std::vector<char> text(cbase64_encode_size(0, n, 0, 0));
    int len = cbase64_encode(0, text.data(), text.size(), all.data(), n, 0, 0);
    ASSERT_GE(len, 0);
    decoded d = decode(std::string(text.data(), len), cbase64_decode_size(0, text.data(), len));
    EXPECT_EQ(d.bytes, std::string(reinterpret_cast<char *>(all.data()), n)) << n;
  }
}

TEST(Base64, DecoderNeverWritesPastItsSize) {
  struct row {
    const char *text;
    int rc; /* with a buffer of decode_size bytes */
    const char *why;
  } const rows[] = {
      {"Zm9vYg", 4, "padding missing"},
      {"Zm9vY", 3, "a lone last digit yields nothing"},
      {"Z", 0, "one digit"},
      {"=", 0, "padding only"},
      {"====", 0, "more padding than data"},
      {"Zg==Zm9v", 1, "data after padding is ignored"},
      {"Zm9v!mFy", -1, "a character outside the alphabet"},
      {"Zm 9v", -1, "white space is outside the alphabet"},
      {"Zm9v\xff", -1, "a high byte"},
      {"Zm9vYmFy=", 6, "superfluous padding"},
      {"////", 3, "all ones"},
      {"-_-_", -1, "the URL alphabet is not accepted"},
  };
  for (const row &r : rows) {
    const size_t size = cbase64_decode_size(0, r.text, strlen(r.text));
    EXPECT_EQ(decode(r.text, size).rc, r.rc) << r.why;
  }
  // Too small a buffer: what fits is written, the result is -1.
  decoded d = decode("Zm9vYmFy", 4);
  EXPECT_EQ(d.rc, -1);
  d = decode("Zm9vYmFy", 0);
  EXPECT_EQ(d.rc, -1);

  // Random garbage of every length: decode_size bounds what is written
  // (ASan sees any write past the exactly sized block).
  std::mt19937 rng(4648);
  const char pool[] = "ABCxyz019+/=== \n!\x80";
  for (int i = 0; i < 3000; ++i) {
    std::string text(rng() % 24, 'A');
    for (char &c : text) c = pool[rng() % (sizeof pool - 1)];
    const size_t size = cbase64_decode_size(0, text.data(), text.size());
    decoded got = decode(text, size);
    EXPECT_LE(got.rc, static_cast<int>(size)) << text;
  }
}

TEST(Base64, EncodeSizeOverTheWholeRange) {
  // The size of a group count the size type can still hold, and 0 past it,
  // at lengths where a division by 3 done as a multiply would first slip.
  const size_t most = (SIZE_MAX - 1) / 4;  // groups whose digits and terminator fit
  struct row {
    size_t length, size;
    const char *why;
  } const rows[] = {
      {1, 5, "one partial group"},
      {3 * most - 2, most * 4 + 1, "the last group partial, one byte"},
      {3 * most - 1, most * 4 + 1, "the last group partial, two bytes"},
      {3 * most, most * 4 + 1, "the largest whole"},
      {3 * most + 1, 0, "one group too many"},
      {SIZE_MAX - 1, 0, "far beyond"},
      {SIZE_MAX, 0, "the largest length"},
      {SIZE_MAX / 3 * 2, (SIZE_MAX / 3 * 2 / 3 + 1) * 4 + 1, "two thirds of the range"},
  };
  for (const row &r : rows) EXPECT_EQ(cbase64_encode_size(0, r.length, 0, 0), r.size) << r.why;
}

TEST(Base64, DecodeHonoursLengthNotTerminator) {
  // Only the first length characters count.
  unsigned char out[8] = {};
  EXPECT_EQ(cbase64_decode(0, out, sizeof out, "Zm9vYmFy", 4), 3);
  EXPECT_EQ(memcmp(out, "foo", 3), 0);
  EXPECT_EQ(cbase64_decode_size(0, "Zm9vYmFy", 4), 3u);
  EXPECT_EQ(cbase64_decode(0, out, sizeof out, nullptr, 0), -1);
  EXPECT_EQ(cbase64_decode_size(0, nullptr, 4), 0u);
}

}  // namespace
