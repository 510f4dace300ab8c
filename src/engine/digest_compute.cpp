/* HA1, the hashed user name, the A1 and A2 hashes, the Digest, SOAP and
 * Basic responses and the entity-body hash, each with the hash its
 * algorithm names (MD5 for any name the library does not know). */
#include "engine/memory.h"
#include "engine/fields.h"
#include "engine/digest.h"
#include "ascii.h"
#include "engine/algorithm.h"
#include "engine/text_join.h"

namespace {

using zelauth_internal::kHexSize;

/* The platform's hex digits in lower case, as RFC 2617 and 7616 peers
 * write and compare them: the platform may write capitals (its choice),
 * and an HA1, HA2 or response in capitals matches no other peer's. Bit 5
 * makes 'A'..'F' 'a'..'f' and leaves the digits as they are. */
void lower_case(char *hex, size_t n) {
  for (size_t i = 0; i < n; ++i) hex[i] = static_cast<char>(hex[i] | 0x20);
}

#if !defined(__OPTIMIZE_SIZE__)
/* Outside the device build, which case the platform writes is seen once,
 * on a byte with letters in both digits (-1: not yet; every thread that
 * looks finds the same), so that lower case costs no pass. */
int platform_capitals = -1;

[[gnu::noinline, gnu::cold]] void lower_case_if_capitals(char *hex, size_t n) {
  int seen = __atomic_load_n(&platform_capitals, __ATOMIC_RELAXED);
  if (seen < 0) {
    const unsigned char probe = 0xab;
    char text[3] = {0, 0, 0};
    HASH_Hash2Hex(&probe, text, 1);
    seen = text[0] == 'A' || text[1] == 'B';
    __atomic_store_n(&platform_capitals, seen, __ATOMIC_RELAXED);
  }
  if (seen) lower_case(hex, n);
}
#endif

void hex_of(const unsigned char *digest, char *hex, size_t length) {
  HASH_Hash2Hex(digest, hex, length);
#if defined(__OPTIMIZE_SIZE__)
  lower_case(hex, 2 * length);
#else
  if (__builtin_expect(__atomic_load_n(&platform_capitals, __ATOMIC_RELAXED) != 0, 0))
    lower_case_if_capitals(hex, 2 * length);
#endif
}

/* A new text holding the digits in hex, which is then wiped; or null. */
char *copy_and_wipe(char *hex) {
  char *text = ZA_STRDUP(hex);
  zelauth_internal::wipe(hex, strlen(hex));
  return text;
}

/* A hash computation in local storage, with the algorithm's hash. Short
 * pieces are gathered in a buffer and handed to the hash in one call (the
 * digest is the same); context and buffer may hold bytes of a secret, so
 * both are wiped when the computation ends (the context by hash_final,
 * when it ran). */
struct hasher {
  zelauth_internal::hash_context ctx;
  unsigned char pending[192];
  size_t used = 0;
  bool finished = false;  // hash_final has cleared the context already

  explicit hasher(const zelauth_internal::hash_environ *env) { zelauth_internal::hash_init(&ctx, env); }
  explicit hasher(const char *algorithm) : hasher(zelauth_internal::hash_of(algorithm)) {}
  ~hasher() {
    if (!finished) zelauth_internal::wipe(&ctx, sizeof ctx);
    if (used) zelauth_internal::wipe(pending, used);
  }
  hasher(const hasher &) = delete;
  hasher &operator=(const hasher &) = delete;

  void flush() {
    if (used) zelauth_internal::hash_update(&ctx, pending, used);
    zelauth_internal::wipe(pending, used);
    used = 0;
  }
  hasher &add(const void *data, size_t n) {
    if (n == 0) return *this;
    if (n <= sizeof pending - used) {
      memcpy(pending + used, data, n);
      used += n;
      return *this;
    }
    flush();
    if (n < sizeof pending) {
      memcpy(pending, data, n);
      used = n;
    } else {
      zelauth_internal::hash_update(&ctx, data, n);
    }
    return *this;
  }
  hasher &add(const char *text) { return add(text, strlen(text)); }
  hasher &colon() { return add(":", 1); }

