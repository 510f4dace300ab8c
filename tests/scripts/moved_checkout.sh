#!/usr/bin/env bash
# A checkout moved or renamed after a build (zelauth_forget_moved_builds,
# which scripts/test and scripts/demo call): CMake refuses a build folder
# made elsewhere, so the scripts failed on "CMakeCache.txt directory ...
# is different" until the user removed build/ by hand. A small CMake
# project stands in for the tree.
#
#   moved_checkout.sh SOURCE_DIR
set -uo pipefail
src=${1:?usage: moved_checkout.sh SOURCE_DIR}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zelauth-moved.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
ZELAUTH_JOBS=1 . "$src/scripts/common.sh"

mkdir -p "$tmp/old"
printf 'cmake_minimum_required(VERSION 3.20)\nproject(moved NONE)\n' >"$tmp/old/CMakeLists.txt"
configure() { cmake -S . -B "$1" -G Ninja >"$tmp/cmake.log" 2>&1; }
(cd "$tmp/old" && configure build/dev && configure build/gtest-x/build)
mv "$tmp/old" "$tmp/new place"
cd "$tmp/new place" || exit 1

check "before: CMake refuses the moved build" 1 "$(configure build/dev; echo $?)"
out=$(zelauth_forget_moved_builds)
check "each moved build folder gets a line" 2 "$(grep -c 'was made in .*/old/.* (the checkout moved): it is made afresh' <<<"$out")"
check "the moved build folders are gone" "no no" "$([ -d build/dev ] && echo yes || echo no) $([ -d build/gtest-x/build ] && echo yes || echo no)"
check "then CMake configures it afresh" 0 "$(configure build/dev; echo $?)"

# A build made here stays, also when the scripts are reached through a
# link to the checkout (CMake keeps the real path, the shell the link's).
ln -s "$tmp/new place" "$tmp/link"
cd "$tmp/link" || exit 1
configure build/other
check "a build made here: nothing said" "" "$(zelauth_forget_moved_builds)"
check "and both stay" "yes yes" "$([ -f build/dev/CMakeCache.txt ] && echo yes) $([ -f build/other/CMakeCache.txt ] && echo yes)"
summary "moved checkout"
