/* Hashed user names (RFC 7616 §3.4.4): H(user ":" realm), and whether an
 * answer carries one. */
#include <string.h>

#include "engine/algorithm.h"
#include "engine/digest.h"
#include "engine/memory.h"

namespace zelauth_internal {

void user_hash(const char *algorithm, const char *realm, const char *user, char *hex) noexcept {
  hash_context ctx;
  hash_init(&ctx, hash_of(algorithm));
  hash_update(&ctx, user, strlen(user));
  hash_update(&ctx, ":", 1);
  hash_update(&ctx, realm, strlen(realm));
  unsigned char digest[kMaxDigest];
  size_t length = 0;
  hash_final(&ctx, digest, &length);
  HASH_Hash2Hex(digest, hex, length);
  hex[2 * length] = '\0';
}

}  // namespace zelauth_internal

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