  /* Finishes into hex, a buffer of kHexSize bytes; returns the digits. */
  size_t finish(char *hex) {
    flush();
    unsigned char digest[zelauth_internal::kMaxDigest];
    size_t length = 0;
    zelauth_internal::hash_final(&ctx, digest, &length);
    finished = true;
    hex_of(digest, hex, length);
    hex[2 * length] = '\0';
    zelauth_internal::wipe(digest, sizeof digest);
    return 2 * length;
  }
  /* Finishes into a new text, or null. */
  char *finish() {
    char hex[kHexSize];
    finish(hex);
    return copy_and_wipe(hex);
  }
};

/* Whether the algorithm names the session form ("MD5-sess"): "-sess"
 * anywhere in it, ignoring ASCII case as RFC 2617 compares its literals.
 * A terminator never matches a letter, so no byte past it is read. */
bool contains_sess(const char *algorithm) {
  for (const char *p = strchr(algorithm, '-'); p; p = strchr(p + 1, '-'))
    if (ascii_equal_n(p + 1, "sess", 4)) return true;
  return false;
}

/* H(A1) into hex, or, without "-sess", the password hash itself (no copy). */
const char *a1_into(char *hex, const zelauth_internal::hash_environ *env, const char *algorithm, const char *cnonce,
                    const char *nonce, const char *password_hash) {
  if (!contains_sess(algorithm)) return password_hash;
  hasher h(env);
  h.add(password_hash).colon().add(nonce).colon().add(cnonce).finish(hex);
  return hex;
}

/* H(A2) into hex; the body hash joins in when with_body (auth-int). */
void a2_into(char *hex, const zelauth_internal::hash_environ *env, const char *method, const char *uri,
             const char *body_hash, bool with_body) {
  hasher h(env);
  h.add(method).colon().add(uri);
  if (with_body) h.colon().add(body_hash);
  h.finish(hex);
}

}  // namespace

void auth___init_hash_ctx(const char * /*algorithm*/, HASH_CONTEXT *ctx) { HASH_Init(ctx, MD5_Environ()); }

char *auth___hash2strhash(HASH_CONTEXT *ctx) {
  unsigned char digest[HASH_MAX_DIGEST];
  size_t length = 0;
  HASH_Final(ctx, digest, &length);
  if (length > HASH_MAX_DIGEST) length = HASH_MAX_DIGEST;
  auto *text = static_cast<char *>(ZA_CALLOC(2 * length + 1, 1));
  if (text) hex_of(digest, text, length);
  zelauth_internal::wipe(digest, sizeof digest);
  return text;
}

char *auth_calc_password_hash(const char *algorithm, const char *realm, const char *user, const char *password) {
  if (!algorithm || !realm || !user || !password) return nullptr;
  char hex[kHexSize];
  zelauth_internal::password_hash(algorithm, realm, user, password, hex);
  return copy_and_wipe(hex);
}

char *auth_request_calc_password_hash(const auth_request *request, const char *password) {
  if (!request) return nullptr;
  return auth_calc_password_hash(auth_request_get_algorithm(request), auth_request_get_realm(request),
                                 auth_request_get_user(request), password);
}

int auth_body_hash_needed(const auth_request *request) {
  return ascii_equal_n(auth___request_get(request, AUTH_HDRFIELD_QOP), "auth-int", 8);
}

auth_error auth_set_body_hash(auth_request *request, const void *body, size_t length) {
  if (!request || (!body && length)) return AUTH_ERR_NOMEM;
  char hex[kHexSize] = {};
  hasher h(auth_request_get_algorithm(request));
  h.add(body, length).finish(hex);
  // A client sets a body's hash before each answer on its one request, a
  // server once on each request: only the client's needs the lookup.
  const auth_connection_ctx *ctx = request->ctx;
  const bool answering = ctx && ctx->config && ctx->config->client_ctx == ctx;
  const char *held = answering ? auth___request_get(request, AUTH_HDRFIELD_ENTITY_BODY_HASH) : nullptr;
  return zelauth_internal::store_over(request, AUTH_HDRFIELD_ENTITY_BODY_HASH, held, hex, strlen(hex)) ? AUTH_OK
                                                                                                      : AUTH_ERR_NOMEM;
}

