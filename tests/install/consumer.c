/* A C program built against the installed tree through pkg-config: one
 * Digest exchange, server challenge to server verdict. Prints ok. */
#include <stdio.h>
#include <stdlib.h>

#include <brute_force.h>
#include <zelauth.h>

static int fail(const char *step, auth_error code) {
  fprintf(stderr, "%s: %s\n", step, auth_error2str(code));
  return 1;
}

int main(void) {
  int status = 1;
  auth_config *server = auth_create_server_config(AUTH_PROTOCOL_HTTP, "installed");
  auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  char *challenge = server ? auth_create_challenge(server, 42) : NULL;
  char *ha1 = auth_calc_password_hash("MD5", "installed", "user", "secret");
  auth_request *answer = NULL, *received = NULL;
  char *authorization = NULL;
  auth_error code = AUTH_ERR_NOMEM;
  bf_config bf;

  if (!client || !challenge || !ha1) goto out;
  if ((code = auth_parse_from_challenge(client, "GET", "/", challenge, NULL, &answer)) != AUTH_OK) {
    status = fail("challenge intake", code);
    goto out;
  }
  if ((code = auth_request_set_credentials(answer, "user", "secret")) != AUTH_OK ||
      (code = auth_create_response(answer, &authorization)) != AUTH_OK) {
    status = fail("answer", code);
    goto out;
  }
  if ((code = auth_parse_from_response(server, "GET", authorization, 42, &received)) != AUTH_OK ||
      (code = auth_verify_request(received, ha1)) != AUTH_OK) {
    status = fail("verdict", code);
    goto out;
  }
  if (bf_default_configuration(&bf) != 0) goto out;
  puts("ok");
  status = 0;
out:
  auth_free_request(received);
  auth_free_request(answer);
  free(authorization);
  free(ha1);
  free(challenge);
  auth_free_config(client);
  auth_free_config(server);
  return status;
}
