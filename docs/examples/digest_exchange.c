/* A Digest login seen from both ends in one process: the server road, the
 * client road and the brute-force guard around the verdict. The network is
 * the header values handed from one side to the other. Exits 0 when every
 * answer is the one expected.
 *
 * The "guide:" comments mark the regions that docs/guide.md shows. */
#define _POSIX_C_SOURCE 200809L
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "brute_force.h"
#include "zelauth.h"

/* guide: clock */
/* The guard's clock: monotonic seconds, which a change of the wall clock
 * cannot disturb. Any seconds clock will do if every call uses the same. */
static uint32_t monotonic_seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint32_t)ts.tv_sec;
}
/* guide: end */

/* guide: server-setup */
struct server {
  auth_config *auth;         /* Digest configuration with its nonce table */
  bf_config bf_cfg;          /* the guard's tuning; must outlive the guard */
  bf_brute_force_ctx *guard; /* points at bf_cfg: do not copy the struct */
  const char *user;          /* the one account of this example ... */
  char *ha1;                 /* ... and its HA1, kept instead of the password */
  unsigned char id_key[16];  /* key of the client ids, drawn at start */
  char dummy_ha1[33];        /* random: what unknown users are checked against */
};

static int server_open(struct server *s, const char *realm) {
  memset(s, 0, sizeof *s);
  s->auth = auth_create_server_config(AUTH_PROTOCOL_HTTP, realm);
  if (!s->auth) return -1;
  s->auth->nonce_lifetime = 300; /* seconds a nonce may be answered */
  s->auth->max_contexts = 128;   /* nonces outstanding at once; one client id holds an eighth (at least 8) */
  for (size_t i = 0; i < sizeof s->id_key; i += 4) {
    uint32_t r = utillib_random(); /* the kernel's random source */
    memcpy(s->id_key + i, &r, 4);
  }
  for (size_t i = 0; i < 32; ++i) s->dummy_ha1[i] = "0123456789abcdef"[utillib_random() & 15];
  bf_default_configuration(&s->bf_cfg);
  s->bf_cfg.max_clients = 256;   /* a power of two */
  s->guard = bf_create_brute_force_ctx(&s->bf_cfg);
  if (!s->guard) {
    auth_free_config(s->auth);
    return -1;
  }
  return 0;
}

static void server_close(struct server *s) {
  bf_free_brute_force_ctx(s->guard);
  auth_free_config(s->auth);
  free(s->ha1);
}
/* guide: end */

/* guide: client-id */
/* The nonce table finds a nonce by nonce AND client id, so the id must be
 * the same when the challenge goes out and when the answer comes in: derive
 * it from the peer address, not from the connection (a client may answer
 * on a new connection). Use a keyed hash: with a plain one, an attacker
 * searches offline for an address that shares a victim's id, and so its
 * nonces. Here HMAC-MD5 (RFC 2104) of family and address under id_key. */
static int32_t client_id_of(const struct server *s, const csock_inaddr *peer) {
  unsigned char pad[64], inner[HASH_MAX_DIGEST], outer[HASH_MAX_DIGEST];
  size_t inner_length = 0, outer_length = 0;
  HASH_CONTEXT ctx;
  memset(pad, 0x36, sizeof pad);
  for (size_t i = 0; i < sizeof s->id_key; ++i) pad[i] ^= s->id_key[i];
  HASH_Init(&ctx, MD5_Environ());
  HASH_Update(&ctx, pad, sizeof pad);
  HASH_Update(&ctx, &peer->family, sizeof peer->family);
  HASH_Update(&ctx, peer->addr, peer->family == 2 ? 4 : 16);
  HASH_Final(&ctx, inner, &inner_length);
  for (size_t i = 0; i < sizeof pad; ++i) pad[i] ^= 0x36 ^ 0x5c;
  HASH_Init(&ctx, MD5_Environ());
  HASH_Update(&ctx, pad, sizeof pad);
  HASH_Update(&ctx, inner, inner_length);
  HASH_Final(&ctx, outer, &outer_length);
  int32_t id;
  memcpy(&id, outer, sizeof id);
  return id;
}
/* guide: end */

/* guide: server-reply */
/* What the server answers one request with. */
struct reply {
  int status;             /* 200, 401, 429 or 503 */
  char *www_authenticate; /* with 401: the challenge to send; free() it */
  uint32_t retry_after;   /* with 429 and 503: seconds */
};

