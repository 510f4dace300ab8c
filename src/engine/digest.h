/* The Digest computations that the server's verifier and the client's
 * writer share, into caller buffers instead of heap texts. */
#ifndef ZELAUTH_ENGINE_DIGEST_H
#define ZELAUTH_ENGINE_DIGEST_H

#include <stddef.h>

#include "engine/fields.h"
#include "zelauth.h"
#include "zelhmac.h"

namespace zelauth_internal {

/* Room for the hex text of the largest digest the hash library makes. */
constexpr size_t kHexSize = 2 * HASH_MAX_DIGEST + 1;

/* auth___calc_http_digest_response into hex (kHexSize bytes), which the
 * server compares and the client sends without a copy on the heap. */
void digest_response(const auth_request *request, char *hex) noexcept;
/* The fields that computation reads, and the same from a record that holds
 * them, for callers that read more fields in the same lookup. */
constexpr uint32_t kDigestResponseFields =
    bit(AUTH_HDRFIELD_QOP) | bit(AUTH_HDRFIELD_ALGORITHM) | bit(AUTH_HDRFIELD_NC) | bit(AUTH_HDRFIELD_CNONCE) |
    bit(AUTH_HDRFIELD_NONCE) | bit(AUTH_HDRFIELD_PASSWORD_HASH) | bit(AUTH_HDRFIELD_METHOD) |
    bit(AUTH_HDRFIELD_URI) | bit(AUTH_HDRFIELD_ENTITY_BODY_HASH);
void digest_response(const digest_fields &fields, char *hex) noexcept;
/* Whether the algorithm names the session form of A1 ("MD5-sess"):
 * "-sess" anywhere in it, ignoring ASCII case. */
bool is_session_algorithm(const char *algorithm) noexcept;
/* HA1 = H(user ":" realm ":" password) with the algorithm's hash, into
 * hex (kHexSize bytes). */
void password_hash(const char *algorithm, const char *realm, const char *user, const char *password,
                   char *hex) noexcept;

/* The hashed user name H(user ":" realm) with the algorithm's hash, into
 * hex (kHexSize bytes). */
void user_hash(const char *algorithm, const char *realm, const char *user, char *hex) noexcept;

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_DIGEST_H */
