/* The guide's account lookup (docs/examples/rfc7616_exchange.c) reads
 * every account whatever the answer names, so its time tells nobody which
 * names exist or where they stand: with userhash=true it hashes each
 * account once for the first account, the last and an unknown name alike. */
#include <stdio.h>
#include <stdlib.h>

#include "zelauth.h"

static size_t hashes;
static char *counted_user_hash(const char *algorithm, const char *realm, const char *user) {
  ++hashes;
  return auth_calc_user_hash(algorithm, realm, user);
}
#define auth_calc_user_hash counted_user_hash
#define main guide_main
#include "../docs/examples/rfc7616_exchange.c"
#undef main
#undef auth_calc_user_hash

int main(void) {
  const char *realm = "realm";
  struct account accounts[8] = {{"a0", NULL, NULL, NULL}, {"a1", NULL, NULL, NULL}, {"a2", NULL, NULL, NULL},
                                {"a3", NULL, NULL, NULL}, {"a4", NULL, NULL, NULL}, {"a5", NULL, NULL, NULL},
                                {"a6", NULL, NULL, NULL}, {"a7", NULL, NULL, NULL}};
  const size_t n = sizeof accounts / sizeof *accounts;
  const struct {
    const char *name;
    int hashed;
    const struct account *expected;
    const char *why;
  } rows[] = {
      {"a0", 1, &accounts[0], "the first account, hashed"},
      {"a7", 1, &accounts[7], "the last account, hashed"},
      {"nobody", 1, NULL, "an unknown name, hashed"},
      {"a0", 0, &accounts[0], "the first account by name"},
      {"nobody", 0, NULL, "an unknown name"},
  };
  int failures = 0;
  for (size_t r = 0; r < sizeof rows / sizeof *rows; ++r) {
    char *hash = auth_calc_user_hash("SHA-256", realm, rows[r].name);
    char header[300];
    snprintf(header, sizeof header,
             "Digest username=\"%s\",realm=\"realm\",nonce=\"n\",uri=\"/\",response=\"0\",algorithm=SHA-256,"
             "qop=auth,nc=00000001,cnonce=\"c\"%s",
             rows[r].hashed ? hash : rows[r].name, rows[r].hashed ? ",userhash=true" : "");
    free(hash);
    auth_request *req = NULL;
    if (auth___parse_from_http_header("GET", header, &req) != AUTH_OK) {
      printf("FAIL %s: the answer did not parse\n", rows[r].why);
      return 1;
    }
    hashes = 0;
    const struct account *found = find_account(accounts, n, req, realm);
    const size_t expected_hashes = rows[r].hashed ? n : 0;
    if (found != rows[r].expected || hashes != expected_hashes) {
      printf("FAIL %s: account %s, %zu hashes (want %zu)\n", rows[r].why, found ? found->user : "none", hashes,
             expected_hashes);
      ++failures;
    }
    auth_free_request(req);
  }
  printf("%s\n", failures ? "FAILED" : "ok");
  return failures != 0;
}
