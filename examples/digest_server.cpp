// digest_server: a small HTTP server on libmicrohttpd that protects a path
// with zelauth's Digest (and, on request, Basic) authentication and guards
// the login with the brute-force table.
//
// All library calls run in one thread: libmicrohttpd's internal polling
// thread while the server runs, the main thread before it starts and after
// it stops. The library is not thread-safe and needs no more than that.
//
// The "guide:" comments mark the regions that docs/interop.md shows.
#include <arpa/inet.h>
#include <getopt.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include <microhttpd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "read_password.h"
#include "zelauth.hpp"

namespace {

namespace za = zelauth;

const char kProgram[] = "digest_server";
constexpr size_t kMaxBody = 1 << 20;        // larger bodies get 413
constexpr uint32_t kHousekeepingEvery = 5;  // seconds between expiry runs

// ------------------------------------------------------------------ options

struct Options {
  std::string bind = "127.0.0.1";
  unsigned port = 8080;
  std::string realm = "zelauth";
  std::string htdigest_file;
  std::string basic_file;
  bool digest = true;
  bool basic = false;
  bool auth_int = false;
  bool md5_sess = false;
  std::string opaque;
  std::string protect = "/";
  std::string status_path = "/status";
  uint32_t nonce_lifetime = 300;
  uint32_t max_nonces = 256;
  bf_config guard{};
  bool quiet = false;
};

void usage(FILE *out) {
  fprintf(out,
          "Usage: %s [options]\n"
          "An HTTP server that protects a path with Digest (RFC 2617) authentication.\n"
          "\n"
          "  -p, --port N            port to listen on (default 8080; 0 picks a free one)\n"
          "  -b, --bind ADDR         IPv4 or IPv6 address to listen on (default 127.0.0.1)\n"
          "  -r, --realm TEXT        realm of the challenges (default \"zelauth\")\n"
          "  -f, --htdigest FILE     Digest users: lines user:realm:HA1, as Apache's htdigest\n"
          "                          and zel-htdigest write them; lines of other realms are\n"
          "                          ignored\n"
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
          "      --nonce-lifetime S  seconds a nonce stays valid (default 300)\n"
          "      --max-nonces N      most nonces outstanding at once (default 256)\n"
          "Brute-force guard (per client address):\n"
          "      --bf-attempts N     failed logins before the first lock-out (default 3)\n"
          "      --bf-retries N      failed logins allowed after a lock-out (default 1)\n"
          "      --bf-timeout S      first lock-out in seconds, doubling later (default 4)\n"
          "      --bf-max-timeout S  ceiling of the lock-out (default 128)\n"
          "      --bf-clients N      clients tracked, a power of two (default 32)\n"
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

bool parse_number(const char *text, unsigned long max, uint32_t &out) {
  if (!text || !*text || *text == '-') return false;
  char *end = nullptr;
  errno = 0;
  unsigned long value = strtoul(text, &end, 10);
  if (errno || *end || value > max) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

enum : int {
  OPT_BASIC = 256, OPT_NO_DIGEST, OPT_AUTH_INT, OPT_MD5_SESS, OPT_OPAQUE, OPT_PROTECT, OPT_STATUS,
  OPT_NONCE_LIFETIME, OPT_MAX_NONCES, OPT_BF_ATTEMPTS, OPT_BF_RETRIES, OPT_BF_TIMEOUT,
  OPT_BF_MAX_TIMEOUT, OPT_BF_CLIENTS, OPT_BF_LIFETIME
};

// 0: run; 1: error (reported); 2: help printed.
int parse_options(int argc, char **argv, Options &opt) {
  bf_default_configuration(&opt.guard);
  static const struct option longopts[] = {
      {"port", required_argument, nullptr, 'p'},
      {"bind", required_argument, nullptr, 'b'},
      {"realm", required_argument, nullptr, 'r'},
      {"htdigest", required_argument, nullptr, 'f'},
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
  while ((c = getopt_long(argc, argv, "p:b:r:f:B:qh", longopts, nullptr)) != -1) {
    uint32_t *number = nullptr;
    unsigned long max = UINT32_MAX;
    uint32_t port = 0;
    switch (c) {
      case 'p': number = &port; max = 65535; break;
      case 'b': opt.bind = optarg; break;
      case 'r': opt.realm = optarg; break;
      case 'f': opt.htdigest_file = optarg; break;
      case 'B': opt.basic_file = optarg; break;
      case OPT_BASIC: opt.basic = true; break;
      case OPT_NO_DIGEST: opt.digest = false; break;
      case OPT_AUTH_INT: opt.auth_int = true; break;
      case OPT_MD5_SESS: opt.md5_sess = true; break;
      case OPT_OPAQUE: opt.opaque = optarg; break;
      case OPT_PROTECT: opt.protect = optarg; break;
      case OPT_STATUS: opt.status_path = optarg; break;
      case OPT_NONCE_LIFETIME: number = &opt.nonce_lifetime; break;
      case OPT_MAX_NONCES: number = &opt.max_nonces; break;
      case OPT_BF_ATTEMPTS: number = &opt.guard.num_first_attempts; break;
      case OPT_BF_RETRIES: number = &opt.guard.num_consecutive_attempts; break;
      case OPT_BF_TIMEOUT: number = &opt.guard.first_timeout; break;
      case OPT_BF_MAX_TIMEOUT: number = &opt.guard.max_timeout; break;
      case OPT_BF_CLIENTS: number = &opt.guard.max_clients; break;
      case OPT_BF_LIFETIME: number = &opt.guard.lifetime; break;
      case 'q': opt.quiet = true; break;
      case 'h': usage(stdout); return 2;
      default: usage(stderr); return 1;
    }
    if (number) {
      if (!parse_number(optarg, max, *number)) {
        fprintf(stderr, "%s: invalid number '%s'\n", kProgram, optarg);
        return 1;
      }
      if (c == 'p') opt.port = port;
    }
  }
  if (optind < argc) {
    fprintf(stderr, "%s: unexpected argument '%s' (see --help)\n", kProgram, argv[optind]);
    return 1;
  }
  if (!opt.digest && !opt.basic) {
    fprintf(stderr, "%s: --no-digest needs --basic: no scheme would be offered\n", kProgram);
    return 1;
  }
  if (opt.digest && opt.htdigest_file.empty()) {
    fprintf(stderr, "%s: Digest needs a password-hash file: --htdigest FILE\n", kProgram);
    return 1;
  }
  if (opt.basic && opt.basic_file.empty()) {
    fprintf(stderr, "%s: --basic needs a password file: --basic-file FILE\n", kProgram);
    return 1;
  }
  if (!bf___config_is_valid(&opt.guard)) {
    fprintf(stderr, "%s: brute-force settings rejected: attempts and timeout must be above 0 "
            "and timeout <= max-timeout <= lifetime\n", kProgram);
    return 1;
  }
  uint32_t n = opt.guard.max_clients;
  if (n == 0 || (n & (n - 1)) != 0) {
    fprintf(stderr, "%s: --bf-clients must be a power of two\n", kProgram);
    return 1;
  }
  if (opt.protect.empty() || opt.protect[0] != '/') {
    fprintf(stderr, "%s: --protect must start with '/'\n", kProgram);
    return 1;
  }
  return 0;
}

// ------------------------------------------------------------ password files

// Users of the server's realm: HA1 for Digest, passwords for Basic.
struct Users {
  std::map<std::string, std::string> ha1;
  std::map<std::string, std::string> passwords;
  ~Users() {
    for (auto &entry : ha1) examples::wipe(entry.second);
    for (auto &entry : passwords) examples::wipe(entry.second);
  }
};

bool is_hex32(const std::string &text) {
  if (text.size() != 32) return false;
  for (char ch : text)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) return false;
  return true;
}

// Reads user:realm:HA1 lines (blank lines and # comments skipped). The
// realm may hold colons: the user ends at the first, the HA1 starts after
// the last. The first line of a user wins, as with Apache.
bool load_htdigest(const std::string &path, const std::string &realm, Users &users) {
  FILE *in = fopen(path.c_str(), "r");
  if (!in) {
    fprintf(stderr, "%s: cannot read %s: %s\n", kProgram, path.c_str(), strerror(errno));
    return false;
  }
  std::string line;
  unsigned number = 0, other_realms = 0;
  bool ok = true;
  while (ok && examples::read_line(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    size_t first = line.find(':'), last = line.rfind(':');
    std::string hash = last == std::string::npos ? std::string() : line.substr(last + 1);
    if (first == std::string::npos || first == 0 || first == last || !is_hex32(hash)) {
      fprintf(stderr, "%s: %s:%u: malformed line, expected user:realm:HA1 (32 hex digits)\n",
              kProgram, path.c_str(), number);
      ok = false;
    } else if (line.compare(first + 1, last - first - 1, realm) != 0) {
      ++other_realms;
    } else {
      for (char &ch : hash) ch = static_cast<char>(ch >= 'A' && ch <= 'F' ? ch - 'A' + 'a' : ch);
      users.ha1.emplace(line.substr(0, first), hash);
    }
    examples::wipe(hash);
    examples::wipe(line);
  }
  fclose(in);
  if (ok && users.ha1.empty())
    fprintf(stderr, "%s: warning: %s has no user of realm \"%s\" (%u of other realms)\n",
            kProgram, path.c_str(), realm.c_str(), other_realms);
  return ok;
}

// Reads user:password lines; the password is everything after the first colon.
bool load_basic(const std::string &path, Users &users) {
  FILE *in = fopen(path.c_str(), "r");
  if (!in) {
    fprintf(stderr, "%s: cannot read %s: %s\n", kProgram, path.c_str(), strerror(errno));
    return false;
  }
  std::string line;
  unsigned number = 0;
  bool ok = true;
  while (ok && examples::read_line(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
      fprintf(stderr, "%s: %s:%u: malformed line, expected user:password\n", kProgram,
              path.c_str(), number);
      ok = false;
    } else {
      users.passwords.emplace(line.substr(0, colon), line.substr(colon + 1));
    }
    examples::wipe(line);
  }
  fclose(in);
  return ok;
}

// -------------------------------------------------------------- peers, time

uint32_t monotonic_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(ts.tv_sec);
}

// A peer as the two tables see it: its address record for the brute-force
// guard, and a client id for the nonce table. The id is FNV-1a (32 bits)
// over the family and the address bytes, so a nonce is only good from the
// address it was issued to; IPv4-mapped IPv6 peers count as IPv4.
struct Peer {
  csock_inaddr address{};
  int32_t client_id = 0;
  char text[CSOCK_INADDR_STRLEN] = "?";
  unsigned port = 0;
  bool loopback = false;
};

Peer peer_of(const struct sockaddr *sa) {
  Peer peer;
  size_t length = 0;
  if (sa && sa->sa_family == AF_INET) {
    const auto *in = reinterpret_cast<const struct sockaddr_in *>(sa);
    peer.address.family = AF_INET;
    memcpy(peer.address.addr, &in->sin_addr, 4);
    peer.port = ntohs(in->sin_port);
    length = 4;
  } else if (sa && sa->sa_family == AF_INET6) {
    const auto *in6 = reinterpret_cast<const struct sockaddr_in6 *>(sa);
    peer.port = ntohs(in6->sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      peer.address.family = AF_INET;
      memcpy(peer.address.addr, in6->sin6_addr.s6_addr + 12, 4);
      length = 4;
    } else {
      peer.address.family = AF_INET6;
      memcpy(peer.address.addr, in6->sin6_addr.s6_addr, 16);
      length = 16;
    }
  }
  uint32_t hash = 2166136261u;
  auto mix = [&hash](uint8_t byte) { hash = (hash ^ byte) * 16777619u; };
  for (int shift = 0; shift < 32; shift += 8) mix(static_cast<uint8_t>(peer.address.family >> shift));
  for (size_t i = 0; i < length; ++i) mix(peer.address.addr[i]);
  peer.client_id = static_cast<int32_t>(hash);
  if (length) csock_inaddr2str(&peer.address, peer.text);
  static const uint8_t v6_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  peer.loopback = (length == 4 && peer.address.addr[0] == 127) ||
                  (length == 16 && memcmp(peer.address.addr, v6_loopback, 16) == 0);
  return peer;
}

std::string random_hex32() {
  std::random_device device;
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) out.push_back(digits[device() & 15]);
  return out;
}

// Percent-decodes a request target the way libmicrohttpd decodes the path.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    auto hex = [](char ch) {
      return ch >= '0' && ch <= '9' ? ch - '0'
             : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
             : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    };
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// ----------------------------------------------------- the library's calls

// What a login attempt came to, and what the server answers.
enum class Verdict {
  kOk,          // authenticated: 200
  kStale,       // unknown or expired nonce: new challenge with stale=true, not counted
  kRefused,     // a malformed or replayed answer: new challenge, not counted
  kFailed,      // wrong password, unknown user or wrong realm: counted, new challenge
  kBadUri,      // Digest uri differs from the request's: 400
  kNoMemory     // 500
};

struct Login {
  Verdict verdict = Verdict::kRefused;
  std::string user, scheme, algorithm, nc, qop, reason;
};

// The server's side of zelauth: its configuration with the nonce table, and
// the users. Every auth_* call of the server is in this class.
class Authenticator {
 public:
  bool init(const Options &opt, Users *users) {
    users_ = users;
    offer_digest_ = opt.digest;
    offer_basic_ = opt.basic;
    // guide: server-setup
    config_ = za::create_server_config(AUTH_PROTOCOL_HTTP, opt.realm.c_str());
    if (!config_) return false;
    config_->schemes = (opt.digest ? AUTH_SCHEME_DIGEST : 0) | (opt.basic ? AUTH_SCHEME_BASIC : 0);
    config_->nonce_lifetime = opt.nonce_lifetime;  // seconds
    config_->max_contexts = opt.max_nonces;        // nonces outstanding at once
    if (opt.auth_int && stringlist_append_string(&config_->qops, "auth-int") < 0) return false;
    // guide: end
    if (opt.md5_sess) {  // challenges name the first algorithm of the list
      stringlist *algorithms = nullptr;
      if (stringlist_append_string(&algorithms, "MD5-sess") < 0 ||
          stringlist_append_string(&algorithms, "MD5") < 0) {
        stringlist_free(&algorithms);
        return false;
      }
      stringlist_free(&config_->algorithms);
      config_->algorithms = algorithms;
    }
    if (!opt.opaque.empty()) {  // the configuration owns its texts, released with free()
      char *copy = strdup(opt.opaque.c_str());
      if (!copy) return false;
      free(config_->opaque);
      config_->opaque = copy;
    }
    dummy_ha1_ = random_hex32();
    dummy_password_ = random_hex32();
    return true;
  }

  // guide: server-challenges
  // The WWW-Authenticate values for a refusal: Digest first, then Basic.
  // Empty when no nonce could be issued (the table is full).
  std::vector<std::string> challenges(int32_t client_id, bool stale) {
    std::vector<std::string> out;
    if (offer_digest_) {
      za::text value = za::create_challenge(config_, client_id);
      if (!value) {  // the table may hold expired nonces: drop them, try once more
        za::remove_old_clients(config_, static_cast<uint32_t>(time(nullptr)));
        value = za::create_challenge(config_, client_id);
      }
      if (!value) return out;
      out.emplace_back(za::view(value));
      if (stale) out.back() += ",stale=true";
    }
    if (offer_basic_) {  // the same configuration, offering Basic for one call
      int32_t saved = config_->schemes;
      config_->schemes = AUTH_SCHEME_BASIC;
      za::text value = za::create_challenge(config_, client_id);
      config_->schemes = saved;
      if (value) out.emplace_back(za::view(value));
    }
    return out;
  }
  // guide: end

  // guide: server-login
  // Takes in and verifies one Authorization value. body is the request's
  // entity body, hashed for qop auth-int.
  Login login(const char *method, const char *authorization, int32_t client_id,
              const char *path, const std::string &body) {
    Login result;
    auto [code, request] = za::parse_from_response(config_, method, authorization, client_id);
    if (code != AUTH_OK) {
      result.verdict = code == AUTH_ERR_NO_CONTEXT ? Verdict::kStale : Verdict::kRefused;
      result.reason = za::error2str(code);
      return result;
    }
    result.scheme = auth_scheme2str(request->scheme);
    result.user = za::user(request);
    result.nc = za::field(request, AUTH_HDRFIELD_NC);
    result.qop = za::field(request, AUTH_HDRFIELD_QOP);
    result.algorithm = za::algorithm(request);
    bool digest = request->scheme == AUTH_SCHEME_DIGEST;
    if ((digest && !offer_digest_) || (!digest && !offer_basic_)) {
      result.reason = "scheme not offered";
      return result;
    }
    // A known user of our realm is checked against its secret; anyone else
    // against a random one, so the answer takes the same time and fails.
    bool known = false;
    const std::string *secret = digest ? &dummy_ha1_ : &dummy_password_;
    if (digest) {
      auto it = users_->ha1.find(result.user);
      if (it != users_->ha1.end() && za::realm(request) == config_->realm) {
        secret = &it->second;
        known = true;
      }
    } else {
      auto it = users_->passwords.find(result.user);
      if (it != users_->passwords.end()) {
        secret = &it->second;
        known = true;
      }
    }
    if (digest) {
      std::string_view uri = za::field(request, AUTH_HDRFIELD_URI);
      if (percent_decode(uri.substr(0, uri.find('?'))) != path) {
        result.verdict = Verdict::kBadUri;
        result.reason = "uri directive names another resource";
        return result;
      }
    }
    if (za::body_hash_needed(request) && za::set_body_hash(request, body) != AUTH_OK) {
      result.verdict = Verdict::kNoMemory;
      return result;
    }
    code = za::verify_request(request, secret->c_str());
    result.reason = za::error2str(code);
    switch (code) {
      case AUTH_OK:
        result.verdict = known ? Verdict::kOk : Verdict::kFailed;
        if (!known) result.reason = "unknown user or realm";
        break;
      case AUTH_ERR_WRONG_RESPONSE:
      case AUTH_ERR_PASSWORD_MISMATCH:
        result.verdict = Verdict::kFailed;
        break;
      case AUTH_ERR_NOMEM:
        result.verdict = Verdict::kNoMemory;
        break;
      default:  // replayed or out-of-range count, wrong opaque, algorithm, ...
        result.verdict = Verdict::kRefused;
        break;
    }
    return result;
  }
  // guide: end

  // Drops expired nonces; returns how many are left.
  uint32_t expire(time_t now) { return za::remove_old_clients(config_, static_cast<uint32_t>(now)); }

  const char *realm() const { return config_->realm; }

 private:
  za::config config_;
  Users *users_ = nullptr;
  bool offer_digest_ = true, offer_basic_ = false;
  std::string dummy_ha1_, dummy_password_;
};

// The brute-force guard: every bf_* call of the server is in this class.
// Its clock is CLOCK_MONOTONIC in seconds.
class Guard {
 public:
  // guide: guard
  bool init(const bf_config &cfg) {
    cfg_ = cfg;  // the context reads cfg_, which it must not outlive
    ctx_ = za::create_brute_force_ctx(cfg_);
    return static_cast<bool>(ctx_);
  }

  // 0 when the client may try now; otherwise the seconds it should wait.
  // A full table or no memory refuses as well: the guard fails closed.
  uint32_t check(const csock_inaddr &address, uint32_t now) {
    switch (za::check_client_quota(ctx_, address, now)) {
      case BF_ALLOWED:
        return 0;
      case BF_BLOCKED: {
        const bf_client_entry *entry = bf___find_client_entry(ctx_.get(), &address);
        // Locked through tstamp_last_attempt + timeout inclusive.
        uint32_t end = entry ? entry->tstamp_last_attempt + entry->timeout : now;
        uint32_t wait = end - now + 1;
        return wait == 0 || wait > cfg_.max_timeout + 1 ? 1 : wait;
      }
      default:
        return cfg_.first_timeout;
    }
  }
  void failed(const csock_inaddr &address, uint32_t now) { za::reduce_client_quota(ctx_, address, now); }
  void succeeded(const csock_inaddr &address) { za::remove_client_quota(ctx_, address); }
  void expire(uint32_t now) { za::remove_old_client_quotas(ctx_, now); }
  // guide: end

  std::string dump() const {
    std::string out;
    bf_ctx_dump_clients(ctx_.get(), append, &out);
    return out;
  }
  const bf_config &cfg() const { return cfg_; }

 private:
  BF_PRINTF(2, 3) static void append(void *user, const char *format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) static_cast<std::string *>(user)->append(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
  }

  bf_config cfg_{};
  za::brute_force_ctx ctx_;  // declared after cfg_: released before it
};

// ------------------------------------------------------------ HTTP handling

struct Server {
  Options opt;
  Users users;
  Authenticator auth;
  Guard guard;
  uint32_t next_housekeeping = 0;
};

// State of one request while its body arrives.
struct Exchange {
  std::string body;
  bool too_large = false;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

MHD_Result reply(struct MHD_Connection *connection, unsigned status, const std::string &body,
                 const Headers &headers = {}) {
  struct MHD_Response *response = MHD_create_response_from_buffer(
      body.size(), const_cast<char *>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
  for (const auto &header : headers)
    MHD_add_response_header(response, header.first.c_str(), header.second.c_str());
  MHD_Result result = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return result;
}

void log_line(const Server &server, const Peer &peer, const char *method, const char *url,
              unsigned status, const std::string &what) {
  if (server.opt.quiet) return;
  printf("%s port %u: %s %s %u %s\n", peer.text, peer.port, method, url, status, what.c_str());
  fflush(stdout);
}

// 401 with fresh challenges, or 503 when no nonce can be issued.
MHD_Result refuse(Server &server, struct MHD_Connection *connection, const Peer &peer,
                  const char *method, const char *url, bool stale, const std::string &why) {
  std::vector<std::string> values = server.auth.challenges(peer.client_id, stale);
  if (values.empty()) {
    log_line(server, peer, method, url, 503, "no nonce left to issue (" + why + ")");
    return reply(connection, 503, "503 Service Unavailable: too many outstanding nonces\n",
                 {{"Retry-After", "5"}});
  }
  Headers headers;
  for (const auto &value : values) headers.emplace_back(MHD_HTTP_HEADER_WWW_AUTHENTICATE, value);
  log_line(server, peer, method, url, 401, why);
  return reply(connection, 401, "401 Unauthorized\n", headers);
}

std::string status_page(Server &server) {
  const bf_config &cfg = server.guard.cfg();
  char head[512];
  snprintf(head, sizeof head,
           "digest_server: realm \"%s\", %u nonce(s) outstanding\n"
           "brute-force guard: %u attempts, then %u after each lock-out; lock-out %u s "
           "doubling up to %u s; %u clients; entries kept %u s\n\n",
           server.auth.realm(), server.auth.expire(time(nullptr)), cfg.num_first_attempts,
           cfg.num_consecutive_attempts, cfg.first_timeout, cfg.max_timeout, cfg.max_clients,
           cfg.lifetime);
  return head + server.guard.dump();
}

MHD_Result handle(Server &server, struct MHD_Connection *connection, const char *url,
                  const char *method, const Exchange &exchange) {
  // guide: server-housekeeping
  uint32_t now = monotonic_seconds();
  if (static_cast<int32_t>(now - server.next_housekeeping) >= 0) {
    server.auth.expire(time(nullptr));
    server.guard.expire(now);
    server.next_housekeeping = now + kHousekeepingEvery;
  }
  // guide: end
  const union MHD_ConnectionInfo *info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  Peer peer = peer_of(info ? info->client_addr : nullptr);

  if (exchange.too_large) {
    log_line(server, peer, method, url, 413, "body too large");
    return reply(connection, 413, "413 Payload Too Large\n");
  }
  if (server.opt.status_path == url) {
    if (!peer.loopback) {
      log_line(server, peer, method, url, 403, "status page is for loopback peers");
      return reply(connection, 403, "403 Forbidden\n");
    }
    log_line(server, peer, method, url, 200, "status");
    return reply(connection, 200, status_page(server));
  }
  const std::string &prefix = server.opt.protect;
  if (strncmp(url, prefix.c_str(), prefix.size()) != 0) {
    log_line(server, peer, method, url, 200, "public");
    return reply(connection, 200, "public page\n");
  }

  // guide: server-request
  const char *authorization =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
  if (!authorization) return refuse(server, connection, peer, method, url, false, "no credentials");

  if (uint32_t wait = server.guard.check(peer.address, now)) {
    log_line(server, peer, method, url, 429, "locked out, retry after " + std::to_string(wait) + " s");
    return reply(connection, 429, "429 Too Many Requests: too many failed logins\n",
                 {{"Retry-After", std::to_string(wait)}});
  }
  Login login = server.auth.login(method, authorization, peer.client_id, url, exchange.body);
  std::string who = login.scheme + " user=" + login.user;
  if (!login.algorithm.empty() && login.algorithm != "MD5") who += " algorithm=" + login.algorithm;
  if (!login.nc.empty()) who += " qop=" + login.qop + " nc=" + login.nc;
  switch (login.verdict) {
    case Verdict::kOk:
      server.guard.succeeded(peer.address);
      log_line(server, peer, method, url, 200, who);
      return reply(connection, 200, "Hello, " + login.user + ": " + method + " " + url + "\n");
    case Verdict::kFailed:
      server.guard.failed(peer.address, now);
      return refuse(server, connection, peer, method, url, false, who + " failed: " + login.reason);
    case Verdict::kStale:
      return refuse(server, connection, peer, method, url, true, "stale nonce: " + login.reason);
    case Verdict::kRefused:
      return refuse(server, connection, peer, method, url, false, "refused: " + login.reason);
    case Verdict::kBadUri:
      log_line(server, peer, method, url, 400, who + " " + login.reason);
      return reply(connection, 400, "400 Bad Request: uri directive does not match\n");
    case Verdict::kNoMemory:
      break;
  }
  log_line(server, peer, method, url, 500, "out of memory");
  return reply(connection, 500, "500 Internal Server Error\n");
  // guide: end
}

MHD_Result on_request(void *cls, struct MHD_Connection *connection, const char *url,
                      const char *method, const char * /*version*/, const char *upload_data,
                      size_t *upload_data_size, void **con_cls) {
  auto *exchange = static_cast<Exchange *>(*con_cls);
  if (!exchange) {  // headers are in; the body (if any) follows
    *con_cls = exchange = new Exchange;
    return MHD_YES;
  }
  if (*upload_data_size) {
    if (exchange->body.size() + *upload_data_size > kMaxBody) exchange->too_large = true;
    else exchange->body.append(upload_data, *upload_data_size);
    *upload_data_size = 0;
    return MHD_YES;
  }
  return handle(*static_cast<Server *>(cls), connection, url, method, *exchange);
}

void on_completed(void * /*cls*/, struct MHD_Connection * /*connection*/, void **con_cls,
                  enum MHD_RequestTerminationCode /*code*/) {
  delete static_cast<Exchange *>(*con_cls);
  *con_cls = nullptr;
}

// Address to listen on, or false with a message.
bool listen_address(const Options &opt, struct sockaddr_storage &storage, bool &ipv6) {
  memset(&storage, 0, sizeof storage);
  auto *in = reinterpret_cast<struct sockaddr_in *>(&storage);
  auto *in6 = reinterpret_cast<struct sockaddr_in6 *>(&storage);
  const std::string host = opt.bind == "localhost" ? "127.0.0.1" : opt.bind;
  if (inet_pton(AF_INET, host.c_str(), &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(opt.port));
    ipv6 = false;
    return true;
  }
  if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(opt.port));
    ipv6 = true;
    return true;
  }
  fprintf(stderr, "%s: --bind needs a numeric IPv4 or IPv6 address, not '%s'\n", kProgram,
          opt.bind.c_str());
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  Server server;
  int parsed = parse_options(argc, argv, server.opt);
  if (parsed) return parsed == 2 ? 0 : 2;
  const Options &opt = server.opt;
  if (opt.digest && !load_htdigest(opt.htdigest_file, opt.realm, server.users)) return 1;
  if (opt.basic && !load_basic(opt.basic_file, server.users)) return 1;
  if (!server.auth.init(opt, &server.users) || !server.guard.init(opt.guard)) {
    fprintf(stderr, "%s: out of memory\n", kProgram);
    return 1;
  }
  struct sockaddr_storage address;
  bool ipv6 = false;
  if (!listen_address(opt, address, ipv6)) return 2;

  // Stop signals are taken by sigwait below; the server's thread inherits
  // the mask and never sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG | (ipv6 ? MHD_USE_IPv6 : 0);
  struct MHD_Daemon *daemon = MHD_start_daemon(
      flags, static_cast<uint16_t>(opt.port), nullptr, nullptr, on_request, &server,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<struct sockaddr *>(&address),
      MHD_OPTION_NOTIFY_COMPLETED, on_completed, nullptr,
      MHD_OPTION_CONNECTION_TIMEOUT, 30u,
      MHD_OPTION_END);
  if (!daemon) {
    fprintf(stderr, "%s: cannot listen on %s port %u\n", kProgram, opt.bind.c_str(), opt.port);
    return 1;
  }
  const union MHD_DaemonInfo *bound = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
  unsigned port = bound ? bound->port : opt.port;
  std::string schemes = opt.digest && opt.basic ? "Digest and Basic" : opt.digest ? "Digest" : "Basic";
  printf("%s: listening on http://%s%s%s:%u%s (realm \"%s\", %s, %zu user(s))\n", kProgram,
         ipv6 ? "[" : "", opt.bind.c_str(), ipv6 ? "]" : "", port, opt.protect.c_str(),
         opt.realm.c_str(), schemes.c_str(), opt.digest ? server.users.ha1.size() : server.users.passwords.size());
  fflush(stdout);

  int signal_number = 0;
  sigwait(&stop, &signal_number);
  MHD_stop_daemon(daemon);
  if (!opt.quiet) printf("%s: stopped\n", kProgram);
  return 0;
}
