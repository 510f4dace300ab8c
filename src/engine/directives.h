/* The directives of a header value that the library reads, as the parser
 * marks them while it takes the value apart, so that an intake can know
 * which came (and which came empty) without looking each one up. */
#ifndef ZELAUTH_ENGINE_DIRECTIVES_H
#define ZELAUTH_ENGINE_DIRECTIVES_H

#include <stdint.h>

#include "zelauth.h"

namespace zelauth_internal {

/* A bit for each directive name read (ignoring case). */
enum : uint32_t {
  kDirectiveNc = 1u << 0,
  kDirectiveUri = 1u << 1,
  kDirectiveQop = 1u << 2,
  kDirectiveRealm = 1u << 3,
  kDirectiveNonce = 1u << 4,
  kDirectiveStale = 1u << 5,
  kDirectiveCnonce = 1u << 6,
  kDirectiveOpaque = 1u << 7,
  kDirectiveCharset = 1u << 8,
  kDirectiveResponse = 1u << 9,
  kDirectiveUsername = 1u << 10,
  kDirectiveUserhash = 1u << 11,
  kDirectiveAlgorithm = 1u << 12,
  kDirectiveUsernameExt = 1u << 13,  // username*
};

/* What a parse saw of those: each directive given (once: a repeat is a bad
 * header), and each given with a value that is not empty. */
struct directive_summary {
  uint32_t given = 0;
  uint32_t filled = 0;
};

/* auth___parse_from_http_header, with the summary of the directives it
 * stored (when summary is not null, and only when it returns AUTH_OK). */
auth_error parse_from_http_header(const char *method, const char *header, auth_request **out,
                                  directive_summary *summary) noexcept;

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_DIRECTIVES_H */
