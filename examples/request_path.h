// The path of a request as the server resolves it, for deciding what is
// protected.
#ifndef ZELAUTH_EXAMPLES_REQUEST_PATH_H
#define ZELAUTH_EXAMPLES_REQUEST_PATH_H

#include <string>

namespace examples {

// url as libmicrohttpd hands it to the handler (query split off, every
// %XX decoded, %2F and %2E included), resolved: the path part of an
// absolute-form target ("http://host/a" is "/a"), empty segments
// collapsed, "." and ".." segments resolved as RFC 3986 section 5.2.4
// does ("/a/../b" is "/b"; ".." above the root stays at the root). A path
// without a leading '/' is taken from the root. Letter case is kept: on
// Linux "/A" is another file than "/a".
std::string resolved_path(const char *url);

// The origin form of an absolute-form request target, path and query as
// sent ("http://host/a?b" is "/a?b", "http://host?b" is "/?b"); target
// itself when it is not absolute. A client that takes the server for its
// proxy sends the absolute form and names the origin form in its uri
// directive (curl, wget, python-requests and httpx all do); one that reads
// RFC 7616's "Effective Request URI" names the absolute form in uri.
std::string origin_form(const std::string &target);

// Whether url falls under prefix: as resolved, or as it is. The second
// keeps "/private/../x" protected as before, since on a file system a
// symbolic link can take ".." elsewhere than the text says.
bool under_prefix(const char *url, const std::string &prefix);

}  // namespace examples

#endif