char *auth___calc_a1(const char *algorithm, const char *cnonce, const char *nonce, const char *password_hash) {
  if (!algorithm || !cnonce || !nonce || !password_hash) return nullptr;
  char hex[kHexSize];
  const char *a1 = a1_into(hex, zelauth_internal::hash_of(algorithm), algorithm, cnonce, nonce, password_hash);
  return a1 == hex ? copy_and_wipe(hex) : ZA_STRDUP(a1);
}

char *auth___calc_a2(const auth_request *request, const char *algorithm, const char *method, const char *uri,
                     const char *body_hash) {
  if (!method || !uri) return nullptr;
  char hex[kHexSize] = {};
  a2_into(hex, zelauth_internal::hash_of(algorithm), method, uri, body_hash,
          body_hash && auth_body_hash_needed(request));
  return ZA_STRDUP(hex);
}

namespace zelauth_internal {

bool is_session_algorithm(const char *algorithm) noexcept { return contains_sess(algorithm); }

void digest_response(const auth_request *request, char *hex) noexcept {
  digest_response(read_digest_fields<kDigestResponseFields>(request), hex);
}

void digest_response(const digest_fields &f, char *hex) noexcept {
  /* The intermediate hashes stay in local storage; A1 is secret. The
   * body-hash test is auth_body_hash_needed's, on the qop read above. */
  char a1_hex[kHexSize];
  char ha2[kHexSize];
  const hash_environ *env = hash_of(f.algorithm);
  hasher h(env);
  const char *a1 = a1_into(a1_hex, env, f.algorithm, f.cnonce, f.nonce, f.password_hash);
  a2_into(ha2, env, f.method, f.uri, f.body_hash, ascii_equal_n(f.qop, "auth-int", 8));

  h.add(a1).colon().add(f.nonce).colon();
  if (ascii_equal(f.qop, "auth") || ascii_equal(f.qop, "auth-int"))
    h.add(f.nc).colon().add(f.cnonce).colon().add(f.qop).colon();
  h.add(ha2);
  h.finish(hex);
  if (a1 == a1_hex) wipe(a1_hex, sizeof a1_hex);
}

void password_hash(const char *algorithm, const char *realm, const char *user, const char *password,
                   char *hex) noexcept {
  hasher h(algorithm);
  h.add(user).colon().add(realm).colon().add(password).finish(hex);
}

void user_hash(const char *algorithm, const char *realm, const char *user, char *hex) noexcept {
  hasher h(algorithm);
  h.add(user).colon().add(realm).finish(hex);
}

}  // namespace zelauth_internal

char *auth___calc_http_digest_response(const auth_request *request) {
  if (!request) return nullptr;
  char hex[kHexSize];
  zelauth_internal::digest_response(request, hex);
  return ZA_STRDUP(hex);
}

char *auth___calc_soap_response(const auth_request *request) {
  if (!request) return nullptr;
  const char *cnonce = auth___request_get(request, AUTH_HDRFIELD_CNONCE);
  hasher h(auth_request_get_algorithm(request));
  h.add(auth___request_get(request, AUTH_HDRFIELD_PASSWORD_HASH))
      .colon()
      .add(auth___request_get(request, AUTH_HDRFIELD_NONCE));
  if (cnonce[0] != '\0') h.colon().add(cnonce);
  return h.finish();
}

char *auth___calc_http_basic_response(const auth_request *request) {
  if (!request) return nullptr;
  const zelauth_internal::piece pieces[] = {zelauth_internal::str(auth_request_get_user(request)),
                                            zelauth_internal::lit(":"),
                                            zelauth_internal::str(auth___request_get(request, AUTH_HDRFIELD_PASSWORD))};
  zelauth_internal::secret_guard joined{ZA_JOIN(pieces)};
  if (!joined.p) return nullptr;
  const size_t length = strlen(joined.p);
  const size_t size = cbase64_encode_size(0, length, 0, 0);
  auto *buffer = static_cast<char *>(ZA_CALLOC(size, 1));
  if (!buffer) return nullptr;
  cbase64_encode(0, buffer, size, joined.p, length, 0, 0);
  return buffer;
}

char *auth___calc_http_response(const auth_request *request) {
  if (!request) return nullptr;
  const auth_scheme scheme = request->scheme;
  if (scheme == AUTH_SCHEME_BASIC) return auth___calc_http_basic_response(request);
  if (scheme == AUTH_SCHEME_DIGEST) return auth___calc_http_digest_response(request);
  return nullptr;
}
