// The request target as the example server compares it with the Digest
// uri directive.
#ifndef ZELAUTH_EXAMPLES_REQUEST_TARGET_H
#define ZELAUTH_EXAMPLES_REQUEST_TARGET_H

#include <string>
#include <string_view>

namespace examples {

// Whether the uri directive names the request's path (libmicrohttpd's
// decoded path, without the query).
bool uri_names_path(std::string_view uri, const char *path);

}  // namespace examples

#endif
