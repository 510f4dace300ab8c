/* A caller of the guard that reads the members after the time_t of
 * bf_client_entry. tests/time_width.cmake compiles it with the library's
 * flags and with another width of time_t, as C99, C11 and C++. */
#include "brute_force.h"

uint32_t attempts_left_of(const bf_client_entry *e) { return e->attempts_left; }