/* A nonce table full of other clients' live sessions frees a place when
 * the oldest expires: nonce_lifetime + 1 seconds after it was made, by
 * time(). Its contexts are plain C (h/zelauth.h), the link their last
 * member. The walk takes max_contexts steps: under a flood of newcomers,
 * keep the answer for the second, as the example server does. */
static uint32_t first_nonce_expires(const auth_config *auth, uint32_t now) {
  const uint32_t lifetime = auth->nonce_lifetime;
  uint32_t least = lifetime + 1;
  const zel_chmap *table = auth->nonce_table;
  for (uint32_t i = 0; i < table->bucket_count; ++i)
    for (const zel_chmap_link *link = table->buckets[i].next; link; link = link->next) {
      const auth_connection_ctx *ctx =
          (const auth_connection_ctx *)((const char *)link - offsetof(auth_connection_ctx, link));
      uint32_t age = now - ctx->tstamp_created;
      uint32_t wait = age > lifetime ? 1 : lifetime + 1 - age;
      if (wait < least) least = wait;
    }
  return least;
}

/* 401 with a fresh challenge: a new nonce in the table for this client.
 * stale: the answer was refused for its nonce or nonce count alone, which
 * ",stale=true" tells a browser, so that it answers the new nonce without
 * asking its user again. */
static struct reply challenge(struct server *s, int32_t client_id, int stale) {
  struct reply r = {401, auth_create_challenge(s->auth, client_id), 0};
  if (!r.www_authenticate) { /* nonce table full of sessions (or no memory) */
    r.status = 503;
    r.retry_after = first_nonce_expires(s->auth, (uint32_t)time(NULL));
  } else if (stale) {
    static const char mark[] = ",stale=true";
    size_t length = strlen(r.www_authenticate);
    char *marked = malloc(length + sizeof mark);
    if (marked) { /* without memory for it, the challenge goes unmarked */
      memcpy(marked, r.www_authenticate, length);
      memcpy(marked + length, mark, sizeof mark);
      free(r.www_authenticate);
      r.www_authenticate = marked;
    }
  }
  return r;
}

/* Seconds until an entry's lock-out ends, by the formula of
 * bf_check_client_quota: locked through tstamp_last_attempt + timeout. */
static uint32_t wait_of(const bf_client_entry *entry, uint32_t now) {
  return entry->tstamp_last_attempt + entry->timeout - now + 1;
}

/* Seconds until a locked-out client may try again. */
static uint32_t lockout_left(bf_brute_force_ctx *guard, const csock_inaddr *peer, uint32_t now) {
  const bf_client_entry *entry = bf___find_client_entry(guard, peer);
  return entry ? wait_of(entry, now) : 1;
}

/* With every entry locked out (BF_TABLE_FULL), a place frees when the
 * first lock-out ends: the least wait over the table. Its records are
 * plain C (h/zel_chmap.h), an entry's link its first member. The walk
 * takes max_clients steps: under a flood of newcomers, keep the answer
 * for the second, as the example server does. */
static uint32_t first_place_frees(const bf_brute_force_ctx *guard, uint32_t now) {
  uint32_t least = guard->cfg->max_timeout + 1;
  const zel_chmap *table = guard->clients;
  for (uint32_t i = 0; i < table->bucket_count; ++i)
    for (const zel_chmap_link *link = table->buckets[i].next; link; link = link->next) {
      uint32_t wait = wait_of((const bf_client_entry *)link, now);
      if (wait < least) least = wait;
    }
  return least;
}
/* guide: end */

/* guide: server-users */
/* The account database: HA1 for a user name, or NULL. */
static const char *lookup_ha1(const struct server *s, const char *user) {
  return strcmp(user, s->user) == 0 ? s->ha1 : NULL;
}
/* guide: end */

/* guide: server-request */
/* The guard's key: an IPv6 address by its /64 prefix, since a host or a
 * network is usually given a whole /64 and, keyed by whole addresses,
 * would take a new address for each guess. An IPv4 client by its address,
 * also where it comes as IPv6: IPv4-mapped (::ffff:0:0/96, a dual-stack
 * socket) or under the translation prefix 64:ff9b::/96 (RFC 6052, NAT64);
 * by their /64, all IPv4 clients would be one, locked out together. */
