/* Hashed user names (RFC 7616 §3.4.4): H(user ":" realm) as a new text
 * (computed with the other Digest hashes, engine/digest.h), and whether an
 * answer carries one. */
#include "engine/digest.h"
#include "engine/memory.h"

char *auth_calc_user_hash(const char *algorithm, const char *realm, const char *user) {
  if (!algorithm || !realm || !user) return nullptr;
  char hex[zelauth_internal::kHexSize];
  zelauth_internal::user_hash(algorithm, realm, user, hex);
  return ZA_STRDUP(hex);
}

int auth_request_user_is_hashed(const auth_request *request) {
  if (!request || !request->map) return 0;
  const auto *value = static_cast<const char *>(cmm_find_first_value(request->map, "userhash"));
  return value && strcasecmp_safe(value, "true") == 0;
}
