// The example server's listening side: the address it binds, room for its
// connection limit, and the file that tells a script the port.
#ifndef ZELAUTH_EXAMPLES_LISTEN_H
#define ZELAUTH_EXAMPLES_LISTEN_H

#include <stdint.h>
#include <sys/socket.h>

#include <string>

#include "server_options.h"

namespace examples {

// Room for the connection limit: the soft limit of open files raised
// towards the hard one (libmicrohttpd refuses connections it has no
// descriptor for).
void make_room_for(uint32_t connections);

// Address to listen on, or false with a message.
bool listen_address(const Options &opt, struct sockaddr_storage &storage, bool &ipv6);

// Writes the port through a temporary file and a rename, so a reader
// never sees a partial number.
bool write_port_file(const std::string &path, unsigned port);

}  // namespace examples

#endif
