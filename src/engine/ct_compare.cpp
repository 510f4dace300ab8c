/* Comparisons of secrets and digests whose time never depends on the
 * position of the first difference. */
#include <stddef.h>
#include <string.h>

#include "engine/ct_compare.h"

namespace {

/* ASCII upper-case letters to lower case, without a data-dependent branch. */
inline unsigned fold(unsigned char c) {
  return c + (static_cast<unsigned>(static_cast<unsigned char>(c - 'A') < 26u) << 5);
}

}  // namespace

namespace zelauth_internal {

/* Walks the peer's text a to its end and the secret b alongside it, a byte
 * at a time, staying on b's NUL once there without a branch: the time
 * follows a's length alone. A secret that ends first meets a's next byte
 * (never 0); one that goes on leaves its next byte (never 0). The walk is
 * serial, about 2 ns a byte, which only a long guess pays. */
int ct_strcmp(const char *a, const char *b) noexcept {
  if (!a || !b) return a == b ? 0 : 1;
  const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
  const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
  unsigned diff = 0;
  size_t j = 0;
  for (; *x; ++x) {
    const unsigned char c = y[j];
    diff |= static_cast<unsigned>(*x ^ c);
    j += static_cast<size_t>(c != 0);
  }
  return (diff | y[j]) != 0;
}

/* The bytes both texts have are all looked at; texts of different lengths
 * differ anyway, so the time depends on the two lengths alone (for
 * digests, whose lengths are public). */
int ct_strcasecmp(const char *a, const char *b) noexcept {
  if (!a || !b) return a == b ? 0 : 1;
  const size_t la = strlen(a);
  const size_t lb = strlen(b);
  const size_t n = la < lb ? la : lb;
  const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
  const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
  unsigned diff = 0;
  for (size_t i = 0; i < n; ++i) diff |= fold(x[i]) ^ fold(y[i]);
  return (diff | static_cast<unsigned>(la != lb)) != 0;
}

}  // namespace zelauth_internal
