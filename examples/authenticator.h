// The example server's side of zelauth: its configuration with the nonce
// table, and the users. Every auth_* call of the server is in this class.
#ifndef ZELAUTH_EXAMPLES_AUTHENTICATOR_H
#define ZELAUTH_EXAMPLES_AUTHENTICATOR_H

#include <stdint.h>
#include <time.h>

#include <map>
#include <string>
#include <vector>

#include "server_options.h"
#include "users_file.h"
#include "zelauth.hpp"

namespace examples {

// What a login attempt came to, and what the server answers.
enum class Verdict {
  kOk,          // authenticated: 200
  kStale,       // unknown or expired nonce, or a nonce count used already (answers
                // that overtook each other): new challenge with stale=true, not counted
  kRefused,     // a malformed or replayed answer: new challenge, not counted
  kFailed,      // wrong password, unknown user or wrong realm: counted, new challenge
  kBadUri,      // Digest uri differs from the request target: 400
  kNoMemory     // 500
};

struct Login {
  Verdict verdict = Verdict::kRefused;
  std::string user, scheme, algorithm, nc, qop, reason;
};

class Authenticator {
 public:
  // false for no memory; users must outlive the authenticator.
  bool init(const Options &opt, const Users *users);
  // The WWW-Authenticate values for a refusal: Digest first (one per
  // algorithm, one nonce for all), then Basic.
  // Empty when no nonce could be issued (the table is full).
  std::vector<std::string> challenges(int32_t client_id, bool stale);
  // Takes in and verifies one Authorization value. target is the request
  // target as sent (path and query); body is the request's entity body,
  // hashed for qop auth-int.
  Login login(const char *method, const char *authorization, int32_t client_id,
              const std::string &target, const std::string &body);
  // True when authorization is a Digest answer under a live nonce of
  // client_id that asks for qop auth-int, whose hash needs the body. It
  // verifies nothing and uses no nonce count.
  bool needs_body(const char *method, const char *authorization, int32_t client_id);
  // Drops expired nonces; returns how many are left.
  uint32_t expire(time_t now);
  // After challenges() came back empty for a table of live sessions: the
  // seconds until the first of them expires and frees its place, or 0
  // when none will (nonce lifetime 0).
  uint32_t seconds_until_a_nonce_frees(time_t now);
  const char *realm() const { return config_->realm; }
  // The algorithms offered, most preferred first, joined by commas.
  std::string algorithms() const;

 private:
  zelauth::config config_;
  const Users *users_ = nullptr;
  bool offer_digest_ = true, offer_basic_ = false;
  std::string dummy_ha1_, dummy_ha1_64_, dummy_password_;
  // With --userhash: H(user ":" realm) to user, for MD5, SHA-256 and
  // SHA-512-256 (the order of Users' HA1 maps).
  std::map<std::string, std::string> hashed_names_[3];
  time_t last_sweep_ = 0;  // at most one sweep a second when challenges fail
  time_t frees_walked_at_ = 0;  // seconds_until_a_nonce_frees: its last walk's
  uint32_t frees_wait_ = 0;     // second and answer
};

}  // namespace examples

#endif
