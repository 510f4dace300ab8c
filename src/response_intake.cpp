/* Placeholder definitions; being written. */
#include "internal.h"

auth_error auth_parse_from_response(auth_config */*config*/, const char */*method*/, const char */*header*/, int32_t/*client_id*/, auth_request **/*out*/) { return AUTH_ERR_NOMEM; }
auth_error auth___request_fill_basic_authorize(auth_request */*request*/) { return AUTH_ERR_NOMEM; }
auth_error auth___request_fill_digest_authorize(auth_config */*config*/, auth_request */*request*/, int32_t/*client_id*/) { return AUTH_ERR_NOMEM; }
