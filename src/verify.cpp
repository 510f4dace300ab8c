/* Placeholder definitions; being written. */
#include "internal.h"

auth_error auth_verify_request(auth_request */*request*/, const char */*secret*/) { return AUTH_ERR_NOMEM; }
auth_error auth___verify_http(auth_request */*request*/, const char */*secret*/) { return AUTH_ERR_NOMEM; }
auth_error auth___verify_basic(auth_request */*request*/, const char */*password*/) { return AUTH_ERR_NOMEM; }
auth_error auth___verify_digest(auth_request */*request*/, const char */*password_hash*/) { return AUTH_ERR_NOMEM; }
auth_error auth___verify_soap(auth_request */*request*/, const char */*password_hash*/) { return AUTH_ERR_NOMEM; }
auth_error auth___verify_algorithm(const auth_config */*config*/, const char */*algorithm*/) { return AUTH_ERR_NOMEM; }
auth_error auth___verify_cnonce_count(auth_connection_ctx */*ctx*/, const char */*nc*/) { return AUTH_ERR_NOMEM; }
auth_error auth___verify_digest_response(auth_request */*request*/) { return AUTH_ERR_NOMEM; }
