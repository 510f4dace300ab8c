/* The brute-force guard on its own: lock-outs that double, a full table
 * of locked-out clients that fails closed, expiry and the table dump. Time is a counter here, so
 * the run takes no time; a server passes monotonic seconds. Exits 0 when
 * every answer is the one expected.
 *
 * The "guide:" comments mark the regions that docs/guide.md shows. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "brute_force.h"

static const char *quota_name(bf_quota q) {
  switch (q) {
  case BF_ALLOWED: return "BF_ALLOWED";
  case BF_BLOCKED: return "BF_BLOCKED";
  case BF_TABLE_FULL: return "BF_TABLE_FULL";
  case BF_NOMEM: return "BF_NOMEM";
  }
  return "?";
}

static int expect(const char *what, uint32_t now, bf_quota got, bf_quota want) {
  printf("t=%-4u %-36s %s\n", (unsigned)now, what, quota_name(got));
  if (got == want) return 1;
  fprintf(stderr, "  expected %s\n", quota_name(want));
  return 0;
}

/* guide: print-fn */
/* A bf_print_fn: the guard hands it printf-style pieces of the table. */
static void print_to_file(void *user, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf((FILE *)user, format, args);
  va_end(args);
}
/* guide: end */

static csock_inaddr ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  csock_inaddr address;
  memset(&address, 0, sizeof address);
  address.family = 2;
  address.addr[0] = a;
  address.addr[1] = b;
  address.addr[2] = c;
  address.addr[3] = d;
  return address;
}

int main(void) {
  int ok = 1;

  /* guide: bf-setup */
  bf_config cfg;                  /* the caller's; outlives the guard */
  bf_default_configuration(&cfg); /* 3 tries, then 4 s, 8 s, ... up to 128 s */
  cfg.max_clients = 4;            /* a power of two: 24 would be refused */
  bf_brute_force_ctx *guard = bf_create_brute_force_ctx(&cfg);
  if (!guard) return 1;           /* invalid cfg or no memory */
  /* guide: end */

  const csock_inaddr peer = ipv4(192, 0, 2, 1);
  uint32_t now = 100;

  /* guide: bf-lockout */
  /* Three failures lock the client out for first_timeout seconds ... */
  for (int i = 0; i < 3; ++i) {
    ok &= expect("check, then a failed login", now, bf_check_client_quota(guard, &peer, now), BF_ALLOWED);
    bf_reduce_client_quota(guard, &peer, now);
  }
  ok &= expect("locked out", now + 4, bf_check_client_quota(guard, &peer, now + 4), BF_BLOCKED);
  /* ... then one more try, and the next lock-out lasts twice as long. */
  now += 5;
  ok &= expect("lock-out over: one try", now, bf_check_client_quota(guard, &peer, now), BF_ALLOWED);
  bf_reduce_client_quota(guard, &peer, now);
  ok &= expect("locked out for 8 s", now + 8, bf_check_client_quota(guard, &peer, now + 8), BF_BLOCKED);
  ok &= expect("free again", now + 9, bf_check_client_quota(guard, &peer, now + 9), BF_ALLOWED);
  /* guide: end */

  /* guide: bf-full */
  /* The table holds max_clients entries. A newcomer to a full table takes
   * the place of an entry that never failed, else that of the unlocked
   * entry whose last failure is the oldest, and takes over its quota. Only
   * when every entry is locked out is it refused: BF_TABLE_FULL. */
  for (uint8_t host = 2; host <= 4; ++host) {
    const csock_inaddr other = ipv4(192, 0, 2, host);
    bf_check_client_quota(guard, &other, now);
    for (int i = 0; i < 3; ++i) bf_reduce_client_quota(guard, &other, now); /* locked out */
  }
  bf_reduce_client_quota(guard, &peer, now); /* its last try: locked out too */
  const csock_inaddr newcomer = ipv4(203, 0, 113, 9);
  bf_quota q = bf_check_client_quota(guard, &newcomer, now); /* BF_TABLE_FULL */
  /* guide: end */
  ok &= expect("a fifth client, all four locked out", now, q, BF_TABLE_FULL);

  /* guide: bf-dump */
  bf_ctx_dump_clients(guard, print_to_file, stdout);
  /* guide: end */

  /* guide: bf-expiry */
  bf_remove_client_quota(guard, &peer);        /* an operator's reset, never on a login */
  uint32_t later = now + cfg.lifetime + 1;
  bf_remove_old_client_quotas(guard, later);   /* entries quiet for longer than lifetime */
  /* guide: end */
  ok &= expect("after expiry, room for the newcomer", later, bf_check_client_quota(guard, &newcomer, later),
               BF_ALLOWED);

  bf_free_brute_force_ctx(guard);

  cfg.max_clients = 24;
  bf_brute_force_ctx *refused = bf_create_brute_force_ctx(&cfg);
  printf("max_clients 24: %s\n", refused ? "accepted" : "refused");
  ok &= refused == NULL;
  bf_free_brute_force_ctx(refused);

  puts(ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
