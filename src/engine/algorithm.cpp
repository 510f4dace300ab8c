/* The Digest algorithms by name, and the public questions about them. */
#include <string.h>

#include "engine/algorithm.h"
#include "zelauth.h"
#include "ascii.h"

namespace zelauth_internal {

namespace {

const digest_algorithm kAlgorithms[] = {
    {"MD5", md5_environ, 1},
    {"SHA-256", sha256_environ, 2},
    {"SHA-512-256", sha512_256_environ, 3},
};

}  // namespace

const digest_algorithm *find_algorithm(const char *text, bool *sess) noexcept {
  if (sess) *sess = false;
  if (!text) return nullptr;
  /* Every name begins with M or S: other texts end here at once. */
  const unsigned char first = ascii_lower(static_cast<unsigned char>(text[0]));
  if (first != 'm' && first != 's') return nullptr;
  for (const digest_algorithm &a : kAlgorithms) {
    const size_t n = strlen(a.name);
    if (!ascii_equal_n(text, a.name, n)) continue;
    if (text[n] == '\0') return &a;
    if (ascii_equal(text + n, "-sess")) {
      if (sess) *sess = true;
      return &a;
    }
  }
  return nullptr;
}

const hash_environ *hash_of(const char *algorithm) noexcept {
  const digest_algorithm *a = find_algorithm(algorithm);
  return a ? a->hash() : md5_environ();
}

}  // namespace zelauth_internal

size_t auth_algorithm_hex_length(const char *algorithm) {
  const zelauth_internal::digest_algorithm *a = zelauth_internal::find_algorithm(algorithm);
  return a ? 2 * a->hash()->digest_size : 0;
}
