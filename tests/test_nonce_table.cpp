/* The server's nonce table: what gives way when it or a client id is full,
 * its buckets, refusals, lookups and removal of a client id. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fault.h"
#include "nonce_table_fixture.h"
#include "zelauth.h"

namespace {

std::string nonce_n(int n) { return "nonce-" + std::to_string(n); }

TEST_F(NonceTable, ServerContextFields) {
  const uint32_t before = static_cast<uint32_t>(time(nullptr));
  auth_connection_ctx *ctx = issue(42);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->config, config_);
  EXPECT_EQ(ctx->client_id, 42);
  EXPECT_STREQ(ctx->nonce, "nonce-1");
  EXPECT_EQ(ctx->cnonce, nullptr);
  EXPECT_EQ(ctx->nc, 0u);
  EXPECT_EQ(ctx->scheme, AUTH_SCHEME_DIGEST);
  EXPECT_GE(ctx->tstamp_created, before);
  EXPECT_LE(ctx->tstamp_created, static_cast<uint32_t>(time(nullptr)));
  EXPECT_EQ(count(), 1u);

  config_->schemes = AUTH_SCHEME_BASIC | AUTH_SCHEME_NONE;
  ctx = issue(1);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->scheme, AUTH_SCHEME_BASIC) << "the strongest scheme offered at issue";
}

/* A full table: the oldest context never answered gives way to a new
 * challenge; sessions (answered contexts) stay, and only a table full of
 * them refuses, without calling the callback. */
TEST_F(NonceTable, FullTableGivesWayToTheOldestUnanswered) {
  for (int32_t id = 0; id < 32; ++id) ASSERT_NE(issue(id), nullptr) << id;
  EXPECT_EQ(count(), 32u);
  auth_connection_ctx *newest = issue(99);
  ASSERT_NE(newest, nullptr) << "unanswered contexts cannot hold the table";
  EXPECT_EQ(count(), 32u);
  EXPECT_EQ(auth___get_server_connection_ctx(config_, "nonce-1", 0), nullptr) << "the oldest gave way";
  EXPECT_NE(auth___get_server_connection_ctx(config_, "nonce-2", 1), nullptr);

  /* Sessions stay: answer all but the two newest, then challenge on. */
  for (int32_t id = 1; id < 31; ++id) {
    const std::string nonce = nonce_n(id + 1);
    ASSERT_EQ(log_in(auth___get_server_connection_ctx(config_, nonce.c_str(), id)), AUTH_OK) << id;
  }
  for (int32_t id = 100; id < 110; ++id) ASSERT_NE(issue(id), nullptr) << id;
  EXPECT_EQ(count(), 32u);
  for (int32_t id = 1; id < 31; ++id) {
    const std::string nonce = nonce_n(id + 1);
    EXPECT_NE(auth___get_server_connection_ctx(config_, nonce.c_str(), id), nullptr) << "session " << id << " kept";
  }

  /* Every context a session: refused, and the callback is not called. */
  for (int32_t id = 108; id < 110; ++id) {
    const std::string nonce = nonce_n(source_.calls - (109 - id));
    ASSERT_EQ(log_in(auth___get_server_connection_ctx(config_, nonce.c_str(), id)), AUTH_OK) << id;
  }
  const int calls = source_.calls;
  EXPECT_EQ(issue(200), nullptr);
  EXPECT_EQ(source_.calls, calls) << "a table of sessions costs no callback call";
  auth_remove_client(config_, 7);
  EXPECT_EQ(count(), 31u);
  EXPECT_NE(issue(200), nullptr) << "room again after a removal";
  config_->max_contexts = 0;
  auth_remove_client(config_, 200);
  EXPECT_EQ(issue(201), nullptr) << "no room at all";
}

