/* The brute-force guard's private parts. The guard stands apart from the
 * authentication half: it needs only the allocator and the hash map. */
#ifndef ZELAUTH_GUARD_GUARD_H
#define ZELAUTH_GUARD_GUARD_H

#include <stdint.h>

#include "brute_force.h"
#include "zelcsock.h"

/* Allocation tags name the source unit and the line. */
#define BF_CALLOC(n, size) slab_dcalloc((n), (size), "brute_force", __LINE__)

namespace zelauth_internal {

/* The address hash of the client table. */
uint32_t client_address_hash(const void *address);

}  // namespace zelauth_internal

#endif /* ZELAUTH_GUARD_GUARD_H */
