/* Secret hygiene: passwords, password hashes and Basic credentials that the
 * library holds are wiped before their memory is released, and the request
 * debug output never shows them.
 *
 * This binary defines slab_cbcontext_free itself: a definition in the
 * executable takes precedence over the platform library's, for the calls of
 * the libraries too, the platform's own included. It looks into each block
 * before it frees it, over the block's whole size as the C allocator tells
 * it, so blocks made by any allocator entry, hidden ones included, are seen
 * in full and no freed memory is ever read. A block released while it still
 * holds a watched secret is a finding. */
#include <gtest/gtest.h>

#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <cstddef>
#include <string>
#include <vector>

#include "engine/memory.h"

namespace {

struct watch {
  bool active = false;
  std::vector<std::string> secrets;
  std::vector<std::string> findings;
  size_t released = 0;  // blocks looked into while active
  size_t largest = 0;   // the size of the largest of them
};

watch &watched() {
  static auto *w = new watch;
  return *w;
}

void inspect(const void *block) {
  watch &w = watched();
  if (!w.active) return;
  const size_t size = malloc_usable_size(const_cast<void *>(block));
  ++w.released;
  if (size > w.largest) w.largest = size;
  const std::string bytes(static_cast<const char *>(block), size);
  for (const std::string &s : w.secrets)
    if (bytes.find(s) != std::string::npos) w.findings.push_back("released unwiped: \"" + s + "\"");
}

/* Watches releases while it lives. */
struct Watch {
  explicit Watch(std::vector<std::string> secrets) {
    watched().secrets = std::move(secrets);
    watched().findings.clear();
    watched().released = 0;
    watched().largest = 0;
    watched().active = true;
  }
  ~Watch() { watched().active = false; }
  const std::vector<std::string> &findings() const { return watched().findings; }
  size_t released() const { return watched().released; }
  size_t largest() const { return watched().largest; }
};

/* Releases a block the caller owns, as a caller would: with free, unseen. */
void release_unwatched(void *block) { free(block); }

std::string base64(const std::string &text) {
  const size_t size = cbase64_encode_size(0, text.size(), 0, 0);
  std::string out(size, '\0');
  cbase64_encode(0, &out[0], size, text.data(), text.size(), 0, 0);
  out.resize(size - 1);
  return out;
}

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const auto &x : v) s += x + "\n";
  return s;
}

constexpr char kUser[] = "Aladdin";
constexpr char kPassword[] = "0pen-Ses@me!";
constexpr char kRealm[] = "Cave";

}  // namespace

/* ---- the release of this binary ---- */

extern "C" void slab_cbcontext_free(void *block) {
  if (!block) return;
  inspect(block);
  free(block);
}