/* A wrong answer does not make a session: such a context still gives way. */
TEST_F(NonceTable, OnlyAProvenAnswerMakesASession) {
  config_->max_contexts = 2;
  auth_connection_ctx *a = issue(1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(log_in(a, "wrong password"), AUTH_ERR_WRONG_RESPONSE);
  ASSERT_NE(issue(2), nullptr);
  ASSERT_NE(issue(3), nullptr);
  EXPECT_EQ(auth___get_server_connection_ctx(config_, "nonce-1", 1), nullptr);
}

/* One client id holds at most sixteen contexts (in a table large enough
 * for that share): its next challenge takes the place of its own oldest
 * unanswered one, never of another's, nor of its own session. */
TEST_F(NonceTable, OneClientHoldsAtMostSixteen) {
  config_->max_contexts = 128;
  ASSERT_NE(issue(1), nullptr);  // nonce-1, another client's
  for (int i = 0; i < 40; ++i) ASSERT_NE(issue(7), nullptr) << i;
  EXPECT_EQ(count(), 17u);
  EXPECT_NE(auth___get_server_connection_ctx(config_, "nonce-1", 1), nullptr) << "the other client keeps its own";
  for (int n = 26; n <= 41; ++n) {
    const std::string nonce = nonce_n(n);
    EXPECT_NE(auth___get_server_connection_ctx(config_, nonce.c_str(), 7), nullptr) << "the newest sixteen stay: " << n;
  }
  ASSERT_EQ(log_in(auth___get_server_connection_ctx(config_, "nonce-41", 7)), AUTH_OK);
  ASSERT_NE(issue(7), nullptr);
  EXPECT_EQ(count(), 17u);
  EXPECT_EQ(auth___get_server_connection_ctx(config_, "nonce-26", 7), nullptr) << "its oldest unanswered gave way";
  EXPECT_NE(auth___get_server_connection_ctx(config_, "nonce-41", 7), nullptr) << "its session stays";
}

/* One client id logging in again and again (a cron job running curl, a
 * monitor) keeps at most its share of sessions: it never displaces another
 * id's session nor fills the table, so a newcomer logs in at once. */
TEST_F(NonceTable, OneIdsLoginsNeverDisplaceAnothersSession) {
  const struct {
    uint32_t max_contexts;
    int logins;
    uint32_t held;  // what the one id keeps
    const char *why;
  } rows[] = {
      {16, 20, 8, "a small table: the id's share is half of it"},
      {32, 40, 8, "the default table: a share of eight, not an eighth"},
      {256, 260, 16, "the example server's table, 260 curl runs"},
      {4096, 300, 16, "a large table: the fixed bound of 16"},
      {4, 10, 2, "a tiny table: half of it"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.why);
    auth_free_config(config_);
    SetUp();
    config_->max_contexts = row.max_contexts;
    const std::string alice = issue(1)->nonce;
    ASSERT_EQ(answer_nonce(config_, alice.c_str(), 1, "secret"), AUTH_OK);
    std::string bob;
    for (int i = 0; i < row.logins; ++i) {
      auth_connection_ctx *ctx = issue(2);
      ASSERT_NE(ctx, nullptr) << "bob's login " << i;
      bob = ctx->nonce;
      ASSERT_EQ(answer_nonce(config_, bob.c_str(), 2, "secret"), AUTH_OK) << "bob's login " << i;
    }
    EXPECT_EQ(count(), 1 + row.held);
    EXPECT_NE(auth___get_server_connection_ctx(config_, alice.c_str(), 1), nullptr) << "alice's session kept";
    EXPECT_NE(auth___get_server_connection_ctx(config_, bob.c_str(), 2), nullptr) << "bob's newest session kept";
    auth_connection_ctx *carol = issue(3);
    ASSERT_NE(carol, nullptr) << "a newcomer gets a challenge";
    EXPECT_EQ(log_in(carol), AUTH_OK);
  }
}

/* Handshakes one id starts at once (a NAT, a browser's parallel
 * connections), answered later in any order: up to the unanswered bound
 * all verify at the first try; any displaced one reads as stale (no
 * context, which servers answer with stale=true), never as a wrong
 * password, and its retry logs in. Sessions the id made before (a browser
 * takes each new nonce that a stale=true answer brings, leaving the old
 * one behind) leave half of its bound, at least six places, to handshakes. */
TEST_F(NonceTable, SimultaneousHandshakesFromOneId) {
  const struct {
    uint32_t max_contexts;
    int sessions;  // logins of the id before the handshakes
    int handshakes;
    int first_try;  // how many verify without a retry; -1: not counted
    bool reversed;
    const char *why;
  } rows[] = {
      {256, 0, 12, 12, false, "twelve at once all verify"},
      {256, 0, 12, 12, true, "in reverse order too"},
      {256, 0, 16, 16, true, "up to the bound of sixteen"},
      {256, 0, 24, -1, false, "beyond the bound: each retry may displace a pending one"},
      {32, 0, 12, -1, false, "a default-size table: the id's share is eight"},
      {256, 15, 6, 6, false, "six beside fifteen sessions: the sessions give way, not the handshakes"},
      {256, 16, 8, 8, true, "eight beside sixteen sessions: half the bound is the handshakes'"},
      {32, 8, 6, 6, true, "a default-size table, its share of eight all sessions: six handshakes"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.why);
    auth_free_config(config_);
    SetUp();
    config_->max_contexts = row.max_contexts;
    for (int i = 0; i < row.sessions; ++i) ASSERT_EQ(log_in(issue(5)), AUTH_OK) << "session " << i;
    std::string nonces[24];
    for (int i = 0; i < row.handshakes; ++i) nonces[i] = issue(5)->nonce;
    int verified = 0;
    for (int k = 0; k < row.handshakes; ++k) {
      const int i = row.reversed ? row.handshakes - 1 - k : k;
      const auth_error rc = answer_nonce(config_, nonces[i].c_str(), 5, "secret");
      if (rc == AUTH_OK) {
        ++verified;
        continue;
      }
      EXPECT_EQ(rc, AUTH_ERR_NO_CONTEXT) << "handshake " << i << " must read as stale";
      auth_connection_ctx *retry = issue(5);
      ASSERT_NE(retry, nullptr);
      EXPECT_EQ(log_in(retry), AUTH_OK) << "the retry of handshake " << i;
    }
    if (row.first_try >= 0) {
      EXPECT_EQ(verified, row.first_try);
    }
  }
}

/* Two handshakes of one id that holds sessions up to its bound but one,
 * each retried when its answer reads as stale, answered in turn: each
 * retry's challenge must not displace the other's (a browser's two
 * uploads, retried after stale=true, were refused on and on). */
TEST_F(NonceTable, TwoRetriesBesideSessionsDoNotDisplaceEachOther) {
  config_->max_contexts = 256;
  for (int i = 0; i < 15; ++i) ASSERT_EQ(log_in(issue(5)), AUTH_OK) << "session " << i;
  std::string pending[2] = {issue(5)->nonce, issue(5)->nonce};
  int refused = 0;
  for (int turn = 0; turn < 10; ++turn) {
    std::string &mine = pending[turn % 2];
    if (mine.empty()) continue;
    if (answer_nonce(config_, mine.c_str(), 5, "secret") == AUTH_OK) {
      mine.clear();
      continue;
    }
    ++refused;
    mine = issue(5)->nonce;  // the stale answer's new challenge
  }
  EXPECT_EQ(refused, 0);
  EXPECT_TRUE(pending[0].empty() && pending[1].empty()) << "both logged in";
}

/* A full table of sessions: a newcomer is refused, but an id that holds
 * one of them logs in again in place of its own. */
TEST_F(NonceTable, FullTableOfSessionsLetsAnIdReplaceItsOwn) {
  config_->max_contexts = 64;  // a share of eight per id
  for (int32_t id = 0; id < 64; ++id) ASSERT_EQ(log_in(issue(id)), AUTH_OK) << id;
  EXPECT_EQ(issue(100), nullptr) << "a newcomer: every context is another id's session";
  auth_connection_ctx *again = issue(3);
  ASSERT_NE(again, nullptr) << "id 3 logs in again in place of its own session";
  EXPECT_EQ(log_in(again), AUTH_OK);
  EXPECT_EQ(count(), 64u);
  EXPECT_EQ(auth___get_server_connection_ctx(config_, "nonce-4", 3), nullptr) << "its own session gave way";
  EXPECT_NE(auth___get_server_connection_ctx(config_, "nonce-5", 4), nullptr);
}

/* The bucket count follows the table, so a lookup walks about one
 * context at any size. */
TEST_F(NonceTable, BucketsFollowTheTable) {
  config_->max_contexts = 5000;
  for (int32_t id = 0; id < 5000; ++id) ASSERT_NE(issue(id), nullptr) << id;
  EXPECT_GE(config_->nonce_table->bucket_count, count());
  EXPECT_NE(auth___get_server_connection_ctx(config_, "nonce-1", 0), nullptr) << "found after the growths";
  EXPECT_NE(auth___get_server_connection_ctx(config_, "nonce-5000", 4999), nullptr);
  EXPECT_EQ(reachable_contexts(), count());
}

TEST_F(NonceTable, RefusalsLeaveNoTrace) {
  config_->schemes = 0;
  fault::reset();
  EXPECT_EQ(issue(1), nullptr) << "no scheme offered";
  EXPECT_EQ(fault::count(), 0u);
  fault::disarm();
  config_->schemes = 8;
  EXPECT_EQ(issue(1), nullptr) << "only unknown bits";
  EXPECT_EQ(source_.calls, 0);
  config_->schemes = AUTH_SCHEME_DIGEST;

  config_->nonce_cb = nullptr;
  EXPECT_EQ(issue(1), nullptr) << "no callback";
  config_->nonce_cb = nonce_source::cb;

  source_.fail = true;
  EXPECT_EQ(issue(1), nullptr) << "callback fails";
  source_.store_anyway = true;
  EXPECT_EQ(issue(1), nullptr) << "callback fails after storing a text (released with the context)";
  source_.fail = false;
  source_.leave_null = true;
  EXPECT_EQ(issue(1), nullptr) << "callback succeeds without a text";
  EXPECT_EQ(count(), 0u);

  EXPECT_EQ(auth___create_server_ctx(nullptr, 1, nullptr), nullptr);
  auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(auth___create_server_ctx(client, 1, nullptr), nullptr) << "no nonce table";
  auth_free_config(client);
}

TEST_F(NonceTable, LookupByNonceAndClientId) {
  source_.fixed = "same";
  auth_connection_ctx *a = issue(1);
  auth_connection_ctx *b = issue(2);
  auth_connection_ctx *a2 = issue(1);
  ASSERT_TRUE(a && b && a2);
  EXPECT_EQ(auth___get_server_connection_ctx(config_, "same", 2), b);
  EXPECT_EQ(auth___get_server_connection_ctx(config_, "same", 1), a2) << "the later of two equal ones";
  EXPECT_EQ(auth___get_server_connection_ctx(config_, "same", 3), nullptr) << "another client id";
  EXPECT_EQ(auth___get_server_connection_ctx(config_, "SAME", 1), nullptr) << "letter case counts";
  EXPECT_EQ(auth___get_server_connection_ctx(config_, "sam", 1), nullptr);
  EXPECT_EQ(auth___get_server_connection_ctx(config_, nullptr, 1), nullptr);
  EXPECT_EQ(auth___get_server_connection_ctx(nullptr, "same", 1), nullptr);

  /* Past its lifetime a context is stale at once, swept or not; the lookup
   * does not fall back on an older context of the same nonce. */
  a2->tstamp_created = static_cast<uint32_t>(time(nullptr)) - config_->nonce_lifetime - 1;
  EXPECT_EQ(auth___get_server_connection_ctx(config_, "same", 1), nullptr);
  a2->tstamp_created += 1;
  EXPECT_EQ(auth___get_server_connection_ctx(config_, "same", 1), a2) << "at its lifetime exactly it lives";
}

TEST_F(NonceTable, RemoveClientRemovesEveryContextOfTheId) {
  /* One nonce for all: every context lies in one chain. */
  source_.fixed = "one-chain";
  for (int32_t id : {1, 2, 1, 3, 1}) ASSERT_NE(issue(id), nullptr);
  source_.fixed = nullptr;
  for (int32_t id : {1, 2}) ASSERT_NE(issue(id), nullptr);  // other buckets
  EXPECT_EQ(count(), 7u);
  ASSERT_EQ(log_in(auth___get_server_connection_ctx(config_, "nonce-6", 1)), AUTH_OK) << "sessions go too";
  auth_remove_client(config_, 1);
  EXPECT_EQ(count(), 3u);
  EXPECT_EQ(auth___get_server_connection_ctx(config_, "one-chain", 1), nullptr);
  EXPECT_NE(auth___get_server_connection_ctx(config_, "one-chain", 2), nullptr);
  EXPECT_NE(auth___get_server_connection_ctx(config_, "one-chain", 3), nullptr);
  auth_remove_client(config_, 4);  // unknown id
  EXPECT_EQ(count(), 3u);
  auth_remove_client(nullptr, 1);
  auth_config *client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  auth_remove_client(client, 1);  // no table
  EXPECT_EQ(auth_remove_old_clients(client, 1), 0u);
  auth_free_config(client);
}

/* A browser-like client id: its parallel connections (one address) send
 * `parallel` requests at once under its current nonce, with counts in
 * sequence but arriving in `order`; each overtaken count is stale (a new
 * challenge at once, as the example server answers), and each answer to a
 * nonce that has left is stale too, retried up to `retries` times. The
 * browser goes on with the newest nonce it was given. */
class Browser {
 public:
  Browser(auth_config *server, nonce_source *source, int32_t id = 9) : server_(server), source_(source), id_(id) {}
  ~Browser() {
    for (auto &a : answerers_) {
      auth_free_request(a.second.request);
      auth_free_config(a.second.client);
    }
  }
  /* The next request under the newest nonce. */
  auth_error go_on() { return answer(current_); }
  /* Requests of `rounds` rounds that never got in. */
  int failures(int rounds, int parallel, int retries, const int *order) {
    current_ = challenge();
    if (answer(current_) != AUTH_OK) return -1;
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
      std::string headers[16];
      for (int i = 0; i < parallel; ++i) headers[i] = next_answer(current_);
      std::vector<std::string> pending;
      for (int k = 0; k < parallel; ++k)
        if (verify(headers[order[k]]) != AUTH_OK) pending.push_back(challenge());
      for (int retry = 0; retry < retries && !pending.empty(); ++retry) {
        std::vector<std::string> again;
        for (const std::string &nonce : pending)
          if (answer(nonce) != AUTH_OK) again.push_back(challenge());
        pending.swap(again);
      }
      failed += static_cast<int>(pending.size());
    }
    return failed;
  }

 private:
  struct answerer {
    auth_config *client;
    auth_request *request;
  };
  std::string challenge() {
    auth_connection_ctx *ctx = auth___create_server_ctx(server_, id_, source_);
    if (!ctx) return "";
    current_ = ctx->nonce;  // the browser keeps the newest nonce
    return current_;
  }
  /* The client road's answer to nonce with its next count. */
  std::string next_answer(const std::string &nonce) {
    answerer &a = answerers_[nonce];
    if (!a.client) {
      a.client = auth_create_client_config(AUTH_PROTOCOL_HTTP);
      const std::string text = "Digest realm=\"realm\",nonce=\"" + nonce + "\",qop=\"auth\"";
      if (auth_parse_from_challenge(a.client, "GET", "/", text.c_str(), nullptr, &a.request) != AUTH_OK ||
          auth_request_set_credentials(a.request, "user", "secret") != AUTH_OK)
        return "";
    }
    char *header = nullptr;
    if (auth_create_response(a.request, &header) != AUTH_OK) return "";
    std::string out = header;
    free(header);
    return out;
  }
  auth_error verify(const std::string &header) {
    auth_request *taken = nullptr;
    auth_error rc = auth_parse_from_response(server_, "GET", header.c_str(), id_, &taken);
    char *ha1 = auth_calc_password_hash("MD5", "realm", "user", "secret");
    if (rc == AUTH_OK) rc = auth_verify_request(taken, ha1);
    free(ha1);
    auth_free_request(taken);
    EXPECT_TRUE(rc == AUTH_OK || rc == AUTH_ERR_NC_REPLAY || rc == AUTH_ERR_NO_CONTEXT) << "stale, not refused: " << rc;
    return rc;
  }
  auth_error answer(const std::string &nonce) { return verify(next_answer(nonce)); }

  auth_config *server_;
  nonce_source *source_;
  int32_t id_;
  std::string current_;
  std::map<std::string, answerer> answerers_;
};