static csock_inaddr guard_key_of(const csock_inaddr *peer) {
  static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static const uint8_t translated[12] = {0, 0x64, 0xff, 0x9b};
  csock_inaddr key = *peer;
  if (key.family == 2) return key;
  if (memcmp(key.addr, mapped, 12) == 0 || memcmp(key.addr, translated, 12) == 0) {
    key.family = 2;
    memmove(key.addr, key.addr + 12, 4);
    memset(key.addr + 4, 0, 12);
  } else {
    memset(key.addr + 8, 0, 8);
  }
  return key;
}

static struct reply handle_request(struct server *s, const csock_inaddr *peer, const char *method,
                                   const char *uri, const char *authorization, const void *body,
                                   size_t body_length, uint32_t now) {
  int32_t client_id = client_id_of(s, peer); /* by the whole address: it binds the nonce */
  if (!authorization) return challenge(s, client_id, 0);

  /* Ask the guard before looking at the credentials. */
  const csock_inaddr key = guard_key_of(peer);
  switch (bf_check_client_quota(s->guard, &key, now)) {
  case BF_ALLOWED:
    break;
  case BF_BLOCKED:
    return (struct reply){429, NULL, lockout_left(s->guard, &key, now)};
  case BF_TABLE_FULL: /* every entry locked out: fail closed until a place frees */
    return (struct reply){429, NULL, first_place_frees(s->guard, now)};
  default: /* BF_NOMEM: fail closed too, never let it try */
    return (struct reply){429, NULL, s->bf_cfg.first_timeout};
  }

  /* Refused here, no password was tried: not a failed attempt. */
  auth_request *req = NULL;
  auth_error intake = auth_parse_from_response(s->auth, method, authorization, client_id, &req);
  if (intake != AUTH_OK) return challenge(s, client_id, intake == AUTH_ERR_NO_CONTEXT); /* stale nonce */

  /* What the verdict leaves to you: the scheme, the request target, the user.
   * An unknown user is checked against a random HA1, so that the answer
   * takes the same time and tells nobody which names exist. */
  const char *ha1 = lookup_ha1(s, auth_request_get_user(req));
  const int known = ha1 != NULL;
  auth_error verdict;
  if (req->scheme != AUTH_SCHEME_DIGEST) /* HA1 is a Digest secret, never a Basic password */
    verdict = AUTH_ERR_WRONG_SCHEME;
  else if (strcmp(auth___request_get(req, AUTH_HDRFIELD_URI), uri) != 0)
    verdict = AUTH_ERR_WRONG_REQUEST; /* uri must be the whole request target, query included */
  else if (auth_body_hash_needed(req) && auth_set_body_hash(req, body, body_length) != AUTH_OK)
    verdict = AUTH_ERR_NOMEM;
  else
    verdict = auth_verify_request(req, known ? ha1 : s->dummy_ha1);
  if (!known && verdict == AUTH_OK) verdict = AUTH_ERR_PASSWORD_MISMATCH; /* a failed attempt too */
  auth_free_request(req);

  /* A nonce count used already: a replay, or one of a browser's answers
   * on parallel connections that another overtook. No password was
   * tested: not counted, and stale, so the browser answers the new nonce. */
  if (verdict == AUTH_ERR_NC_REPLAY) return challenge(s, client_id, 1);
  if (verdict != AUTH_OK) {
    bf_reduce_client_quota(s->guard, &key, now);
    return challenge(s, client_id, 0);
  }
  /* A success gives back no guesses: the address keeps its failures until
   * they expire. Forgetting it here would let the owner of one account log
   * in between guesses at another and never be locked out. */
  return (struct reply){200, NULL, 0};
}
/* guide: end */

/* guide: server-housekeeping */
/* From time to time, say once a minute: expire old nonces and quiet guard
 * entries. Each table on its own clock. */
static void server_tick(struct server *s, uint32_t now) {
  auth_remove_old_clients(s->auth, (uint32_t)time(NULL)); /* calendar seconds */
  bf_remove_old_client_quotas(s->guard, now);             /* the guard's clock */
}
/* guide: end */

/* guide: client */
/* The Authorization value for one request, or NULL; free() it. The client
 * keeps the server's last challenge and answers each request from it: every
 * answer of one client configuration shares its client context, so the
 * nonce count goes on rising from request to request. */
