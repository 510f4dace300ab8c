/* Texts of the schemes, protocols, field keys and result codes, and the
 * conversions back from text. */
#include "engine/fields.h"
#include "engine/ct_compare.h"

namespace {

/* Text i is that of the scheme 1 << i. */
ZA_TEXT_POOL(scheme_texts, "None\0Basic\0Digest");
static_assert(AUTH_SCHEME_NONE == 1 && AUTH_SCHEME_BASIC == 2 && AUTH_SCHEME_DIGEST == 4, "schemes by bit");

ZA_TEXT_POOL(protocol_texts, "unknown\0http\0soap");

/* Indexed by auth_error. */
ZA_TEXT_POOL(error_texts,
             "Success: Function did not encounter an error.\0"
             "Failed: Malloc failed.\0"
             "Failed: Null-Pointer.\0"
             "Failed: No algorithm was found.\0"
             "Failed: Client nonce counter length is wrong.\0"
             "Failed: Client nonce counter is too small. Replay attack suspected.\0"
             "Failed: Client provided the wrong realm.\0"
             "Failed: Client provided the server nonce.\0"
             "Failed: Client uses different protocol than server.\0"
             "Failed: Server provided wrong request.\0"
             "Failed: Client provided wrong response.\0"
             "Failed: Scheme is wrong.\0"
             "Failed: Client provided wrong opaque string.\0"
             "Failed: Passwords don't match.\0"
             "Failed: Header is not formatted correctly or missing fields.\0"
             "Failed: Can't find context to nonce.\0"
             "Failed: Quality of protection was not offered.\0"
             "Failed: Algorithm is not supported.\0"
             "Failed: Value cannot be written into a header.");
static_assert(error_texts.size() == AUTH_ERR_BAD_VALUE + 1, "one message per result code");

}  // namespace


const char *auth_scheme2str(auth_scheme scheme) {
  for (uint32_t i = 0; i < scheme_texts.size(); ++i)
    if (static_cast<uint32_t>(scheme) == uint32_t{1} << i) return scheme_texts[i];
  return "auth_scheme unknown";
}

const char *auth_protocol2str(auth_protocol protocol) {
  const uint32_t i = static_cast<uint32_t>(protocol);  // any number a C caller passed
  return i < protocol_texts.size() ? protocol_texts[i] : "unknown";
}

const char *auth_hdrfield2str(auth_hdrfield field) { return zelauth_internal::key_of(field).text; }

const char *auth_error2str(auth_error code) {
  const uint32_t i = static_cast<uint32_t>(code);
  return i < error_texts.size() ? error_texts[i] : "auth_error unknown";
}

auth_scheme auth_str2scheme(const char *text) {
  if (!text) return AUTH_SCHEME_UNKNOWN;
  for (uint32_t i = 0; i < scheme_texts.size(); ++i)
    if (strcasecmp_safe(text, scheme_texts[i]) == 0) return static_cast<auth_scheme>(1 << i);  // no secret: plain comparison
  return AUTH_SCHEME_UNKNOWN;
}

auth_hdrfield auth_str2hdrfield(const char *text) {
  if (!text) return AUTH_HDRFIELD_UNKNOWN;
  for (uint32_t i = 0; i <= AUTH_HDRFIELD_METHOD; ++i)
    if (zelauth_internal::ct_strcasecmp(text, zelauth_internal::field_keys[i]) == 0) return static_cast<auth_hdrfield>(i);
  return AUTH_HDRFIELD_UNKNOWN;
}
