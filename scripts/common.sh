# shellcheck shell=bash
# Sourced by the scripts: what they share. Not a program of its own.
#
# ZELAUTH_JOBS: how many jobs a build or a parallel run uses; all the
# machine's cores (as nproc counts them, affinity included) by default.
ZELAUTH_JOBS=${ZELAUTH_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Said once, before anything is installed or built: every build would
# fail on it (-j four), each in its own log.
if ! [[ $ZELAUTH_JOBS =~ ^[1-9][0-9]*$ ]]; then
  echo "scripts/${0##*/}: ZELAUTH_JOBS is a whole number above 0, not '$ZELAUTH_JOBS'" >&2
  exit 2
fi
export ZELAUTH_JOBS

# zelauth_suite PRESET [CTEST ARGUMENTS...]: configures, builds and tests
# one preset with ZELAUTH_JOBS jobs. When tests fail, they run once more at
# the end with their output, so that the end of the log shows them.
zelauth_suite() {
  local preset=$1
  shift
  cmake --preset "$preset" || return 1
  cmake --build --preset "$preset" -j "$ZELAUTH_JOBS" || return 1
  # The presets show a failed test's output, whose own "N passed, M
  # failed" lines (the interop scripts print them) are not the stage's
  # count: indented; ctest's summary line stays as it is.
  # (In a condition, so that a stage's errexit does not stop the rerun.)
  if ctest --preset "$preset" -j "$ZELAUTH_JOBS" "$@" 2>&1 |
       sed -E '/^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$/b
               s/^([A-Za-z0-9_.-]+: )?[0-9]+ passed, [0-9]+ failed/  &/'
     [ "${PIPESTATUS[0]}" -eq 0 ]; then
    return 0
  fi
  echo
  echo "---- the failed tests once more, with their output"
  # Indented: a test's own "N passed, M failed" line is not the stage's count.
  ctest --preset "$preset" --rerun-failed --output-on-failure "$@" 2>&1 | grep -v 'tests failed out of' |
    sed 's/^/  /'
  return 1
}

# zelauth_clone_head SOURCE DEST: a clone of exactly SOURCE's committed
# HEAD in DEST (SOURCE a branch, a detached or a shallow checkout), also
# when SOURCE belongs to another user (a copy made by a normal user, run
# here as root): git's ownership check would take it for no checkout.
zelauth_clone_head() {
  local src=$1 dest=$2 head upload word
  local safe=(-c safe.directory="$src" -c safe.directory="$src/.git")
  head=$(git "${safe[@]}" -C "$src" rev-parse --verify -q HEAD) || return 1
  # git hands the upload-pack command to sh: each word in single quotes
  # (printf %q writes $'...' for letters outside ASCII in the C locale,
  # which sh does not read).
  upload=git
  for word in "${safe[@]}" upload-pack; do upload+=" '${word//\'/\'\\\'\'}'"; done
  # A file:// URL (a shallow fetch needs one), whose %XX git decodes.
  git init -q "$dest" &&
    git -C "$dest" fetch -q --depth=1 --upload-pack="$upload" "file://${src//%/%25}" "$head" &&
    git -C "$dest" checkout -q --detach FETCH_HEAD
}

# zelauth_forget_moved_builds: a build folder under build/ that CMake made
# in another place (the checkout was moved, renamed or copied) cannot be
# used again: CMake stops on "The current CMakeCache.txt directory ... is
# different". Each such folder is removed, with a line that says so, and
# the scripts then make it afresh.
zelauth_forget_moved_builds() {
  local cache dir made
  [ -d build ] || return 0
  while IFS= read -r -d '' cache; do
    dir=${cache%/CMakeCache.txt}
    made=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")
    # -ef: the same folder, whatever links lead to it.
    if [ -n "$made" ] && ! [ "$made" -ef "$dir" ]; then
      echo "$dir was made in $made (the checkout moved): it is made afresh"
      rm -rf "$dir"
    fi
  done < <(find build -maxdepth 3 -name CMakeCache.txt -print0)
}