namespace {

/* The watch must see the library's own releases, the platform's included;
 * otherwise every other test here would pass for nothing. */
TEST(SecretHygiene, TheWatchSeesTheLibrarysReleases) {
  Watch w({"needle"});
  cmm_map *map = cmm_create(16, 0, 0, slab_cbcontext_free);  // allocated inside the platform library
  ASSERT_NE(map, nullptr);
  char *value = strdup("a needle in a haystack");  // released by the map as it is
  ASSERT_EQ(cmm_add_item(map, "key", value), 1);
  cmm_free(map);
  EXPECT_GE(w.released(), 2u);
  EXPECT_EQ(w.findings().size(), 1u) << "a value released as it is is seen";
}

/* The canary of the map's copies: they share one block made through an
 * allocator entry the platform keeps to itself. The watch sees that block
 * whole, and the map wipes all of it. */
TEST(SecretHygiene, TheMapsCopiesAreSeenWholeAndWiped) {
  const std::string secret = std::string(200, 'c') + kPassword;
  const cmm_pair pairs[] = {
      {"a", 1, "first", 5},
      {"zel_password", 12, secret.data(), secret.size()},
      {"b", 1, "last", 4},
  };
  cmm_map *map = cmm_create(16, 0, 0, nullptr);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(cmm_add_copies(map, pairs, 3), 1);
  ASSERT_EQ(std::string(static_cast<const char *>(cmm_find_first_value(map, "zel_password"))), secret);
  Watch w({secret, "first", "last"});
  cmm_free(map);
  EXPECT_EQ(w.released(), 2u) << "the block of copies and the map";
  EXPECT_GE(w.largest(), secret.size() + 10) << "the block of copies was seen in part only";
  EXPECT_TRUE(w.findings().empty()) << joined(w.findings());
}

/* A copy whose entry is overridden is wiped at once, though its block lives
 * on with the other copies of its call: a password stored again must not
 * stay readable until the whole map goes. The old value is read where it
 * lay, inside that block, which is still allocated. */
TEST(SecretHygiene, AnOverriddenCopyIsWipedAtOnce) {
  const std::string secret = std::string(40, 'c') + kPassword;
  const cmm_pair pairs[] = {{"a", 1, "first", 5}, {"zel_password", 12, secret.data(), secret.size()}};
  cmm_map *map = cmm_create(16, 0, 0, nullptr);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(cmm_add_copies(map, pairs, 2), 1);
  const char *old = static_cast<const char *>(cmm_find_first_value(map, "zel_password"));
  ASSERT_EQ(std::string(old), secret);
  const cmm_pair again[] = {{"zel_password", 12, "new", 3}};
  ASSERT_EQ(cmm_add_copies(map, again, 1), 1);
  ASSERT_STREQ(static_cast<const char *>(cmm_find_first_value(map, "a")), "first") << "the block still lives";
  EXPECT_EQ(std::string(old, secret.size()).find(kPassword), std::string::npos);
  cmm_free(map);
}

TEST(SecretHygiene, WipeHelpers) {
  char buffer[16];
  memset(buffer, 'x', sizeof buffer);
  zelauth_internal::wipe(buffer, 8);
  for (size_t i = 0; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], i < 8 ? '\0' : 'x') << i;
  zelauth_internal::wipe(nullptr, 8);  // accepted

  Watch w({kPassword});
  zelauth_internal::free_secret(slab_dstrdup(kPassword, "test", __LINE__));
  zelauth_internal::free_secret(nullptr);
  { zelauth_internal::secret_guard guard{slab_dstrdup(kPassword, "test", __LINE__)}; }
  { zelauth_internal::secret_guard empty{nullptr}; }
  EXPECT_EQ(w.released(), 2u);
  EXPECT_TRUE(w.findings().empty()) << joined(w.findings());
}

/* Every value of a request is wiped when it goes, also one set again and
 * thereby overridden, and one a peer sent under a secret's key. */
TEST(SecretHygiene, RequestValuesAreWipedOnRelease) {
  const std::string ha1 = "8e2c1a6b4f0d9e3c7a5b1f2e4d6c8a0b";
  Watch w({kPassword, "first-password", ha1});
  auth_request *r = auth_create_request(auth_create_map_for_request());
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(auth___request_set(r, AUTH_HDRFIELD_PASSWORD, "first-password"), 1);
  ASSERT_EQ(auth___request_set(r, AUTH_HDRFIELD_PASSWORD, kPassword), 1);
  ASSERT_EQ(auth___request_set(r, AUTH_HDRFIELD_PASSWORD_HASH, ha1.c_str()), 1);
  ASSERT_EQ(auth___header_add_token_to_map(r->map, "zel_password=\"first-password\"", 29), 1);
  auth_free_request(r);
  EXPECT_GE(w.released(), 5u);
  EXPECT_TRUE(w.findings().empty()) << joined(w.findings());
}

/* A directive's value, long or short, is wiped with the request; one with
 * quoted-pairs is unescaped into the parser's heap scratch first, and that
 * block is wiped as well. */
