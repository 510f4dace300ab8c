/* Debug lines and the printed table of the brute-force guard. */
#include <time.h>

#include "guard/guard.h"

namespace {

constexpr const char no_name[] = "<no_name>";

inline const bf_client_entry *entry_of(zel_chmap_link *link) noexcept {
  return ZEL_CHMAP_ENTRY(bf_client_entry, link, link);
}

/* The platform formats every address; an empty text keeps %s defined should it not. */
inline const char *address_text(const bf_client_entry *e) noexcept {
  const char *text = csock_inaddr2str(&e->address, nullptr);
  return text ? text : "";
}

}  // namespace

void bf_debug_cfg(debug_handle *handle, const bf_config *cfg, const char *name) {
  if (!cfg) return;
  /* The format takes the timeouts and the lifetime as unsigned long. */
  debugmsg(handle,
           "bf_debug_cfg(%s)=[num_first_attempts=%u, num_consecutive_attempts=%u, first_timeout=%lus, "
           "max_timeout=%lus, max_clients=%u, lifetime=%lu]",
           name ? name : no_name, cfg->num_first_attempts, cfg->num_consecutive_attempts,
           (unsigned long)cfg->first_timeout, (unsigned long)cfg->max_timeout, cfg->max_clients,
           (unsigned long)cfg->lifetime);
}

void bf___debug_client(debug_handle *handle, const bf_client_entry *entry, int number) {
  if (!entry) return;
  debugmsg(handle, "%d.) client(%s)=[tstamp_last_attempt=%lu, timeout=%lus, attempts_left=%u]", number,
           address_text(entry), (unsigned long)entry->tstamp_last_attempt, (unsigned long)entry->timeout,
           entry->attempts_left);
}

void bf_debug_ctx(debug_handle *handle, const bf_brute_force_ctx *ctx, const char *name) {
  if (!ctx) return;
  bf_debug_cfg(handle, ctx->cfg, name ? name : no_name);
  int number = 1;
  zel_chmap_for_each(ctx->clients, [handle, &number](zel_chmap_link *link) {
    bf___debug_client(handle, entry_of(link), number++);
  });
}

void bf_ctx_dump_clients(const bf_brute_force_ctx *ctx, bf_print_fn print, void *user) {
  if (!ctx || !print || !user) return;
  if (ctx->clients->entry_count == 0) {
    print(user, "<Empty>\n");
    return;
  }
  print(user, "%-45s %-20s %-10s %-13s", "Client IP", "Last Try", "Timeout", "Attempts left\n");
  zel_chmap_for_each(ctx->clients, [print, user](zel_chmap_link *link) {
    const bf_client_entry *e = entry_of(link);
    char when[64];
    const char *when_text = "-";
    struct tm tm;
    time_t t = e->walltime_last_attempt;
    if (localtime_r(&t, &tm) && strftime(when, sizeof when, "%d %b %H:%M:%S", &tm) > 0) when_text = when;
    print(user, "%-45s %-20s %7lu %16u\n", address_text(e), when_text, (unsigned long)e->timeout, e->attempts_left);
  });
}
