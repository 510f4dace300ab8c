// The example server's listening side: the address it binds, room for its
// connection limit, and the file that tells a script the port.
#include "listen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace examples {

void make_room_for(uint32_t connections) {
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(connections) + 64;
  if (files.rlim_cur >= wanted) return;
  files.rlim_cur = files.rlim_max == RLIM_INFINITY || files.rlim_max > wanted ? wanted : files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
}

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
  fprintf(stderr, "%s: --bind needs a numeric IPv4 or IPv6 address, not '%s'\n", kServerProgram,
          opt.bind.c_str());
  return false;
}

bool write_port_file(const std::string &path, unsigned port) {
  /* A name of its own beside the file (mkstemp: created, never an existing
   * file or a link followed), renamed over it, so that a reader sees the
   * whole number or nothing and two servers never share a temporary file. */
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(&temporary[0]);
  if (fd >= 0) fchmod(fd, 0644);  // as a file made by fopen: the port is no secret
  FILE *out = fd < 0 ? nullptr : fdopen(fd, "w");
  if (fd >= 0 && !out) close(fd);
  bool ok = out && fprintf(out, "%u\n", port) > 0;
  ok = out && fclose(out) == 0 && ok;
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    fprintf(stderr, "%s: cannot write --port-file %s: %s\n", kServerProgram, path.c_str(), strerror(errno));
    if (fd >= 0) unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace examples
