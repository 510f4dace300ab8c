/* The server's intake of an answer: a client's Authorization value read
 * and made ready for verification. */
#include <string.h>

#include "engine/memory.h"
#include "engine/fields.h"
#include "engine/ext_value.h"
#include "engine/directives.h"
#include "ascii.h"

namespace {

/* The decoded Basic credentials hold the password, also past the NUL that
 * the split writes in place of the colon: wipe the whole buffer. */
struct credentials_guard {
  char *p;
  size_t n;
  ~credentials_guard() {
    zelauth_internal::wipe(p, n);
    slab_cbcontext_free(p);
  }
  credentials_guard(const credentials_guard &) = delete;
  credentials_guard &operator=(const credentials_guard &) = delete;
};

/* Base64 as RFC 4648 section 4 writes it: whole groups of four, one or two
 * '=' only at the end, and zero bits after the last byte. The platform's
 * decoder is laxer (it stops at the first '=' and takes text without
 * padding), so a Basic answer is judged here before it is decoded. Gives
 * the count of decoded bytes in *size: a platform's decoded size may be
 * only room for them (three bytes for every four characters). */
bool is_canonical_base64(const char *text, size_t length, size_t *size) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (length % 4 != 0) return false;
  size_t pad = 0;
  while (pad < 2 && pad < length && text[length - 1 - pad] == '=') ++pad;
  const char *last = nullptr;
  for (size_t i = 0; i < length - pad; ++i) {
    last = text[i] ? strchr(digits, text[i]) : nullptr;
    if (!last) return false;
  }
  *size = length / 4 * 3 - pad;
  if (pad == 0) return true;
  const unsigned value = static_cast<unsigned>(last - digits);
  return (value & (pad == 2 ? 0x0fu : 0x03u)) == 0;
}

bool has_control(const char *text, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (ascii_is_control(static_cast<unsigned char>(text[i]))) return true;
  return false;
}

using zelauth_internal::bit;

/* The fields of the required list (auth_digest_authorize_fields) that must
 * come with the answer; the default stores add the others (opaque,
 * algorithm and qop), which then count as present. */
constexpr uint32_t kDefaulted = bit(AUTH_HDRFIELD_OPAQUE) | bit(AUTH_HDRFIELD_ALGORITHM) | bit(AUTH_HDRFIELD_QOP);
constexpr uint32_t kMustCome = bit(AUTH_HDRFIELD_NONCE) | bit(AUTH_HDRFIELD_CNONCE) | bit(AUTH_HDRFIELD_SCHEME) |
                               bit(AUTH_HDRFIELD_USERNAME) | bit(AUTH_HDRFIELD_REALM) | bit(AUTH_HDRFIELD_URI) |
                               bit(AUTH_HDRFIELD_RESPONSE) | bit(AUTH_HDRFIELD_NC) | bit(AUTH_HDRFIELD_METHOD);
static_assert(__builtin_popcount(kDefaulted | kMustCome) == AUTH_DIGEST_AUTHORIZE_FIELDS_LEN,
              "the required list, each field once");

/* What the Digest intake reads: which fields of the required list the
 * request holds, which defaulted ones came empty or not at all, the nonce,
 * the username* directive (null when absent) and the client nonce (null:
 * looked up when needed). */
struct intake_view {
  uint32_t present;
  bool opaque_empty, algorithm_empty, qop_empty;
  const char *nonce;
  const char *ext_user;
  const char *cnonce;
};

/* From the request's fields, in one lookup. */
intake_view read_intake(const auth_request *request) noexcept {
  const zelauth_internal::digest_fields f = zelauth_internal::read_digest_fields<kDefaulted | kMustCome>(request);
  return intake_view{f.present, f.opaque[0] == '\0', f.algorithm[0] == '\0', f.qop[0] == '\0', f.nonce,
                     static_cast<const char *>(cmm_find_first_value(request->map, "username*")), f.cnonce};
}

#ifndef __OPTIMIZE_SIZE__
/* From what the parse that made the request saw: only the nonce (and a
 * username* that came) is looked up. The parse stores the scheme word and
 * the method always, and every directive it read once. (The device build
 * reads the fields instead: the same answers in less code.) */
