/* The request record: field access, the required-field test, release and
 * the debug output. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "fault.h"
#include "zelauth.h"

namespace {

// Exercises the request record from creation to release. Each fixture test starts with a new
// request over its own map, stores values under field numbers and reads them back through the
// getters, and teardown frees the request and looks for leaks. The tests without the fixture check
// the required-field lists, the scheme test and null arguments. The debug tests log a request into
// a captured list of lines and search it for what may and may not appear.
class Request : public ::testing::Test {
 protected:
  void SetUp() override {
    // The request takes over the map: teardown frees only the request and then expects no leak. If
    // the map could not be made, the null passes through and gives a null request.
    r_ = auth_create_request(auth_create_map_for_request());
    ASSERT_NE(r_, nullptr);
  }
  void TearDown() override {
    // Teardown runs even when SetUp stopped at its assertion, so the request may be null here,
    // which the free function accepts.
    auth_free_request(r_);
    EXPECT_TRUE(fault::leak_free());
  }
  auth_request *r_ = nullptr;
};

TEST_F(Request, NewRecordIsZeroed) {
  EXPECT_EQ(r_->ctx, nullptr);
  EXPECT_NE(r_->map, nullptr);
  EXPECT_EQ(r_->protocol, AUTH_PROTOCOL_UNKNOWN);
  EXPECT_EQ(r_->scheme, AUTH_SCHEME_UNKNOWN);
}

TEST_F(Request, AbsentFieldsReadEmpty) {
  // An absent field reads as the empty text and not as null, so callers can compare the result
  // without a check. It follows that this getter cannot tell absent from empty;
  // auth___request_has_all_fields can.
  const char *v = auth___request_get(r_, AUTH_HDRFIELD_NONCE);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "");
  EXPECT_STREQ(auth_request_get_user(r_), "");
  EXPECT_STREQ(auth_request_get_realm(r_), "");
  EXPECT_STREQ(auth_request_get_algorithm(r_), "");
}

TEST_F(Request, SetStoresCopyAndLaterSetWins) {
  char value[] = "Mufasa";
  ASSERT_EQ(auth___request_set(r_, AUTH_HDRFIELD_USERNAME, value), 1);
  // Changing the caller's buffer after the call shows whether the field kept a pointer to it or
  // its own copy.
  value[0] = 'X';
  EXPECT_STREQ(auth_request_get_user(r_), "Mufasa") << "the field holds a copy";
  ASSERT_EQ(auth___request_set(r_, AUTH_HDRFIELD_USERNAME, "Simba"), 1);
  EXPECT_STREQ(auth_request_get_user(r_), "Simba");
  EXPECT_STREQ(auth_request_get_realm(r_), "") << "other fields untouched";

  // Null does not erase a field; the call returns 0 and the old value stays.
  EXPECT_EQ(auth___request_set(r_, AUTH_HDRFIELD_USERNAME, nullptr), 0);
  EXPECT_STREQ(auth_request_get_user(r_), "Simba") << "a null value changes nothing";
}

TEST_F(Request, NamedGettersReadTheirFields) {
  ASSERT_EQ(auth___request_set(r_, AUTH_HDRFIELD_REALM, "testrealm@host.com"), 1);
  ASSERT_EQ(auth___request_set(r_, AUTH_HDRFIELD_ALGORITHM, "MD5-sess"), 1);
  EXPECT_STREQ(auth_request_get_realm(r_), "testrealm@host.com");
  EXPECT_STREQ(auth_request_get_algorithm(r_), "MD5-sess");
}

// The result tells whether the field has a value afterwards, not whether this call stored one: a
// kept value also returns 1.
TEST_F(Request, SetIfNotPresent) {
  EXPECT_EQ(auth___request_set_if_not_present(r_, AUTH_HDRFIELD_QOP, nullptr), 0) << "absent, null value";
  // The map is asked directly because the getter would return the empty text in either case.
  EXPECT_FALSE(cmm_contains(r_->map, "qop"));

  ASSERT_EQ(auth___request_set(r_, AUTH_HDRFIELD_QOP, ""), 1);
  EXPECT_EQ(auth___request_set_if_not_present(r_, AUTH_HDRFIELD_QOP, "auth"), 1);
  EXPECT_STREQ(auth___request_get(r_, AUTH_HDRFIELD_QOP), "auth") << "an empty value counts as absent";

  EXPECT_EQ(auth___request_set_if_not_present(r_, AUTH_HDRFIELD_QOP, "auth-int"), 1);
  EXPECT_STREQ(auth___request_get(r_, AUTH_HDRFIELD_QOP), "auth") << "a present value is kept";
  // With a value already present the argument is not needed, so null succeeds here although it
  // failed on the absent field above.
  EXPECT_EQ(auth___request_set_if_not_present(r_, AUTH_HDRFIELD_QOP, nullptr), 1);
}

TEST_F(Request, HasAllFieldsCountsPresenceNotContent) {
  // With a count of 0 no field is required, so even an empty request passes.
  EXPECT_EQ(auth___request_has_all_fields(r_, auth_digest_authorize_fields, 0), 1) << "count 0";
  EXPECT_EQ(auth___request_has_all_fields(r_, auth_basic_authorize_fields, AUTH_BASIC_AUTHORIZE_FIELDS_LEN), 0);
  ASSERT_EQ(auth___request_set(r_, AUTH_HDRFIELD_SCHEME, "Basic"), 1);
  // The list is scheme, then basic header. A count of 1 looks at the scheme alone, which is set; a
  // count of 2 also needs the header, which is still absent.
  EXPECT_EQ(auth___request_has_all_fields(r_, auth_basic_authorize_fields, 1), 1) << "only the first count";
  EXPECT_EQ(auth___request_has_all_fields(r_, auth_basic_authorize_fields, 2), 0);
  ASSERT_EQ(auth___request_set(r_, AUTH_HDRFIELD_BASIC_HDR, ""), 1);
  // Presence is enough here, whereas auth___request_set_if_not_present treats the same empty value
  // as absent.
  EXPECT_EQ(auth___request_has_all_fields(r_, auth_basic_authorize_fields, 2), 1) << "empty value is present";
}

/* A list longer than the lookups' groups of sixteen: the one field missing
 * is seen wherever it stands. */