static char *client_authorization(auth_config *client, const char *challenge_value,
                                  const char *method, const char *uri, const char *user,
                                  const char *password) {
  auth_request *req = NULL;
  char *authorization = NULL;
  auth_error code = auth_parse_from_challenge(client, method, uri, challenge_value, NULL, &req);
  if (code == AUTH_OK && !auth_credentials_needed(req)) code = AUTH_ERR_WRONG_SCHEME;
  if (code == AUTH_OK) code = auth_request_set_credentials(req, user, password);
  if (code == AUTH_OK) code = auth_create_response(req, &authorization);
  if (code != AUTH_OK) fprintf(stderr, "client: %s\n", auth_error2str(code));
  auth_free_request(req);
  return authorization;
}
/* guide: end */

/* The demo's bookkeeping: prints the step, checks the status, keeps the
 * latest challenge in *latest. */
static int expect(const char *step, struct reply r, int status, char **latest) {
  printf("%-44s %d", step, r.status);
  if (r.status == 429) printf(" Retry-After: %u", (unsigned)r.retry_after);
  if (r.www_authenticate && strstr(r.www_authenticate, ",stale=true")) printf(" stale=true");
  printf("\n");
  if (r.www_authenticate) {
    free(*latest);
    *latest = r.www_authenticate;
  }
  if (r.status == status) return 1;
  fprintf(stderr, "  expected %d\n", status);
  return 0;
}

