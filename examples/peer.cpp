#include "peer.h"

#include <netinet/in.h>
#include <string.h>

#include "siphash.h"

namespace examples {

namespace {

// The id is SipHash-2-4 of the family and the address bytes under a key
// drawn once per process, cut to the library's 32 bits. Without the key
// nobody can search offline for an address that shares another's id (and
// so its nonces); the 32 bits only make a blind guess 1 in 2^32.
int32_t client_id_of(const csock_inaddr &address, size_t length) {
  static const struct Key {
    uint8_t bytes[16];
    Key() {
      for (int i = 0; i < 16; i += 4) {
        uint32_t r = utillib_random();
        memcpy(bytes + i, &r, 4);
      }
    }
  } key;
  uint8_t input[17];
  input[0] = static_cast<uint8_t>(address.family);
  memcpy(input + 1, address.addr, length);
  return static_cast<int32_t>(siphash24(key.bytes, input, length + 1));
}

// An IPv4 client that a translator (NAT64, SIIT) hands over under the
// well-known prefix 64:ff9b::/96 of RFC 6052, its address in the last four
// bytes. Taken as that IPv4 address: keyed by their /64, all the clients
// behind the translator would be one, and one guesser would lock them all
// out and hold their connections.
bool is_translated_ipv4(const struct in6_addr &a) {
  static const uint8_t prefix[12] = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  return memcmp(a.s6_addr, prefix, sizeof prefix) == 0;
}

}  // namespace

Peer peer_of(const struct sockaddr *sa) {
  Peer peer;
  size_t length = 0;
  bool translated = false;
  if (sa && sa->sa_family == AF_INET) {
    const auto *in = reinterpret_cast<const struct sockaddr_in *>(sa);
    peer.address.family = AF_INET;
    memcpy(peer.address.addr, &in->sin_addr, 4);
    peer.port = ntohs(in->sin_port);
    length = 4;
  } else if (sa && sa->sa_family == AF_INET6) {
    const auto *in6 = reinterpret_cast<const struct sockaddr_in6 *>(sa);
    peer.port = ntohs(in6->sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) || is_translated_ipv4(in6->sin6_addr)) {
      peer.address.family = AF_INET;
      memcpy(peer.address.addr, in6->sin6_addr.s6_addr + 12, 4);
      length = 4;
      translated = !IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr);
    } else {
      peer.address.family = AF_INET6;
      memcpy(peer.address.addr, in6->sin6_addr.s6_addr, 16);
      length = 16;
    }
  }
  peer.guard = peer.address;
  if (length == 16) memset(peer.guard.addr + 8, 0, 8);
  peer.client_id = client_id_of(peer.address, length);
  if (length) csock_inaddr2str(&peer.address, peer.text);
  static const uint8_t v6_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // A translator hands over global IPv4 addresses only: 64:ff9b::127.0.0.1
  // comes from somewhere else, and is no loopback peer.
  peer.loopback = (length == 4 && !translated && peer.address.addr[0] == 127) ||
                  (length == 16 && memcmp(peer.address.addr, v6_loopback, 16) == 0);
  return peer;
}

}  // namespace examples
