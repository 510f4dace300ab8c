#include "prefix_limit.h"

#include <string.h>

#include "peer.h"

namespace examples {

// The /64 of an IPv6 peer, as the guard keys it; false for IPv4 (and
// IPv4-mapped) peers, which libmicrohttpd's own limit covers.
bool PrefixLimit::prefix_of(const struct sockaddr *address, Prefix &prefix) {
  const Peer peer = peer_of(address);
  if (peer.guard.family != AF_INET6) return false;
  memcpy(prefix.data(), peer.guard.addr, prefix.size());
  return true;
}

bool PrefixLimit::admits(const struct sockaddr *address) const {
  Prefix prefix;
  if (!prefix_of(address, prefix)) return true;
  auto it = open_.find(prefix);
  return it == open_.end() || it->second < limit_;
}

void PrefixLimit::opened(const struct sockaddr *address) {
  Prefix prefix;
  if (prefix_of(address, prefix)) ++open_[prefix];
}

void PrefixLimit::closed(const struct sockaddr *address) {
  Prefix prefix;
  if (!prefix_of(address, prefix)) return;
  auto it = open_.find(prefix);
  if (it != open_.end() && --it->second == 0) open_.erase(it);
}

}  // namespace examples
