/* Private helpers shared by the library's source files. Nothing here is
 * exported. */
#ifndef ZELAUTH_INTERNAL_H
#define ZELAUTH_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "brute_force.h"
#include "zelauth.h"
#include "zelcsock.h"

/* Allocation tags name the source unit and the line. */
#define ZA_CALLOC(n, size) slab_dcalloc((n), (size), "zelauth", __LINE__)
#define ZA_STRDUP(text) slab_dstrdup((text), "zelauth", __LINE__)
#define ZA_STRNDUP(text, n) slab_dstrndup((text), (n), "zelauth", __LINE__)
#define BF_CALLOC(n, size) slab_dcalloc((n), (size), "brute_force", __LINE__)

namespace zelauth {

/* Overwrites n bytes so that the compiler cannot drop the stores. */
inline void wipe(void *p, size_t n) noexcept {
  if (!p) return;
  memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

/* Wipes a secret text and releases it; accepts null. */
inline void free_secret(char *text) noexcept {
  if (!text) return;
  wipe(text, strlen(text));
  slab_cbcontext_free(text);
}

/* Releases a scratch text on every return path. */
struct text_guard {
  char *p;
  ~text_guard() { slab_cbcontext_free(p); }
  text_guard(const text_guard &) = delete;
  text_guard &operator=(const text_guard &) = delete;
};

/* The same for a secret scratch text, wiped first. */
struct secret_guard {
  char *p;
  ~secret_guard() { free_secret(p); }
  secret_guard(const secret_guard &) = delete;
  secret_guard &operator=(const secret_guard &) = delete;
};

/* Releases a request on every return path unless released from it. */
struct request_guard {
  auth_request *p;
  ~request_guard() { auth_free_request(p); }
  auth_request *release() noexcept {
    auth_request *r = p;
    p = nullptr;
    return r;
  }
  request_guard(const request_guard &) = delete;
  request_guard &operator=(const request_guard &) = delete;
};

/* The key text of a field with its length; auth_hdrfield2str gives the text. */
using field_key = cmm_key;
/* Indexed by auth_hdrfield 0 to 17; the text for any other number. */
extern const field_key field_keys[AUTH_HDRFIELD_METHOD + 1];
extern const field_key unknown_field_key;
inline field_key key_of(const auth_hdrfield &field) noexcept {
  uint32_t i;  // read as a plain number, not as an enum: a C caller may pass any value
  memcpy(&i, &field, sizeof i);
  return i <= AUTH_HDRFIELD_METHOD ? field_keys[i] : unknown_field_key;
}

/* Room for the hex text of the largest digest the hash library makes. */
constexpr size_t kHexSize = 2 * HASH_MAX_DIGEST + 1;

/* auth___calc_http_digest_response into hex (kHexSize bytes), which the
 * server compares and the client sends without a copy on the heap. */
void digest_response(const auth_request *request, char *hex) noexcept;
/* The fields that computation reads, and the same from their values (as
 * get_all gives them, in this order) for callers that read more fields. */
constexpr auth_hdrfield kDigestResponseFields[] = {
    AUTH_HDRFIELD_QOP,   AUTH_HDRFIELD_ALGORITHM,     AUTH_HDRFIELD_NC,     AUTH_HDRFIELD_CNONCE,
    AUTH_HDRFIELD_NONCE, AUTH_HDRFIELD_PASSWORD_HASH, AUTH_HDRFIELD_METHOD, AUTH_HDRFIELD_URI,
    AUTH_HDRFIELD_ENTITY_BODY_HASH,
};
constexpr size_t kDigestResponseFieldCount = sizeof kDigestResponseFields / sizeof *kDigestResponseFields;
void digest_response(const char *const *values, char *hex) noexcept;
/* HA1 = H(user ":" realm ":" password) into hex (kHexSize bytes). */
void password_hash(const char *realm, const char *user, const char *password, char *hex) noexcept;

/* The values of count fields at once, as auth___request_get gives them
 * ("" when absent): one pass through the map. count is at most 16. */
void get_all(const auth_request *request, const auth_hdrfield *fields, size_t count, const char **values) noexcept;

/* Stores a copy of the first n bytes of value (no NUL among them) under
 * field, kept inside the map's entry: one allocation, where
 * auth___request_set makes two. 1 when stored, 0 otherwise. */
int store(auth_request *request, auth_hdrfield field, const char *value, size_t n) noexcept;
inline int store(auth_request *request, auth_hdrfield field, const char *value) noexcept {
  return value ? store(request, field, value, strlen(value)) : 0;
}
/* store for count fields (at most 8) in this order, in one allocation:
 * all of them or, on failure (0), none. */
int store_all(auth_request *request, const auth_hdrfield *fields, const char *const *values, size_t count) noexcept;

/* Constant-time comparisons for secrets and digests: the time depends only
 * on the lengths, never on where the texts differ. 0 when equal. */
int ct_strcmp(const char *a, const char *b) noexcept;
int ct_strcasecmp(const char *a, const char *b) noexcept;

}  // namespace zelauth

/* Private: the djb2 hash of the nonce table. */
uint32_t auth___nonce_hash(const void *nonce);
/* Private: the address hash of the brute-force client table. */
uint32_t bf___client_address_hash(const void *address);

#endif /* ZELAUTH_INTERNAL_H */
