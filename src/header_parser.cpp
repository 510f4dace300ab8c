/* Placeholder definitions; being written. */
#include "internal.h"

auth_error auth___parse_from_http_header(const char */*method*/, const char */*header*/, auth_request **/*out*/) { return AUTH_ERR_NOMEM; }
int auth___parse_http_header(auth_request */*request*/, const char */*header*/, const char */*method*/) { return {}; }
char * auth___header_extract_scheme(const char */*header*/, const char **/*rest*/) { return nullptr; }
int auth___parse_fields(cmm_map */*map*/, const char */*text*/) { return {}; }
int auth___header_add_token_to_map(cmm_map */*map*/, const char */*text*/, size_t/*length*/) { return {}; }
