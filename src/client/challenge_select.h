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
/* The value of the parameter name as the intake of this challenge alone
 * reads it: the header parser's reading (engine/directives.h), so that the
 * choice ranks what the intake answers. Into value (size bytes, truncated,
 * terminated); returns its full length, kNoParam when the challenge has
 * no such parameter, kUnreadable when the intake refuses the text as the
 * parser reads it (no scheme word the library knows, a token without '=',
 * too many directives), kNoRoom when memory ran out. */
constexpr size_t kNoParam = static_cast<size_t>(-1);
constexpr size_t kUnreadable = static_cast<size_t>(-2);
constexpr size_t kNoRoom = static_cast<size_t>(-3);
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

/* The split's element end (engine/list_element.h has the reading), and
 * on x86 outside the size build the sixteen-byte scan of needs_choice:
 * reached for tests/whitebox_list_element.cpp. */
const char *challenge_list_element_end(const char *text) noexcept;
#if !defined(__OPTIMIZE_SIZE__) && defined(__SSE2__)
#define ZELAUTH_WIDE_ELEMENT_END 1
const char *challenge_element_end_wide(const char *text) noexcept;
#endif

}  // namespace zelauth_internal

#endif /* ZELAUTH_CLIENT_CHALLENGE_SELECT_H */
