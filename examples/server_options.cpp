#include "server_options.h"

#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <utility>

#include "command_line.h"

namespace examples {

const char kServerProgram[] = "digest_server";

namespace {

const char *const kProgram = kServerProgram;

void usage(FILE *out) {
  fprintf(out,
          "Usage: %s [options]\n"
          "An HTTP server that protects a path with Digest (RFC 2617, RFC 7616)\n"
          "authentication. It offers what its files can answer: SHA-256, then\n"
          "SHA-512-256, then MD5, one challenge each.\n"
          "\n"
          "  -p, --port N            port to listen on (default 8080; 0 picks a free one)\n"
          "      --port-file FILE    write the port listened on to FILE, once listening\n"
          "  -b, --bind ADDR         IPv4 or IPv6 address to listen on (default 127.0.0.1)\n"
          "  -r, --realm TEXT        realm of the challenges (default \"zelauth\")\n"
          "  -f, --htdigest FILE     Digest users: lines user:realm:HA1, as Apache's htdigest\n"
          "                          and zel-htdigest write them; lines of other realms are\n"
          "                          ignored. 32 hex digits are MD5, 64 SHA-256\n"
          "      --htdigest-512 FILE Digest users with SHA-512-256 HA1 values (64 hex\n"
          "                          digits, as zel-htdigest -a SHA-512-256 writes them)\n"
          "      --userhash          let SHA clients send the user name hashed\n"
          "      --sess              offer each algorithm's -sess form too, first (with\n"
          "                          MD5 users alone, as --md5-sess: MD5-sess alone)\n"
          "  -B, --basic-file FILE   Basic users: lines user:password. Basic needs the\n"
          "                          clear-text password, so keep this file private\n"
          "      --basic             offer Basic as well (needs --basic-file)\n"
          "      --no-digest         do not offer Digest (with --basic: Basic only)\n"
          "      --auth-int          offer qop auth-int besides auth (answers with auth-int\n"
          "                          are always verified over the request body)\n"
          "      --md5-sess          challenge with algorithm MD5-sess (MD5 answers are\n"
          "                          still accepted)\n"
          "      --opaque TEXT       opaque text of Digest challenges\n"
          "      --protect PREFIX    protected path prefix (default \"/\")\n"
          "      --status PATH       status page (default \"/status\"): the brute-force\n"
          "                          table, unauthenticated, answered to loopback peers only\n"
          "      --nonce-lifetime S  seconds a nonce stays valid (default 300; 0: nonces\n"
          "                          never expire, and logins keep theirs for good)\n"
          "      --max-nonces N      most nonces outstanding at once (default 65536); a\n"
          "                          login keeps its nonce for the lifetime, so new\n"
          "                          clients can log in at N / lifetime a second for long\n"
          "      --max-per-address N connections at once from one client address, and\n"
          "                          from one IPv6 /64 (default 16); more are closed at once\n"
          "      --connection-timeout S  seconds a connection may stay idle (default 10,\n"
          "                          at most 4294967, about 49 days)\n"
          "      --request-timeout S seconds a request may take to arrive, head and body,\n"
          "                          from the connection's opening or its last answer\n"
          "                          (default 10); a client that trickles bytes is closed\n"
          "      --max-connections N connections at once from all addresses (default 1000)\n"
          "Brute-force guard (per client address, per /64 prefix for IPv6):\n"
          "      --bf-attempts N     failed logins before the first lock-out (default 3)\n"
          "      --bf-retries N      failed logins allowed after a lock-out (default 1)\n"
          "      --bf-timeout S      first lock-out in seconds, doubling later (default 4):\n"
          "                          logins are refused through S seconds after the second\n"
          "                          of the failure, so Retry-After says S + 1 at first\n"
          "      --bf-max-timeout S  ceiling of the lock-out (default 128)\n"
          "      --bf-clients N      clients tracked, a power of two (default 1024): an\n"
          "                          attacker who keeps them all locked out makes\n"
          "                          newcomers wait, so keep it above what one can hold\n"
          "      --bf-lifetime S     an entry is forgotten S seconds after its last\n"
          "                          failure (default 450)\n"
          "  -q, --quiet             no log line per request\n"
          "  -h, --help              this text\n"
          "\n"
          "Each request line is logged to standard output. A request without valid\n"
          "credentials gets 401 with a challenge; a locked-out client gets 429 with\n"
          "Retry-After. SIGINT or SIGTERM stops the server.\n",
          kProgram);
}

enum : int {
  OPT_BASIC = 256, OPT_NO_DIGEST, OPT_AUTH_INT, OPT_MD5_SESS, OPT_OPAQUE, OPT_PROTECT, OPT_STATUS,
  OPT_NONCE_LIFETIME, OPT_MAX_NONCES, OPT_BF_ATTEMPTS, OPT_BF_RETRIES, OPT_BF_TIMEOUT,
  OPT_BF_MAX_TIMEOUT, OPT_BF_CLIENTS, OPT_BF_LIFETIME, OPT_PORT_FILE, OPT_MAX_PER_ADDRESS,
  OPT_CONNECTION_TIMEOUT, OPT_REQUEST_TIMEOUT, OPT_MAX_CONNECTIONS, OPT_HTDIGEST_512, OPT_USERHASH, OPT_SESS
};

}  // namespace

int parse_options(int argc, char **argv, Options &opt) {
  bf_default_configuration(&opt.guard);
  // The library's 32 places are a table a few addresses can fill with
  // lock-outs; 1024 cost 80 KiB and no time (lookups do not walk it).
  opt.guard.max_clients = 1024;
  static const struct option longopts[] = {
      {"port", required_argument, nullptr, 'p'},
      {"port-file", required_argument, nullptr, OPT_PORT_FILE},
      {"bind", required_argument, nullptr, 'b'},
      {"realm", required_argument, nullptr, 'r'},
      {"htdigest", required_argument, nullptr, 'f'},
      {"htdigest-512", required_argument, nullptr, OPT_HTDIGEST_512},
      {"userhash", no_argument, nullptr, OPT_USERHASH},
      {"sess", no_argument, nullptr, OPT_SESS},
      {"basic-file", required_argument, nullptr, 'B'},
      {"basic", no_argument, nullptr, OPT_BASIC},
      {"no-digest", no_argument, nullptr, OPT_NO_DIGEST},
      {"auth-int", no_argument, nullptr, OPT_AUTH_INT},
      {"md5-sess", no_argument, nullptr, OPT_MD5_SESS},
      {"opaque", required_argument, nullptr, OPT_OPAQUE},
      {"protect", required_argument, nullptr, OPT_PROTECT},
      {"status", required_argument, nullptr, OPT_STATUS},
      {"nonce-lifetime", required_argument, nullptr, OPT_NONCE_LIFETIME},
      {"max-nonces", required_argument, nullptr, OPT_MAX_NONCES},
      {"max-per-address", required_argument, nullptr, OPT_MAX_PER_ADDRESS},
      {"connection-timeout", required_argument, nullptr, OPT_CONNECTION_TIMEOUT},
      {"request-timeout", required_argument, nullptr, OPT_REQUEST_TIMEOUT},
      {"max-connections", required_argument, nullptr, OPT_MAX_CONNECTIONS},
      {"bf-attempts", required_argument, nullptr, OPT_BF_ATTEMPTS},
      {"bf-retries", required_argument, nullptr, OPT_BF_RETRIES},
      {"bf-timeout", required_argument, nullptr, OPT_BF_TIMEOUT},
      {"bf-max-timeout", required_argument, nullptr, OPT_BF_MAX_TIMEOUT},
      {"bf-clients", required_argument, nullptr, OPT_BF_CLIENTS},
      {"bf-lifetime", required_argument, nullptr, OPT_BF_LIFETIME},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0}};
  int c;
  opterr = 0;  // our messages name the program by its short name
  while ((c = getopt_long(argc, argv, ":p:b:r:f:B:qh", longopts, nullptr)) != -1) {
    uint32_t *number = nullptr;
    unsigned long min = 0, max = UINT32_MAX;
    uint32_t port = 0;
    switch (c) {
      case 'p': number = &port; max = 65535; break;
      case OPT_PORT_FILE: opt.port_file = optarg; break;
      case 'b': opt.bind = optarg; break;
      case 'r': opt.realm = optarg; break;
      case 'f': opt.htdigest_file = optarg; break;
      case OPT_HTDIGEST_512: opt.htdigest_512_file = optarg; break;
      case OPT_USERHASH: opt.userhash = true; break;
      case OPT_SESS: opt.sess = true; break;
      case 'B': opt.basic_file = optarg; break;
      case OPT_BASIC: opt.basic = true; break;
      case OPT_NO_DIGEST: opt.digest = false; break;
      case OPT_AUTH_INT: opt.auth_int = true; break;
      case OPT_MD5_SESS: opt.md5_sess = true; break;
      case OPT_OPAQUE: opt.opaque = optarg; break;
      case OPT_PROTECT: opt.protect = optarg; break;
      case OPT_STATUS: opt.status_path = optarg; break;
      case OPT_NONCE_LIFETIME:  // a longer lifetime wraps the library's age test
        number = &opt.nonce_lifetime;
        max = INT32_MAX;
        break;
      case OPT_MAX_NONCES: number = &opt.max_nonces; min = 1; break;
      case OPT_MAX_PER_ADDRESS: number = &opt.max_per_address; min = 1; break;
      // libmicrohttpd keeps this timeout in milliseconds, 32 bits of them:
      // above 4294967 s it wraps (4294968 s closed idle connections after
      // 0.7 s, 4294970 after 3 s).
      case OPT_CONNECTION_TIMEOUT: number = &opt.connection_timeout; min = 1; max = 4294967; break;
      case OPT_REQUEST_TIMEOUT: number = &opt.request_timeout; min = 1; max = INT32_MAX; break;
      case OPT_MAX_CONNECTIONS: number = &opt.max_connections; min = 1; max = 1000000; break;
      case OPT_BF_ATTEMPTS: number = &opt.guard.num_first_attempts; min = 1; break;
      case OPT_BF_RETRIES: number = &opt.guard.num_consecutive_attempts; min = 1; break;
      // The guard reads elapsed times with the upper half of 32 bits
      // meaning "not yet": its times stay below 2^31.
      case OPT_BF_TIMEOUT: number = &opt.guard.first_timeout; min = 1; max = INT32_MAX; break;
      case OPT_BF_MAX_TIMEOUT: number = &opt.guard.max_timeout; max = INT32_MAX; break;
      case OPT_BF_CLIENTS: number = &opt.guard.max_clients; break;
      case OPT_BF_LIFETIME: number = &opt.guard.lifetime; max = INT32_MAX; break;
      case 'q': opt.quiet = true; break;
      case 'h': usage(stdout); return 2;
      default: report_option_error(kProgram, c, argv); return 1;
    }
    if (number) {
      if (!option_number(kProgram, longopts, c, optarg, min, max, *number)) return 1;
      if (c == 'p') opt.port = port;
    }
  }
  if (optind < argc) {
    fprintf(stderr, "%s: unexpected argument '%s' (see %s --help)\n", kProgram, argv[optind], kProgram);
    return 1;
  }
  // The library escapes quotes and backslashes in realm and opaque, but
  // makes no challenge for a control character: refused here at start,
  // rather than with 503 on every request.
  for (const auto &[name, text] : {std::pair<const char *, const std::string &>{"realm", opt.realm},
                                   {"opaque", opt.opaque}}) {
    for (unsigned char ch : text) {
      if (ch < 0x20 || ch == 0x7f) {
        fprintf(stderr, "%s: --%s cannot hold control characters\n", kProgram, name);
        return 1;
      }
    }
  }
  if (!opt.digest && !opt.basic) {
    fprintf(stderr, "%s: --no-digest needs --basic: no scheme would be offered\n", kProgram);
    return 1;
  }
  if (opt.digest && opt.htdigest_file.empty() && opt.htdigest_512_file.empty()) {
    fprintf(stderr, "%s: Digest needs a password-hash file: --htdigest FILE\n", kProgram);
    return 1;
  }
  if (opt.basic && opt.basic_file.empty()) {
    fprintf(stderr, "%s: --basic needs a password file: --basic-file FILE\n", kProgram);
    return 1;
  }
  // The guard's own test, option by option: the ones above 0 are checked
  // with their numbers.
  const bf_config &g = opt.guard;
  if (g.max_timeout < g.first_timeout) {
    fprintf(stderr, "%s: --bf-max-timeout (%u) must be at least --bf-timeout (%u)\n", kProgram,
            g.max_timeout, g.first_timeout);
    return 1;
  }
  if (g.lifetime < g.max_timeout) {  // an entry is never forgotten while locked out
    fprintf(stderr, "%s: --bf-lifetime (%u) must be at least --bf-max-timeout (%u)\n", kProgram,
            g.lifetime, g.max_timeout);
    return 1;
  }
  if (!bf___config_is_valid(&opt.guard)) {
    fprintf(stderr, "%s: brute-force settings rejected\n", kProgram);
    return 1;
  }
  uint32_t n = opt.guard.max_clients;
  if (n == 0 || (n & (n - 1)) != 0) {
    fprintf(stderr, "%s: --bf-clients must be a power of two\n", kProgram);
    return 1;
  }
  for (const auto &[name, path] : {std::pair<const char *, const std::string &>{"protect", opt.protect},
                                   {"status", opt.status_path}}) {
    if (path.empty() || path[0] != '/') {  // no request target could match it
      fprintf(stderr, "%s: --%s must start with '/'\n", kProgram, name);
      return 1;
    }
  }
  return 0;
}

}  // namespace examples
