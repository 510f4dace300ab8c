// The examples' user files: htdigest lines user:realm:HA1 (as Apache's
// htdigest and zel-htdigest write them) for Digest, and user:password
// lines for Basic. digest_server reads them; zel-htdigest edits the first
// kind and checks what it keeps.
#ifndef ZELAUTH_EXAMPLES_USERS_FILE_H
#define ZELAUTH_EXAMPLES_USERS_FILE_H

#include <stdio.h>

#include <map>
#include <string>
#include <string_view>

namespace examples {

// One line of an htdigest file. The user ends at the first colon, the HA1
// starts after the last, so the realm may hold colons.
struct HtdigestLine {
  std::string user, realm, ha1;  // ha1 in lower case
  ~HtdigestLine();
};

enum class LineKind { kSkip, kEntry, kMalformed };  // kSkip: blank or # comment

// What line holds; out is filled for kEntry only.
LineKind parse_htdigest_line(const std::string &line, HtdigestLine &out);

// Why name cannot be a user name of these files, or null when it can. A
// colon would end the field; a control character cannot be sent in a
// header nor shown in a log.
const char *user_name_problem(std::string_view name);

// Opens path for reading; refuses what is not a regular file. On failure
// prints "program: cannot read path: reason" and returns null.
FILE *open_users_file(const char *program, const std::string &path);

// Users of one realm: HA1 for Digest, one map per hash, and passwords for
// Basic; wiped when released.
struct Users {
  std::map<std::string, std::string> ha1;             // MD5: 32 hex digits
  std::map<std::string, std::string> ha1_sha256;      // 64 hex digits
  std::map<std::string, std::string> ha1_sha512_256;  // 64 hex digits
  std::map<std::string, std::string> passwords;
  ~Users();
};

// What the 64-digit HA1 values of an htdigest file are: SHA-256 (as
// lighttpd reads a file with both lengths) or SHA-512-256 (a file of its
// own, since the length cannot tell it from SHA-256).
enum class LongHash { kSha256, kSha512_256 };

// Reads the htdigest lines of realm into users (others are counted and
// skipped): 32 hex digits are MD5, 64 the long hash; a SHA-512-256 file
// holds 64-digit lines only. The first line of a user and hash wins, as
// with Apache. false, with a message naming the file and line, for a
// malformed line or an unreadable file.
bool load_htdigest(const char *program, const std::string &path, const std::string &realm,
                   Users &users, LongHash long_hash = LongHash::kSha256);

// Warns on standard error, one line per hash, of the users who lack an HA1
// of a hash that others have: the server offers that hash, and a client
// that takes its challenge (the strongest one, for most) cannot log in as
// them.
void warn_missing_hashes(const char *program, const Users &users);

// Reads user:password lines; the password is everything after the first
// colon.
bool load_basic(const char *program, const std::string &path, Users &users);

}  // namespace examples

#endif