/* A browser's parallel connections and their stale retries log in with a
 * table of any size from the default up; every table keeps other ids'
 * sessions and lets a newcomer log in. Six connections is what browsers
 * open to one host over HTTP/1.1. */
TEST_F(NonceTable, BrowsersParallelRetriesLogIn) {
  static const int last_first[] = {5, 0, 1, 2, 3, 4};  // five overtaken at once
  static const int shuffled[] = {3, 5, 0, 4, 1, 2};
  static const int four_last_first[] = {3, 0, 1, 2};
  const struct {
    uint32_t max_contexts;
    int parallel;
    int retries;
    const int *order;
    const char *why;
  } rows[] = {
      {32, 6, 3, last_first, "the default table, the last request first"},
      {32, 6, 3, shuffled, "the default table, shuffled"},
      {32, 6, 1, last_first, "the default table, one retry each"},
      {32, 4, 1, four_last_first, "the default table, four connections"},
      {16, 6, 3, last_first, "half the default table"},
      {64, 6, 3, last_first, "twice the default table"},
      {128, 6, 1, last_first, "the guide's table"},
      {65536, 6, 1, last_first, "the example server's table"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.why);
    const std::string other = fresh_table_with_a_session(row.max_contexts);
    ASSERT_FALSE(other.empty()) << "another id's session";
    {
      Browser browser(config_, &source_);
      EXPECT_EQ(browser.failures(8, row.parallel, row.retries, row.order), 0);
    }
    EXPECT_NE(auth___get_server_connection_ctx(config_, other.c_str(), 1), nullptr) << "the other id's session kept";
    EXPECT_EQ(log_in(issue(2)), AUTH_OK) << "a newcomer logs in";
  }
}

