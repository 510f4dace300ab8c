/* Challenges taken apart without a request: where each begins and ends in
 * a WWW-Authenticate value, its scheme, a parameter, and whether a client
 * configuration accepts an algorithm. */
#ifndef ZELAUTH_CLIENT_CHALLENGE_SELECT_H
#define ZELAUTH_CLIENT_CHALLENGE_SELECT_H

#include <stddef.h>

#include "zelauth.h"

namespace zelauth_internal {

struct challenge_span {
  const char *begin, *end;
};

/* The challenges of value into out (at most max); returns how many there
 * are, max + 1 when there are more. Commas inside quoted strings split
 * nothing; an element that is a token not followed by '=' begins a
 * challenge. */
size_t split_challenges(const char *value, challenge_span *out, size_t max) noexcept;
/* Digest, Basic, or AUTH_SCHEME_UNKNOWN for any other scheme word. */
auth_scheme challenge_scheme(const challenge_span &challenge) noexcept;
/* The unquoted value of the parameter name (ignoring case; its last
 * value when given twice) into value (size bytes, truncated, terminated);
 * returns its full length, or (size_t)-1 when the challenge has no such
 * parameter. */
size_t challenge_param(const challenge_span &challenge, const char *name, char *value, size_t size) noexcept;
/* Whether the client takes a challenge with this algorithm: listed in the
 * configuration, ignoring case. */
bool client_accepts(const auth_config *config, const char *algorithm) noexcept;

/* The most challenges taken from the values of one response: a bound no
 * real server reaches keeps the work linear. */
constexpr size_t kMaxChallenges = 16;

/* Whether a WWW-Authenticate value holds a choice: two challenges of the
 * schemes the library speaks, or one after a challenge of another scheme.
 * A value with one known challenge and a stray token after it ("Digest
 * realm=\"r\",nonce") is one challenge, refused as before. */
bool needs_choice(const char *header) noexcept;

}  // namespace zelauth_internal

#endif /* ZELAUTH_CLIENT_CHALLENGE_SELECT_H */
