/* The brute-force configuration: defaults, validity, the context's pointer. */
#include "guard/guard.h"

namespace {

/* Elapsed times are read modulo 2^32 with the upper half meaning "not yet":
 * no timeout or lifetime may reach it, and a doubled ceiling must not wrap. */
constexpr uint32_t max_seconds = 0x7fffffffu;

constexpr bf_config default_config = {
    3,   /* num_first_attempts */
    1,   /* num_consecutive_attempts */
    4,   /* first_timeout */
    128, /* max_timeout */
    32,  /* max_clients */
    450, /* lifetime */
};

}  // namespace

int bf_default_configuration(bf_config *cfg) {
  if (!cfg) return -1;
  *cfg = default_config;
  return 0;
}

int bf___config_is_valid(const bf_config *cfg) {
  if (!cfg) return 0;
  if (cfg->num_first_attempts == 0 || cfg->num_consecutive_attempts == 0 || cfg->first_timeout == 0) return 0;
  if (cfg->max_timeout < cfg->first_timeout) return 0;
  if (cfg->lifetime < cfg->max_timeout) return 0;
  if (cfg->lifetime > max_seconds) return 0;
  return 1;
}

/* A null context is outside the contract: nothing to read or change. */
bf_config *bf_get_cfg(const bf_brute_force_ctx *ctx) { return ctx ? ctx->cfg : nullptr; }

void bf_set_cfg(bf_brute_force_ctx *ctx, bf_config *cfg) {
  if (ctx) ctx->cfg = cfg;
}
