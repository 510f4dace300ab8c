/* The brute-force guard's private parts. The guard stands apart from the
 * authentication half: it needs only the allocator and the hash map. */
#ifndef ZELAUTH_GUARD_GUARD_H
#define ZELAUTH_GUARD_GUARD_H

#include <stdint.h>

#include "brute_force.h"
#include "unit_tag.h"
#include "zelauth_time.h"
#include "zelcsock.h"

/* The guard's own objects must have the time_t that the installed header
 * records, or every caller would be checked against the wrong width. */
static_assert(sizeof(time_t) == ZELAUTH_TIME_T_SIZE, "time_t differs from the width written into zelauth_time.h");

/* Allocations tagged with the source unit and the line (unit_tag.h). */
#define BF_CALLOC(n, size) slab_dcalloc((n), (size), ZEL_TAG)

namespace zelauth_internal {

/* The address hash of the client table. */
uint32_t client_address_hash(const void *address);

}  // namespace zelauth_internal

#endif /* ZELAUTH_GUARD_GUARD_H */
