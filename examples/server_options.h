// The example server's command line.
#ifndef ZELAUTH_EXAMPLES_SERVER_OPTIONS_H
#define ZELAUTH_EXAMPLES_SERVER_OPTIONS_H

#include <stdint.h>

#include <string>

#include "brute_force.h"

namespace examples {

extern const char kServerProgram[];  // "digest_server", the name in messages

struct Options {
  std::string bind = "127.0.0.1";
  unsigned port = 8080;
  std::string port_file;  // gets the port listened on, once listening
  std::string realm = "zelauth";
  std::string htdigest_file;
  std::string htdigest_512_file;  // SHA-512-256 HA1 values
  std::string basic_file;
  bool digest = true;
  bool basic = false;
  bool auth_int = false;
  bool md5_sess = false;
  bool userhash = false;  // offer userhash=true with SHA challenges
  bool sess = false;      // offer each algorithm's -sess form too, first
  std::string opaque;
  std::string protect = "/";
  std::string status_path = "/status";
  uint32_t nonce_lifetime = 300;
  // Each login keeps its nonce as a session for the lifetime: the table
  // over the lifetime is the most new clients a second it can take in
  // for long (65536 / 300 s: 218; 256 let in 0.85). Full, about 15 MB.
  uint32_t max_nonces = 65536;
  uint32_t max_per_address = 16;     // connections at once from one address
  uint32_t connection_timeout = 10;  // seconds a connection may stay idle
  uint32_t request_timeout = 10;     // seconds for a whole request, head and body
  uint32_t max_connections = 1000;   // connections at once from all addresses
  bf_config guard{};
  bool quiet = false;
};

// 0: run; 1: error (reported on stderr); 2: help printed.
int parse_options(int argc, char **argv, Options &opt);

}  // namespace examples

#endif
