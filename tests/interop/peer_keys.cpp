// The example server's view of a peer (peer_of): an IPv4 client handed
// over by an IPv6 socket as ::ffff:a.b.c.d, or by a translator under
// 64:ff9b::/96, is that IPv4 address to the guard, to the client id that
// nonces are bound to and to the log; an IPv6 peer's guard key is its /64.
// libmicrohttpd's IPv6 sockets take IPv6 only, so no HTTP test here sees an
// IPv4-mapped peer: this calls peer_of with the socket addresses.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>

#include "peer.h"

namespace {

examples::Peer peer(const char *text) {
  struct sockaddr_storage storage;
  memset(&storage, 0, sizeof storage);
  auto *in = reinterpret_cast<struct sockaddr_in *>(&storage);
  auto *in6 = reinterpret_cast<struct sockaddr_in6 *>(&storage);
  if (inet_pton(AF_INET, text, &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
  } else if (inet_pton(AF_INET6, text, &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
  } else {
    fprintf(stderr, "not an address: %s\n", text);
  }
  return examples::peer_of(reinterpret_cast<struct sockaddr *>(&storage));
}

bool same_key(const csock_inaddr &a, const csock_inaddr &b) {
  return a.family == b.family && memcmp(a.addr, b.addr, sizeof a.addr) == 0;
}

}  // namespace

int main() {
  struct Pair {
    const char *a, *b;
    bool one_guard_key, one_client;  // one_client: the same id, address and log text
    const char *why;
  };
  static const Pair pairs[] = {
      {"198.51.100.7", "::ffff:198.51.100.7", true, true, "an IPv4-mapped peer is its IPv4 address"},
      {"198.51.100.7", "64:ff9b::198.51.100.7", true, true, "so is a translated one"},
      {"::ffff:198.51.100.7", "::ffff:198.51.100.8", false, false,
       "two IPv4-mapped peers are two IPv4 addresses, not one /64"},
      {"64:ff9b::198.51.100.7", "64:ff9b::198.51.100.8", false, false, "so are two translated ones"},
      {"2001:db8::1", "2001:db8::2:1", true, false, "two addresses of one /64 share a guard key only"},
      {"2001:db8::1", "2001:db8:0:1::1", false, false, "another /64 is another guard key"},
  };
  struct Loopback {
    const char *address;
    bool loopback;
    const char *why;
  };
  static const Loopback loopbacks[] = {
      {"127.0.0.1", true, "127.0.0.1"},
      {"::ffff:127.0.0.1", true, "127.0.0.1 from an IPv6 socket"},
      {"::1", true, "::1"},
      {"64:ff9b::127.0.0.1", false, "127.0.0.1 through a translator, which hands over global addresses only"},
      {"198.51.100.7", false, "another address"},
  };
  int passed = 0, failed = 0;
  const auto report = [&](bool ok, const char *what, const char *why, const char *a, const char *b) {
    printf("%s - %s: %s (%s, %s)\n", ok ? "ok" : "FAIL", what, why, a, b);
    ++(ok ? passed : failed);
  };
  for (const Pair &pair : pairs) {
    const examples::Peer a = peer(pair.a), b = peer(pair.b);
    report(same_key(a.guard, b.guard) == pair.one_guard_key, "guard key", pair.why, a.text, b.text);
    const bool one_client =
        same_key(a.address, b.address) && a.client_id == b.client_id && strcmp(a.text, b.text) == 0;
    report(one_client == pair.one_client, "client id, address and log text", pair.why, a.text, b.text);
  }
  for (const Loopback &row : loopbacks) {
    const examples::Peer p = peer(row.address);
    report(p.loopback == row.loopback, row.loopback ? "a loopback peer" : "no loopback peer", row.why,
           row.address, p.text);
  }
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
