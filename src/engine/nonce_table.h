/* The nonce table's private parts. */
#ifndef ZELAUTH_ENGINE_NONCE_TABLE_H
#define ZELAUTH_ENGINE_NONCE_TABLE_H

#include <stdint.h>

namespace zelauth_internal {

/* The djb2 hash of a nonce text, the table's hash function. */
uint32_t nonce_hash(const void *nonce);

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_NONCE_TABLE_H */
