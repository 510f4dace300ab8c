/* A nonce callback under a test's control, given as the callback's
 * argument: counted nonces "nonce-<n>", a fixed one, or failures. */
#ifndef ZELTEST_NONCE_SOURCE_H
#define ZELTEST_NONCE_SOURCE_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

struct nonce_source {
  int calls = 0;
  const char *fixed = nullptr;  // every nonce the same text
  bool fail = false;            // return 0
  bool store_anyway = false;    // with fail: store a text first (must be released)
  bool leave_null = false;      // return 1 without storing

  static int32_t cb(void *arg, char **field) {
    auto *s = static_cast<nonce_source *>(arg);
    ++s->calls;
    if (s->leave_null) return 1;
    if (s->fail) {
      if (s->store_anyway) *field = strdup("stored before failing");
      return 0;
    }
    char text[32];
    snprintf(text, sizeof text, "nonce-%d", s->calls);
    *field = strdup(s->fixed ? s->fixed : text);
    return 1;
  }
};

#endif
