/* The address hash of the client table against its reference values. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string.h>

#include <memory>

#include "guard/guard.h"

TEST(BfAddressHash, ReferenceValues) {
  struct row {
    const char *text;
    uint32_t family;
    uint32_t hash, bucket_of_32;
    const char *why;
  };
  const row rows[] = {
      {"192.0.2.1", 2, 3275107038u, 30, "IPv4: the four bytes in reverse order"},
      {"0.0.0.0", 2, 0, 0, "zero stays zero: no final mixing"},
      {"2001:db8::1", 10, 1808286920u, 8, "IPv6: four big-endian words"},
      {"::1", 10, 1041, 17, "IPv6 loopback"},
      {"::1", 0, 1041, 17, "the family is no input for 16-byte addresses"},
  };
  for (const row &r : rows) {
    auto a = std::make_unique<csock_inaddr>();  // a block of its own: ASan sees reads past it
    memset(a.get(), 0, sizeof *a);
    a->family = r.family;
    ASSERT_EQ(inet_pton(r.family == 2 ? AF_INET : AF_INET6, r.text, a->addr), 1) << r.text;
    EXPECT_EQ(zelauth_internal::client_address_hash(a.get()), r.hash) << r.why;
    EXPECT_EQ(r.hash & 31, r.bucket_of_32) << r.why;
  }
}

TEST(BfAddressHash, IPv4IgnoresTheTwelveUnusedBytes) {
  csock_inaddr a, b;
  memset(&a, 0, sizeof a);
  memset(&b, 0xff, sizeof b);
  a.family = b.family = 2;
  const uint8_t bytes[4] = {192, 0, 2, 1};
  memcpy(a.addr, bytes, 4);
  memcpy(b.addr, bytes, 4);
  EXPECT_EQ(zelauth_internal::client_address_hash(&b), zelauth_internal::client_address_hash(&a));
}
