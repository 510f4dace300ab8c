// The example client's command line.
#ifndef ZELAUTH_EXAMPLES_CLIENT_OPTIONS_H
#define ZELAUTH_EXAMPLES_CLIENT_OPTIONS_H

#include <string>

namespace examples {

extern const char kClientProgram[];  // "digest_client", the name in messages

struct ClientOptions {
  std::string url, user, password, method, data;
  bool have_password = false, have_data = false;
  unsigned long repeat = 1;
  bool auth_int = false, verbose = false, show_body = false;
};

// 0: run; 1: error (reported on stderr); 2: help printed.
int parse_client_options(int argc, char **argv, ClientOptions &opt);

}  // namespace examples

#endif
