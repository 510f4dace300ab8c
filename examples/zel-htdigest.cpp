// zel-htdigest: writes password-hash lines user:realm:HA1 in the format of
// Apache's htdigest, with HA1 = MD5(user ":" realm ":" password) computed
// by zelauth. digest_server reads such files.
#include <fcntl.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "read_line.h"
#include "read_password.h"
#include "secret.h"
#include "users_file.h"
#include "zelauth.hpp"

namespace {

const char kProgram[] = "zel-htdigest";

void usage(FILE *out) {
  fprintf(out,
          "Usage: %s [-f FILE] REALM USER\n"
          "Writes the htdigest line USER:REALM:HA1 for a password read from the\n"
          "terminal without echo (asked twice), or as one line of standard input\n"
          "when that is not a terminal.\n"
          "\n"
          "  -f, --file FILE  put the line into FILE, replacing the line of the same\n"
          "                   user and realm; FILE is created (mode 0600) if missing.\n"
          "                   Without -f the line goes to standard output.\n"
          "  -h, --help       this text\n",
          kProgram);
}

bool valid_name(const char *what, const std::string &text) {
  if (text.empty() || text.find_first_of(":\r\n") != std::string::npos) {
    fprintf(stderr, "%s: the %s must be non-empty and hold no ':' or line break\n", kProgram, what);
    return false;
  }
  return true;
}

// The line for user, realm and password, or empty when out of memory.
std::string htdigest_line(const std::string &realm, const std::string &user, const std::string &password) {
  zelauth::text ha1 = zelauth::calc_password_hash("MD5", realm.c_str(), user.c_str(), password.c_str());
  if (!ha1) return std::string();
  std::string line = user + ":" + realm + ":";
  line += zelauth::view(ha1);
  return line;
}

// Replaces the line of user and realm in path, or appends it.
bool update_file(const std::string &path, const std::string &realm, const std::string &user,
                 const std::string &line) {
  std::vector<std::string> lines;
  mode_t mode = 0600;
  if (FILE *in = fopen(path.c_str(), "r")) {
    struct stat st;
    if (fstat(fileno(in), &st) == 0) mode = st.st_mode & 07777;
    std::string old;
    while (examples::read_line(in, old)) lines.push_back(old);
    fclose(in);
  } else if (errno != ENOENT) {
    fprintf(stderr, "%s: cannot read %s: %s\n", kProgram, path.c_str(), strerror(errno));
    return false;
  }
  const std::string key = user + ":" + realm + ":";
  bool replaced = false;
  for (auto &old : lines) {
    size_t last = old.rfind(':');
    if (last != std::string::npos && old.compare(0, last + 1, key) == 0) {
      examples::wipe(old);
      old = line;
      replaced = true;
    }
  }
  if (!replaced) lines.push_back(line);

  std::string temporary = path + ".tmp";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  FILE *out = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!out) {
    fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, temporary.c_str(), strerror(errno));
    if (fd >= 0) close(fd);
    return false;
  }
  fchmod(fd, mode);
  for (const auto &entry : lines) fprintf(out, "%s\n", entry.c_str());
  bool ok = fflush(out) == 0 && fsync(fd) == 0;
  ok = fclose(out) == 0 && ok;
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, path.c_str(), strerror(errno));
    unlink(temporary.c_str());
    return false;
  }
  fprintf(stderr, "%s: %s user %s in realm %s in %s\n", kProgram, replaced ? "updated" : "added",
          user.c_str(), realm.c_str(), path.c_str());
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  static const struct option longopts[] = {{"file", required_argument, nullptr, 'f'},
                                           {"help", no_argument, nullptr, 'h'},
                                           {nullptr, 0, nullptr, 0}};
  std::string file;
  int c;
  while ((c = getopt_long(argc, argv, "f:h", longopts, nullptr)) != -1) {
    if (c == 'f') {
      file = optarg;
    } else if (c == 'h') {
      usage(stdout);
      return 0;
    } else {
      usage(stderr);
      return 2;
    }
  }
  if (argc - optind != 2) {
    usage(stderr);
    return 2;
  }
  const std::string realm = argv[optind], user = argv[optind + 1];
  if (!valid_name("realm", realm) || !valid_name("user name", user)) return 2;

  std::string password, again;
  bool terminal = isatty(STDIN_FILENO);
  if (!examples::read_password("Password: ", password) ||
      (terminal && !examples::read_password("Again: ", again))) {
    fprintf(stderr, "%s: no password given\n", kProgram);
    return 1;
  }
  if (terminal && password != again) {
    fprintf(stderr, "%s: the passwords differ\n", kProgram);
    examples::wipe(password);
    examples::wipe(again);
    return 1;
  }
  std::string line = htdigest_line(realm, user, password);
  examples::wipe(password);
  examples::wipe(again);
  if (line.empty()) {
    fprintf(stderr, "%s: out of memory\n", kProgram);
    return 1;
  }
  bool ok = true;
  if (file.empty()) printf("%s\n", line.c_str());
  else ok = update_file(file, realm, user, line);
  examples::wipe(line);
  return ok ? 0 : 1;
}
