// SipHash-2-4 (Aumasson and Bernstein, 2012): a keyed hash whose output
// cannot be predicted without the key. The example server keys it with
// random bits per process to make client ids.
#ifndef ZELAUTH_EXAMPLES_SIPHASH_H
#define ZELAUTH_EXAMPLES_SIPHASH_H

#include <stddef.h>
#include <stdint.h>

namespace examples {

uint64_t siphash24(const uint8_t key[16], const void *data, size_t length);

}  // namespace examples

#endif