intake_view read_intake(const auth_request *request, const zelauth_internal::directive_summary &seen) noexcept {
  using namespace zelauth_internal;
  const uint32_t given = seen.given;
  const uint32_t present = bit(AUTH_HDRFIELD_SCHEME) | bit(AUTH_HDRFIELD_METHOD) |
                           (given & kDirectiveNonce ? bit(AUTH_HDRFIELD_NONCE) : 0) |
                           (given & kDirectiveCnonce ? bit(AUTH_HDRFIELD_CNONCE) : 0) |
                           (given & kDirectiveUsername ? bit(AUTH_HDRFIELD_USERNAME) : 0) |
                           (given & kDirectiveRealm ? bit(AUTH_HDRFIELD_REALM) : 0) |
                           (given & kDirectiveUri ? bit(AUTH_HDRFIELD_URI) : 0) |
                           (given & kDirectiveResponse ? bit(AUTH_HDRFIELD_RESPONSE) : 0) |
                           (given & kDirectiveNc ? bit(AUTH_HDRFIELD_NC) : 0);
  return intake_view{present,
                     !(seen.filled & kDirectiveOpaque),
                     !(seen.filled & kDirectiveAlgorithm),
                     !(seen.filled & kDirectiveQop),
                     given & kDirectiveNonce ? auth___request_get(request, AUTH_HDRFIELD_NONCE) : "",
                     given & kDirectiveUsernameExt
                         ? static_cast<const char *>(cmm_find_first_value(request->map, "username*"))
                         : nullptr,
                     nullptr};
}
#endif

auth_error fill_digest_authorize(auth_config *config, auth_request *request, int32_t client_id,
                                 const intake_view &f) noexcept;

}  // namespace

auth_error auth_parse_from_response(auth_config *config, const char *method, const char *header,
                                    int32_t client_id, auth_request **out) {
  if (!out) return AUTH_ERR_NULL_POINTER;
  *out = nullptr;

  auth_request *parsed = nullptr;
#ifdef __OPTIMIZE_SIZE__
  auth_error rc = zelauth_internal::parse_from_http_header(method, header, &parsed, true, nullptr);
#else
  zelauth_internal::directive_summary seen;
  auth_error rc = zelauth_internal::parse_from_http_header(method, header, &parsed, true, &seen);
#endif
  if (rc != AUTH_OK) return rc;
  zelauth_internal::request_guard request{parsed};

  /* Only an answer in a scheme this server offers is taken in. */
  if (config && (config->schemes & request.p->scheme) == 0) return AUTH_ERR_WRONG_SCHEME;
  switch (request.p->scheme) {
    case AUTH_SCHEME_BASIC:
      rc = auth___request_fill_basic_authorize(request.p);
      break;
    case AUTH_SCHEME_DIGEST:
#ifdef __OPTIMIZE_SIZE__
      rc = auth___request_fill_digest_authorize(config, request.p, client_id);
#else
      rc = config ? fill_digest_authorize(config, request.p, client_id, read_intake(request.p, seen))
                  : AUTH_ERR_NO_CONTEXT;
#endif
      break;
    default:
      rc = AUTH_ERR_WRONG_SCHEME;
      break;
  }
  if (rc == AUTH_OK) *out = request.release();
  return rc;
}