TEST_F(Request, HasAllFieldsSeesAMissingFieldAnywhereInALongList) {
  auth_hdrfield all[AUTH_HDRFIELD_METHOD + 1];
  // Field numbers are used as a run from 0 up to AUTH_HDRFIELD_METHOD, so each array index is also
  // its field's number.
  for (int f = 0; f <= AUTH_HDRFIELD_METHOD; ++f) all[f] = static_cast<auth_hdrfield>(f);
  for (int missing = 0; missing <= AUTH_HDRFIELD_METHOD; ++missing) {
    SCOPED_TRACE(missing);
    // Each round needs a new record, since the previous one ended with all these fields set.
    // Storing it in r_ leaves the last one for teardown to free.
    auth_free_request(r_);
    r_ = auth_create_request(auth_create_map_for_request());
    ASSERT_NE(r_, nullptr);
    for (int f = 0; f <= AUTH_HDRFIELD_METHOD; ++f) {
      if (f == missing) continue;
      ASSERT_EQ(auth___request_set(r_, all[f], "x"), 1);
    }
    EXPECT_EQ(auth___request_has_all_fields(r_, all, AUTH_HDRFIELD_METHOD + 1), 0);
    // Adding just the missing field turns the answer from 0 to 1, which proves that this field
    // caused the refusal.
    ASSERT_EQ(auth___request_set(r_, all[missing], "x"), 1);
    EXPECT_EQ(auth___request_has_all_fields(r_, all, AUTH_HDRFIELD_METHOD + 1), 1);
  }
}

// The order is part of what is checked, because callers may pass a count that covers only the
// start of a list.
TEST(RequiredFields, ListsInOrder) {
  const auth_hdrfield basic_authorize[] = {AUTH_HDRFIELD_SCHEME, AUTH_HDRFIELD_BASIC_HDR};
  const auth_hdrfield digest_authorize[] = {
      AUTH_HDRFIELD_SCHEME, AUTH_HDRFIELD_USERNAME, AUTH_HDRFIELD_REALM,     AUTH_HDRFIELD_NONCE,
      AUTH_HDRFIELD_URI,    AUTH_HDRFIELD_RESPONSE, AUTH_HDRFIELD_ALGORITHM, AUTH_HDRFIELD_CNONCE,
      AUTH_HDRFIELD_OPAQUE, AUTH_HDRFIELD_QOP,      AUTH_HDRFIELD_NC,        AUTH_HDRFIELD_METHOD};
  const auth_hdrfield basic_authenticate[] = {AUTH_HDRFIELD_SCHEME, AUTH_HDRFIELD_REALM};
  const auth_hdrfield digest_authenticate[] = {AUTH_HDRFIELD_SCHEME, AUTH_HDRFIELD_REALM,  AUTH_HDRFIELD_NONCE,
                                               AUTH_HDRFIELD_CNONCE, AUTH_HDRFIELD_OPAQUE, AUTH_HDRFIELD_ALGORITHM,
                                               AUTH_HDRFIELD_URI};
  // The expected digest lists have 12 and 7 entries. If a length constant changes, the build stops
  // here before a loop below could index past the local array.
  static_assert(sizeof digest_authorize / sizeof *digest_authorize == AUTH_DIGEST_AUTHORIZE_FIELDS_LEN, "");
  static_assert(sizeof digest_authenticate / sizeof *digest_authenticate == AUTH_DIGEST_AUTHENTICATE_FIELDS_LEN, "");
  for (size_t i = 0; i < AUTH_BASIC_AUTHORIZE_FIELDS_LEN; ++i)
    EXPECT_EQ(auth_basic_authorize_fields[i], basic_authorize[i]) << i;
  for (size_t i = 0; i < AUTH_DIGEST_AUTHORIZE_FIELDS_LEN; ++i)
    EXPECT_EQ(auth_digest_authorize_fields[i], digest_authorize[i]) << i;
  for (size_t i = 0; i < AUTH_BASIC_AUTHENTICATE_FIELDS_LEN; ++i)
    EXPECT_EQ(auth_basic_authenticate_fields[i], basic_authenticate[i]) << i;
  for (size_t i = 0; i < AUTH_DIGEST_AUTHENTICATE_FIELDS_LEN; ++i)
    EXPECT_EQ(auth_digest_authenticate_fields[i], digest_authenticate[i]) << i;
}

