/* Placeholder definitions; being written. */
#include "internal.h"

char * auth_create_challenge(auth_config */*config*/, int32_t/*client_id*/) { return nullptr; }
char * auth_create_challenge_ex(auth_config */*config*/, int32_t/*client_id*/, void */*arg*/) { return nullptr; }
char * auth___create_authenticate_header_basic_ex(auth_config */*config*/) { return nullptr; }
char * auth___create_authenticate_header_digest_ex(auth_config */*config*/, int32_t/*client_id*/, void */*arg*/) { return nullptr; }
