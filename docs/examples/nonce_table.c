/* The nonce table's limits: in a full table a new nonce takes the place of
 * the oldest one never answered, nonces leave when their client is dropped
 * or they expire, and an answer to an expired nonce is refused so that the
 * server sends a new challenge. Exits 0 when the table behaves so.
 *
 * The "guide:" comments mark the regions that docs/guide.md shows. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "zelauth.h"

#define CLIENTS 5

static int check(const char *what, int good) {
  printf("%-52s %s\n", what, good ? "yes" : "NO");
  return good;
}

int main(void) {
  auth_config *server = auth_create_server_config(AUTH_PROTOCOL_HTTP, "example.org");
  auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  if (!server || !client) return 1;
  char *challenges[CLIENTS] = {NULL};
  auth_request *answer = NULL, *late = NULL;
  char *authorization = NULL;
  int ok = 1;

  /* guide: table-full */
  server->max_contexts = 4;    /* nonces outstanding at once */
  server->nonce_lifetime = 60; /* seconds */
  for (int id = 0; id < CLIENTS; ++id)
    challenges[id] = auth_create_challenge(server, id); /* one nonce per challenge */
  /* The fifth takes the place of client 0's, the oldest never answered. */
  /* guide: end */
  ok &= check("five challenges made, four nonces kept",
              challenges[4] && auth_remove_old_clients(server, (uint32_t)time(NULL)) == 4);

  /* guide: table-drain */
  auth_remove_client(server, 4); /* client 4 went away: its nonce too */
  /* guide: end */
  ok &= check("after removing a client, three nonces are left",
              auth_remove_old_clients(server, (uint32_t)time(NULL)) == 3);

  /* Client 1 answers too late: its nonce has expired. */
  ok &= auth_parse_from_challenge(client, "GET", "/", challenges[1], NULL, &answer) == AUTH_OK &&
        auth_request_set_credentials(answer, "alice", "wonderland") == AUTH_OK &&
        auth_create_response(answer, &authorization) == AUTH_OK;

  /* guide: table-expiry */
  uint32_t now = (uint32_t)time(NULL); /* the nonce table ages by time() */
  uint32_t left = auth_remove_old_clients(server, now + server->nonce_lifetime + 1);
  /* guide: end */
  ok &= check("every context has expired", left == 0);

  /* guide: expired-answer */
  auth_error code = auth_parse_from_response(server, "GET", authorization, 1, &late);
  /* code == AUTH_ERR_NO_CONTEXT, late == NULL: send a new challenge (401). */
  /* guide: end */
  ok &= check("an answer to an expired nonce is refused", code == AUTH_ERR_NO_CONTEXT && !late);

  free(authorization);
  auth_free_request(answer);
  for (int id = 0; id < CLIENTS; ++id) free(challenges[id]);
  auth_free_config(client);
  auth_free_config(server);
  puts(ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
