/* C++ callers may wrap the C headers in extern "C", as they do for any C
 * library; the C++ parts of the headers keep their own linkage. */
extern "C" {
#include "brute_force.h"
#include "zel_chmap.h"
#include "zelauth.h"
}

#include <stdio.h>

int main() {
  auth_config *server = auth_create_server_config(AUTH_PROTOCOL_HTTP, "c");
  if (!server) return 1;
  /* The map's operations are usable through the wrapped header. */
  size_t n = 0;
  zel_chmap_for_each(server->nonce_table, [&](zel_chmap_link *) { ++n; });
  auth_free_config(server);
  if (n != 0) return 1;
  puts("ok");
  return 0;
}
