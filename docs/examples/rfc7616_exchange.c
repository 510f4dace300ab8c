/* RFC 7616 from both ends in one process: a server that offers SHA-512-256,
 * SHA-256 and MD5 with one nonce, takes hashed and UTF-8 user names and
 * picks the HA1 of the algorithm the client chose; a client that answers
 * the strongest challenge. Exits 0 when every login succeeds.
 *
 * The "guide:" comments mark the regions that docs/guide.md shows. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "zelauth.h"

/* guide: rfc7616-store */
/* One account with an HA1 per hash: an HA1 is H(user ":" realm ":"
 * password) with the algorithm's own hash, so a server that offers three
 * hashes keeps three HA1 values (the -sess forms share their hash's). */
struct account {
  const char *user; /* UTF-8 */
  char *ha1_md5, *ha1_sha256, *ha1_sha512_256;
};

/* What an unknown user is checked against: HA1s of a random password, so
 * that the answer costs as much as a known user's and fails. */
static struct account nobody;

static const char *account_ha1(const struct account *a, const char *algorithm) {
  switch (auth_algorithm_hex_length(algorithm)) {
  case 32: return a->ha1_md5;
  case 64: return strncasecmp(algorithm, "SHA-256", 7) == 0 ? a->ha1_sha256 : a->ha1_sha512_256;
  default: return NULL; /* an algorithm the library does not compute */
  }
}

/* The account an answer names: by its name, or, for userhash=true, by
 * H(user ":" realm) with the answer's algorithm. Every account is read,
 * found or not: stopping at the match would answer a known name sooner
 * than an unknown one, and tell who has an account. */
static const struct account *find_account(const struct account *accounts, size_t n, const auth_request *req,
                                          const char *realm) {
  const char *name = auth_request_get_user(req);
  int hashed = auth_request_user_is_hashed(req);
  const struct account *found = NULL;
  for (size_t i = 0; i < n; ++i) {
    char *hash = hashed ? auth_calc_user_hash(auth_request_get_algorithm(req), realm, accounts[i].user) : NULL;
    /* A hashed name is hex digits, in either letter case. */
    int match = hashed ? hash && strcasecmp(hash, name) == 0 : strcmp(accounts[i].user, name) == 0;
    free(hash);
    if (match && !found) found = &accounts[i];
  }
  return found;
}
/* guide: end */

/* One login of user with password by a client that accepts one algorithm;
 * with capitals, the hashed user name goes in capital hex digits, as a
 * client may write it. 0 on success. */
static int login(auth_config *server, const char *realm, const struct account *accounts, size_t n,
                 const char *user, const char *password, const char *client_accepts, int capitals) {
  /* guide: rfc7616-challenges */
  /* One WWW-Authenticate header per value, most preferred first. */
  char **challenges = NULL;
  size_t count = 0;
  if (auth_create_challenges(server, 1, NULL, &challenges, &count) != AUTH_OK) return -1;
  /* guide: end */

  auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  if (!client || stringlist_append_string(&client->algorithms, client_accepts) < 0) return -1;
  /* guide: rfc7616-client */
  /* The client takes the strongest challenge it accepts, in any number of
   * header values. */
  auth_request *answer = NULL;
  char *authorization = NULL;
  int ok = auth_parse_from_challenges(client, "GET", "/doe.json", (const char *const *)challenges, count, NULL,
                                      &answer) == AUTH_OK &&
           auth_request_set_credentials(answer, user, password) == AUTH_OK &&
           auth_create_response(answer, &authorization) == AUTH_OK;
  /* guide: end */
  auth_free_challenges(challenges);
  auth_free_request(answer);
  auth_free_config(client);
  if (!ok) return -1;
  if (capitals && strstr(authorization, "userhash=true"))
    for (char *p = strstr(authorization, "username=\"") + 10; *p != '"'; ++p)
      if (*p >= 'a' && *p <= 'f') *p = (char)(*p - 'a' + 'A');

  /* guide: rfc7616-verify */
  auth_request *req = NULL;
  auth_error verdict = auth_parse_from_response(server, "GET", authorization, 1, &req);
  if (verdict == AUTH_OK) {
    const struct account *a = find_account(accounts, n, req, realm);
    const char *ha1 = account_ha1(a ? a : &nobody, auth_request_get_algorithm(req));
    verdict = ha1 ? auth_verify_request(req, ha1) : AUTH_ERR_PASSWORD_MISMATCH;
  }
  /* guide: end */
  const char *form = strstr(authorization, "username*=")      ? "username*"
                     : strstr(authorization, "userhash=true") ? "userhash"
                                                              : "username";
  printf("%-12s %-10s %s\n", client_accepts, form, auth_error2str(verdict));
  auth_free_request(req);
  free(authorization);
  return verdict == AUTH_OK ? 0 : -1;
}

