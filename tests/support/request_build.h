/* A request built by hand, as a caller may: bound to no context. */
#ifndef ZELTEST_REQUEST_BUILD_H
#define ZELTEST_REQUEST_BUILD_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "zelauth.h"

/* A new request of scheme and protocol holding fields; null when it cannot
 * be made. */
inline auth_request *build(auth_scheme scheme, auth_protocol protocol,
                           std::initializer_list<std::pair<auth_hdrfield, const char *>> fields) {
  auth_request *request = auth_create_request(auth_create_map_for_request());
  if (!request) return nullptr;
  request->scheme = scheme;
  request->protocol = protocol;
  for (const auto &f : fields) EXPECT_EQ(auth___request_set(request, f.first, f.second), 1);
  return request;
}

#endif
