/* The allocation sweep's rows for the brute-force guard. */
#include "sweep.h"

namespace alloc_sweep {

std::vector<Case> guard_cases() {
  return {
      // ---- the brute-force guard ----
      // The context, the table and its buckets.
      {"bf_create_brute_force_ctx", [](World &w) { bf_default_configuration(&w.bf_cfg); },
       [](World &w) { return ptr(w.bf = bf_create_brute_force_ctx(&w.bf_cfg)); }, 1, {0},
       [](World &w, bool failed) {
         if (!failed) { EXPECT_EQ(w.bf->clients->entry_count, 0u); }
       },
       false, exactly<3>},
      {"bf_check_client_quota_new", bf_with_clients,
       [](World &w) {
         const csock_inaddr a = ipv4(99);
         return long{bf_check_client_quota(w.bf, &a, 100)};
       },
       BF_ALLOWED, {BF_NOMEM},
       [](World &w, bool failed) {
         const csock_inaddr a = ipv4(99);
         EXPECT_EQ(w.bf->clients->entry_count, w.before + (failed ? 0 : 1));
         EXPECT_EQ(bf___find_client_entry(w.bf, &a) == nullptr, failed);
       },
       false},
      // A new client costs one entry; without it the others stay as they were.
      {"bf_check_client_quota_new_among_failures", bf_with_failed_clients,
       [](World &w) {
         csock_inaddr a{};
         a.family = 10;
         a.addr[0] = 0x20, a.addr[1] = 0x01, a.addr[2] = 0x0d, a.addr[3] = 0xb8, a.addr[15] = 1;
         return long{bf_check_client_quota(w.bf, &a, 300)};
       },
       BF_ALLOWED, {BF_NOMEM},
       [](World &w, bool failed) {
         EXPECT_EQ(w.bf->clients->entry_count, w.before + (failed ? 0 : 1));
         for (uint8_t i = 1; i <= 5; ++i) {
           const csock_inaddr a = ipv4(i);
           const bf_client_entry *e = bf___find_client_entry(w.bf, &a);
           ASSERT_NE(e, nullptr) << int{i};
           EXPECT_EQ(e->attempts_left, w.bf_cfg.num_first_attempts - 1) << int{i};
           EXPECT_EQ(e->timeout, w.bf_cfg.first_timeout) << int{i};
           EXPECT_EQ(e->tstamp_last_attempt, 200u + i) << int{i};
         }
       },
       false, exactly<1>},
      {"bf_check_client_quota_known", bf_with_clients,
       [](World &w) {
         const csock_inaddr a = ipv4(2);
         return long{bf_check_client_quota(w.bf, &a, 100)};
       },
       BF_ALLOWED, {}, nullptr, false},
      {"bf_add_client_entry", bf_with_clients,
       [](World &w) {
         const csock_inaddr a = ipv4(98);
         return ptr(bf___add_client_entry(w.bf, &a, 100));
       },
       1, {0}, [](World &w, bool failed) { EXPECT_EQ(w.bf->clients->entry_count, w.before + (failed ? 0 : 1)); },
       false},
      {"bf_debug_and_dump", bf_with_clients,
       [](World &w) {
         debug_handle sink{discard_line, nullptr};
         bf_debug_ctx(&sink, w.bf, nullptr);
         bf_ctx_dump_clients(w.bf, discard_print, &sink);
         return 1L;
       },
       1, {}, nullptr, false},
  };
}

}  // namespace alloc_sweep
