/* Debug lines and the printed client table of the brute-force guard. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "brute_force.h"

namespace {

using texts = std::vector<std::string>;

// Stores a copy of the line, so the text need not outlive the call. `user` must be a `texts`, as
// set up in the fixture's handle.
void sink(void *user, const char *line) { static_cast<texts *>(user)->push_back(line); }

// Set back to 0 in SetUp, since it outlives each test.
int print_calls;  // counts calls whatever the user pointer

/* One recorded text per call, as the caller's printf-style function sees it. */
void collect(void *user, const char *format, ...) {
  // Counted before `user` is looked at, so a dump that went on printing with a null user pointer
  // would still be noticed.
  ++print_calls;
  va_list ap, again;
  va_start(ap, format);
  // Measuring the text uses up `ap`, so the second pass needs a list of its own. Each of the two
  // is ended after its use.
  va_copy(again, ap);
  int n = vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::string s(n > 0 ? (size_t)n : 0, '\0');
  // The length from the first pass leaves out the terminator, hence the + 1: it lands on the
  // string's own closing zero. When the first pass failed or found no text, only that zero is
  // written.
  vsnprintf(&s[0], s.size() + 1, format, again);
  va_end(again);
  if (user) static_cast<texts *>(user)->push_back(s);
}

csock_inaddr addr(const char *text) {
  csock_inaddr a;
  // inet_pton fills 4 bytes for IPv4 and 16 for IPv6; zeroing the record first leaves no stray
  // bytes behind an IPv4 address.
  memset(&a, 0, sizeof a);
  bool v6 = strchr(text, ':') != nullptr;
  // The record takes the fixed numbers 10 and 2, while inet_pton below gets the platform's own
  // constants.
  a.family = v6 ? 10 : 2;
  EXPECT_EQ(inet_pton(v6 ? AF_INET6 : AF_INET, text, a.addr), 1) << text;
  return a;
}

// Fills up with blanks on the right and never cuts: text as long as the width or longer comes back
// unchanged.
std::string pad(const std::string &s, size_t width) { return s.size() < width ? s + std::string(width - s.size(), ' ') : s; }

// Holds only for the default configuration printed under the name "x"; tests that pass a null name
// spell out their own line.
const char default_line[] =
    "bf_debug_cfg(x)=[num_first_attempts=3, num_consecutive_attempts=1, first_timeout=4s, max_timeout=128s, "
    "max_clients=32, lifetime=450]";

class BfDiagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected dump holds clock times, so the zone is pinned to UTC; tzset makes the C library
    // take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    bf_default_configuration(&cfg);
    ctx = bf_create_brute_force_ctx(&cfg);
    ASSERT_NE(ctx, nullptr);
    print_calls = 0;
  }
  void TearDown() override { bf_free_brute_force_ctx(ctx); }

  /* Three clients inserted against bucket order: 192.0.2.1 (bucket 30),
   * ::1 (17), 2001:db8::1 (8). */
  void three_clients() {
    // The largest stamp there is: printed through a signed format it would come out as -1 rather
    // than 4294967295.
    ASSERT_EQ(bf_check_client_quota(ctx, &v4, 0xffffffffu), BF_ALLOWED);
    ASSERT_EQ(bf_check_client_quota(ctx, &loop, 200), BF_ALLOWED);
    ASSERT_EQ(bf_check_client_quota(ctx, &doc, 300), BF_ALLOWED);
    // Moves the stamp of ::1 from 200 to 250 and its attempts from 3 to 2, so its line differs
    // from that of a client that only asked.
    bf_reduce_client_quota(ctx, &loop, 250);
  }
  bf_client_entry *entry(const csock_inaddr &a) { return bf___find_client_entry(ctx, &a); }

  // The context keeps the address of this record, so it has to live until TearDown has released
  // the context.
  bf_config cfg;
  bf_brute_force_ctx *ctx = nullptr;
  const csock_inaddr v4 = addr("192.0.2.1"), loop = addr("::1"), doc = addr("2001:db8::1");
  texts lines;
  debug_handle handle = {sink, &lines};
};

TEST_F(BfDiagnostics, ConfigurationLine) {
  bf_debug_cfg(&handle, &cfg, "x");
  bf_debug_cfg(&handle, &cfg, nullptr);
  // The widest value in each field gives the longest numbers the line can hold; a signed format or
  // a cut line would show in the comparison.
  bf_config big = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};
  bf_debug_cfg(&handle, &big, "big");
  const texts want = {
      default_line,
      "bf_debug_cfg(<no_name>)=[num_first_attempts=3, num_consecutive_attempts=1, first_timeout=4s, "
      "max_timeout=128s, max_clients=32, lifetime=450]",
      "bf_debug_cfg(big)=[num_first_attempts=4294967295, num_consecutive_attempts=4294967295, "
      "first_timeout=4294967295s, max_timeout=4294967295s, max_clients=4294967295, lifetime=4294967295]",
  };
  EXPECT_EQ(lines, want);
}

