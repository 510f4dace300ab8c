/* The brute-force guard under a sequence of operations decoded from the
 * input: checks, failures, removals, expiry, the passing of time (wrapping
 * past 2^32 included), a pool of IPv4 and IPv6 addresses (some the same
 * client written differently, some differing only in the family), and
 * changes of the configuration through bf_set_cfg to other valid records,
 * whose max_clients may lie below the current entry count.
 *
 * After each step the table is compared with a small reference model of
 * the quota rules, and its structure is checked: entry_count equals the
 * entries reachable through the buckets, each entry lies in its address's
 * chain and is found by its address, addresses are unique, and the count
 * grows only while it is below the max_clients in force: a newcomer to a
 * full table takes the place of an entry that gives way by the rules. The
 * debug lines and the table dump are produced into sinks that format and
 * discard them. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <map>
#include <string>

#include "brute_force.h"
#include "fuzz_support.h"

namespace zelfuzz_bruteforce {

/* The input read front to back; past its end every value reads as 0. */
struct input {
  const uint8_t *p;
  size_t n;
  uint8_t u8() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  uint16_t u16() {
    const uint16_t high = u8();
    return static_cast<uint16_t>(high << 8 | u8());
  }
  uint32_t u32() {
    const uint32_t high = u16();
    return high << 16 | u16();
  }
  bool flag() { return u8() & 1; }
  /* 0 to count - 1, for a count up to 256. */
  uint32_t below(uint32_t count) { return u8() % count; }
  size_t remaining() const { return n; }
};

using zelfuzz::require;

/* Seconds from stamp to now modulo 2^32; the upper half reads as "not yet". */
uint32_t elapsed(uint32_t stamp, uint32_t now) {
  const uint32_t d = now - stamp;
  return d > 0x7fffffffu ? 0 : d;
}

struct model_entry {
  uint32_t attempts_left, timeout, tstamp_last_attempt;
  bool failed;       /* a failure counted since it started afresh */
  uint64_t last_use; /* the step of its arrival, last take-over or last counted failure */
};

/* The identity of a client: the family, and 4 address bytes for IPv4, 16
 * otherwise. */
std::string key_of(const csock_inaddr &a) {
  std::string k(reinterpret_cast<const char *>(&a.family), sizeof a.family);
  k.append(reinterpret_cast<const char *>(a.addr), a.family == 2 ? 4 : 16);
  return k;
}

csock_inaddr make(uint32_t family, std::initializer_list<uint8_t> bytes) {
  csock_inaddr a{};
  a.family = family;
  size_t i = 0;
  for (uint8_t b : bytes) a.addr[i++] = b;
  return a;
}

const csock_inaddr kPool[] = {
    make(2, {192, 0, 2, 1}),
    make(2, {192, 0, 2, 2}),
    make(2, {192, 0, 2, 3}),
    make(2, {198, 51, 100, 7}),
    make(2, {203, 0, 113, 9}),
    make(2, {0, 0, 0, 0}),
    make(2, {192, 0, 2, 1, 0xde, 0xad, 0xbe, 0xef}),  // the first client, other tail bytes
    make(10, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
    make(10, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}),
    make(10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
    make(10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1}),  // mapped form of the first
    make(10, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55}),
    make(7, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),  // another family, same bytes
    make(0, {192, 0, 2, 1}),
    make(0xffffffffu, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}),
    make(2, {255, 255, 255, 255}),
};
constexpr size_t kPoolSize = sizeof kPool / sizeof kPool[0];

/* A valid record from the input; max_clients is given. */
bf_config valid_config(input &in, uint32_t max_clients) {
  bf_config c{};
  c.num_first_attempts = 1 + in.below(7);
  c.num_consecutive_attempts = 1 + in.below(4);
  c.first_timeout = 1 + in.u8();
  c.max_timeout = c.first_timeout + in.u16();
  c.lifetime = in.flag() ? 0x7fffffffu : c.max_timeout + in.u16();  // the longest valid one
  c.max_clients = max_clients;
  require(bf___config_is_valid(&c) == 1);
  return c;
}

void discard_line(void *, const char *line) {
  volatile size_t n = strlen(line);
  (void)n;
}

void format_and_discard(void *, const char *format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
}

struct harness {
  bf_brute_force_ctx *ctx = nullptr;
  std::map<std::string, model_entry> model;
  uint64_t uses = 0;

  void check_structure() const {
    zel_chmap *table = ctx->clients;
    uint32_t reachable = 0;
    for (uint32_t i = 0; i < table->bucket_count; ++i) {
      for (zel_chmap_link *l = table->buckets[i].next; l; l = l->next) {
        require(++reachable <= table->entry_count);
        bf_client_entry *e = ZEL_CHMAP_ENTRY(bf_client_entry, link, l);
        require(zel_chmap_bucket(table, &e->address) == &table->buckets[i]);
        require(bf___find_client_entry(ctx, &e->address) == e);
        auto m = model.find(key_of(e->address));
        require(m != model.end());
        require(m->second.attempts_left == e->attempts_left);
        require(m->second.timeout == e->timeout);
        require(m->second.tstamp_last_attempt == e->tstamp_last_attempt);
      }
    }
    require(reachable == table->entry_count);
    require(model.size() == table->entry_count);
  }

