/* Placeholder definitions; being written. */
#include "internal.h"

const char * auth_scheme2str(auth_scheme/*scheme*/) { return nullptr; }
const char * auth_protocol2str(auth_protocol/*protocol*/) { return nullptr; }
const char * auth_hdrfield2str(auth_hdrfield/*field*/) { return nullptr; }
const char * auth_error2str(auth_error/*code*/) { return nullptr; }
auth_scheme auth_str2scheme(const char */*text*/) { return {}; }
auth_hdrfield auth_str2hdrfield(const char */*text*/) { return {}; }
