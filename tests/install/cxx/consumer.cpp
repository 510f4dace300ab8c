/* One Digest exchange through the C++ layer of the installed tree.
 * Prints ok. The "guide:" comments mark what docs/guide.md shows. */
/* guide: cxx-setup */
#include <stdio.h>

#include <zelauth.hpp>

namespace za = zelauth;

static int fail(const char *step, auth_error code) {
  fprintf(stderr, "%s: %.*s\n", step, static_cast<int>(za::error2str(code).size()), za::error2str(code).data());
  return 1;
}
/* guide: end */

int main() {
  /* guide: cxx-layer */
  za::config server = za::create_server_config(AUTH_PROTOCOL_HTTP, "installed");
  za::config client = za::create_client_config(AUTH_PROTOCOL_HTTP);
  za::text challenge = za::create_challenge(server, 42);
  za::text ha1 = za::calc_password_hash("MD5", "installed", "user", "secret");
  if (!client || !challenge || !ha1) return fail("set-up", AUTH_ERR_NOMEM);

  auto [code, answer] = za::parse_from_challenge(client, "GET", "/", challenge.get());
  if (code != AUTH_OK) return fail("challenge intake", code);
  if (auth_error e = za::set_credentials(answer, "user", "secret")) return fail("credentials", e);
  auto authorization = za::create_response(answer);
  if (!authorization) return fail("answer", authorization.code);

  auto received = za::parse_from_response(server, "GET", authorization.value.get(), 42);
  if (!received) return fail("answer intake", received.code);
  if (auth_error e = za::verify_request(received.value, ha1.get())) return fail("verdict", e);
  if (za::user(received.value) != "user") return fail("user", AUTH_ERR_BAD_HEADER);
  /* guide: end */
  puts("ok");
  return 0;
}
