/* Placeholder definitions; being written. */
#include "internal.h"

void auth_remove_client(auth_config */*config*/, int32_t/*client_id*/) { }
uint32_t auth_remove_old_clients(auth_config */*config*/, uint32_t/*now*/) { return {}; }
int32_t auth_default_nonce_cb(void */*arg*/, char **/*field*/) { return {}; }
auth_connection_ctx * auth___create_connection_ctx(auth_config */*config*/) { return nullptr; }
auth_connection_ctx * auth___create_server_ctx(auth_config */*config*/, int32_t/*client_id*/, void */*arg*/) { return nullptr; }
auth_connection_ctx * auth___create_client_ctx(auth_config */*config*/, void */*arg*/) { return nullptr; }
auth_connection_ctx * auth___get_server_connection_ctx(auth_config */*config*/, const char */*nonce*/, int32_t/*client_id*/) { return nullptr; }
void auth___free_connection_ctx(auth_connection_ctx */*ctx*/) { }
void auth___free_server_cb(zel_chmap_link */*link*/) { }
void auth___request_set_ctx(auth_request */*request*/, auth_connection_ctx */*ctx*/) { }
uint32_t auth___nonce_hash(const void *) { return 0; }
