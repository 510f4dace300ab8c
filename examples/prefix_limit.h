// The per-address connection limit for IPv6 prefixes. libmicrohttpd
// counts connections per whole address, and a host given a /64 has as many
// addresses as it likes: here the connections of each /64 are counted too,
// under the same limit. All calls run on libmicrohttpd's thread.
#ifndef ZELAUTH_EXAMPLES_PREFIX_LIMIT_H
#define ZELAUTH_EXAMPLES_PREFIX_LIMIT_H

#include <stdint.h>
#include <sys/socket.h>

#include <array>
#include <map>

namespace examples {

class PrefixLimit {
 public:
  void set_limit(uint32_t limit) { limit_ = limit; }  // before the server starts
  // Whether a connection from address may be taken (accept policy).
  bool admits(const struct sockaddr *address) const;
  void opened(const struct sockaddr *address);  // a connection was taken
  void closed(const struct sockaddr *address);

 private:
  using Prefix = std::array<uint8_t, 8>;
  static bool prefix_of(const struct sockaddr *address, Prefix &prefix);
  uint32_t limit_ = 16;
  std::map<Prefix, uint32_t> open_;  // connections per /64, none at 0
};

}  // namespace examples

#endif
