/* The allocation-failure sweep: every public operation that allocates, and
 * the whole roads (a server exchange from challenge to verdict, a client
 * exchange from challenge to its second Authorization value, a round trip
 * of both with the brute-force guard, a brute-force sequence), run with the
 * Nth allocation failing for N = 1, 2, ... until nothing was injected, once
 * with a single failure and once with every allocation failing from the Nth
 * on. Each run must give the documented failure result, leave out pointers
 * null, leak nothing and keep the nonce table and the brute-force table
 * consistent. The number of failure points is printed per operation and in
 * total. The rows, and the world they run in, are in tests/alloc_sweep/:
 * a file for each layer and one for the whole roads. */
#include "alloc_sweep/sweep.h"

namespace {

using namespace alloc_sweep;

/* The table: every row of every layer, in one order. */
const std::vector<Case> &cases() {
  static const std::vector<Case> table = [] {
    std::vector<Case> all;
    for (auto layer : {engine_cases, server_cases, client_cases, guard_cases, road_cases})
      for (Case &c : layer()) all.push_back(std::move(c));
    return all;
  }();
  return table;
}

/* Failure points per mode, summed over the cases run in this process. */
struct Totals {
  size_t single = 0, persistent = 0, cases = 0;
};
Totals totals;

class TotalsPrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    if (totals.cases == 0) return;
    printf("alloc sweep total: %zu failure points over %zu operations (single %zu, persistent %zu)\n",
           totals.single + totals.persistent, totals.cases, totals.single, totals.persistent);
  }
};
[[maybe_unused]] const auto *const totals_printer = ::testing::AddGlobalTestEnvironment(new TotalsPrinter);

/* One run's outcome against the case's documented results. */
void check_run(const Case &c, World &w, size_t n, size_t total, bool hit, long result) {
  SCOPED_TRACE(std::string(c.name) + ", failing allocation " + std::to_string(n) +
               (hit ? " (" + fault::failed_at() + ")" : "") + (w.note.empty() ? "" : ": " + w.note));
  bool documented_failure = false;
  for (long f : c.failures)
    if (result == f) documented_failure = true;
  if (!hit) {
    EXPECT_EQ(result, c.ok) << "undisturbed run";
  } else if (c.absorbs) {
    EXPECT_TRUE(result == c.ok || documented_failure) << "result " << result;
  } else {
    EXPECT_TRUE(documented_failure) << "result " << result << " is not a documented failure";
  }

  // An out request is null after every failure.
  if (w.out == kUnset) {
    ADD_FAILURE() << "out request left unset";
    w.out = nullptr;
  } else if (result != c.ok && result != AUTH_ERR_WRONG_SCHEME && result != AUTH_ERR_WRONG_REQUEST) {
    EXPECT_EQ(w.out, nullptr) << "out request after a failure";
  }
  w.hit = hit;
  if (c.extra) c.extra(w, hit && result != c.ok);
  if (c.exact) c.exact(w, Run{n, total, hit, result});
  expect_consistent(w);
}

/* The allocations of one undisturbed run of a case. */
size_t allocations_of(const Case &c) {
  World w;
  c.setup(w);
  fault::reset();
  c.op(w);
  const size_t n = fault::count();
  fault::disarm();
  return n;
}

size_t sweep_case(const Case &c, fault::mode m) {
  const size_t total = allocations_of(c);
  auto world = std::make_unique<World>();
  c.setup(*world);
  const size_t points = fault::sweep(m, [&] { return c.op(*world); },
                                     [&](size_t n, bool hit, long result) {
                                       check_run(c, *world, n, total, hit, result);
                                       world.reset();  // released outside the armed window
                                       EXPECT_TRUE(fault::leak_free())
                                           << c.name << ", failing allocation " << n << " (" << fault::failed_at() << ")";
                                       world = std::make_unique<World>();
                                       c.setup(*world);
                                     });
  return points;
}

class AllocSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(AllocSweep, DocumentedFailureNoLeakTablesConsistent) {
  const Case &c = cases()[GetParam()];
  const size_t single = sweep_case(c, fault::mode::single);
  const size_t persistent = sweep_case(c, fault::mode::persistent);
  EXPECT_EQ(single, persistent) << "both modes reach the same allocations";
  totals.single += single;
  totals.persistent += persistent;
  ++totals.cases;
  RecordProperty("failure_points_single", static_cast<int>(single));
  RecordProperty("failure_points_persistent", static_cast<int>(persistent));
  printf("alloc sweep: %-40s single %3zu, persistent %3zu\n", c.name, single, persistent);
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocSweep, ::testing::Range(size_t{0}, cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                           return std::string(cases()[info.param].name);
                         });

/* The roads must really run through many allocations, or the sweep
 * would prove little. */
TEST(AllocSweepCoverage, RoadsAllocate) {
  for (const Case &c : cases()) {
    if (strncmp(c.name, "road_", 5) != 0) continue;
    World w;
    fault::reset();
    EXPECT_EQ(c.op(w), 0) << c.name;
    const size_t n = fault::count();
    fault::disarm();
    EXPECT_GE(n, 5u) << c.name;
  }
}

}  // namespace
