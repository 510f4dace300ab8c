/* Texts of the schemes, protocols, field keys and result codes, and the
 * conversions back from text. */
#include "engine/fields.h"
#include "engine/ct_compare.h"

namespace {

struct scheme_text {
  auth_scheme scheme;
  const char *text;
};

constexpr scheme_text scheme_texts[] = {
    {AUTH_SCHEME_NONE, "None"},
    {AUTH_SCHEME_BASIC, "Basic"},
    {AUTH_SCHEME_DIGEST, "Digest"},
};

constexpr const char *protocol_texts[] = {"unknown", "http", "soap"};

/* Indexed by auth_error. */
constexpr const char *error_texts[] = {
    "Success: Function did not encounter an error.",
    "Failed: Malloc failed.",
    "Failed: Null-Pointer.",
    "Failed: No algorithm was found.",
    "Failed: Client nonce counter length is wrong.",
    "Failed: Client nonce counter is too small. Replay attack suspected.",
    "Failed: Client provided the wrong realm.",
    "Failed: Client provided the server nonce.",
    "Failed: Client uses different protocol than server.",
    "Failed: Server provided wrong request.",
    "Failed: Client provided wrong response.",
    "Failed: Scheme is wrong.",
    "Failed: Client provided wrong opaque string.",
    "Failed: Passwords don't match.",
    "Failed: Header is not formatted correctly or missing fields.",
    "Failed: Can't find context to nonce.",
    "Failed: Quality of protection was not offered.",
    "Failed: Algorithm is not supported.",
    "Failed: Value cannot be written into a header.",
};
static_assert(sizeof error_texts / sizeof *error_texts == AUTH_ERR_BAD_VALUE + 1,
              "one message per result code");

template <class T, size_t N>
constexpr uint32_t count_of(const T (&)[N]) {
  return N;
}

}  // namespace

namespace zelauth_internal {

/* Each key text with its length; the declaration's bound makes a missing
 * or extra text a compile error. */
template <size_t N>
constexpr field_key key(const char (&text)[N]) {
  return {text, N - 1};
}
const field_key field_keys[] = {
    key("username"),          key("realm"),
    key("nonce"),             key("digest-uri"),
    key("response"),          key("algorithm"),
    key("cnonce"),            key("opaque"),
    key("qop"),               key("nc"),
    key("auth-param"),        key("zel_password_hash"),
    key("zel_entity_body_hash"), key("zel_password"),
    key("uri"),               key("zel_scheme"),
    key("zel_basic_hdr"),     key("zel_method"),
};
const field_key unknown_field_key = key("auth_hdrfield unknown");

}  // namespace zelauth_internal

const char *auth_scheme2str(auth_scheme scheme) {
  for (const scheme_text &s : scheme_texts)
    if (s.scheme == scheme) return s.text;
  return "auth_scheme unknown";
}

const char *auth_protocol2str(auth_protocol protocol) {
  const uint32_t i = static_cast<uint32_t>(protocol);  // any number a C caller passed
  return i < count_of(protocol_texts) ? protocol_texts[i] : "unknown";
}

const char *auth_hdrfield2str(auth_hdrfield field) { return zelauth_internal::key_of(field).text; }

const char *auth_error2str(auth_error code) {
  const uint32_t i = static_cast<uint32_t>(code);
  return i < count_of(error_texts) ? error_texts[i] : "auth_error unknown";
}

auth_scheme auth_str2scheme(const char *text) {
  if (!text) return AUTH_SCHEME_UNKNOWN;
  for (const scheme_text &s : scheme_texts)
    if (strcasecmp_safe(text, s.text) == 0) return s.scheme;  // no secret: plain comparison
  return AUTH_SCHEME_UNKNOWN;
}

auth_hdrfield auth_str2hdrfield(const char *text) {
  if (!text) return AUTH_HDRFIELD_UNKNOWN;
  for (uint32_t i = 0; i < count_of(zelauth_internal::field_keys); ++i)
    if (zelauth_internal::ct_strcasecmp(text, zelauth_internal::field_keys[i].text) == 0) return static_cast<auth_hdrfield>(i);
  return AUTH_HDRFIELD_UNKNOWN;
}
