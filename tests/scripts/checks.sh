# The scripts' tests count their checks here: each check says "ok" or
# "FAILED" on a line of its own, and summary prints the counts and fails
# the run when any check failed. Sourced by the tests, not run.
passed=0 failed=0
check() {  # check WHAT EXPECTED GOT
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1)); echo "ok: $1"
  else
    failed=$((failed + 1)); printf 'FAILED: %s\n  expected: %s\n  got:      %s\n' "$1" "$2" "$3"
  fi
}
summary() {  # summary WHAT
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
