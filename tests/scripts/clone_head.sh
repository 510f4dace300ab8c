#!/usr/bin/env bash
# zelauth_clone_head (scripts/common.sh), which the demo stage uses to
# clone the tree it tests: a checkout in folders whose names a shell or a
# URL reads specially, in the C locale (as `su -` and many containers
# give), each cloned at its HEAD; as root also one owned by another user.
#
#   clone_head.sh SOURCE_DIR
set -uo pipefail
src=${1:?usage: clone_head.sh SOURCE_DIR}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zelauth-clone-head.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
export LC_ALL=C
ZELAUTH_JOBS=1 . "$src/scripts/common.sh"
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org

# folder name|why
while IFS='|' read -r name why; do
  repo="$tmp/$name/tree"
  mkdir -p "$repo" && git init -q "$repo" && echo "$why" >"$repo/file" &&
    git -C "$repo" add file && git -C "$repo" commit -qm "$why"
  want=$(git -C "$repo" rev-parse HEAD)
  dest="$tmp/clone of $name"
  zelauth_clone_head "$repo" "$dest" >"$tmp/out" 2>&1
  check "$why: cloned" "0" "$?"
  check "$why: at the source's HEAD" "$want" "$(git -C "$dest" rev-parse HEAD 2>&1)"
done <<'ROWS'
plain|a plain name
my projects|a space
Entwürfe ünd Geräte|letters outside ASCII (printf %q writes them as $'...', which sh does not read)
it's mine|a single quote
$HOME `id` "x"|a dollar, backquotes and double quotes
100%25 done|a percent sign and hex digits, which a URL reads as an escape
what? #1|a question mark and a hash, which end a URL's path
ROWS

# A checkout that belongs to another user (a normal user's copy, cloned as
# root): git refuses it unless the clone trusts it. Only root can make one.
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  chown -R nobody "$tmp/plain/tree"
  zelauth_clone_head "$tmp/plain/tree" "$tmp/clone of another's" >"$tmp/out" 2>&1
  check "a checkout of another user: cloned" "0" "$?"
else
  echo "not root: the checkout of another user is not tried"
fi
summary "clone_head"
