// Debug output, address texts and the random source.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zelcsock.h"

namespace {

// Checks three small helpers through what a caller sees: log lines, address texts and random
// values. The fixture's handle passes the fixture itself as the user pointer, so the sink can
// append each finished line to a vector that the test then compares. The address tests turn text
// into a csock_inaddr, format it back and expect the same text. The random test gathers bit
// statistics over a run of draws.
struct Debug : ::testing::Test {
  std::vector<std::string> lines;
  debug_handle handle{[](void *user, const char *line) {
                        static_cast<Debug *>(user)->lines.push_back(line);
                      },
                      this};
};

TEST_F(Debug, LinesReachTheSinkFormatted) {
  debugmsg(&handle, "nonce %s count %08x", "abc", 1u);
  debugmsg(&handle, "%s", "");
  EXPECT_EQ(lines, (std::vector<std::string>{"nonce abc count 00000001", ""}));
}

TEST_F(Debug, LongLinesAreCutNotOverrun) {
  std::string long_text(5000, 'x');
  debugmsg(&handle, "%s", long_text.c_str());
  ASSERT_EQ(lines.size(), 1u);
  // One line arrives, holding the first 1023 of the 5000 characters; the rest is dropped, not sent
  // as a second line.
  EXPECT_EQ(lines[0], std::string(1023, 'x'));
}

TEST_F(Debug, NullHandleOrSinkDiscards) {
  debugmsg(nullptr, "dropped %d", 1);
  // The user pointer is valid here, so the missing sink alone must cause the discard.
  debug_handle no_sink{nullptr, this};
  debugmsg(&no_sink, "dropped %d", 2);
  EXPECT_EQ(debug_handle_value(nullptr, this, "p"), 0);
  EXPECT_EQ(debug_handle_value(&no_sink, this, "p"), 0);
  EXPECT_TRUE(lines.empty());
}

TEST_F(Debug, HandleValueLogsPointerAndEnablesMembers) {
  int x = 0;
  EXPECT_NE(debug_handle_value(&handle, &x, "config"), 0);
  EXPECT_NE(debug_handle_value(&handle, nullptr, "request"), 0);
  char want[64];
  snprintf(want, sizeof want, "config=%p", static_cast<void *>(&x));
  // The address differs from run to run, so the expected text is built with the same %p; glibc
  // prints a null pointer as (nil).
  EXPECT_EQ(lines, (std::vector<std::string>{want, "request=(nil)"}));
}

csock_inaddr parse(const char *text) {
  csock_inaddr a{};
  // IPv4 is tried first; 2 and 10 are the Linux values of AF_INET and AF_INET6.
  if (inet_pton(AF_INET, text, a.addr) == 1) {
    a.family = 2;
  } else {
    EXPECT_EQ(inet_pton(AF_INET6, text, a.addr), 1) << text;
    a.family = 10;
  }
  return a;
}

TEST(Inaddr, TextOfEachFamily) {
  struct row {
    const char *in, *want, *why;
  } const rows[] = {
      {"192.0.2.1", "192.0.2.1", "IPv4 dotted"},
      {"0.0.0.0", "0.0.0.0", "IPv4 zero"},
      {"255.255.255.255", "255.255.255.255", "IPv4 longest"},
      {"2001:db8::1", "2001:db8::1", "IPv6 compressed"},
      {"::1", "::1", "IPv6 loopback"},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1", "IPv4-mapped IPv6"},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "IPv6 longest"},
  };
  for (const row &r : rows) {
    csock_inaddr a = parse(r.in);
    char buffer[CSOCK_INADDR_STRLEN];
    EXPECT_EQ(csock_inaddr2str(&a, buffer), buffer) << r.why;
    EXPECT_STREQ(buffer, r.want) << r.why;
    EXPECT_STREQ(csock_inaddr2str(&a, nullptr), r.want) << r.why;
  }
  // Any family other than 2 reads the 16 bytes as IPv6.
  csock_inaddr odd = parse("2001:db8::1");
  odd.family = 0;
  EXPECT_STREQ(csock_inaddr2str(&odd, nullptr), "2001:db8::1");
}

TEST(Inaddr, NullBufferIsPerThread) {
  csock_inaddr a = parse("192.0.2.1"), b = parse("::1");
  const char *mine = csock_inaddr2str(&a, nullptr);
  const char *theirs = nullptr;
  std::thread t([&] { theirs = csock_inaddr2str(&b, nullptr); });
  t.join();
  // The other thread has ended, so its pointer is only compared and its text is not read.
  EXPECT_NE(mine, theirs);
  EXPECT_STREQ(mine, "192.0.2.1") << "another thread's call leaves this one's text";
}

TEST(Random, ValuesVary) {
  std::set<uint32_t> seen;
  uint32_t ored = 0, anded = UINT32_MAX;
  for (int i = 0; i < 64; ++i) {
    uint32_t v = utillib_random();
    seen.insert(v);
    ored |= v;
    anded &= v;
  }
  // A few repeats are tolerated, since independent 32-bit draws may collide.
  EXPECT_GE(seen.size(), 60u);
  EXPECT_EQ(ored, UINT32_MAX) << "every bit is set at least once";
  EXPECT_EQ(anded, 0u) << "every bit is clear at least once";
}

}  // namespace
