/* The Digest algorithms by name: MD5 (RFC 2617), SHA-256 and SHA-512-256
 * (RFC 7616), each also in its "-sess" form. */
#ifndef ZELAUTH_ENGINE_ALGORITHM_H
#define ZELAUTH_ENGINE_ALGORITHM_H

#include <stddef.h>

#include "engine/hash/hash.h"

namespace zelauth_internal {

struct digest_algorithm {
  const char *name;  /* as challenges write it, without "-sess" */
  const hash_environ *(*hash)() noexcept;
  int strength;      /* a client takes the highest one offered */
};

/* The algorithm that text names, ignoring ASCII case, with *sess (when
 * given) telling whether it is the "-sess" form; null for any other text. */
const digest_algorithm *find_algorithm(const char *text, bool *sess = nullptr) noexcept;

/* The hash of an algorithm text: that of find_algorithm, and MD5 for any
 * text it does not know, as every computation was MD5 before RFC 7616. */
const hash_environ *hash_of(const char *algorithm) noexcept;

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_ALGORITHM_H */
