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

/* What a strict parse saw of those: each directive given (once: there a
 * repeat is a bad header), and each given with a value that is not empty. */
struct directive_summary {
  uint32_t given = 0;
  uint32_t filled = 0;
};

/* auth___parse_from_http_header; strict, as a server takes in an answer,
 * it also refuses a read directive given twice or one named like the
 * request's own fields (AUTH_ERR_BAD_HEADER), and then fills summary (when
 * not null, and only when it returns AUTH_OK). */
auth_error parse_from_http_header(const char *method, const char *header, auth_request **out, bool strict,
                                  directive_summary *summary) noexcept;

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_DIRECTIVES_H */
