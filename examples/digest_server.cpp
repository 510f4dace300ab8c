// digest_server: a small HTTP server on libmicrohttpd that protects a path
// with zelauth's Digest (and, on request, Basic) authentication and guards
// the login with the brute-force table. This file holds the HTTP side; the
// library's calls are in authenticator.cpp (auth_*) and guard_policy.cpp
// (bf_*).
//
// All library calls run in one thread: libmicrohttpd's internal polling
// thread while the server runs, the main thread before it starts and after
// it stops. The library is not thread-safe and needs no more than that.
//
// The "guide:" comments mark the regions that docs/interop.md shows.
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <microhttpd.h>

#include <array>
#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "authenticator.h"
#include "guard_policy.h"
#include "listen.h"
#include "log_text.h"
#include "peer.h"
#include "prefix_limit.h"
#include "request_deadline.h"
#include "request_path.h"
#include "server_options.h"
#include "users_file.h"

namespace {

using namespace examples;

const char *const kProgram = kServerProgram;
constexpr size_t kMaxBody = 1 << 20;        // larger bodies get 413
constexpr size_t kMaxBodiesHeld = 16 << 20; // bodies kept at once, all requests; more get 503
constexpr size_t kMaxBodiesHeldByOne = kMaxBodiesHeld / 4;  // of one guard key (address, /64)
constexpr uint32_t kHousekeepingEvery = 5;  // seconds between expiry runs

uint32_t monotonic_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(ts.tv_sec);
}

// ------------------------------------------------------------ HTTP handling

struct Server {
  Options opt;
  Users users;
  Authenticator auth;
  Guard guard;
  RequestDeadlines deadlines;
  PrefixLimit prefixes;
  uint32_t last_housekeeping = 0;  // monotonic seconds of its last run
  size_t bodies_held = 0;          // bytes of the bodies kept by requests in progress
  std::map<std::array<uint8_t, 17>, size_t> bodies_of;  // the same per guard key, none at 0
};

// State of one request from its request line to its answer.
struct Exchange {
  std::string target;  // the request target as sent, query included
  std::string body;    // kept only when an auth-int answer may need its hash
  size_t body_size = 0;
  bool headers_seen = false;
  bool keep_body = false;
  bool too_large = false;
  bool too_busy = false;  // its body would have passed kMaxBodiesHeld(ByOne): dropped
  std::array<uint8_t, 17> body_key{};  // the peer's guard key, while keep_body
};

// What the bodies of one guard key hold now (no entry made for it).
size_t held_by(const Server &server, const std::array<uint8_t, 17> &key) {
  auto it = server.bodies_of.find(key);
  return it == server.bodies_of.end() ? 0 : it->second;
}

// Gives back what an exchange's kept body held, and the body.
void release_body(Server &server, Exchange &exchange) {
  if (exchange.body.empty()) return;
  server.bodies_held -= exchange.body.size();
  auto it = server.bodies_of.find(exchange.body_key);
  if (it != server.bodies_of.end() && (it->second -= exchange.body.size()) == 0) server.bodies_of.erase(it);
  std::string().swap(exchange.body);
}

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
  printf("%s port %u: %s %s %u %s\n", peer.text, peer.port, log_text(method).c_str(),
         log_text(url).c_str(), status, log_text(what).c_str());
  fflush(stdout);
}

// 401 with fresh challenges, or 503 when no nonce can be issued.
MHD_Result refuse(Server &server, struct MHD_Connection *connection, const Peer &peer,
                  const char *method, const char *url, bool stale, const std::string &why) {
  std::vector<std::string> values = server.auth.challenges(peer.client_id, stale);
  if (values.empty()) {  // every place holds another client's live session
    uint32_t wait = server.auth.seconds_until_a_nonce_frees(time(nullptr));
    std::string when = wait ? ", retry after " + std::to_string(wait) + " s" : "";
    log_line(server, peer, method, url, 503, "no nonce left to issue (" + why + ")" + when);
    Headers headers;
    if (wait) headers.emplace_back("Retry-After", std::to_string(wait));
    return reply(connection, 503, "503 Service Unavailable: too many outstanding nonces\n", headers);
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
           "doubling up to %u s; %u clients; entries kept %u s\n"
           "Timeout: the client's current or next lock-out, in seconds after the second of\n"
           "its last failure; Retry-After counts that second too (timeout + 1 at first)\n\n",
           server.auth.realm(), server.auth.expire(time(nullptr)), cfg.num_first_attempts,
           cfg.num_consecutive_attempts, cfg.first_timeout, cfg.max_timeout, cfg.max_clients,
           cfg.lifetime);
  return head + server.guard.dump();
}