TEST(SecretHygiene, ParserScratchIsWiped) {
  struct row {
    const char *reason;
    std::string written;  // inside the quotes
    std::string secret;   // the value the request holds
  };
  const std::string tail = std::string(300, 's') + kPassword;
  const row rows[] = {
      {"a long value", tail, tail},
      {"a value with quoted-pairs", "0pen\\\"Ses@me!\\\\" + tail, "0pen\"Ses@me!\\" + tail},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.reason);
    const std::string header = "Digest realm=\"Cave\", zel_password=\"" + c.written + "\"";
    Watch w({c.secret});
    auth_request *r = nullptr;
    ASSERT_EQ(auth___parse_from_http_header("GET", header.c_str(), &r), AUTH_OK);
    EXPECT_EQ(auth___request_get(r, AUTH_HDRFIELD_PASSWORD), c.secret);
    auth_free_request(r);
    EXPECT_TRUE(w.findings().empty()) << joined(w.findings());
  }
}

/* The server's Basic intake: the decode buffer, the stored credentials
 * and the Base64 text, also when the credentials are long enough for the
 * parser's heap scratch. */
TEST(SecretHygiene, BasicIntakeWipesTheDecodedCredentials) {
  auth_config *server = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  ASSERT_NE(server, nullptr);
  server->schemes |= AUTH_SCHEME_BASIC;
  for (const std::string &password : {std::string(kPassword), std::string(300, 'p') + kPassword}) {
    const std::string credentials = base64(std::string(kUser) + ":" + password);
    const std::string header = "Basic " + credentials;
    Watch w({password, credentials});
    auth_request *r = nullptr;
    ASSERT_EQ(auth_parse_from_response(server, "GET", header.c_str(), 1, &r), AUTH_OK);
    EXPECT_STREQ(auth___request_get(r, AUTH_HDRFIELD_PASSWORD), password.c_str());
    EXPECT_EQ(auth_verify_request(r, password.c_str()), AUTH_OK);
    auth_free_request(r);
    EXPECT_TRUE(w.findings().empty()) << password.size() << "\n" << joined(w.findings());
  }
  auth_free_config(server);
}

/* Refused Basic answers go the same way. */
TEST(SecretHygiene, RefusedBasicAnswersAreWipedToo) {
  auth_config *server = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  ASSERT_NE(server, nullptr);
  server->schemes |= AUTH_SCHEME_BASIC;
  const std::string no_colon = base64(kPassword);
  Watch w({kPassword, no_colon});
  auth_request *r = nullptr;
  EXPECT_EQ(auth_parse_from_response(server, "GET", ("Basic " + no_colon).c_str(), 1, &r), AUTH_ERR_BAD_HEADER);
  EXPECT_EQ(r, nullptr);
  EXPECT_TRUE(w.findings().empty()) << joined(w.findings());
  auth_free_config(server);
}

/* The client: Basic keeps the password and makes user:password and its
 * Base64, Digest keeps only HA1; all scratch copies are wiped. */
TEST(SecretHygiene, ClientCredentialsAndValues) {
  auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  ASSERT_NE(client, nullptr);
  const std::string pair = std::string(kUser) + ":" + kPassword;
  char *ha1 = auth_calc_password_hash("MD5", kRealm, kUser, kPassword);
  ASSERT_NE(ha1, nullptr);
  const std::string ha1_text = ha1;
  free(ha1);

  struct {
    const char *challenge;
    std::vector<std::string> secrets;
  } const rows[] = {
      {"Basic realm=\"Cave\"", {kPassword, pair, base64(pair)}},
      {"Digest realm=\"Cave\", nonce=\"abc\", qop=\"auth\"", {kPassword, ha1_text}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.challenge);
    Watch w(row.secrets);
    auth_request *r = nullptr;
    ASSERT_EQ(auth_parse_from_challenge(client, "GET", "/", row.challenge, nullptr, &r), AUTH_OK);
    ASSERT_EQ(auth_request_set_credentials(r, kUser, kPassword), AUTH_OK);
    for (int i = 0; i < 2; ++i) {
      char *value = nullptr;
      ASSERT_EQ(auth_create_response(r, &value), AUTH_OK);
      release_unwatched(value);  // the value is the caller's
    }
    auth_free_request(r);
    EXPECT_TRUE(w.findings().empty()) << joined(w.findings());
  }
  auth_free_config(client);
}

