/* Placeholder definitions; being written. */
#include "internal.h"
namespace zelauth {
int ct_strcmp(const char *, const char *) noexcept { return 1; }
int ct_strcasecmp(const char *, const char *) noexcept { return 1; }
}  // namespace zelauth
