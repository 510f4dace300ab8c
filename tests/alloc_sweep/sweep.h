/* The allocation-failure sweep's world: the state an operation works on,
 * the set-up helpers (run unarmed), the checks every run gets, and the
 * rows of the table, one file per layer (engine, server, client, guard)
 * and one for the whole roads. tests/test_alloc_sweep.cpp runs them. */
#ifndef ZELTEST_ALLOC_SWEEP_H
#define ZELTEST_ALLOC_SWEEP_H

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brute_force.h"
#include "fault.h"
#include "rfc2617.h"
#include "request_build.h"
#include "zelauth.h"

namespace alloc_sweep {

/* RFC 2617 section 3.5. */
using namespace rfc2617;
inline constexpr int32_t kClient = 1;

inline constexpr char kDigestAnswer[] =
    "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
    "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
    "response=\"6629fae49393a05397450978507c4ef1\"";
/* Without qop, algorithm and opaque: the intake stores all three defaults. */
inline constexpr char kDigestAnswerBare[] =
    "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
    "uri=\"/dir/index.html\", nc=00000001, cnonce=\"0a4f113b\", "
    "response=\"6629fae49393a05397450978507c4ef1\"";
inline constexpr char kDigestAnswerOtherCnonce[] =
    "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
    "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"feedbeef\", response=\"0\"";
inline constexpr char kBasicAnswer[] = "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==";  // Aladdin:open sesame
inline constexpr char kBasicChallenge[] = "Basic realm=\"WallyWorld\"";
inline constexpr char kDigestChallengeWithoutOpaque[] = "Digest realm=\"Home\",nonce=\"a1b2c3d4\",qop=\"auth\"";

/* Directive values longer than the parser's stack scratch take the heap. */
inline const std::string &long_header() {
  static const std::string h = "Digest username=\"" + std::string(300, 'u') + "\", realm=\"r\", nonce=\"n\"";
  return h;
}

inline void discard_line(void *, const char *) {}
inline void discard_print(void *, const char *, ...) {}

inline csock_inaddr ipv4(uint8_t last) {
  csock_inaddr a{};
  a.family = 2;
  a.addr[0] = 192, a.addr[1] = 0, a.addr[2] = 2, a.addr[3] = last;
  return a;
}

/* The state an operation works on; everything in it is released when the
 * run is over, outside the armed window. */
inline auth_request *const kUnset = reinterpret_cast<auth_request *>(uintptr_t{0x5e7});
/* The same for an out text that a failure must leave as it was. */
inline char *const kUntouched = reinterpret_cast<char *>(uintptr_t{0x5e8});

struct World {
  auth_config *server = nullptr;
  auth_config *client = nullptr;
  auth_request *request = nullptr;  // the operation's input
  auth_request *out = nullptr;      // an operation's out request
  auth_request *held = nullptr;     // a road's request on the server
  char *text = nullptr;             // an operation's result text
  char *text2 = nullptr;
  const char *rest = nullptr;
  cmm_map *map = nullptr;
  stringlist *list = nullptr;
  stringlist *list_out = nullptr;
  auth_connection_ctx *ctx = nullptr;   // a context of interest, owned elsewhere
  auth_connection_ctx *bare = nullptr;  // a context in no table, owned here
  HASH_CONTEXT hash;
  uint32_t before = 0;  // a count remembered by the set-up
  std::string note;     // where a road stopped
  bool hit = false;     // an allocation failure was injected in this run
  bf_config bf_cfg{};
  bf_config bf_cfg2{};
  bf_brute_force_ctx *bf = nullptr;

  World() = default;
  World(const World &) = delete;
  World &operator=(const World &) = delete;
  ~World() {
    if (out == kUnset) out = nullptr;
    if (text == kUntouched) text = nullptr;
    auth_free_request(out);
    auth_free_request(held);
    auth_free_request(request);
    cmm_free(map);
    stringlist_free(&list);
    stringlist_free(&list_out);
    free(text);
    free(text2);
    auth___free_connection_ctx(bare);
    auth_free_config(server);
    auth_free_config(client);
    bf_free_brute_force_ctx(bf);
  }
};

/* The nonce table, the client context and the brute-force table are
 * consistent after every run and at every step of a road. */
void expect_consistent(const World &w);

/* ---- set-up helpers (run unarmed) ---- */

auth_request *rfc_digest_request();
/* A server whose nonce table holds the RFC nonce for kClient. */
void server_with_nonce(World &w);
/* ... and the RFC answer taken in. */
void server_with_answer(World &w);
void client_config(World &w, bool auth_int);
/* A client request taken from a challenge, credentials not yet set. */
void client_request(World &w, const char *challenge);
void client_request_with_credentials(World &w, const char *challenge);
void bf_with_clients(World &w);
/* Five clients, each with one failure counted. */
void bf_with_failed_clients(World &w);

/* ---- the table ---- */

/* One run of a case, as its exact checks see it. */
struct Run {
  size_t n;      // the allocation made to fail
  size_t total;  // the allocations of an undisturbed run
  bool hit;      // a failure was injected
  long result;
};

struct Case {
  const char *name;
  void (*setup)(World &);
  long (*op)(World &);
  long ok;                          // the result of an undisturbed run
  std::vector<long> failures;       // the documented results when an allocation fails
  void (*extra)(World &, bool failed);  // further checks of the outcome, or null
  bool absorbs;                     // a documented fallback may absorb a failure
  /* The operation's own checks, or null: which failure gives which result
   * where the documented ones are several, what a failure at a given point
   * leaves, and how many allocations an undisturbed run must make. */
  void (*exact)(World &, const Run &) = nullptr;
};

inline void none(World &) {}

/* Exact checks: an undisturbed run makes at least / exactly N allocations. */
template <size_t N>
void at_least(World &, const Run &run) {
  EXPECT_GE(run.total, N);
}
template <size_t N>
void exactly(World &, const Run &run) {
  EXPECT_EQ(run.total, N);
}

inline long ptr(const void *p) { return p != nullptr; }

/* The rows of each layer, in the table's order. */
std::vector<Case> engine_cases();
std::vector<Case> server_cases();
std::vector<Case> client_cases();
std::vector<Case> guard_cases();
std::vector<Case> road_cases();

}  // namespace alloc_sweep

#endif
