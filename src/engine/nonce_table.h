/* The nonce table's private parts. */
#ifndef ZELAUTH_ENGINE_NONCE_TABLE_H
#define ZELAUTH_ENGINE_NONCE_TABLE_H

#include <stdint.h>

#include "zelauth.h"

namespace zelauth_internal {

/* The djb2 hash of a nonce text, the table's hash function. */
uint32_t nonce_hash(const void *nonce);

/* The longest nonce lifetime taken: ages are differences of 32-bit times,
 * and one above half the clock's range could not tell an old context from
 * one made after the clock went back. */
constexpr uint32_t kMaxNonceLifetime = INT32_MAX;

/* True when ctx is past its configuration's lifetime at now (seconds of
 * time()): its age, now - created in 32-bit arithmetic, is above the
 * lifetime. Ages are differences, so times near the wrap count right; an
 * age past half the clock's range is a now before the creation (a clock
 * that went back, or a caller's earlier now) and counts as 0, as the
 * sum-based test of old read it. A lifetime of 0 never expires; one above
 * kMaxNonceLifetime expires everything. */
bool context_expired(const auth_connection_ctx *ctx, uint32_t now) noexcept;

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_NONCE_TABLE_H */