/* Browsers that have logged in on parallel connections leave sessions
 * behind (each stale retry's nonce), beyond what one id keeps: those are
 * spare, so a few such browsers do not fill a small table. A newcomer
 * logs in, each browser goes on with its newest nonce, and another id's
 * session is kept. */
TEST_F(NonceTable, BrowsersSpareSessionsGiveWayToANewcomer) {
  static const int last_first[] = {5, 0, 1, 2, 3, 4};
  const struct {
    uint32_t max_contexts;
    int browsers;
    const char *why;
  } rows[] = {
      {32, 4, "four browsers at the default table, each with eight contexts"},
      {32, 3, "three browsers beside the other id's session"},
      {16, 2, "two browsers fill half a default table"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.why);
    const std::string other = fresh_table_with_a_session(row.max_contexts);
    ASSERT_FALSE(other.empty()) << "another id's session";
    std::vector<std::unique_ptr<Browser>> browsers;
    for (int b = 0; b < row.browsers; ++b) {
      browsers.emplace_back(new Browser(config_, &source_, 100 + b));
      EXPECT_EQ(browsers.back()->failures(3, 6, 3, last_first), 0) << "browser " << b;
    }
    auth_connection_ctx *newcomer = issue(2);
    ASSERT_NE(newcomer, nullptr) << "a newcomer gets a challenge";
    EXPECT_EQ(log_in(newcomer), AUTH_OK);
    EXPECT_NE(auth___get_server_connection_ctx(config_, other.c_str(), 1), nullptr) << "the other id's session kept";
    for (int b = 0; b < row.browsers; ++b)
      EXPECT_EQ(browsers[b]->go_on(), AUTH_OK) << "browser " << b << " goes on with its newest nonce";
  }
}

}  // namespace
