#include "peer.h"

#include <netinet/in.h>
#include <string.h>

namespace examples {

namespace {

// FNV-1a (32 bits) over the family and the address bytes, so a nonce is
// only good from the address it was issued to.
int32_t client_id_of(const csock_inaddr &address, size_t length) {
  uint32_t hash = 2166136261u;
  auto mix = [&hash](uint8_t byte) { hash = (hash ^ byte) * 16777619u; };
  for (int shift = 0; shift < 32; shift += 8) mix(static_cast<uint8_t>(address.family >> shift));
  for (size_t i = 0; i < length; ++i) mix(address.addr[i]);
  return static_cast<int32_t>(hash);
}

}  // namespace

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
  peer.client_id = client_id_of(peer.address, length);
  if (length) csock_inaddr2str(&peer.address, peer.text);
  static const uint8_t v6_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  peer.loopback = (length == 4 && peer.address.addr[0] == 127) ||
                  (length == 16 && memcmp(peer.address.addr, v6_loopback, 16) == 0);
  return peer;
}

}  // namespace examples
