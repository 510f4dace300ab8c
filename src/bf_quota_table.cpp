/* Placeholder definitions; being written. */
#include "internal.h"

bf_brute_force_ctx * bf_create_brute_force_ctx(bf_config */*cfg*/) { return nullptr; }
void bf_free_brute_force_ctx(bf_brute_force_ctx */*ctx*/) { }
bf_quota bf_check_client_quota(bf_brute_force_ctx */*ctx*/, const csock_inaddr */*address*/, uint32_t/*now*/) { return {}; }
void bf_reduce_client_quota(bf_brute_force_ctx */*ctx*/, const csock_inaddr */*address*/, uint32_t/*now*/) { }
void bf_remove_client_quota(bf_brute_force_ctx */*ctx*/, const csock_inaddr */*address*/) { }
void bf_remove_old_client_quotas(bf_brute_force_ctx */*ctx*/, uint32_t/*now*/) { }
bf_client_entry * bf___find_client_entry(bf_brute_force_ctx */*ctx*/, const csock_inaddr */*address*/) { return nullptr; }
bf_client_entry * bf___add_client_entry(bf_brute_force_ctx */*ctx*/, const csock_inaddr */*address*/, uint32_t/*now*/) { return nullptr; }
void bf___update_client_quota(bf_brute_force_ctx */*ctx*/, bf_client_entry */*entry*/) { }
void bf___free_client_entry(bf_client_entry */*entry*/) { }
void bf___free_client_entry_cb(zel_chmap_link */*link*/) { }
uint32_t bf___client_address_hash(const void *) { return 0; }
