/* Placeholder definitions; being written. */
#include "internal.h"

auth_error auth_request_set_credentials(auth_request */*request*/, const char */*user*/, const char */*password*/) { return AUTH_ERR_NOMEM; }
auth_error auth___request_set_basic_password(auth_request */*request*/, const char */*password*/) { return AUTH_ERR_NOMEM; }
auth_error auth___request_set_digest_password(auth_request */*request*/, const char */*password*/) { return AUTH_ERR_NOMEM; }
