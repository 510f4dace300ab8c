/* Placeholder definitions; being written. */
#include "internal.h"

void bf_debug_cfg(debug_handle */*handle*/, const bf_config */*cfg*/, const char */*name*/) { }
void bf___debug_client(debug_handle */*handle*/, const bf_client_entry */*entry*/, int/*number*/) { }
void bf_debug_ctx(debug_handle */*handle*/, const bf_brute_force_ctx */*ctx*/, const char */*name*/) { }
void bf_ctx_dump_clients(const bf_brute_force_ctx */*ctx*/, bf_print_fn/*print*/, void */*user*/) { }