// Authorization is no list (RFC 7235 section 4.2): a request may carry
// it once.
unsigned authorization_fields(struct MHD_Connection *connection) {
  unsigned count = 0;
  MHD_get_connection_values(
      connection, MHD_HEADER_KIND,
      [](void *cls, enum MHD_ValueKind, const char *key, const char *) {
        if (strcasecmp(key, MHD_HTTP_HEADER_AUTHORIZATION) == 0) ++*static_cast<unsigned *>(cls);
        return MHD_YES;
      },
      &count);
  return count;
}

MHD_Result handle(Server &server, struct MHD_Connection *connection, const char *url,
                  const char *method, const Exchange &exchange) {
  // guide: server-housekeeping
  uint32_t now = monotonic_seconds();
  if (now - server.last_housekeeping >= kHousekeepingEvery) {  // elapsed, whatever the clock reads
    server.auth.expire(time(nullptr));
    server.guard.expire(now);
    server.last_housekeeping = now;
  }
  // guide: end
  const union MHD_ConnectionInfo *info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  Peer peer = peer_of(info ? info->client_addr : nullptr);

  if (exchange.too_large) {
    log_line(server, peer, method, url, 413, "body too large");
    return reply(connection, 413, "413 Payload Too Large\n");
  }
  if (exchange.too_busy) {
    log_line(server, peer, method, url, 503, "too many bodies held at once");
    return reply(connection, 503, "503 Service Unavailable: too many uploads at once\n", {{"Retry-After", "1"}});
  }
  if (server.opt.status_path == url) {
    if (!peer.loopback) {
      log_line(server, peer, method, url, 403, "status page is for loopback peers");
      return reply(connection, 403, "403 Forbidden\n");
    }
    log_line(server, peer, method, url, 200, "status");
    return reply(connection, 200, status_page(server));
  }
  // Protection goes by the path the server resolves, so that "//private",
  // "/a/../private" or "http://host/private" are not another resource.
  if (!under_prefix(url, server.opt.protect)) {
    log_line(server, peer, method, url, 200, "public");
    return reply(connection, 200, "public page\n");
  }

  // guide: server-request
  const char *authorization =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
  if (!authorization) return refuse(server, connection, peer, method, url, false, "no credentials");
  if (authorization_fields(connection) > 1) {  // we would read the first, a proxy maybe the last
    log_line(server, peer, method, url, 400, "more than one Authorization header");
    return reply(connection, 400, "400 Bad Request: more than one Authorization header\n");
  }

  if (uint32_t wait = server.guard.check(peer.guard, now)) {
    log_line(server, peer, method, url, 429, "locked out, retry after " + std::to_string(wait) + " s");
    return reply(connection, 429, "429 Too Many Requests: too many failed logins\n",
                 {{"Retry-After", std::to_string(wait)}});
  }
  Login login = server.auth.login(method, authorization, peer.client_id, exchange.target, exchange.body);
  std::string who = login.scheme + " user=" + login.user;
  if (!login.algorithm.empty() && login.algorithm != "MD5") who += " algorithm=" + login.algorithm;
  if (!login.nc.empty()) who += " qop=" + login.qop + " nc=" + login.nc;
  switch (login.verdict) {
    case Verdict::kOk:
      server.guard.record(peer.guard, true, now);
      log_line(server, peer, method, url, 200, who);
      return reply(connection, 200, "Hello, " + login.user + ": " + method + " " + url + "\n");
    case Verdict::kFailed:
      server.guard.record(peer.guard, false, now);
      return refuse(server, connection, peer, method, url, false, who + " failed: " + login.reason);
    case Verdict::kStale:
      return refuse(server, connection, peer, method, url, true, "stale: " + login.reason);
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
  if (!exchange) return MHD_NO;  // no memory for it in on_request_line
  Server &server = *static_cast<Server *>(cls);
  if (!exchange->headers_seen) {  // headers are in; the body (if any) follows
    exchange->headers_seen = true;
    // Only the hash of qop auth-int reads the body: it is kept for an
    // answer that asks for auth-int under a live nonce of this client, and
    // all such bodies together stay within kMaxBodiesHeld. Any other body
    // is counted and dropped: kept, a thousand uploads of 1 MiB, each with
    // any Authorization header or any nonce, would hold a gigabyte.
    const char *authorization =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    if (server.opt.auth_int && authorization && under_prefix(url, server.opt.protect)) {
      const union MHD_ConnectionInfo *info =
          MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
      const Peer peer = peer_of(info ? info->client_addr : nullptr);
      exchange->keep_body = server.auth.needs_body(method, authorization, peer.client_id);
      exchange->body_key[0] = peer.guard.family == 2 ? 4 : 6;
      memcpy(exchange->body_key.data() + 1, peer.guard.addr, 16);
    }
    return MHD_YES;
  }
  if (*upload_data_size) {
    exchange->body_size += *upload_data_size;
    if (exchange->body_size > kMaxBody) {
      exchange->too_large = true;
    } else if (exchange->keep_body && (server.bodies_held + *upload_data_size > kMaxBodiesHeld ||
                                       held_by(server, exchange->body_key) + *upload_data_size >
                                           kMaxBodiesHeldByOne)) {
      exchange->too_busy = true;  // the rest of the body is read and dropped
      exchange->keep_body = false;
      release_body(server, *exchange);
    } else if (exchange->keep_body) {
      exchange->body.append(upload_data, *upload_data_size);
      server.bodies_held += *upload_data_size;
      server.bodies_of[exchange->body_key] += *upload_data_size;
    }
    *upload_data_size = 0;
    return MHD_YES;
  }
  server.deadlines.arrived(connection);
  return handle(server, connection, url, method, *exchange);
}

// libmicrohttpd hands the request target over before it splits off the
// query and decodes the path: the uri directive is compared with this.
void *on_request_line(void * /*cls*/, const char *target, struct MHD_Connection * /*connection*/) {
  auto *exchange = new (std::nothrow) Exchange;
  if (exchange) exchange->target = target;
  return exchange;
}

void on_completed(void *cls, struct MHD_Connection *connection, void **con_cls,
                  enum MHD_RequestTerminationCode /*code*/) {
  auto *exchange = static_cast<Exchange *>(*con_cls);
  if (exchange) release_body(*static_cast<Server *>(cls), *exchange);
  delete exchange;
  *con_cls = nullptr;
  static_cast<Server *>(cls)->deadlines.answered(connection, monotonic_seconds());
}

// libmicrohttpd's limit per address, and ours per IPv6 /64.
MHD_Result on_accept(void *cls, const struct sockaddr *address, socklen_t /*length*/) {
  return static_cast<Server *>(cls)->prefixes.admits(address) ? MHD_YES : MHD_NO;
}

// Every connection has its request deadline from its opening on, and
// counts towards its prefix's limit until it closes.
void on_connection(void *cls, struct MHD_Connection *connection, void ** /*socket_context*/,
                   enum MHD_ConnectionNotificationCode code) {
  Server &server = *static_cast<Server *>(cls);
  const union MHD_ConnectionInfo *address = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  const struct sockaddr *peer_address = address ? address->client_addr : nullptr;
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    server.deadlines.closed(connection);
    server.prefixes.closed(peer_address);
    return;
  }
  server.prefixes.opened(peer_address);
  const union MHD_ConnectionInfo *fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  const Peer peer = peer_of(peer_address);
  server.deadlines.opened(connection, fd ? fd->connect_fd : -1, peer.text, monotonic_seconds());
}