TEST(CredentialsNeeded, OnlyBasicAndDigest) {
  struct {
    int scheme;
    // The value 6 has the bits of both 2 and 4 yet needs no credentials, and neither does -1 with
    // all bits set, so the scheme is compared as a whole and not tested bit by bit.
    int needed;
  } const cases[] = {{2, 1}, {4, 1}, {0, 0}, {1, 0}, {6, 0}, {-1, 0}};
  for (const auto &c : cases) {
    // The record sits on the stack with a null map and owns nothing, so it is not freed.
    auth_request r{};
    r.scheme = static_cast<auth_scheme>(c.scheme);
    EXPECT_EQ(auth_credentials_needed(&r), c.needed) << c.scheme;
  }
}

TEST(RequestLifecycle, Nulls) {
  EXPECT_EQ(auth_create_request(nullptr), nullptr);
  auth_free_request(nullptr);
}

/* Debug output captured through a sink. */
struct captured {
  std::vector<std::string> lines;
  // The handle stores the address of this object, so a captured must stay where it was made; a
  // copy's handle would still write to the original.
  debug_handle handle{[](void *user, const char *line) {
                        static_cast<captured *>(user)->lines.push_back(line);
                      },
                      this};
  // Joins the lines with newlines, so one search covers the whole output and a failed check can
  // print it.
  std::string all() const {
    std::string s;
    for (const auto &l : lines) s += l + "\n";
    return s;
  }
};

TEST_F(Request, DebugShowsFieldsWithSecretsMasked) {
  ASSERT_EQ(auth___request_set(r_, AUTH_HDRFIELD_USERNAME, "Mufasa"), 1);
  ASSERT_EQ(auth___request_set(r_, AUTH_HDRFIELD_PASSWORD, "Circle Of Life"), 1);
  ASSERT_EQ(auth___request_set(r_, AUTH_HDRFIELD_PASSWORD_HASH, "93f6d63f63019171263d2eef11aeea09"), 1);
  captured out;
  auth_debug_request(&out.handle, r_, "req");
  const std::string all = out.all();
  ASSERT_GE(out.lines.size(), 3u) << all;
  // Calling rfind with position 0 can match only at the start, which makes this a prefix test; the
  // address after it varies.
  EXPECT_EQ(out.lines[0].rfind("req=", 0), 0u) << all;
  EXPECT_EQ(out.lines[1], "req->ctx=(nil)") << all;
  EXPECT_NE(all.find("username=Mufasa"), std::string::npos) << all;
  // The mask is eight stars for the 14-character password and for the 32-digit hash alike, so it
  // does not give away the length.
  EXPECT_NE(all.find("zel_password=********"), std::string::npos) << all;
  EXPECT_NE(all.find("zel_password_hash=********"), std::string::npos) << all;
  EXPECT_EQ(all.find("Circle Of Life"), std::string::npos) << all;
  // Searching for the first eight digits also catches a hash that was only partly hidden.
  EXPECT_EQ(all.find("939e7578"), std::string::npos) << all;
  // A peer's key in other letter case overrides the password, still masked.
  ASSERT_EQ(cmm_add_item(r_->map, "ZEL_PASSWORD", strdup("peer-sent")), 1);
  // A fresh sink keeps the lines of the first dump out of the search.
  captured peer;
  auth_debug_request(&peer.handle, r_, "req");
  EXPECT_NE(peer.all().find("ZEL_PASSWORD=********"), std::string::npos) << peer.all();
  EXPECT_EQ(peer.all().find("peer-sent"), std::string::npos) << "keys match ignoring case\n" << peer.all();
}

TEST(RequestDebug, NullRequestAndSilentHandle) {
  captured out;
  auth_debug_request(&out.handle, nullptr, "req");
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0], "req=(nil)");

  auth_request *r = auth_create_request(auth_create_map_for_request());
  ASSERT_NE(r, nullptr);
  auth_debug_request(nullptr, r, "req");  // no handle: nothing to log, nothing to crash
  debug_handle mute{nullptr, nullptr};
  auth_debug_request(&mute, r, "req");
  auth_free_request(r);

  auth_connection_ctx ctx{};
  auth_debug_context(&out.handle, &ctx, "ctx");
  // The null request gave the first line and the context adds the second.
  ASSERT_EQ(out.lines.size(), 2u) << "a context is logged as one pointer";
  EXPECT_EQ(out.lines[1].rfind("ctx=0x", 0), 0u) << out.lines[1];
}

}  // namespace
