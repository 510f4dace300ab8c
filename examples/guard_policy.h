// The example server's brute-force policy: every bf_* call of the server is
// in this class. Its clock is the caller's seconds (CLOCK_MONOTONIC in the
// server).
//
// The guard is keyed by the client's address, and a successful login gives
// back no guesses: an address's failures are forgotten only when its entry
// has been quiet for the guard's lifetime. Were a success to reset the
// address, an attacker who owns one account could log in to it between
// guesses at another account and never be locked out.
#ifndef ZELAUTH_EXAMPLES_GUARD_POLICY_H
#define ZELAUTH_EXAMPLES_GUARD_POLICY_H

#include <stdint.h>

#include <string>

#include "zelauth.hpp"

namespace examples {

class Guard {
 public:
  // false for no memory or an invalid cfg.
  bool init(const bf_config &cfg);
  // 0 when the client may try now; otherwise the seconds it should wait.
  // A full table or no memory refuses as well: the guard fails closed.
  uint32_t check(const csock_inaddr &address, uint32_t now);
  // Records the verdict of a login that check allowed.
  void record(const csock_inaddr &address, bool success, uint32_t now);
  void expire(uint32_t now);

  std::string dump() const;  // the table, as bf_ctx_dump_clients prints it
  const bf_config &cfg() const { return cfg_; }

 private:
  uint32_t wait_of(const bf_client_entry &entry, uint32_t now) const;
  uint32_t seconds_left(const csock_inaddr &address, uint32_t now);
  uint32_t first_place_frees(uint32_t now);

  bf_config cfg_{};
  bool full_walked_ = false;  // first_place_frees: its last walk's second and answer
  uint32_t full_walked_at_ = 0, full_wait_ = 0;
  zelauth::brute_force_ctx ctx_;  // declared after cfg_: released before it
};

}  // namespace examples

#endif
