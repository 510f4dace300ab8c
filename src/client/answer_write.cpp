/* The client's Authorization values. */
#include "engine/memory.h"
#include "engine/fields.h"
#include "engine/digest.h"
#include "engine/ext_value.h"
#include "engine/text_join.h"

namespace {

using zelauth_internal::is_token;
using zelauth_internal::scan_value;
using zelauth_internal::value_scan;

/* The count as "%08x" writes it, into 9 bytes. */
void format_nc(uint32_t count, char *text) {
  constexpr char digits[] = "0123456789abcdef";
  for (int i = 7; i >= 0; --i, count >>= 4) text[i] = digits[count & 15];
  text[8] = '\0';
}

}  // namespace

auth_error auth_create_response(auth_request *request, char **out) {
  if (!out) return AUTH_ERR_NULL_POINTER;
  // An unbound request has no configuration whose protocol could allow it.
  if (!request || !request->ctx || !request->ctx->config) return AUTH_ERR_PROTOCOL;
  if (request->ctx->config->protocol != AUTH_PROTOCOL_HTTP) return AUTH_ERR_PROTOCOL;
  switch (request->scheme) {
    case AUTH_SCHEME_DIGEST: return auth___create_http_digest_authorization_header(request, out);
    case AUTH_SCHEME_BASIC: return auth___create_http_basic_authorization_header(request, out);
    default: return AUTH_ERR_PROTOCOL;
  }
}

