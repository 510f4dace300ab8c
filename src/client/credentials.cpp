/* The client's credentials: the password for Basic, only HA1 for Digest. */
#include "engine/memory.h"
#include "engine/fields.h"
#include "engine/digest.h"

namespace {

/* HA1 as auth_calc_password_hash gives it with the challenge's algorithm
 * (MD5 and MD5-sess give the same one) into ha1, for user and the
 * request's realm. */
void digest_ha1(const auth_request *request, const char *user, const char *password, char *ha1) {
  using zelauth_internal::bit;
  constexpr uint32_t kRead = bit(AUTH_HDRFIELD_REALM) | bit(AUTH_HDRFIELD_ALGORITHM);
  const zelauth_internal::digest_fields f = zelauth_internal::read_digest_fields<kRead>(request);
  zelauth_internal::password_hash(f.algorithm, f.realm, user, password, ha1);
}

}  // namespace

auth_error auth_request_set_credentials(auth_request *request, const char *user,
                                        const char *password) {
  if (!request) return AUTH_ERR_NULL_POINTER;
  if (request->scheme == AUTH_SCHEME_DIGEST && user && password) {
    // The user name and HA1 stored together, in one allocation.
    char ha1[zelauth_internal::kHexSize];
    digest_ha1(request, user, password, ha1);
    const auth_hdrfield fields[] = {AUTH_HDRFIELD_USERNAME, AUTH_HDRFIELD_PASSWORD_HASH};
    const char *const values[] = {user, ha1};
    const int stored = zelauth_internal::store_all(request, fields, values, 2);
    zelauth_internal::wipe(ha1, sizeof ha1);
    return stored ? AUTH_OK : AUTH_ERR_NOMEM;
  }
  if (!zelauth_internal::store(request, AUTH_HDRFIELD_USERNAME, user)) return AUTH_ERR_NOMEM;
  switch (request->scheme) {
    case AUTH_SCHEME_BASIC: return auth___request_set_basic_password(request, password);
    case AUTH_SCHEME_DIGEST: return auth___request_set_digest_password(request, password);
    default: return AUTH_ERR_WRONG_SCHEME;
  }
}

auth_error auth___request_set_basic_password(auth_request *request, const char *password) {
  if (!request || !password) return AUTH_ERR_NULL_POINTER;
  return zelauth_internal::store(request, AUTH_HDRFIELD_PASSWORD, password) ? AUTH_OK : AUTH_ERR_NOMEM;
}

auth_error auth___request_set_digest_password(auth_request *request, const char *password) {
  if (!request || !password) return AUTH_ERR_NULL_POINTER;
  // HA1 kept on the stack and wiped: only the request's copy stays.
  char ha1[zelauth_internal::kHexSize];
  digest_ha1(request, auth___request_get(request, AUTH_HDRFIELD_USERNAME), password, ha1);
  const int stored = zelauth_internal::store(request, AUTH_HDRFIELD_PASSWORD_HASH, ha1);
  zelauth_internal::wipe(ha1, sizeof ha1);
  return stored ? AUTH_OK : AUTH_ERR_NOMEM;
}
