// A platform whose hash library writes hex digits in capitals, which is its
// choice: the library's hashes and answers stay in lower case, as the
// peers it talks to write and compare them. The program's own
// HASH_Hash2Hex takes the place of the platform's.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "rfc2617.h"
#include "zelauth.h"
#include "zelhmac.h"

extern "C" int HASH_Hash2Hex(const unsigned char *digest, char *text, size_t length) {
  static const char digits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < length; ++i) {
    text[2 * i] = digits[digest[i] >> 4];
    text[2 * i + 1] = digits[digest[i] & 15];
  }
  return 0;
}

namespace {

using namespace rfc2617;

struct text {
  char *p = nullptr;
  ~text() { free(p); }
};

TEST(CapitalHex, IsThePlatformsHere) {
  const unsigned char byte = 0xab;
  char out[3] = {0, 0, 0};
  HASH_Hash2Hex(&byte, out, 1);
  EXPECT_STREQ(out, "AB");
}

struct ha1_row {
  const char *reason;
  const char *algorithm, *realm, *password, *want;
};

TEST(CapitalHex, PasswordHashesAreLowerCase) {
  const ha1_row rows[] = {
      {"MD5, the platform's hash (RFC 2617 section 3.5)", "MD5", kRealm, kPassword, kHa1},
      {"SHA-256, the library's own hash (RFC 7616 section 3.9.1's user)", "SHA-256", "http-auth@example.org",
       "Circle of Life", "7987c64c30e25f1b74be53f966b49b90f2808aa92faf9a00262392d7b4794232"},
  };
  for (const ha1_row &row : rows) {
    text ha1{auth_calc_password_hash(row.algorithm, row.realm, kUser, row.password)};
    EXPECT_STREQ(ha1.p, row.want) << row.reason;
  }
}

TEST(CapitalHex, TheHashPrimitiveIsLowerCase) {
  HASH_CONTEXT ctx;
  auth___init_hash_ctx("MD5", &ctx);
  HASH_Update(&ctx, "abc", 3);
  text hex{auth___hash2strhash(&ctx)};
  EXPECT_STREQ(hex.p, "900150983cd24fb0d6963f7d28e17f72") << "RFC 1321's test suite";
}

TEST(CapitalHex, ServerVerifiesTheRfc2617Answer) {
  auth_connection_ctx *ctx = nullptr;
  auth_config *config = server_with_issued_nonce(1, &ctx);
  ASSERT_NE(config, nullptr);
  const std::string answer = std::string("Digest username=\"") + kUser + "\", realm=\"" + kRealm + "\", nonce=\"" +
                             kNonce + "\", uri=\"" + kUri + "\", qop=auth, nc=00000001, cnonce=\"" + kCnonce +
                             "\", response=\"" + kResponse + "\"";
  auth_request *r = nullptr;
  ASSERT_EQ(auth_parse_from_response(config, "GET", answer.c_str(), 1, &r), AUTH_OK);
  EXPECT_EQ(auth_verify_request(r, kHa1), AUTH_OK);
  auth_free_request(r);
  auth_free_config(config);
}

}  // namespace
