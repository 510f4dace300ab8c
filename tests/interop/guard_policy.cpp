// The example server's guard policy under a simulated clock: the guesses
// that one address gets at an account in 10 minutes, with an account of
// its own beside it (logged in to between guesses) and without. The own
// account must not buy a single guess more. Settings are the server's
// defaults; the attacker sends 10 requests a second. And the wait that a
// newcomer to a table of locked-out clients is told: the true time until
// the first lock-out ends, not the ceiling of the doubling.
#include <stdio.h>

#include "brute_force.h"
#include "guard_policy.h"

namespace {

unsigned guesses_in_ten_minutes(bool own_account) {
  bf_config cfg;
  bf_default_configuration(&cfg);
  examples::Guard guard;
  if (!guard.init(cfg)) return ~0u;
  const csock_inaddr attacker = {2, {198, 51, 100, 7}};
  unsigned guesses = 0;
  for (uint32_t now = 1000; now < 1000 + 600; ++now) {
    for (int request = 0; request < 10; ++request) {
      if (own_account && guard.check(attacker, now) == 0) guard.record(attacker, true, now);
      if (guard.check(attacker, now) == 0) {
        ++guesses;
        guard.record(attacker, false, now);
      }
    }
  }
  return guesses;
}

// A table of 4 entries, each locked out by one failure at a second of its
// own; then a newcomer at 1003. The first lock-out (1000 + 4) ends first:
// the newcomer is told to wait 2 s, and is let in once it has.
bool full_table_tells_the_true_wait() {
  bf_config cfg;
  bf_default_configuration(&cfg);
  cfg.num_first_attempts = 1;
  cfg.max_clients = 4;
  examples::Guard guard;
  if (!guard.init(cfg)) return false;
  for (uint8_t host = 1; host <= 4; ++host) {
    const csock_inaddr address = {2, {192, 0, 2, host}};
    const uint32_t now = 999 + host;
    if (guard.check(address, now) != 0) return false;
    guard.record(address, false, now);
  }
  const csock_inaddr newcomer = {2, {203, 0, 113, 9}};
  const uint32_t wait = guard.check(newcomer, 1003);
  const uint32_t after = guard.check(newcomer, 1003 + wait);
  printf("a table of 4 lock-outs (4 s, doubling to %u s): the newcomer is told %u s, then %s\n",
         cfg.max_timeout, wait, after == 0 ? "let in" : "refused");
  return wait == 2 && after == 0;
}

}  // namespace

int main() {
  unsigned alone = guesses_in_ten_minutes(false);
  unsigned beside = guesses_in_ten_minutes(true);
  printf("guesses per 10 minutes from one address: %u without an own account, %u with one\n", alone,
         beside);
  const bool checks[] = {beside <= alone && alone < 100, full_table_tells_the_true_wait()};
  const char *const names[] = {"an own account buys no guesses",
                               "a full table of lock-outs tells the newcomer the true wait"};
  int passed = 0, failed = 0;
  for (size_t i = 0; i < sizeof checks / sizeof checks[0]; ++i) {
    printf("%s - %s\n", checks[i] ? "ok" : "FAIL", names[i]);
    ++(checks[i] ? passed : failed);
  }
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