  void check(const csock_inaddr &a, uint32_t now) {
    const bf_config &cfg = *bf_get_cfg(ctx);
    const uint32_t before = ctx->clients->entry_count;
    const bf_quota got = bf_check_client_quota(ctx, &a, now);
    auto it = model.find(key_of(a));
    if (it == model.end()) {
      if (before < cfg.max_clients) {
        it = model.emplace(key_of(a), model_entry{cfg.num_first_attempts, cfg.first_timeout, now, false, ++uses}).first;
      } else if (!take_place(a, cfg, now, got)) {
        return;
      } else {
        it = model.find(key_of(a));
      }
    }
    model_entry &m = it->second;
    bf_quota want;
    if (m.attempts_left != 0) {
      want = BF_ALLOWED;
    } else if (elapsed(m.tstamp_last_attempt, now) <= m.timeout) {
      want = BF_BLOCKED;
    } else {
      refill(m, cfg);
      want = m.attempts_left == 0 ? BF_BLOCKED : BF_ALLOWED;
    }
    require(got == want);
  }

  static bool locked(const model_entry &m, uint32_t now) {
    return m.attempts_left == 0 && elapsed(m.tstamp_last_attempt, now) <= m.timeout;
  }

  /* A newcomer to a full table: the entry without failures that arrived
   * first gives way (the newcomer starts afresh), else the least recently
   * used entry that is not locked out (the newcomer takes over its quota,
   * refilled if its lock-out is over); with every entry locked out the
   * table is full. false when nothing was added. */
  bool take_place(const csock_inaddr &a, const bf_config &cfg, uint32_t now, bf_quota got) {
    auto want = model.end();
    for (auto kv = model.begin(); kv != model.end(); ++kv) {
      const model_entry &m = kv->second;
      if (m.failed && locked(m, now)) continue;
      if (want == model.end() || (want->second.failed && !m.failed) ||
          (want->second.failed == m.failed && m.last_use < want->second.last_use))
        want = kv;
    }
    if (want == model.end()) {
      require(got == BF_TABLE_FULL);
      return false;
    }
    require(got != BF_TABLE_FULL && got != BF_NOMEM);
    auto gone = model.end();
    for (auto kv = model.begin(); kv != model.end(); ++kv) {
      csock_inaddr probe{};
      memcpy(&probe.family, kv->first.data(), sizeof probe.family);
      memcpy(probe.addr, kv->first.data() + sizeof probe.family, kv->first.size() - sizeof probe.family);
      if (bf___find_client_entry(ctx, &probe) != nullptr) continue;
      require(gone == model.end());
      gone = kv;
    }
    require(gone == want);
    model_entry m = gone->second;
    if (!m.failed) {
      m = model_entry{cfg.num_first_attempts, cfg.first_timeout, now, false, ++uses};
    } else {
      if (m.attempts_left == 0) refill(m, cfg);
      m.tstamp_last_attempt = now;
      m.last_use = ++uses;
    }
    model.erase(gone);
    model.emplace(key_of(a), m);
    return true;
  }

  static void refill(model_entry &m, const bf_config &cfg) {
    m.attempts_left = cfg.num_consecutive_attempts;
    const uint32_t doubled = m.timeout > 0x7fffffffu ? 0xffffffffu : m.timeout * 2u;
    m.timeout = cfg.max_timeout < doubled ? cfg.max_timeout : doubled;
  }

  void reduce(const csock_inaddr &a, uint32_t now) {
    bf_reduce_client_quota(ctx, &a, now);
    auto it = model.find(key_of(a));
    if (it == model.end() || it->second.attempts_left == 0) return;
    --it->second.attempts_left;
    it->second.tstamp_last_attempt = now;
    it->second.failed = true;
    it->second.last_use = ++uses;
  }

  void remove(const csock_inaddr &a) {
    bf_remove_client_quota(ctx, &a);
    model.erase(key_of(a));
  }

  void remove_old(uint32_t now) {
    const uint32_t lifetime = bf_get_cfg(ctx)->lifetime;
    bf_remove_old_client_quotas(ctx, now);
    for (auto it = model.begin(); it != model.end();) {
      if (elapsed(it->second.tstamp_last_attempt, now) > lifetime)
        it = model.erase(it);
      else
        ++it;
    }
  }
};

/* Input: the bucket count as a power of two, three configurations (the
 * first with max_clients equal to the bucket count, the others with 0 to
 * twice that), the start time, then one operation per step: an op byte, an
 * address index and, for the passing of time, its amount. */
int one_input(const uint8_t *data, size_t size) {
  input in{data, size};
  const uint32_t buckets = 1u << in.below(7);
  bf_config configs[3];
  configs[0] = valid_config(in, buckets);
  configs[1] = valid_config(in, in.below(2 * buckets + 1));
  configs[2] = valid_config(in, in.below(2 * buckets + 1));
  uint32_t now = in.u32();

  harness h;
  h.ctx = bf_create_brute_force_ctx(&configs[0]);
  require(h.ctx != nullptr && bf_get_cfg(h.ctx) == &configs[0]);
  debug_handle sink{discard_line, nullptr};

  while (in.remaining() > 0) {
    const uint8_t op = in.u8();
    const csock_inaddr &a = kPool[in.below(kPoolSize)];
    switch (op % 8) {
      case 0:
      case 1:
        h.check(a, now);
        break;
      case 2:
        h.reduce(a, now);
        break;
      case 3:
        h.remove(a);
        break;
      case 4:
        h.remove_old(now);
        break;
      case 5:
        now += (op & 0x80) ? in.u32() : in.u8();
        break;
      case 6:
        bf_set_cfg(h.ctx, &configs[(op >> 3) % 3]);
        break;
      case 7:
        bf_debug_ctx(&sink, h.ctx, (op & 0x80) ? nullptr : "fuzz");
        bf_ctx_dump_clients(h.ctx, format_and_discard, &sink);
        break;
    }
    h.check_structure();
  }
  bf_free_brute_force_ctx(h.ctx);
  return 0;
}

}  // namespace zelfuzz_bruteforce

ZELFUZZ_ENTRY(zelfuzz_bruteforce)
