/* Placeholder definitions; being written. */
#include "internal.h"

void auth___init_hash_ctx(const char */*algorithm*/, HASH_CONTEXT */*ctx*/) { }
char * auth___hash2strhash(HASH_CONTEXT */*ctx*/) { return nullptr; }
char * auth_calc_password_hash(const char */*algorithm*/, const char */*realm*/, const char */*user*/, const char */*password*/) { return nullptr; }
char * auth_request_calc_password_hash(const auth_request */*request*/, const char */*password*/) { return nullptr; }
int auth_body_hash_needed(const auth_request */*request*/) { return {}; }
auth_error auth_set_body_hash(auth_request */*request*/, const void */*body*/, size_t/*length*/) { return AUTH_ERR_NOMEM; }
char * auth___calc_a1(const char */*algorithm*/, const char */*cnonce*/, const char */*nonce*/, const char */*password_hash*/) { return nullptr; }
char * auth___calc_a2(const auth_request */*request*/, const char */*algorithm*/, const char */*method*/, const char */*uri*/, const char */*body_hash*/) { return nullptr; }
char * auth___calc_http_digest_response(const auth_request */*request*/) { return nullptr; }
char * auth___calc_soap_response(const auth_request */*request*/) { return nullptr; }
char * auth___calc_http_basic_response(const auth_request */*request*/) { return nullptr; }
char * auth___calc_http_response(const auth_request */*request*/) { return nullptr; }
