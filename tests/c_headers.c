/* The public headers compile as C99 and are usable from C. */
#include <stdio.h>
#include <string.h>

#include "brute_force.h"
#include "zel_chmap.h"
#include "zelauth.h"
#include "zelcsock.h"
#include "zelhmac.h"

int main(void) {
  bf_config cfg;
  if (bf_default_configuration(&cfg) != 0 || cfg.max_clients != 32) return 1;
  if (strcmp(auth_error2str(AUTH_ERR_NO_CONTEXT), "Failed: Can't find context to nonce.") != 0) return 1;
  if (sizeof(csock_inaddr) != 20) return 1;
  auth_config *server = auth_create_server_config(AUTH_PROTOCOL_HTTP, "c");
  if (!server || server->nonce_table->entry_count != 0) return 1;
  auth_free_config(server);
  puts("ok");
  return 0;
}
