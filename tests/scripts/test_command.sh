#!/usr/bin/env bash
# The README's test command as a user reads it: scripts/test, copied into
# a scratch tree with stages made up for it (one passes, one fails with a
# count, one stops before it counts, as a failed build does, one is
# skipped, one is interrupted) and a scripts/setup that installs nothing.
# Checks one progress line per stage, the table, the last line and the
# exit status; and that the README's stage table names every real stage.
#
#   test_command.sh SOURCE_DIR
set -uo pipefail
src=${1:?usage: test_command.sh SOURCE_DIR}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zelauth-test-command.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
has() {  # has WHAT EXTENDED-REGEX TEXT
  if grep -qE -- "$2" <<<"$3"; then
    passed=$((passed + 1)); echo "ok: $1"
  else
    failed=$((failed + 1)); printf 'FAILED: %s\n  no line matches: %s\n  in:\n%s\n' "$1" "$2" "$3"
  fi
}

tree=$tmp/tree
mkdir -p "$tree/scripts/test.d"
cp "$src/scripts/test" "$src/scripts/common.sh" "$tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/setup"
chmod +x "$tree/scripts/setup"
stage() {  # stage FILE DESCRIPTION BODY
  printf '#!/usr/bin/env bash\n# %s\n%s\n' "$2" "$3" >"$tree/scripts/test.d/$1"
  chmod +x "$tree/scripts/test.d/$1"
}
stage 10-good "passes with a count of its own" 'echo "good: 3 passed, 0 failed"'
stage 20-bad "fails with a count" 'echo "bad: 1 passed, 2 failed"; exit 1'
stage 30-broken "stops before its tests, as a failed build does" 'echo "ninja: build stopped: subcommand failed."; exit 1'
stage 40-absent "cannot run here" 'echo "no widget on this machine"; exit 77'
stage 50-ctest "passes with ctest's count" 'echo "100% tests passed, 0 tests failed out of 5"'

out=$(ZELAUTH_JOBS=1 "$tree/scripts/test" 2>&1)
check "a failed stage: exit status 1" 1 "$?"
check "one progress line per stage" 5 "$(grep -cE '^\[[1-5]/5\] ' <<<"$out")"
has "the progress line of the stage that stopped says so" '^\[3/5\] broken +FAILED .*stopped before its tests ran or counted: ninja: build stopped' "$out"
has "the skipped stage gives its reason" '^\[4/5\] absent +skipped .*no widget on this machine' "$out"
has "the table's heading" '^stage +tests +result +time$' "$out"
has "the table's row of a stage with a count" '^good +3 +passed ' "$out"
has "the table's row of a failed stage" '^bad +3 +FAILED ' "$out"
has "the table says what the stopped stage did not run" '^broken +- +FAILED .*stopped before its tests ran' "$out"
has "the table's total" '^total +12 ' "$out"
has "the failed stages are named" '^failed stages: bad broken ' "$out"
check "the last line: the verdict and the counts" "FAILED: 9 passed, 3 failed" "$(tail -n 1 <<<"$out")"

out=$(ZELAUTH_JOBS=1 "$tree/scripts/test" good ctest 2>&1)
check "only the stages asked for: exit status 0" 0 "$?"
check "only the stages asked for: two progress lines" 2 "$(grep -cE '^\[[1-2]/2\] ' <<<"$out")"
check "all passed: the last line" "PASSED: 8 passed, 0 failed" "$(tail -n 1 <<<"$out")"

out=$("$tree/scripts/test" nosuch 2>&1)
check "an unknown stage: exit status 2" 2 "$?"
has "an unknown stage: the stages are named" "no stage 'nosuch'; the stages: good bad broken absent ctest" "$out"
has "--help gives the usage, not 'no stage'" '^usage: scripts/test \[STAGE\.\.\.\]' "$("$tree/scripts/test" --help 2>&1)"
has "--list gives each stage's description" '^broken +stops before its tests, as a failed build does$' "$("$tree/scripts/test" --list)"

# A suite stage (zelauth_suite) with one failing test, whose own output
# ends on its count of checks and quotes a ctest summary of its own: the
# stage counts ctest's tests only, in the first run too, which shows the
# output as the presets have it (outputOnFailure). cmake and ctest are
# stand-ins on PATH.
mkdir -p "$tmp/bin"
printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/cmake"
cat >"$tmp/bin/ctest" <<'CTEST'
#!/bin/sh
output='FAIL - one check\n  in: 99%% tests passed, 1 tests failed out of 7\n46 passed, 1 failed\nsuite: 2 passed, 1 failed\n'
case " $* " in
  *" --rerun-failed "*) printf "$output"'99%% tests passed, 1 tests failed out of 1\n' ;;
  *) printf "$output"'\n99%% tests passed, 1 tests failed out of 458\n' ;;
