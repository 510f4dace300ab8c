// A peer of the example server as its two tables see it: the address for
// the brute-force guard, and the client id that binds nonces to it.
#ifndef ZELAUTH_EXAMPLES_PEER_H
#define ZELAUTH_EXAMPLES_PEER_H

#include <stdint.h>
#include <sys/socket.h>

#include "zelcsock.h"

namespace examples {

struct Peer {
  csock_inaddr address{};  // IPv4-mapped and 64:ff9b::/96 IPv6 peers count as IPv4
  // The brute-force guard's key: the IPv4 address, or the IPv6 address's
  // /64 prefix (the rest zero). One host or network is given a /64 as one
  // IPv4 address: keyed by whole addresses, it would pick a new address
  // for each guess, and a handful of hosts would fill the guard's table.
  csock_inaddr guard{};
  int32_t client_id = 0;   // a keyed hash of the address: nonces are bound to it
  char text[CSOCK_INADDR_STRLEN] = "?";
  unsigned port = 0;
  bool loopback = false;
};

// The peer of a connection; a null or non-IP address gives an empty one.
Peer peer_of(const struct sockaddr *sa);

}  // namespace examples

#endif
