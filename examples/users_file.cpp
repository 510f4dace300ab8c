#include "users_file.h"

#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <utility>

#include "read_line.h"
#include "secret.h"

namespace examples {

namespace {

// MD5 gives 32 hex digits, SHA-256 64.
bool is_hex_hash(std::string_view text) {
  if (text.size() != 32 && text.size() != 64) return false;
  for (char ch : text)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) return false;
  return true;
}

bool has_control(std::string_view text) {
  for (unsigned char ch : text)
    if (ch < 0x20 || ch == 0x7f) return true;
  return false;
}

}  // namespace

HtdigestLine::~HtdigestLine() { wipe(ha1); }

LineKind parse_htdigest_line(const std::string &line, HtdigestLine &out) {
  if (line.empty() || line[0] == '#') return LineKind::kSkip;
  size_t first = line.find(':'), last = line.rfind(':');
  if (first == std::string::npos || first == 0 || first == last) return LineKind::kMalformed;
  std::string_view view(line);
  std::string_view user = view.substr(0, first), realm = view.substr(first + 1, last - first - 1);
  if (!is_hex_hash(view.substr(last + 1)) || user_name_problem(user) || has_control(realm))
    return LineKind::kMalformed;
  out.user.assign(user);
  out.realm.assign(realm);
  out.ha1.assign(view.substr(last + 1));
  for (char &ch : out.ha1) ch = static_cast<char>(ch >= 'A' && ch <= 'F' ? ch - 'A' + 'a' : ch);
  return LineKind::kEntry;
}

const char *user_name_problem(std::string_view name) {
  if (name.empty()) return "is empty";
  if (name.find(':') != std::string_view::npos) return "holds ':'";
  if (has_control(name)) return "holds a control character";
  return nullptr;
}

FILE *open_users_file(const char *program, const std::string &path) {
  FILE *in = fopen(path.c_str(), "r");
  struct stat st;
  int error = errno;
  if (in && fstat(fileno(in), &st) == 0 && !S_ISREG(st.st_mode)) {
    fclose(in);
    in = nullptr;
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (!in)
    fprintf(stderr, "%s: cannot read %s: %s\n", program, path.c_str(),
            error == EINVAL ? "not a regular file" : strerror(error));
  return in;
}

Users::~Users() {
  for (auto &entry : ha1) wipe(entry.second);
  for (auto &entry : ha1_sha256) wipe(entry.second);
  for (auto &entry : ha1_sha512_256) wipe(entry.second);
  for (auto &entry : passwords) wipe(entry.second);
}

bool load_htdigest(const char *program, const std::string &path, const std::string &realm,
                   Users &users, LongHash long_hash) {
  FILE *in = open_users_file(program, path);
  if (!in) return false;
  std::string line;
  HtdigestLine entry;
  unsigned number = 0, other_realms = 0;
  bool ok = true;
  while (ok && read_line(in, line)) {
    ++number;
    LineKind kind = parse_htdigest_line(line, entry);
    if (kind == LineKind::kEntry && long_hash == LongHash::kSha512_256 && entry.ha1.size() != 64)
      kind = LineKind::kMalformed;
    switch (kind) {
      case LineKind::kSkip:
        break;
      case LineKind::kMalformed:
        fprintf(stderr, "%s: %s:%u: malformed line, expected user:realm:HA1 (%s hex digits)\n", program,
                path.c_str(), number, long_hash == LongHash::kSha512_256 ? "64" : "32 or 64");
        ok = false;
        break;
      case LineKind::kEntry:
        if (entry.realm != realm) ++other_realms;
        else if (entry.ha1.size() == 32) users.ha1.emplace(entry.user, entry.ha1);
        else if (long_hash == LongHash::kSha256) users.ha1_sha256.emplace(entry.user, entry.ha1);
        else users.ha1_sha512_256.emplace(entry.user, entry.ha1);
        wipe(entry.ha1);
        break;
    }
    wipe(line);
  }
  fclose(in);
  if (ok && users.ha1.empty() && users.ha1_sha256.empty() && users.ha1_sha512_256.empty())
    fprintf(stderr, "%s: warning: %s has no user of realm \"%s\" (%u of other realms)\n", program,
            path.c_str(), realm.c_str(), other_realms);
  return ok;
}

void warn_missing_hashes(const char *program, const Users &users) {
  const std::pair<const char *, const std::map<std::string, std::string> *> hashes[] = {
      {"MD5", &users.ha1}, {"SHA-256", &users.ha1_sha256}, {"SHA-512-256", &users.ha1_sha512_256}};
  std::set<std::string> names;
  for (const auto &hash : hashes)
    for (const auto &entry : *hash.second) names.insert(entry.first);
  for (const auto &hash : hashes) {
    if (hash.second->empty()) continue;
    size_t missing = 0;
    std::string some;
    for (const std::string &name : names) {
      if (hash.second->count(name)) continue;
      if (++missing <= 3) some += (some.empty() ? "\"" : ", \"") + name + "\"";
    }
    if (missing)
      fprintf(stderr, "%s: warning: %zu user(s) have no %s HA1 (%s%s): a client that answers the %s challenge "
                      "cannot log in as them\n",
              program, missing, hash.first, some.c_str(), missing > 3 ? ", ..." : "", hash.first);
  }
}

bool load_basic(const char *program, const std::string &path, Users &users) {
  FILE *in = open_users_file(program, path);
  if (!in) return false;
  std::string line;
  unsigned number = 0;
  bool ok = true;
  while (ok && read_line(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos || user_name_problem(std::string_view(line).substr(0, colon))) {
      fprintf(stderr, "%s: %s:%u: malformed line, expected user:password\n", program, path.c_str(),
              number);
      ok = false;
    } else {
      users.passwords.emplace(line.substr(0, colon), line.substr(colon + 1));
    }
    wipe(line);
  }
  fclose(in);
  return ok;
}

}  // namespace examples
