/* Constant-time comparisons for secrets and digests: the time depends only
 * on the lengths, never on where the texts differ. 0 when equal. */
#ifndef ZELAUTH_ENGINE_CT_COMPARE_H
#define ZELAUTH_ENGINE_CT_COMPARE_H

namespace zelauth_internal {

int ct_strcmp(const char *a, const char *b) noexcept;
int ct_strcasecmp(const char *a, const char *b) noexcept;

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_CT_COMPARE_H */