int main(void) {
  const char *realm = "api@example.org";
  const char *password = "Secret, or not?";
  struct account accounts[] = {{"J\xC3\xA4s\xC3\xB8n Doe", NULL, NULL, NULL}, {"mufasa", NULL, NULL, NULL}};
  const size_t n = sizeof accounts / sizeof *accounts;
  for (size_t i = 0; i < n; ++i) {
    accounts[i].ha1_md5 = auth_calc_password_hash("MD5", realm, accounts[i].user, password);
    accounts[i].ha1_sha256 = auth_calc_password_hash("SHA-256", realm, accounts[i].user, password);
    accounts[i].ha1_sha512_256 = auth_calc_password_hash("SHA-512-256", realm, accounts[i].user, password);
  }
  char random_password[33];
  for (size_t i = 0; i < 32; ++i) random_password[i] = "0123456789abcdef"[utillib_random() & 15];
  random_password[32] = '\0';
  nobody.ha1_md5 = auth_calc_password_hash("MD5", realm, "", random_password);
  nobody.ha1_sha256 = auth_calc_password_hash("SHA-256", realm, "", random_password);
  nobody.ha1_sha512_256 = auth_calc_password_hash("SHA-512-256", realm, "", random_password);
  if (!nobody.ha1_md5 || !nobody.ha1_sha256 || !nobody.ha1_sha512_256) return 1;

  /* guide: rfc7616-setup */
  auth_config *server = auth_create_server_config(AUTH_PROTOCOL_HTTP, realm);
  if (!server) return 1;
  stringlist_free(&server->algorithms); /* the default is MD5 alone */
  /* SHA-256 first and MD5 last: clients that take the first challenge or
   * the last one then find one they compute (curl, httpx; requests). */
  if (stringlist_append_string(&server->algorithms, "SHA-256") < 0 ||
      stringlist_append_string(&server->algorithms, "SHA-512-256") < 0 ||
      stringlist_append_string(&server->algorithms, "MD5") < 0)
    return 1;
  server->digest_offers = AUTH_OFFER_CHARSET_UTF8 | AUTH_OFFER_USERHASH;
  /* guide: end */

  int failures = 0;
  const char *algorithms[] = {"SHA-512-256", "SHA-256", "MD5"};
  for (size_t a = 0; a < 3; ++a)
    for (size_t i = 0; i < n; ++i)
      failures += login(server, realm, accounts, n, accounts[i].user, password, algorithms[a], 0) != 0;
  /* A hashed name in capital hex digits names the same user. */
  failures += login(server, realm, accounts, n, accounts[0].user, password, "SHA-256", 1) != 0;

  /* Without userhash, a UTF-8 name travels as username*. */
  server->digest_offers = AUTH_OFFER_CHARSET_UTF8;
  failures += login(server, realm, accounts, n, accounts[0].user, password, "SHA-256", 0) != 0;

  /* An unknown user fails like a wrong password. */
  failures += login(server, realm, accounts, n, "stranger", password, "SHA-256", 0) != -1;

  auth_free_config(server);
  free(nobody.ha1_md5);
  free(nobody.ha1_sha256);
  free(nobody.ha1_sha512_256);
  for (size_t i = 0; i < n; ++i) {
    free(accounts[i].ha1_md5);
    free(accounts[i].ha1_sha256);
    free(accounts[i].ha1_sha512_256);
  }
  return failures ? 1 : 0;
}
