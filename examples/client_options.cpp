// The example client's command line.
#include "client_options.h"

#include <getopt.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "command_line.h"

namespace examples {

const char kClientProgram[] = "digest_client";

namespace {

void usage(FILE *out) {
  fprintf(out,
          "Usage: %s [options] URL\n"
          "Sends a request, answers a 401 challenge with Digest (or Basic, when the\n"
          "server offers no Digest) and prints one line per response.\n"
          "\n"
          "  -u, --user NAME       user name (required)\n"
          "  -p, --password TEXT   password; without it the password is read from the\n"
          "                        terminal without echo, or as one line of standard input\n"
          "  -n, --repeat N        send N requests under one nonce, each with the next\n"
          "                        nonce count; a refused one takes the new challenge\n"
          "                        (default 1)\n"
          "  -X, --request METHOD  request method (default GET, or POST with --data)\n"
          "  -d, --data TEXT       request body\n"
          "      --auth-int        answer with qop auth-int when the server offers it\n"
          "      --show-body       print each response body after its status line (its\n"
          "                        first MiB; the client keeps no more of it)\n"
          "  -v, --verbose         show the WWW-Authenticate and Authorization values\n"
          "  -h, --help            this text\n"
          "\n"
          "Exit status: 0 when every request ended in a 2xx response, 1 when one did\n"
          "not, 2 for a usage error, 3 when the transfer itself failed.\n",
          kClientProgram);
}

}  // namespace

int parse_client_options(int argc, char **argv, ClientOptions &opt) {
  enum { OPT_AUTH_INT = 256, OPT_SHOW_BODY };
  static const struct option longopts[] = {
      {"user", required_argument, nullptr, 'u'},
      {"password", required_argument, nullptr, 'p'},
      {"repeat", required_argument, nullptr, 'n'},
      {"request", required_argument, nullptr, 'X'},
      {"data", required_argument, nullptr, 'd'},
      {"auth-int", no_argument, nullptr, OPT_AUTH_INT},
      {"show-body", no_argument, nullptr, OPT_SHOW_BODY},
      {"verbose", no_argument, nullptr, 'v'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0}};
  int c;
  opterr = 0;  // our messages name the program by its short name
  while ((c = getopt_long(argc, argv, ":u:p:n:X:d:vh", longopts, nullptr)) != -1) {
    switch (c) {
      case 'u': opt.user = optarg; break;
      case 'p': opt.password = optarg; opt.have_password = true; break;
      case 'n': {
        uint32_t repeat = 0;
        if (!option_number(kClientProgram, longopts, c, optarg, 1, 1000000, repeat)) return 1;
        opt.repeat = repeat;
        break;
      }
      case 'X': opt.method = optarg; break;
      case 'd': opt.data = optarg; opt.have_data = true; break;
      case OPT_AUTH_INT: opt.auth_int = true; break;
      case OPT_SHOW_BODY: opt.show_body = true; break;
      case 'v': opt.verbose = true; break;
      case 'h': usage(stdout); return 2;
      default: report_option_error(kClientProgram, c, argv); return 1;
    }
  }
  if (optind + 1 != argc) {
    fprintf(stderr, "%s: exactly one URL expected (see %s --help)\n", kClientProgram, kClientProgram);
    return 1;
  }
  opt.url = argv[optind];
  if (opt.user.empty()) {
    fprintf(stderr, "%s: --user is required (see %s --help)\n", kClientProgram, kClientProgram);
    return 1;
  }
  if (opt.method.empty()) opt.method = opt.have_data ? "POST" : "GET";
  // libcurl puts the method into the request line as it is: a space or a
  // line break there would make another request of it.
  const char *const tchars = "!#$%&'*+-.^_`|~0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (strspn(opt.method.c_str(), tchars) != opt.method.size()) {
    fprintf(stderr, "%s: --request needs a method name (a token such as GET or PUT), not '%s'\n", kClientProgram,
            opt.method.c_str());
    return 1;
  }
  return 0;
}

}  // namespace examples