auth_error auth___create_http_digest_authorization_header(auth_request *request, char **out) {
  if (!request || !request->ctx || !out) return AUTH_ERR_NOMEM;
  // Called directly, a writer takes only a request of its own scheme, as
  // auth_create_response would: another number has no scheme word to write.
  if (request->scheme != AUTH_SCHEME_DIGEST) return AUTH_ERR_PROTOCOL;

  // The fields of the response computation, then the rest of the text's:
  // one lookup for both.
  using zelauth_internal::bit;
  constexpr uint32_t kRead = zelauth_internal::kDigestResponseFields | bit(AUTH_HDRFIELD_USERNAME) |
                             bit(AUTH_HDRFIELD_REALM) | bit(AUTH_HDRFIELD_OPAQUE);
  zelauth_internal::digest_fields f = zelauth_internal::read_digest_fields<kRead>(request);

  // Without a qop the challenge came from an RFC 2069 server: the answer
  // carries no qop, cnonce or nc (RFC 2617 3.2.2), and no count is used.
  // Otherwise the count is advanced before anything can fail, and never
  // taken back: the next value must carry a count the server has not seen.
  const bool with_qop = f.qop[0] != '\0';
  char nc[9] = "";
  if (with_qop) {
    request->ctx->nc += 1;
    format_nc(request->ctx->nc, nc);
    if (!zelauth_internal::store_over(request, AUTH_HDRFIELD_NC, f.nc, nc, 8)) return AUTH_ERR_NOMEM;
    f.nc = nc;
  }

  // RFC 7616 section 3.4.4: the hashed user name where the server asks for
  // it; else a user name that a quoted-string cannot carry as username*,
  // where the server offers UTF-8.
  const auto *charset = static_cast<const char *>(cmm_find_first_value(request->map, "charset"));
  const bool hashed = auth_request_user_is_hashed(request) != 0;
  const bool as_ext = !hashed && charset && strcasecmp_safe(charset, "UTF-8") == 0 &&
                      zelauth_internal::needs_ext_value(f.username);

  // The values as they go into the header. None may hold a control
  // character, but a user name sent hashed or encoded goes in whatever its
  // bytes.
  bool refused = false;
  const auto value = [&refused](const char *text, bool any_bytes = false) {
    const value_scan scan = scan_value(text);
    refused |= scan.control && !any_bytes;
    return zelauth_internal::piece{text, scan.length, scan.special};
  };
  const zelauth_internal::piece username = value(f.username, hashed || as_ext), realm = value(f.realm),
                                nonce = value(f.nonce), uri = value(f.uri), algorithm = value(f.algorithm),
                                cnonce = value(f.cnonce), opaque = value(f.opaque), qop = value(f.qop);
  if (refused || !is_token(f.algorithm) || (with_qop && !is_token(f.qop))) return AUTH_ERR_BAD_VALUE;
  // username* says UTF-8: a name whose bytes are not, or that holds a
  // control character, has no such form.
  if (as_ext && !zelauth_internal::is_clean_utf8(f.username)) return AUTH_ERR_BAD_VALUE;
  char user_hash[zelauth_internal::kHexSize] = "";
  if (hashed) zelauth_internal::user_hash(f.algorithm, f.realm, f.username, user_hash);
  zelauth_internal::text_guard ext_user{as_ext ? zelauth_internal::ext_value_encode(f.username) : nullptr};
  if (as_ext && !ext_user.p) return AUTH_ERR_NOMEM;

  char response[zelauth_internal::kHexSize];
  zelauth_internal::digest_response(f, response);

  // "Scheme username="..",realm="..",nonce="..",uri="..",response="..",
  // algorithm=..,cnonce="..",opaque="..",qop=..,nc=..", with cnonce, qop
  // and nc only when the challenge offered a qop and opaque only when the
  // server sent one; quoted values with their quotes and backslashes
  // escaped; userhash=true after the algorithm when the user name is the
  // hashed one, username*=ext-value in place of username="..". Joined in a
  // block of exactly its size.
  const bool has_opaque = f.opaque[0] != '\0';
  using zelauth_internal::lit;
  using zelauth_internal::str;
  const zelauth_internal::piece none = lit("");
  const zelauth_internal::piece pieces[] = {
      str(auth_scheme2str(request->scheme)),
      as_ext ? lit(" username*=") : lit(" username=\""),
      hashed ? str(user_hash) : as_ext ? str(ext_user.p) : username,
      as_ext ? lit(",realm=\"") : lit("\",realm=\""), realm,
      lit("\",nonce=\""), nonce,
      lit("\",uri=\""), uri,
      lit("\",response=\""), str(response),
      lit("\",algorithm="), algorithm,
      hashed ? lit(",userhash=true") : none,
      with_qop ? lit(",cnonce=\"") : none, with_qop ? cnonce : none, with_qop ? lit("\"") : none,
      has_opaque ? lit(",opaque=\"") : none, opaque, has_opaque ? lit("\"") : none,
      with_qop ? lit(",qop=") : none, with_qop ? qop : none,
      with_qop ? lit(",nc=") : none, with_qop ? zelauth_internal::piece{nc, 8} : none,
  };
  char *text = ZA_JOIN(pieces);
  *out = text;
  return text ? AUTH_OK : AUTH_ERR_NOMEM;
}

auth_error auth___create_http_basic_authorization_header(auth_request *request, char **out) {
  if (!request || !out) return AUTH_ERR_NOMEM;
  if (request->scheme != AUTH_SCHEME_BASIC) return AUTH_ERR_PROTOCOL;
  // RFC 7617 section 2: the server splits at the first colon, so the user
  // name cannot hold one; and neither part may hold a control character.
  const char *user = auth_request_get_user(request);
  if (strchr(user, ':') || scan_value(user).control ||
      scan_value(auth___request_get(request, AUTH_HDRFIELD_PASSWORD)).control)
    return AUTH_ERR_BAD_VALUE;
  // Base64 of user:password is the password in all but name.
  zelauth_internal::secret_guard credentials{auth___calc_http_basic_response(request)};
  if (!credentials.p) return AUTH_ERR_NOMEM;
  const zelauth_internal::piece pieces[] = {zelauth_internal::str(auth_scheme2str(request->scheme)),
                                            zelauth_internal::lit(" "), zelauth_internal::str(credentials.p)};
  char *text = ZA_JOIN(pieces);
  *out = text;
  return text ? AUTH_OK : AUTH_ERR_NOMEM;
}

char *auth___nc2str(uint32_t count) {
  char *text = static_cast<char *>(ZA_CALLOC(9, 1));
  if (!text) return nullptr;
  format_nc(count, text);
  return text;
}