int main(void) {
  const char *realm = "example.org";
  struct server s;
  if (server_open(&s, realm) != 0) return 1;
  s.user = "alice";
  s.ha1 = auth_calc_password_hash("MD5", realm, "alice", "wonderland");

  auth_config *alice = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  auth_config *phone = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  auth_config *laptop = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  const csock_inaddr alice_addr = {2, {192, 0, 2, 10}};
  const csock_inaddr phone_addr = {2, {198, 51, 100, 7}};
  const csock_inaddr laptop_addr = {2, {198, 51, 100, 8}};
  char *challenge_a = NULL, *challenge_p = NULL, *challenge_l = NULL;
  char *first = NULL, *second = NULL, *guess = NULL;
  uint32_t now = monotonic_seconds();
  int ok = s.ha1 && alice && phone && laptop;

  if (ok) {
    ok &= expect("alice: GET /private without credentials",
                 handle_request(&s, &alice_addr, "GET", "/private", NULL, NULL, 0, now), 401, &challenge_a);
    first = client_authorization(alice, challenge_a, "GET", "/private", "alice", "wonderland");
    ok &= expect("alice: GET /private answering the challenge",
                 handle_request(&s, &alice_addr, "GET", "/private", first, NULL, 0, now), 200, &challenge_a);
    second = client_authorization(alice, challenge_a, "GET", "/other", "alice", "wonderland");
    ok &= expect("alice: GET /other, same nonce, next count",
                 handle_request(&s, &alice_addr, "GET", "/other", second, NULL, 0, now), 200, &challenge_a);
    ok &= expect("someone replays alice's last header",
                 handle_request(&s, &alice_addr, "GET", "/other", second, NULL, 0, now), 401, &challenge_a);
    /* A browser's answers on parallel connections overtake each other:
     * the overtaken one is stale, and no failed login. */
    for (int i = 0; i < 2; ++i) {
      char *early = client_authorization(alice, challenge_a, "GET", "/private", "alice", "wonderland");
      char *late = client_authorization(alice, challenge_a, "GET", "/private", "alice", "wonderland");
      ok &= early && late;
      ok &= expect("alice: two answers at once, the later first",
                   handle_request(&s, &alice_addr, "GET", "/private", late, NULL, 0, now), 200, &challenge_a);
      ok &= expect("alice: the answer it overtook",
                   handle_request(&s, &alice_addr, "GET", "/private", early, NULL, 0, now), 401, &challenge_a);
      free(early);
      free(late);
    }
    /* A browser sends six requests at once on six connections: the last
     * answer arrives first, the five it overtook are stale, and the
     * browser answers each of their new nonces. Twice: the retries must
     * not take each other's place in alice's share of the table. */
    for (int round = 1; round <= 2; ++round) {
      char *at_once[6];
      int got_in = 0;
      for (int i = 0; i < 6; ++i)
        at_once[i] = client_authorization(alice, challenge_a, "GET", "/private", "alice", "wonderland");
      char *stale[5] = {NULL};
      struct reply last = handle_request(&s, &alice_addr, "GET", "/private", at_once[5], NULL, 0, now);
      got_in += last.status == 200;
      free(last.www_authenticate);
      for (int i = 0; i < 5; ++i) {
        struct reply r = handle_request(&s, &alice_addr, "GET", "/private", at_once[i], NULL, 0, now);
        stale[i] = r.www_authenticate;
      }
      for (int i = 0; i < 5; ++i) {
        char *retry = stale[i] ? client_authorization(alice, stale[i], "GET", "/private", "alice", "wonderland") : NULL;
        struct reply r = handle_request(&s, &alice_addr, "GET", "/private", retry, NULL, 0, now);
        got_in += r.status == 200;
        if (i == 4) {
          free(challenge_a); /* the browser goes on with the newest nonce */
          challenge_a = stale[i];
          stale[i] = NULL;
        }
        free(r.www_authenticate);
        free(retry);
        free(stale[i]);
      }
      for (int i = 0; i < 6; ++i) free(at_once[i]);
      printf("%-44s %d in\n", round == 1 ? "alice's browser: 6 at once, 5 stale, retried" : "alice's browser: the same again", got_in);
      if (got_in != 6) {
        fprintf(stderr, "  expected 6 in\n");
        ok = 0;
      }
    }
    auth_remove_client(s.auth, client_id_of(&s, &alice_addr)); /* her nonces leave the table */
    free(first);
    first = client_authorization(alice, challenge_a, "GET", "/private", "alice", "wonderland");
    ok &= expect("alice: an answer to a nonce that has left",
                 handle_request(&s, &alice_addr, "GET", "/private", first, NULL, 0, now), 401, &challenge_a);
    free(first);
    first = client_authorization(alice, challenge_a, "GET", "/private", "alice", "wonderland");
    ok &= expect("alice: answering the stale challenge",
                 handle_request(&s, &alice_addr, "GET", "/private", first, NULL, 0, now), 200, &challenge_a);

    ok &= expect("alice's phone: GET /private, no credentials",
                 handle_request(&s, &phone_addr, "GET", "/private", NULL, NULL, 0, now), 401, &challenge_p);
    for (int i = 0; i < 3; ++i) {
      free(guess);
      guess = client_authorization(phone, challenge_p, "GET", "/private", "alice", "wonderlnad");
      ok &= expect("alice's phone: a mistyped password",
                   handle_request(&s, &phone_addr, "GET", "/private", guess, NULL, 0, now), 401, &challenge_p);
    }
    free(guess);
    guess = client_authorization(phone, challenge_p, "GET", "/private", "alice", "wonderland");
    ok &= expect("alice's phone: locked out, even when right",
                 handle_request(&s, &phone_addr, "GET", "/private", guess, NULL, 0, now), 429, &challenge_p);
    now += s.bf_cfg.first_timeout + 1;
    ok &= expect("alice's phone: after the lock-out, right",
                 handle_request(&s, &phone_addr, "GET", "/private", guess, NULL, 0, now), 200, &challenge_p);

    /* A guesser on IPv6 takes a new address of its /64 for each guess:
     * the guard counts them all on one entry. */
    for (uint8_t host = 1; host <= 4; ++host) {
      const csock_inaddr guesser = {10, {0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, host}};
      struct reply r = handle_request(&s, &guesser, "GET", "/private", NULL, NULL, 0, now);
      free(guess);
      guess = client_authorization(phone, r.www_authenticate, "GET", "/private", "alice", "guess");
      free(r.www_authenticate);
      ok &= expect(host < 4 ? "2001:db8:1:2::/64, one address a guess" : "2001:db8:1:2::/64, the fourth address",
                   handle_request(&s, &guesser, "GET", "/private", guess, NULL, 0, now), host < 4 ? 401 : 429,
                   &challenge_p);
    }
    /* IPv4 clients on a dual-stack socket come IPv4-mapped: each is keyed
     * by its IPv4 address, not all by one /64. */
    const csock_inaddr mapped_guesser = {10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 203, 0, 113, 1}};
    const csock_inaddr mapped_user = {10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 203, 0, 113, 2}};
    struct reply r = {0, NULL, 0};
    for (int i = 0; i < 4; ++i) {
      free(r.www_authenticate);
      r = handle_request(&s, &mapped_guesser, "GET", "/private", NULL, NULL, 0, now);
      free(guess);
      guess = client_authorization(phone, r.www_authenticate, "GET", "/private", "alice", "guess");
      free(r.www_authenticate);
      r = handle_request(&s, &mapped_guesser, "GET", "/private", guess, NULL, 0, now);
    }
    ok &= expect("::ffff:203.0.113.1 after three wrong guesses", r, 429, &challenge_p);
    r = handle_request(&s, &mapped_user, "GET", "/private", NULL, NULL, 0, now);
    free(guess);
    guess = client_authorization(phone, r.www_authenticate, "GET", "/private", "alice", "wonderland");
    free(r.www_authenticate);
    ok &= expect("::ffff:203.0.113.2, another IPv4 client",
                 handle_request(&s, &mapped_user, "GET", "/private", guess, NULL, 0, now), 200, &challenge_p);

    /* 256 addresses lock themselves out and fill the guard's table. A
     * newcomer is refused until the first of those lock-outs ends. */
    for (int host = 0; host < 256; ++host) {
      const csock_inaddr guesser = {2, {203, 0, 113, (uint8_t)host}};
      bf_check_client_quota(s.guard, &guesser, now);
      for (int i = 0; i < 3; ++i) bf_reduce_client_quota(s.guard, &guesser, now);
    }
    now += 1;
    ok &= expect("laptop: GET /private, no credentials",
                 handle_request(&s, &laptop_addr, "GET", "/private", NULL, NULL, 0, now), 401, &challenge_l);
    free(guess);
    guess = client_authorization(laptop, challenge_l, "GET", "/private", "alice", "wonderland");
    struct reply full = handle_request(&s, &laptop_addr, "GET", "/private", guess, NULL, 0, now);
    ok &= expect("laptop: guard table full of lock-outs", full, 429, &challenge_l);
    ok &= expect("laptop: a second before Retry-After",
                 handle_request(&s, &laptop_addr, "GET", "/private", guess, NULL, 0, now + full.retry_after - 1),
                 429, &challenge_l);
    now += full.retry_after;
    ok &= expect("laptop: after Retry-After, right",
                 handle_request(&s, &laptop_addr, "GET", "/private", guess, NULL, 0, now), 200, &challenge_l);

    /* Addresses log in, a session each, until the nonce table (128 places)
     * holds only live sessions: the next newcomer gets 503, and a place
     * frees when the first session expires (the sweep is run at that time
     * instead of waiting for it). */
    struct reply busy = {0, NULL, 0};
    for (int host = 0; host < 256 && ok; ++host) {
      const csock_inaddr user = {2, {192, 0, 2, (uint8_t)host}};
      busy = handle_request(&s, &user, "GET", "/private", NULL, NULL, 0, now);
      if (busy.status != 401) break;
      char *answer = client_authorization(alice, busy.www_authenticate, "GET", "/private", "alice", "wonderland");
      free(busy.www_authenticate);
      ok &= answer && handle_request(&s, &user, "GET", "/private", answer, NULL, 0, now).status == 200;
      free(answer);
    }
    const csock_inaddr newcomer = {2, {198, 51, 100, 9}};
    uint32_t wall; /* the second in which the server read the clock */
    do {
      wall = (uint32_t)time(NULL);
      busy = handle_request(&s, &newcomer, "GET", "/private", NULL, NULL, 0, now);
    } while (wall != (uint32_t)time(NULL));
    ok &= expect("newcomer: nonce table full of sessions", busy, 503, &challenge_l);
    uint32_t frees = wall + busy.retry_after;
    auth_remove_old_clients(s.auth, frees - 1);
    ok &= expect("newcomer: a second before Retry-After",
                 handle_request(&s, &newcomer, "GET", "/private", NULL, NULL, 0, now), 503, &challenge_l);
    auth_remove_old_clients(s.auth, frees);
    ok &= expect("newcomer: after Retry-After",
                 handle_request(&s, &newcomer, "GET", "/private", NULL, NULL, 0, now), 401, &challenge_l);
    server_tick(&s, now);
  }

  free(first);
  free(second);
  free(guess);
  free(challenge_a);
  free(challenge_p);
  free(challenge_l);
  auth_free_config(laptop);
  auth_free_config(phone);
  auth_free_config(alice);
  server_close(&s);
  puts(ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
