/* Address formatting for csock_inaddr records. */
#define _POSIX_C_SOURCE 200809L
#include "zelcsock.h"

#include <arpa/inet.h>
#include <string.h>
#include <sys/socket.h>

/* Turns an address record into text with inet_ntop, in the caller's buffer or, if that is null, in
   one kept per thread. */
_Static_assert(CSOCK_INADDR_STRLEN >= INET6_ADDRSTRLEN, "buffer fits any IPv6 text");
_Static_assert(sizeof(csock_inaddr) == 20, "family and 16 address bytes");

/* The next call without a buffer on the same thread overwrites the text returned from here. */
static _Thread_local char thread_buffer[CSOCK_INADDR_STRLEN];

const char *csock_inaddr2str(const csock_inaddr *address, char *buffer) {
  char *out = buffer ? buffer : thread_buffer;
  if (!address) {
    memcpy(out, "(null)", sizeof "(null)");
    return out;
  }
  int family = address->family == 2 ? AF_INET : AF_INET6;
  if (!inet_ntop(family, address->addr, out, CSOCK_INADDR_STRLEN)) out[0] = '\0';
  return out;
}
