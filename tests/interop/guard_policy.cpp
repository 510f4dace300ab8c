// The example server's guard policy under a simulated clock: the guesses
// that one address gets at an account in 10 minutes, with an account of
// its own beside it (logged in to between guesses) and without. The own
// account must not buy a single guess more. Settings are the server's
// defaults; the attacker sends 10 requests a second.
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

}  // namespace

int main() {
  unsigned alone = guesses_in_ten_minutes(false);
  unsigned beside = guesses_in_ten_minutes(true);
  printf("guesses per 10 minutes from one address: %u without an own account, %u with one\n", alone,
         beside);
  bool ok = beside <= alone && alone < 100;
  printf("%s - an own account buys no guesses\n", ok ? "ok" : "FAIL");
  printf("%d passed, %d failed\n", ok ? 1 : 0, ok ? 0 : 1);
  return ok ? 0 : 1;
}
