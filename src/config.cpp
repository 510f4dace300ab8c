/* Placeholder definitions; being written. */
#include "internal.h"

auth_config * auth_create_server_config(auth_protocol/*protocol*/, const char */*realm*/) { return nullptr; }
auth_config * auth_create_client_config(auth_protocol/*protocol*/) { return nullptr; }
void auth_free_config(auth_config */*config*/) { }
auth_config * auth___create_config(auth_protocol/*protocol*/) { return nullptr; }
auth_scheme auth___find_best_scheme(int32_t/*schemes*/) { return {}; }