TEST_F(BfDiagnostics, ContextLinesFollowBucketOrder) {
  three_clients();
  entry(v4)->timeout = 0xffffffffu;
  bf_debug_ctx(&handle, ctx, nullptr);
  const texts want = {
      "bf_debug_cfg(<no_name>)=[num_first_attempts=3, num_consecutive_attempts=1, first_timeout=4s, "
      "max_timeout=128s, max_clients=32, lifetime=450]",
      "1.) client(2001:db8::1)=[tstamp_last_attempt=300, timeout=4s, attempts_left=3]",
      "2.) client(::1)=[tstamp_last_attempt=250, timeout=4s, attempts_left=2]",
      "3.) client(192.0.2.1)=[tstamp_last_attempt=4294967295, timeout=4294967295s, attempts_left=3]",
  };
  EXPECT_EQ(lines, want);

  lines.clear();
  bf_debug_ctx(&handle, ctx, "x");
  // The configuration line and one line for each of the three clients.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], default_line);
}

TEST_F(BfDiagnostics, EmptyTable) {
  texts out;
  bf_ctx_dump_clients(ctx, collect, &out);
  EXPECT_EQ(out, texts{"<Empty>\n"}) << "one call, no header";
  bf_debug_ctx(&handle, ctx, "x");
  // The debug lines have no counterpart to "<Empty>": without clients only the configuration is
  // printed.
  EXPECT_EQ(lines, texts{default_line});
}

TEST_F(BfDiagnostics, DumpPrintsHeaderThenOneCallPerEntry) {
  three_clients();
  // 31 days after 1 January 1970 is 1 February, and 3661 s is one hour, one minute and one second:
  // "01 Feb 01:01:01".
  entry(doc)->walltime_last_attempt = 31 * 86400 + 3661;
  entry(doc)->timeout = 8;
  entry(doc)->attempts_left = 1;
  // Beyond what localtime_r converts; a 32-bit time_t (32-bit ARM and
  // MIPS) holds no such value, and its largest is 19 Jan 2038.
  const bool wide_time = sizeof(time_t) > 4;
  entry(loop)->walltime_last_attempt = wide_time ? (time_t)INT64_MAX : (time_t)INT32_MAX;
  entry(v4)->walltime_last_attempt = 0;
  entry(v4)->timeout = 128;
  texts out;
  bf_ctx_dump_clients(ctx, collect, &out);

  // "Timeout" and "Attempts left" end where their right-aligned columns end.
  const texts want = {
      pad("Client IP", 45) + " " + pad("Last Try", 20) + " " + "Timeout   " + " " + "Attempts left\n",
      pad("2001:db8::1", 45) + " " + pad("01 Feb 01:01:01", 20) + " " + "      8" + " " + "               1\n",
      pad("::1", 45) + " " + pad(wide_time ? "-" : "19 Jan 03:14:07", 20) + " " + "      4" + " " + "               2\n",
      pad("192.0.2.1", 45) + " " + pad("01 Jan 00:00:00", 20) + " " + "    128" + " " + "               3\n",
  };
  // Past the date column the header has 10 + 1 + 13 = 24 characters and a row 7 + 1 + 16 = 24, so
  // both end in the same column.
  EXPECT_EQ(out, want);
  EXPECT_EQ(print_calls, 4);
}

TEST_F(BfDiagnostics, NullArgumentsPrintNothing) {
  // With clients in the table, silence below can come only from the null argument and not from
  // there being nothing to list.
  three_clients();
  texts out;
  bf_ctx_dump_clients(nullptr, collect, &out);
  bf_ctx_dump_clients(ctx, nullptr, &out);
  bf_ctx_dump_clients(ctx, collect, nullptr);
  EXPECT_EQ(print_calls, 0);
  EXPECT_TRUE(out.empty());

  bf_debug_cfg(&handle, nullptr, "x");
  bf___debug_client(&handle, nullptr, 1);
  bf_debug_ctx(&handle, nullptr, "x");
  EXPECT_TRUE(lines.empty());
  bf_debug_ctx(nullptr, ctx, "x");  // a null handle discards the lines
}

}  // namespace