esac
exit 8
CTEST
chmod +x "$tmp/bin/cmake" "$tmp/bin/ctest"
stage 15-suite "a suite with a failing test" 'set -euo pipefail; . scripts/common.sh; zelauth_suite any'
out=$(PATH="$tmp/bin:$PATH" ZELAUTH_JOBS=1 "$tree/scripts/test" suite 2>&1)
check "a failing suite: exit status 1" 1 "$?"
check "a failing suite counts ctest's tests, not a test's own checks" "FAILED: 457 passed, 1 failed" \
  "$(tail -n 1 <<<"$out")"
has "a failing suite under errexit still runs its failed tests once more" '^    ---- the failed tests once more' "$out"
rm "$tree/scripts/test.d/15-suite"

# Interrupted (Ctrl-C reaches the stage and the script): the table shows
# the stage interrupted and those not run, and the status is not 0.
stage 25-interrupted "interrupted by the user" 'kill -INT "$PPID"; sleep 1; exit 130'
out=$(ZELAUTH_JOBS=1 "$tree/scripts/test" good interrupted ctest 2>&1)
check "interrupted: exit status 130" 130 "$?"
has "interrupted: the stage is named" "^interrupted during stage 'interrupted'" "$out"
has "interrupted: its row" '^interrupted +- +interrupted ' "$out"
has "interrupted: the stages not run" '^ctest +- +not run ' "$out"
check "interrupted: the last line" "FAILED: 3 passed, 0 failed (interrupted: 1 of 3 stage(s) ran)" "$(tail -n 1 <<<"$out")"

# Setup installs what the stages asked for need: a stage that names its
# group (a line "# setup: GROUP") gets that group alone, the others every
# package the tests use (the library stage on a machine that has only the
# library's packages installed everything, browsers included).
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$tmp/groups" >"$tree/scripts/setup"
stage 60-small "needs only the library's packages" '# setup: library
echo "small: 1 passed, 0 failed"'
stage 65-demoish "needs what the demo needs" '# setup: demo
echo "demoish: 1 passed, 0 failed"'
for run in "small" "small demoish" "good small"; do
  rm -f "$tmp/groups"
  read -r -a words <<<"$run"
  ZELAUTH_JOBS=1 "$tree/scripts/test" "${words[@]}" >/dev/null 2>&1
  case $run in
    small) want=library ;;
    "small demoish") want="library demo" ;;
    *) want=test ;;
  esac
  check "setup for stages $run: group(s) $want" "$want" "$(cat "$tmp/groups" 2>/dev/null)"
done
rm "$tree/scripts/test.d/60-small" "$tree/scripts/test.d/65-demoish"

printf '#!/bin/sh\necho "E: Unable to locate package nothing"\nexit 100\n' >"$tree/scripts/setup"
out=$("$tree/scripts/test" good 2>&1)
check "setup failed: exit status 1" 1 "$?"
has "setup failed: its output and that no stage ran" '^FAILED: scripts/setup could not install .*no stage ran \(good\)' "$out"

# The README's two commands in a checkout where build/ cannot be made (a
# read-only clone; here a file of that name, which stops root too): one
# line that says so, not "scripts/setup could not install the packages".
cp "$src/scripts/demo" "$tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/setup"
rm -rf "$tree/build"
touch "$tree/build"
out=$(ZELAUTH_JOBS=1 "$tree/scripts/test" good 2>&1)
check "build/ cannot be made: the test command's exit status" 1 "$?"
has "build/ cannot be made: the test command says so" '^scripts/test: cannot write build/test in .*run it in a checkout you can write to$' "$out"
out=$(ZELAUTH_JOBS=1 "$tree/scripts/demo" 2>&1)
check "build/ cannot be made: the demo's exit status" 1 "$?"
has "build/ cannot be made: the demo says so" '^scripts/demo: cannot write build/demo in .*run it in a checkout you can write to$' "$out"
rm -f "$tree/build"

# The README's stage table names every stage there is.
for f in "$src"/scripts/test.d/[0-9][0-9]-*; do
  name=${f##*/}
  name=${name#[0-9][0-9]-}
  has "the README's stage table has $name" "^\| \`$name\` \|" "$(cat "$src/README.md")"
done

summary "test command"
