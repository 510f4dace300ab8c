// A field map that keeps every entry a later add overrides (lookups find
// the newest), as a device's platform may: the program's own cmm_* take
// the place of the platform's, and the test runs on the stub platform, so
// the library has no batched map calls to reach past them. A client that
// answers for days on one request must still hold a request of one size.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "rfc2617.h"
#include "zelauth.h"

namespace {
struct entry {
  entry *next;
  char *key;
  void *value;
};
}  // namespace

struct cmm_map {
  entry *newest;
  cmm_value_free_fn release;
};

extern "C" {
cmm_map *cmm_create(uint32_t, int, int, cmm_value_free_fn release) {
  auto *map = static_cast<cmm_map *>(calloc(1, sizeof(cmm_map)));
  if (map) map->release = release;
  return map;
}
int cmm_add_item(cmm_map *map, const char *key, void *value) {
  auto *e = static_cast<entry *>(malloc(sizeof(entry)));
  if (!map || !key || !e || !(e->key = strdup(key))) {
    free(e);
    return 0;
  }
  e->value = value;
  e->next = map->newest;
  map->newest = e;
  return 1;
}
void *cmm_find_first_value(const cmm_map *map, const char *key) {
  for (const entry *e = map ? map->newest : nullptr; e && key; e = e->next)
    if (strcasecmp(e->key, key) == 0) return e->value;
  return nullptr;
}
int cmm_contains(const cmm_map *map, const char *key) {
  for (const entry *e = map ? map->newest : nullptr; e && key; e = e->next)
    if (strcasecmp(e->key, key) == 0) return 1;
  return 0;
}
void cmm_free(cmm_map *map) {
  for (entry *e = map ? map->newest : nullptr, *next; e; e = next) {
    next = e->next;
    if (map->release) map->release(e->value);
    free(e->key);
    free(e);
  }
  free(map);
}
void cmm_debug(debug_handle *, const cmm_map *, const char *, cmm_value2str_fn) {}
}

namespace {

using namespace rfc2617;

size_t entries(const cmm_map *map) {
  size_t n = 0;
  for (const entry *e = map->newest; e; e = e->next) ++n;
  return n;
}

struct text {
  char *p = nullptr;
  ~text() { free(p); }
};

struct answers_row {
  const char *algorithm;
  const char *qop;
  const char *why;
};

const answers_row kAnswersRows[] = {
    {"MD5", "auth", "each answer's count"},
    {"SHA-256", "auth", "the count with the library's own hash"},
    {"MD5", "auth-int", "the count and each body's hash"},
    {"SHA-256", "auth-int", "the count and a body hash of 64 digits"},
};

void PrintTo(const answers_row &row, std::ostream *os) { *os << row.algorithm << " " << row.qop; }

struct KeepingMap : ::testing::TestWithParam<answers_row> {};

TEST_P(KeepingMap, ARequestAnsweredAgainKeepsItsSize) {
  const answers_row &row = GetParam();
  auth_config *server = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  ASSERT_TRUE(server && client);
  for (auth_config *config : {server, client}) {
    stringlist_free(&config->algorithms);
    stringlist_free(&config->qops);
    ASSERT_GE(stringlist_append_string(&config->algorithms, row.algorithm), 0);
    ASSERT_GE(stringlist_append_string(&config->qops, row.qop), 0);
  }
  text challenge{auth_create_challenge(server, 1)}, ha1{auth_calc_password_hash(row.algorithm, kRealm, kUser, kPassword)};
  auth_request *asking = nullptr;
  ASSERT_EQ(auth_parse_from_challenge(client, "POST", "/dir/index.html", challenge.p, nullptr, &asking), AUTH_OK);
  ASSERT_EQ(auth_request_set_credentials(asking, kUser, kPassword), AUTH_OK);
  const bool with_body = auth_body_hash_needed(asking);
  size_t first_size = 0;
  std::string body;
  for (int i = 0; i < 200; ++i) {
    body = "body " + std::to_string(i);
    if (with_body) {
      ASSERT_EQ(auth_set_body_hash(asking, body.data(), body.size()), AUTH_OK);
    }
    text answer;
    ASSERT_EQ(auth_create_response(asking, &answer.p), AUTH_OK);
    if (i == 0) first_size = entries(asking->map);
    if (i % 50 != 49) continue;
    auth_request *r = nullptr;
    auth_error e = auth_parse_from_response(server, "POST", answer.p, 1, &r);
    if (e == AUTH_OK && with_body) e = auth_set_body_hash(r, body.data(), body.size());
    if (e == AUTH_OK) e = auth_verify_request(r, ha1.p);
    auth_free_request(r);
    EXPECT_EQ(e, AUTH_OK) << answer.p;
  }
  EXPECT_EQ(entries(asking->map), first_size) << row.why;
  auth_free_request(asking);
  auth_free_config(client);
  auth_free_config(server);
}

INSTANTIATE_TEST_SUITE_P(StubPlatform, KeepingMap, ::testing::ValuesIn(kAnswersRows),
                         [](const ::testing::TestParamInfo<answers_row> &info) {
                           std::string name = std::string(info.param.algorithm) + "_" + info.param.qop;
                           for (char &c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
