/* Placeholder definitions; being written. */
#include "internal.h"

int bf_default_configuration(bf_config */*cfg*/) { return {}; }
int bf___config_is_valid(const bf_config */*cfg*/) { return {}; }
bf_config * bf_get_cfg(const bf_brute_force_ctx */*ctx*/) { return nullptr; }
void bf_set_cfg(bf_brute_force_ctx */*ctx*/, bf_config */*cfg*/) { }
