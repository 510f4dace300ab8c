#include "guard_policy.h"

#include <stdarg.h>
#include <stdio.h>

#include <algorithm>

namespace examples {

namespace za = zelauth;

namespace {

BF_PRINTF(2, 3) void append(void *user, const char *format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0) static_cast<std::string *>(user)->append(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

}  // namespace

// guide: guard
bool Guard::init(const bf_config &cfg) {
  cfg_ = cfg;  // the context reads cfg_, which it must not outlive
  ctx_ = za::create_brute_force_ctx(cfg_);
  return static_cast<bool>(ctx_);
}

uint32_t Guard::check(const csock_inaddr &address, uint32_t now) {
  switch (za::check_client_quota(ctx_, address, now)) {
    case BF_ALLOWED:
      return 0;
    case BF_BLOCKED:
      return seconds_left(address, now);
    case BF_TABLE_FULL:  // every entry locked out: a place frees when the first lock-out ends
      return first_place_frees(now);
    default:  // no memory
      return cfg_.first_timeout;
  }
}
void Guard::record(const csock_inaddr &address, bool success, uint32_t now) {
  if (!success) za::reduce_client_quota(ctx_, address, now);
  // A success restores nothing: the guesses of this address at other
  // accounts stay counted.
}
void Guard::expire(uint32_t now) { za::remove_old_client_quotas(ctx_, now); }
// guide: end

// The one place that reads a lock-out's end, by the formula of
// bf_check_client_quota: locked through tstamp_last_attempt + timeout.
uint32_t Guard::wait_of(const bf_client_entry &entry, uint32_t now) const {
  uint32_t wait = entry.tstamp_last_attempt + entry.timeout + 1 - now;
  return wait == 0 || wait > cfg_.max_timeout + 1 ? 1 : wait;
}

uint32_t Guard::seconds_left(const csock_inaddr &address, uint32_t now) {
  const bf_client_entry *entry = bf___find_client_entry(ctx_.get(), &address);
  return entry ? wait_of(*entry, now) : 1;
}

// The least wait over a table of lock-outs, walked at most once a second
// so that newcomers cannot make the server walk it per request. Within the
// second the answer holds: no lock-out ends, a locked-out entry counts no
// failure, and none is old enough to expire (lifetime >= max_timeout).
uint32_t Guard::first_place_frees(uint32_t now) {
  if (!full_walked_ || now != full_walked_at_) {
    uint32_t least = cfg_.max_timeout + 1;
    zel_chmap_for_each(ctx_->clients, [&](zel_chmap_link *link) {
      least = std::min(least, wait_of(*ZEL_CHMAP_ENTRY(bf_client_entry, link, link), now));
    });
    full_walked_ = true;
    full_walked_at_ = now;
    full_wait_ = least;
  }
  return full_wait_;
}

std::string Guard::dump() const {
  std::string out;
  bf_ctx_dump_clients(ctx_.get(), append, &out);
  return out;
}

}  // namespace examples
