/* The named record of a request's Digest fields: each member holds its own
 * field's value, whatever order the fields are read or stored in, and the
 * mask tells a field sent empty from one not sent. */
#include <gtest/gtest.h>

#include <string>

#include "engine/fields.h"

namespace {

using zelauth_internal::bit;
using zelauth_internal::digest_fields;

struct named {
  auth_hdrfield field;
  const char *digest_fields::*member;
};
constexpr named kNamed[] = {
    {AUTH_HDRFIELD_USERNAME, &digest_fields::username},
    {AUTH_HDRFIELD_REALM, &digest_fields::realm},
    {AUTH_HDRFIELD_NONCE, &digest_fields::nonce},
    {AUTH_HDRFIELD_URI, &digest_fields::uri},
    {AUTH_HDRFIELD_RESPONSE, &digest_fields::response},
    {AUTH_HDRFIELD_ALGORITHM, &digest_fields::algorithm},
    {AUTH_HDRFIELD_CNONCE, &digest_fields::cnonce},
    {AUTH_HDRFIELD_OPAQUE, &digest_fields::opaque},
    {AUTH_HDRFIELD_QOP, &digest_fields::qop},
    {AUTH_HDRFIELD_NC, &digest_fields::nc},
    {AUTH_HDRFIELD_PASSWORD_HASH, &digest_fields::password_hash},
    {AUTH_HDRFIELD_ENTITY_BODY_HASH, &digest_fields::body_hash},
    {AUTH_HDRFIELD_SCHEME, &digest_fields::scheme},
    {AUTH_HDRFIELD_METHOD, &digest_fields::method},
};

constexpr uint32_t all_named() {
  uint32_t all = 0;
  for (const named &n : kNamed) all |= bit(n.field);
  return all;
}
constexpr uint32_t kAll = all_named();

std::string value_of(auth_hdrfield f) { return std::string("value of ") + auth_hdrfield2str(f); }

TEST(DigestFields, EachMemberHoldsItsOwnField) {
  auth_request *r = auth_create_request(auth_create_map_for_request());
  ASSERT_NE(r, nullptr);
  // Stored in reverse, so that no order of storing lines up with the members.
  for (size_t i = sizeof kNamed / sizeof *kNamed; i-- > 0;)
    ASSERT_EQ(auth___request_set(r, kNamed[i].field, value_of(kNamed[i].field).c_str()), 1);
  const digest_fields f = zelauth_internal::read_digest_fields<kAll>(r);
  EXPECT_EQ(f.present, kAll);
  for (const named &n : kNamed) EXPECT_EQ(f.*n.member, value_of(n.field)) << auth_hdrfield2str(n.field);

  // Only what was asked for is read; the rest stays "" and absent.
  const digest_fields some = zelauth_internal::read_digest_fields<bit(AUTH_HDRFIELD_NC) | bit(AUTH_HDRFIELD_REALM)>(r);
  EXPECT_EQ(some.present, bit(AUTH_HDRFIELD_NC) | bit(AUTH_HDRFIELD_REALM));
  EXPECT_EQ(std::string(some.nc), value_of(AUTH_HDRFIELD_NC));
  EXPECT_STREQ(some.username, "");
  auth_free_request(r);
}

TEST(DigestFields, EmptyIsPresentAbsentIsNot) {
  auth_request *r = auth_create_request(auth_create_map_for_request());
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(auth___request_set(r, AUTH_HDRFIELD_OPAQUE, ""), 1);
  const digest_fields f = zelauth_internal::read_digest_fields<bit(AUTH_HDRFIELD_OPAQUE) | bit(AUTH_HDRFIELD_QOP)>(r);
  EXPECT_EQ(f.present, bit(AUTH_HDRFIELD_OPAQUE));
  EXPECT_STREQ(f.opaque, "");
  EXPECT_STREQ(f.qop, "");
  // A null request reads as one without fields.
  EXPECT_EQ(zelauth_internal::read_digest_fields<bit(AUTH_HDRFIELD_QOP)>(nullptr).present, 0u);
  auth_free_request(r);
}

}  // namespace