auth_error auth___request_fill_basic_authorize(auth_request *request) {
  if (!request) return AUTH_ERR_NULL_POINTER;
  if (!auth___request_has_all_fields(request, auth_basic_authorize_fields, AUTH_BASIC_AUTHORIZE_FIELDS_LEN))
    return AUTH_ERR_BAD_HEADER;

  const char *encoded = auth___request_get(request, AUTH_HDRFIELD_BASIC_HDR);
  const size_t encoded_len = strlen(encoded);
  size_t size = 0;
  if (!is_canonical_base64(encoded, encoded_len, &size)) return AUTH_ERR_BAD_HEADER;
  const size_t platform_size = cbase64_decode_size(0, encoded, encoded_len);
  const size_t room = platform_size > size && platform_size < SIZE_MAX ? platform_size : size;
  /* One zero byte more, so the decoded text is always terminated. */
  credentials_guard decoded{static_cast<char *>(ZA_CALLOC(room + 1, 1)), room + 1};
  if (!decoded.p) return AUTH_ERR_NOMEM;
  /* Every byte decoded, and none of them a control character (RFC 7617
   * section 2): a NUL would end the text early, CR or LF would reach a
   * log. Bytes from 0x80 on are UTF-8's. */
  if (cbase64_decode(0, decoded.p, room, encoded, encoded_len) != static_cast<int>(size) ||
      has_control(decoded.p, size))
    return AUTH_ERR_BAD_HEADER;

  /* The user name ends at the first colon. */
  char *colon = strchr(decoded.p, ':');
  if (!colon) return AUTH_ERR_BAD_HEADER;
  *colon = '\0';
  const char *user = decoded.p, *password = colon + 1;

  if (!zelauth_internal::store(request, AUTH_HDRFIELD_USERNAME, user) ||
      !zelauth_internal::store(request, AUTH_HDRFIELD_PASSWORD, password))
    return AUTH_ERR_BAD_HEADER;
  return AUTH_OK;
}

auth_error auth___request_fill_digest_authorize(auth_config *config, auth_request *request, int32_t client_id) {
  if (!request) return AUTH_ERR_NULL_POINTER;
  if (!config) return AUTH_ERR_NO_CONTEXT;
  return fill_digest_authorize(config, request, client_id, read_intake(request));
}

namespace {

auth_error fill_digest_authorize(auth_config *config, auth_request *request, int32_t client_id,
                                 const intake_view &f) noexcept {
  /* A user name outside ASCII may come as username* (RFC 7616 §3.4.4),
   * read below in place of username. */
  const uint32_t must_come = f.ext_user ? kMustCome & ~bit(AUTH_HDRFIELD_USERNAME) : kMustCome;
  const bool complete = (f.present & must_come) == must_come;

  /* The lookup comes first: an answer without a nonce has no context. */
  auth_connection_ctx *ctx = auth___get_server_connection_ctx(config, f.nonce, client_id);
  if (!ctx) return AUTH_ERR_NO_CONTEXT;
  auth___request_set_ctx(request, ctx);

  /* The defaults of the optional directives, where they came empty or not
   * at all (as auth___request_set_if_not_present decides). */
  if ((f.opaque_empty && !zelauth_internal::store(request, AUTH_HDRFIELD_OPAQUE, "")) ||
      (f.algorithm_empty && !zelauth_internal::store(request, AUTH_HDRFIELD_ALGORITHM, "MD5")) ||
      (f.qop_empty && !zelauth_internal::store(request, AUTH_HDRFIELD_QOP, "auth")))
    return AUTH_ERR_NOMEM;

  if (!complete) return AUTH_ERR_BAD_HEADER;
  if (f.ext_user) {
    /* Never both forms (RFC 7616 §3.4: an error), and never a hashed name
     * as username*, which carries a name only with userhash=false; the
     * decoded name is the one the caller looks up. */
    if ((f.present & bit(AUTH_HDRFIELD_USERNAME)) || auth_request_user_is_hashed(request)) return AUTH_ERR_BAD_HEADER;
    bool refused = false;
    zelauth_internal::text_guard name{zelauth_internal::ext_value_decode(f.ext_user, &refused)};
    if (!name.p) return refused ? AUTH_ERR_BAD_HEADER : AUTH_ERR_NOMEM;
    if (!zelauth_internal::store(request, AUTH_HDRFIELD_USERNAME, name.p)) return AUTH_ERR_NOMEM;
  }

  /* Once a count was accepted, the client nonce of the exchange is fixed. */
  if (ctx->nc != 0) return AUTH_OK;
  /* A failed copy may keep an earlier answer's client nonce in place, so
   * the result, not the field, tells whether this one was recorded. */
#ifdef __OPTIMIZE_SIZE__
  const char *cnonce = f.cnonce;  // the fields were read
#else
  const char *cnonce = f.cnonce ? f.cnonce : auth___request_get(request, AUTH_HDRFIELD_CNONCE);
#endif
  if (!str___set_text_not_null(&ctx->cnonce, cnonce)) return AUTH_ERR_NOMEM;
  return AUTH_OK;
}

}  // namespace
