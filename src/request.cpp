/* Placeholder definitions; being written. */
#include "internal.h"

// Gives the request functions and the required-field lists fixed results: pointers come back null,
// integers zero, and no argument is read or changed. With no request to fill,
// auth___parse_from_http_header takes its AUTH_ERR_NOMEM exit before the header is parsed.
cmm_map * auth_create_map_for_request(void) { return nullptr; }
auth_request * auth_create_request(cmm_map */*map*/) { return nullptr; }
// request_guard calls this from its destructor even after release() has set its pointer to null,
// so a null request must be accepted.
void auth_free_request(auth_request */*request*/) { }
const char * auth___request_get(const auth_request */*request*/, auth_hdrfield/*field*/) { return nullptr; }
int auth___request_set(auth_request */*request*/, auth_hdrfield/*field*/, const char */*value*/) { return {}; }
int auth___request_set_if_not_present(auth_request */*request*/, auth_hdrfield/*field*/, const char */*value*/) { return {}; }
const char * auth_request_get_user(const auth_request */*request*/) { return nullptr; }
const char * auth_request_get_realm(const auth_request */*request*/) { return nullptr; }
const char * auth_request_get_algorithm(const auth_request */*request*/) { return nullptr; }
int auth_credentials_needed(const auth_request */*request*/) { return {}; }
// Zero makes auth___request_fill_basic_authorize return AUTH_ERR_BAD_HEADER before it takes strlen
// of the Basic field, which it does without a null test.
int auth___request_has_all_fields(const auth_request */*request*/, const auth_hdrfield */*list*/, size_t/*count*/) { return {}; }
void auth_debug_context(debug_handle */*handle*/, const auth_connection_ctx */*ctx*/, const char */*name*/) { }
void auth_debug_request(debug_handle */*handle*/, const auth_request */*request*/, const char */*name*/) { }
// A const array at namespace scope is local to its source file unless an extern declaration comes
// before it. The empty braces set each element to the enumeration's value 0.
const auth_hdrfield auth_basic_authorize_fields[AUTH_BASIC_AUTHORIZE_FIELDS_LEN] = {};
const auth_hdrfield auth_digest_authorize_fields[AUTH_DIGEST_AUTHORIZE_FIELDS_LEN] = {};
const auth_hdrfield auth_basic_authenticate_fields[AUTH_BASIC_AUTHENTICATE_FIELDS_LEN] = {};
const auth_hdrfield auth_digest_authenticate_fields[AUTH_DIGEST_AUTHENTICATE_FIELDS_LEN] = {};
