/* Comparisons of secrets and digests whose time depends only on the
 * lengths of the two texts, never on the position of the first difference. */
#include "internal.h"

namespace {

/* ASCII upper-case letters to lower case, without a data-dependent branch. */
inline unsigned fold(unsigned char c) {
  return c + (static_cast<unsigned>(static_cast<unsigned char>(c - 'A') < 26u) << 5);
}

/* Every byte of the longer text is looked at; the shorter one reads as
 * zeros past its end. fold_case selects the ASCII case-insensitive form. */
template <bool fold_case>
int ct_compare(const char *a, const char *b) {
  if (!a || !b) return a == b ? 0 : 1;
  const size_t la = strlen(a);
  const size_t lb = strlen(b);
  const size_t n = la > lb ? la : lb;
  unsigned diff = static_cast<unsigned>(la != lb);
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = i < la ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char cb = i < lb ? static_cast<unsigned char>(b[i]) : 0;
    diff |= fold_case ? fold(ca) ^ fold(cb) : static_cast<unsigned>(ca ^ cb);
  }
  return diff != 0;
}

}  // namespace

namespace zelauth {

int ct_strcmp(const char *a, const char *b) noexcept { return ct_compare<false>(a, b); }

int ct_strcasecmp(const char *a, const char *b) noexcept { return ct_compare<true>(a, b); }

}  // namespace zelauth
