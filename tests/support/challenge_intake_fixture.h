/* The client's challenge intake under test: a client configuration whose
 * nonce callback gives a fixed client nonce and counts its calls, and a
 * take() that hands it a challenge from the end of a heap block (a read
 * past the text is caught by AddressSanitizer) and keeps the request. */
#ifndef ZELTEST_CHALLENGE_INTAKE_FIXTURE_H
#define ZELTEST_CHALLENGE_INTAKE_FIXTURE_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fault.h"
#include "zelauth.h"

/* A heap copy whose terminator is the block's last byte, so that a read past
 * the end of the text is caught by AddressSanitizer. */
struct tail_text {
  char *p = nullptr;
  explicit tail_text(const char *text) {
    if (!text) return;
    size_t n = strlen(text) + 1;
    p = static_cast<char *>(malloc(n));
    memcpy(p, text, n);
  }
  ~tail_text() { free(p); }
  tail_text(const tail_text &) = delete;
  tail_text &operator=(const tail_text &) = delete;
};

/* Nonce callback with a fixed client nonce that counts its calls. */
struct cnonce_source {
  const char *text = "c0ffee01";
  int calls = 0;
  bool fail = false;
};

inline int32_t fixed_cnonce_cb(void *arg, char **field) {
  auto *source = static_cast<cnonce_source *>(arg);
  if (!source) return 0;
  ++source->calls;
  if (source->fail) return 0;
  *field = strdup(source->text);
  return *field != nullptr;
}

inline auth_request *const kUntouched = reinterpret_cast<auth_request *>(0x1);

inline std::string field(const auth_request *r, auth_hdrfield f) { return auth___request_get(r, f); }

class ChallengeIntake : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = auth_create_client_config(AUTH_PROTOCOL_HTTP);
    ASSERT_NE(client_, nullptr);
    client_->nonce_cb = fixed_cnonce_cb;
  }
  void TearDown() override {
    for (auth_request *r : requests_) auth_free_request(r);
    auth_free_config(client_);
    EXPECT_TRUE(fault::leak_free());
  }

  void support(const char *qop) { ASSERT_EQ(stringlist_append_string(&client_->qops, qop), 0); }
  void accept(const char *algorithm) {
    ASSERT_EQ(stringlist_append_string(&client_->algorithms, algorithm), 0);
  }

  /* Takes a challenge; the request (if any) is released at tear-down. */
  auth_error take(const char *header, const char *uri = "/index.html", const char *method = "GET") {
    tail_text h(header);
    last_ = kUntouched;
    auth_error rc = auth_parse_from_challenge(client_, method, uri, h.p, &source_, &last_);
    if (rc == AUTH_OK && last_) requests_.push_back(last_);
    return rc;
  }

  auth_config *client_ = nullptr;
  cnonce_source source_;
  auth_request *last_ = nullptr;
  std::vector<auth_request *> requests_;
};

#endif
