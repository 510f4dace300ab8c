/* Constant-time comparisons: the time never depends on where the texts
 * differ. 0 when equal. */
#ifndef ZELAUTH_ENGINE_CT_COMPARE_H
#define ZELAUTH_ENGINE_CT_COMPARE_H

namespace zelauth_internal {

/* The peer's text a against a secret b whose length is private too (a
 * password): the time depends on a's length alone. */
int ct_strcmp(const char *a, const char *b) noexcept;
/* ASCII case ignored, for digests and keys: the time depends on the two
 * lengths, which are public there. */
int ct_strcasecmp(const char *a, const char *b) noexcept;

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_CT_COMPARE_H */
