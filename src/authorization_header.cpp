/* Placeholder definitions; being written. */
#include "internal.h"

auth_error auth_create_response(auth_request */*request*/, char **/*out*/) { return AUTH_ERR_NOMEM; }
auth_error auth___create_http_digest_authorization_header(auth_request */*request*/, char **/*out*/) { return AUTH_ERR_NOMEM; }
auth_error auth___create_http_basic_authorization_header(auth_request */*request*/, char **/*out*/) { return AUTH_ERR_NOMEM; }
char * auth___nc2str(uint32_t/*count*/) { return nullptr; }
