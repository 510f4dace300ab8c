/* Client and server configurations: defaults, ownership, release. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fault.h"
#include "zelauth.h"

namespace {

// Checks what a new client or server configuration contains, how a set of scheme bits is reduced
// to one scheme, and that freeing a configuration releases what hangs from it. The helper copies a
// linked string list into a vector, so that contents and order are compared at once; a null list
// gives an empty vector. Each test frees the configurations it creates, and the last one then
// checks for leaks.
std::vector<std::string> entries(const stringlist *list) {
  std::vector<std::string> out;
  for (; list; list = list->next) out.push_back(list->str);
  return out;
}

// A client starts without realm, opaque text, nonce table or context; the zero lifetime and
// context limit stand beside that missing table.
TEST(Config, ClientDefaults) {
  auth_config *c = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(entries(c->algorithms), std::vector<std::string>{"MD5"});
  EXPECT_EQ(entries(c->qops), std::vector<std::string>{"auth"});
  EXPECT_EQ(c->protocol, AUTH_PROTOCOL_HTTP);
  EXPECT_EQ(c->schemes, AUTH_SCHEME_DIGEST);
  EXPECT_EQ(c->nonce_cb, &auth_default_nonce_cb);
  EXPECT_EQ(c->nonce_lifetime, 0u);
  EXPECT_EQ(c->max_contexts, 0u);
  EXPECT_EQ(c->opaque, nullptr);
  EXPECT_EQ(c->realm, nullptr);
  EXPECT_EQ(c->nonce_table, nullptr);
  EXPECT_EQ(c->client_ctx, nullptr);
  auth_free_config(c);
}

TEST(Config, ServerDefaultsForBothProtocols) {
  for (auth_protocol protocol : {AUTH_PROTOCOL_HTTP, AUTH_PROTOCOL_SOAP}) {
    // A writable local array, so that changing it after creation shows whether the configuration
    // kept a pointer to the caller's text.
    char realm[] = "testrealm@host.com";
    auth_config *c = auth_create_server_config(protocol, realm);
    ASSERT_NE(c, nullptr);
    realm[0] = 'X';
    EXPECT_STREQ(c->realm, "testrealm@host.com") << "the realm is a copy";
    ASSERT_NE(c->opaque, nullptr) << "opaque is an empty text, not null";
    EXPECT_STREQ(c->opaque, "");
    EXPECT_EQ(entries(c->algorithms), std::vector<std::string>{"MD5"});
    EXPECT_EQ(entries(c->qops), std::vector<std::string>{"auth"});
    EXPECT_EQ(c->protocol, protocol);
    EXPECT_EQ(c->schemes, AUTH_SCHEME_DIGEST);
    EXPECT_EQ(c->nonce_cb, &auth_default_nonce_cb);
    EXPECT_EQ(c->nonce_lifetime, 900u);
    EXPECT_EQ(c->max_contexts, 32u);
    ASSERT_NE(c->nonce_table, nullptr);
    EXPECT_EQ(c->nonce_table->bucket_count, 32u);
    EXPECT_EQ(c->nonce_table->entry_count, 0u);
    EXPECT_EQ(c->client_ctx, nullptr);
    auth_free_config(c);
  }
}

TEST(Config, NullRealmIsEmptyText) {
  auth_config *c = auth_create_server_config(AUTH_PROTOCOL_HTTP, nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->realm, nullptr);
  EXPECT_STREQ(c->realm, "");
  auth_free_config(c);
}

/* A protocol number without a name is stored untested: a C caller's row
 * in tests/c_callers/enum_values.c. */

TEST(Config, BestScheme) {
  // The bits rank 4, then 2, then 1, and the highest one present wins: 3 = 2 + 1 gives Basic.
  // Unknown bits are ignored, so 9 = 8 + 1 gives NONE while 8 alone gives UNKNOWN, as 0 does. -1
  // has all bits set and gives Digest.
  struct {
    int32_t set;
    auth_scheme best;
  } const cases[] = {
      {7, AUTH_SCHEME_DIGEST}, {6, AUTH_SCHEME_DIGEST}, {4, AUTH_SCHEME_DIGEST},  {3, AUTH_SCHEME_BASIC},
      {2, AUTH_SCHEME_BASIC},  {1, AUTH_SCHEME_NONE},   {0, AUTH_SCHEME_UNKNOWN}, {8, AUTH_SCHEME_UNKNOWN},
      {9, AUTH_SCHEME_NONE},   {-1, AUTH_SCHEME_DIGEST},
  };
  for (const auto &c : cases) EXPECT_EQ(auth___find_best_scheme(c.set), c.best) << c.set;
}

TEST(Config, FreeReleasesEverything) {
  auth_free_config(nullptr);

  auth_config *server = auth_create_server_config(AUTH_PROTOCOL_HTTP, "r");
  ASSERT_NE(server, nullptr);
  // The five contexts are left in the nonce table on purpose: freeing the configuration has to
  // release them too.
  for (int32_t id = 0; id < 5; ++id) ASSERT_NE(auth___create_server_ctx(server, id, nullptr), nullptr);
  ASSERT_EQ(stringlist_append_string(&server->algorithms, "MD5-sess"), 0);
  EXPECT_EQ(entries(server->algorithms), (std::vector<std::string>{"MD5", "MD5-sess"}));
  // The configuration owns opaque and frees it, so a replacement must come from the heap and the
  // old text has to be freed first.
  free(server->opaque);
  server->opaque = strdup("caller's opaque");
  auth_free_config(server);

  auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  ASSERT_NE(client, nullptr);
  // The client context belongs to its configuration and has no release of its own here.
  ASSERT_NE(auth___create_client_ctx(client, nullptr), nullptr);
  auth_free_config(client);
  EXPECT_TRUE(fault::leak_free());
}

}  // namespace
