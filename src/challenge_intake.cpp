/* Placeholder definitions; being written. */
#include "internal.h"

auth_error auth_parse_from_challenge(auth_config */*config*/, const char */*method*/, const char */*uri*/, const char */*header*/, void */*arg*/, auth_request **/*out*/) { return AUTH_ERR_NOMEM; }
auth_error auth___request_fill_basic_authenticate(auth_request */*request*/) { return AUTH_ERR_NOMEM; }
auth_error auth___request_fill_digest_authenticate(auth_request */*request*/) { return AUTH_ERR_NOMEM; }
const char * auth___find_best_qop(const auth_connection_ctx */*ctx*/, const char */*offered*/) { return nullptr; }
stringlist * auth___intersect_stringlist_with_comma_list(const stringlist */*list*/, const char */*text*/) { return nullptr; }