/* The Basic credentials are joined and formatted in blocks of their exact
 * size: asprintf's growing buffers would leave copies that nobody wipes
 * (the library imports no asprintf at all, which the ABI test holds). Every
 * scratch block on the way is wiped. */
TEST(SecretHygiene, BasicCredentialsAreNotFormattedThroughAsprintf) {
  auth_request *r = auth_create_request(auth_create_map_for_request());
  ASSERT_NE(r, nullptr);
  r->scheme = AUTH_SCHEME_BASIC;
  ASSERT_EQ(auth___request_set(r, AUTH_HDRFIELD_USERNAME, kUser), 1);
  ASSERT_EQ(auth___request_set(r, AUTH_HDRFIELD_PASSWORD, kPassword), 1);
  const std::string pair = std::string(kUser) + ":" + kPassword;
  char *credentials = nullptr;
  char *value = nullptr;
  auth_error rc;
  {
    Watch w({kPassword, pair, base64(pair)});
    credentials = auth___calc_http_basic_response(r);
    rc = auth___create_http_basic_authorization_header(r, &value);
    EXPECT_TRUE(w.findings().empty()) << joined(w.findings());
  }
  ASSERT_NE(credentials, nullptr);
  ASSERT_EQ(rc, AUTH_OK);
  EXPECT_STREQ(credentials, base64(pair).c_str());
  EXPECT_EQ(std::string(value), "Basic " + std::string(credentials));
  /* Exact under the sanitizers and valgrind; glibc's own malloc rounds a
   * block up by less than its alignment (two words, but 16 bytes on 32-bit
   * x86). */
  EXPECT_GE(malloc_usable_size(value), strlen(value) + 1);
  EXPECT_LT(malloc_usable_size(value), strlen(value) + 1 + alignof(std::max_align_t))
      << "the value in a block of its size";
  release_unwatched(credentials);
  release_unwatched(value);
  auth_free_request(r);
}

/* The debug output masks the password, the password hash and the raw text
 * after the scheme word, which for Basic is the credentials. */
TEST(SecretHygiene, DebugOutputMasksSecrets) {
  auth_config *server = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  ASSERT_NE(server, nullptr);
  server->schemes |= AUTH_SCHEME_BASIC;
  const std::string credentials = base64(std::string(kUser) + ":" + kPassword);
  auth_request *r = nullptr;
  ASSERT_EQ(auth_parse_from_response(server, "GET", ("Basic " + credentials).c_str(), 1, &r), AUTH_OK);
  ASSERT_EQ(auth___request_set(r, AUTH_HDRFIELD_PASSWORD_HASH, "8e2c1a6b4f0d9e3c7a5b1f2e4d6c8a0b"), 1);
  std::vector<std::string> lines;
  debug_handle handle{
      [](void *user, const char *line) { static_cast<std::vector<std::string> *>(user)->push_back(line); }, &lines};
  auth_debug_request(&handle, r, "req");
  const std::string all = joined(lines);
  EXPECT_NE(all.find("username=Aladdin"), std::string::npos) << all;
  EXPECT_EQ(all.find(kPassword), std::string::npos) << all;
  EXPECT_EQ(all.find(credentials), std::string::npos) << all;
  EXPECT_EQ(all.find("8e2c1a6b"), std::string::npos) << all;
  EXPECT_NE(all.find("zel_password=********"), std::string::npos) << all;
  EXPECT_NE(all.find("zel_basic_hdr=********"), std::string::npos) << all;
  auth_free_request(r);
  auth_free_config(server);
}

}  // namespace
