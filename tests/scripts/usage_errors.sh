#!/usr/bin/env bash
# What the README's scripts say to a command line they cannot run: exit 2
# and one line that names what is wrong, before anything is built or
# installed (a time libFuzzer cannot read made it fuzz without end).
#
#   usage_errors.sh SOURCE_DIR
set -uo pipefail
src=${1:?usage: usage_errors.sh SOURCE_DIR}
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
# Rows: why | script and arguments | the message expected.
while IFS='|' read -r why command message; do
  read -r -a words <<<"$command"
  status=0
  out=$(cd "$src" && timeout 20 "${words[@]}" 2>&1 </dev/null) || status=$?
  check "$why" "exit 2, $message" "exit $status, $out"
done <<'ROWS'
a fuzz time that is no number|scripts/fuzz abc|scripts/fuzz: SECONDS is a whole number above 0, not 'abc' (usage: scripts/fuzz [SECONDS] [TARGET...])
a fuzz time of 0, libFuzzer's "no limit"|scripts/fuzz 0|scripts/fuzz: SECONDS is a whole number above 0, not '0' (usage: scripts/fuzz [SECONDS] [TARGET...])
a fuzz target that does not exist|scripts/fuzz 5 nosuch|scripts/fuzz: no target 'nosuch'; the targets: fuzz_server fuzz_client fuzz_base64 fuzz_bruteforce
a package group that does not exist|scripts/setup nosuch|scripts/setup: no group 'nosuch' (library, demo, test)
a job count that is no number: each stage's build failed on it|env ZELAUTH_JOBS=four scripts/test --list|scripts/test: ZELAUTH_JOBS is a whole number above 0, not 'four'
a job count of 0|env ZELAUTH_JOBS=0 scripts/test --list|scripts/test: ZELAUTH_JOBS is a whole number above 0, not '0'
a benchmark argument that is no option: it ran every benchmark|scripts/bench nosuch|scripts/bench: 'nosuch' is no benchmark option (they begin with --benchmark_; see scripts/bench --help)
ROWS

# --help: exit 0 and the usage, before anything is built, run or installed
# (scripts/bench --help built the benchmarks and ran them).
# Rows: why | script and arguments | the first line expected.
while IFS='|' read -r why command first; do
  read -r -a words <<<"$command"
  status=0
  out=$(cd "$src" && timeout 20 "${words[@]}" 2>&1 </dev/null) || status=$?
  if [ "$status" = 0 ] && [ "$(head -n 1 <<<"$out")" = "$first" ]; then
    passed=$((passed + 1)); echo "ok: $why"
  else
    failed=$((failed + 1))
    printf 'FAILED: %s\n  expected: exit 0, %s\n  got:      exit %s, %s\n' "$why" "$first" "$status" "$(head -n 3 <<<"$out")"
  fi
done <<'ROWS'
the benchmarks' usage|scripts/bench --help|usage: scripts/bench [--benchmark_OPTION...]    REPS=N and BUILD=DIR in the environment
the package groups|scripts/setup --help|Installs the Debian packages that building, testing and the demo need,
the fuzz targets and times|scripts/fuzz --help|Fuzzes the library with libFuzzer (clang, AddressSanitizer and
the test command's stages|scripts/test --help|usage: scripts/test [STAGE...]    every stage, or only those named; scripts/test --list
ROWS
# A cross preset, configured as the README's preset line says, before
# scripts/test cross has built GoogleTest for its target: CMake's own
# message named only GTEST_LIBRARY and GTEST_INCLUDE_DIR.
if command -v arm-linux-gnueabihf-g++ >/dev/null; then
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/zelauth-usage.XXXXXX")
  status=0
  out=$(cd "$src" && cmake --preset cross-arm -B "$tmp/build" -DGTest_DIR="$tmp/no-gtest" 2>&1) || status=$?
  rm -rf "$tmp"
  out=$(tr -s ' \n' ' ' <<<"$out")
  check "a cross preset without its GoogleTest: what builds it" "exit 1, names scripts/test cross" \
    "exit $status, $(grep -q "no GoogleTest built for arm-linux-gnueabihf .*scripts/test cross builds it" <<<"$out" &&
      echo names scripts/test cross || echo "$out")"
else
  echo "no arm-linux-gnueabihf-g++: the cross preset is not tried"
fi
summary "usage errors"