// libmicrohttpd's own error lines (a port in use, say), under the
// program's name as ours are; its texts end with a newline.
void on_mhd_error(void * /*cls*/, const char *format, va_list args) {
  /* One write per message: libmicrohttpd's thread logs here while the main
   * thread prints its lines into the same file, and a message written in
   * pieces could split one of those lines (a log reader then misses it). */
  char text[512];
  int used = snprintf(text, sizeof text, "%s: ", kProgram);
  if (used < 0) used = 0;
  int more = vsnprintf(text + used, sizeof text - used, format, args);
  size_t length = more < 0 ? used : static_cast<size_t>(used) + more;
  if (length > sizeof text - 2) length = sizeof text - 2;  // cut short: room for the line feed
  if (length == 0 || text[length - 1] != '\n') text[length++] = '\n';
  ssize_t written = write(STDERR_FILENO, text, length);
  (void)written;
}

}  // namespace

int main(int argc, char **argv) {
  Server server;
  int parsed = parse_options(argc, argv, server.opt);
  if (parsed) return parsed == 2 ? 0 : 2;
  const Options &opt = server.opt;
  if (opt.digest && !opt.htdigest_file.empty() &&
      !load_htdigest(kProgram, opt.htdigest_file, opt.realm, server.users))
    return 1;
  if (opt.digest && !opt.htdigest_512_file.empty() &&
      !load_htdigest(kProgram, opt.htdigest_512_file, opt.realm, server.users, LongHash::kSha512_256))
    return 1;
  if (opt.basic && !load_basic(kProgram, opt.basic_file, server.users)) return 1;
  if (opt.digest) warn_missing_hashes(kProgram, server.users);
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

  server.deadlines.set_seconds(opt.request_timeout);
  server.prefixes.set_limit(opt.max_per_address);
  make_room_for(opt.max_connections);
  unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG | (ipv6 ? MHD_USE_IPv6 : 0);
  struct MHD_Daemon *daemon = MHD_start_daemon(
      flags, static_cast<uint16_t>(opt.port), on_accept, &server, on_request, &server,
      MHD_OPTION_EXTERNAL_LOGGER, on_mhd_error, nullptr,  // first, or MHD logs before it takes it
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<struct sockaddr *>(&address),
      MHD_OPTION_URI_LOG_CALLBACK, on_request_line, nullptr,
      MHD_OPTION_NOTIFY_COMPLETED, on_completed, &server,
      MHD_OPTION_NOTIFY_CONNECTION, on_connection, &server,
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(opt.connection_timeout),
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(opt.max_per_address),
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(opt.max_connections),
      MHD_OPTION_END);
  if (!daemon) {
    fprintf(stderr, "%s: cannot listen on %s port %u\n", kProgram, opt.bind.c_str(), opt.port);
    return 1;
  }
  const union MHD_DaemonInfo *bound = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
  unsigned port = bound ? bound->port : opt.port;
  std::string schemes = opt.digest && opt.basic ? "Digest and Basic" : opt.digest ? "Digest" : "Basic";
  std::set<std::string> names;
  for (const auto *map : {&server.users.ha1, &server.users.ha1_sha256, &server.users.ha1_sha512_256})
    for (const auto &entry : *map) names.insert(entry.first);
  const std::string algorithms = opt.digest ? ", algorithms " + server.auth.algorithms() : "";
  printf("%s: listening on http://%s%s%s:%u%s (realm \"%s\", %s, %zu user(s)%s)\n", kProgram,
         ipv6 ? "[" : "", opt.bind.c_str(), ipv6 ? "]" : "", port, opt.protect.c_str(),
         opt.realm.c_str(), schemes.c_str(), opt.digest ? names.size() : server.users.passwords.size(),
         algorithms.c_str());
  fflush(stdout);
  if (!opt.port_file.empty() && !write_port_file(opt.port_file, port)) {
    MHD_stop_daemon(daemon);
    return 1;
  }

  // Once a second, connections whose request is late are shut down.
  const struct timespec second = {1, 0};
  while (sigtimedwait(&stop, nullptr, &second) < 0) {
    for (const std::string &peer : server.deadlines.expire(monotonic_seconds())) {
      if (opt.quiet) continue;
      printf("%s: connection closed: no whole request within %u s\n", peer.c_str(), opt.request_timeout);
      fflush(stdout);
    }
  }
  MHD_stop_daemon(daemon);
  if (!opt.quiet) printf("%s: stopped\n", kProgram);
  return 0;
}
