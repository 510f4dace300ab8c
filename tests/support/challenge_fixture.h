/* The challenge writer's test fixture: a server configuration whose nonce
 * callback the test controls (a fixed nonce or "nonce-<n>", the calls and
 * the last argument counted), checked at the end for contexts that the
 * table counts but cannot reach. */
#ifndef ZELTEST_CHALLENGE_FIXTURE_H
#define ZELTEST_CHALLENGE_FIXTURE_H

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <memory>

#include "zelauth.h"

struct challenge_nonces {
  const char *fixed;
  unsigned issued;
  int calls;
  void *last_arg;
  bool fail;
};
inline challenge_nonces g_nonces;

inline int32_t test_nonce_cb(void *arg, char **field) {
  ++g_nonces.calls;
  g_nonces.last_arg = arg;
  if (g_nonces.fail) return 0;
  char counted[32];
  const char *text = g_nonces.fixed;
  if (!text) {
    snprintf(counted, sizeof counted, "nonce-%u", ++g_nonces.issued);
    text = counted;
  }
  *field = slab_dstrdup(text, "test", __LINE__);
  return *field != nullptr;
}

using text_ptr = std::unique_ptr<char, decltype(&free)>;

inline text_ptr take(char *text) { return text_ptr(text, &free); }

inline size_t reachable_contexts(const auth_config *config) {
  size_t n = 0;
  zel_chmap_for_each(config->nonce_table, [&](zel_chmap_link *) { ++n; });
  return n;
}

class Challenge : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nonces = challenge_nonces{};
    config = auth_create_server_config(AUTH_PROTOCOL_HTTP, "home");
    ASSERT_NE(config, nullptr);
    config->nonce_cb = test_nonce_cb;
  }
  void TearDown() override {
    if (config) {
      EXPECT_EQ(config->nonce_table->entry_count, reachable_contexts(config));
    }
    auth_free_config(config);
  }
  uint32_t contexts() const { return config->nonce_table->entry_count; }

  auth_config *config = nullptr;
};

#endif
