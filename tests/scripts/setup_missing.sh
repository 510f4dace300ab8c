#!/usr/bin/env bash
# scripts/setup on machines that lack packages, played with stand-ins: a
# dpkg-query that knows which packages are "installed", an apt-get, a sudo
# and an id that only record what they are asked, on a PATH that holds
# nothing else but a few plain tools. Nothing is installed, and the
# policy-rc.d that keeps services from starting goes to a scratch file.
# Checks who runs apt-get (root itself, sudo, nobody), what it is asked to
# install, that services are held back while it runs and the policy goes
# afterwards, and what a user reads when it cannot work.
#
#   setup_missing.sh SOURCE_DIR
set -uo pipefail
src=${1:?usage: setup_missing.sh SOURCE_DIR}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zelauth-setup.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

bin=$tmp/bin
mkdir -p "$bin"
for tool in grep awk tee chmod mktemp tail rm cat; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
stand_in() {  # stand_in NAME BODY
  printf '#!%s\n%s\n' "$BASH" "$2" >"$bin/$1"
  chmod +x "$bin/$1"
}
# Installed: the packages listed in $tmp/installed.
stand_in dpkg-query 'grep -qx -- "${!#}" "$FAKE/installed" && printf "install ok installed" || {
  echo "dpkg-query: no packages found matching ${!#}" >&2; exit 1; }'
stand_in id '[ "$1" = -u ] && echo "$FAKE_UID"'
stand_in sudo 'echo "sudo $*" >>"$FAKE/calls"; exec "$@"'
stand_in systemctl 'echo "systemctl $*" >>"$FAKE/calls"'
# apt-get records its call and whether the policy held services back then.
stand_in apt-get 'echo "apt-get $*" >>"$FAKE/calls"
[ "$1" = install ] || exit 0
if [ -x "$ZELAUTH_POLICY_RC_D" ]; then
  "$ZELAUTH_POLICY_RC_D" lighttpd start; echo "policy: lighttpd $?" >>"$FAKE/calls"
  "$ZELAUTH_POLICY_RC_D" other start; echo "policy: other $?" >>"$FAKE/calls"
fi
[ -z "${FAKE_APT_FAILS:-}" ] || { echo "E: Unable to locate package ${!#}"; exit 100; }'

# run CASE GROUPS...: scripts/setup with the stand-ins; sets out, status, calls.
run() {
  local case=$1
  shift
  export FAKE=$tmp/$case ZELAUTH_POLICY_RC_D=$tmp/$case/policy-rc.d
  mkdir -p "$FAKE"
  touch "$FAKE/installed" "$FAKE/calls"
  [ -z "${own_policy:-}" ] || { printf '#!/bin/sh\nexit 0\n' >"$ZELAUTH_POLICY_RC_D"; chmod +x "$ZELAUTH_POLICY_RC_D"; }
  printf '%s\n' "${installed[@]}" >"$FAKE/installed"
  status=0
  out=$(cd "$src" && PATH=$bin TMPDIR=$FAKE "$BASH" scripts/setup "$@" 2>&1 </dev/null) || status=$?
  calls=$(cat "$FAKE/calls")
}
library=(cmake ninja-build g++ gcc binutils pkg-config)

installed=("${library[@]}")
FAKE_UID=1000 run nothing-missing library
check "nothing missing: exit 0" 0 "$status"
check "nothing missing: says nothing" "" "$out"
check "nothing missing: neither sudo nor apt-get runs" "" "$calls"

installed=(cmake g++ gcc binutils)
FAKE_UID=0 run root library
check "as root: exit 0" 0 "$status"
check "as root: names what it installs, then says it is done" \
  "Installing (apt-get): ninja-build pkg-config
Installed 2 package(s) and what they need." "$out"
check "as root: apt-get itself, lists updated, only the missing packages, no recommends" \
  "apt-get update -qq
apt-get install -y -qq --no-install-recommends ninja-build pkg-config
policy: lighttpd 101
policy: other 0" "$calls"
check "as root: the policy that held lighttpd back is gone" no "$([ -e "$ZELAUTH_POLICY_RC_D" ] && echo yes || echo no)"

installed=()
stand_in sudo 'echo "sudo $*" >>"$FAKE/calls"; exec "$@"'
FAKE_UID=1000 run sudo library demo
check "a user with sudo: exit 0" 0 "$status"
check "a user with sudo: each package once, in the order of the groups" \
  "Installing (apt-get): cmake ninja-build g++ gcc binutils pkg-config libmicrohttpd-dev libcurl4-openssl-dev curl" \
  "$(head -n 1 <<<"$out")"
check "a user with sudo: every step that needs root goes through sudo" \
  "sudo tee $ZELAUTH_POLICY_RC_D
sudo chmod 755 $ZELAUTH_POLICY_RC_D
sudo apt-get update -qq
apt-get update -qq
sudo apt-get install -y -qq --no-install-recommends cmake ninja-build g++ gcc binutils pkg-config libmicrohttpd-dev libcurl4-openssl-dev curl
apt-get install -y -qq --no-install-recommends cmake ninja-build g++ gcc binutils pkg-config libmicrohttpd-dev libcurl4-openssl-dev curl
policy: lighttpd 101
policy: other 0
sudo rm -f $ZELAUTH_POLICY_RC_D" "$calls"

rm "$bin/sudo"
installed=(cmake)
FAKE_UID=1000 run no-rights library
check "a user without sudo: exit 1" 1 "$status"
check "a user without sudo: told which packages to get installed, and no word of installing" \
  "error: missing packages and no root rights: ninja-build g++ gcc binutils pkg-config" "$out"
check "a user without sudo: apt-get never runs" "" "$calls"

installed=()
FAKE_APT_FAILS=1 FAKE_UID=0 run apt-fails library
log=$(sed -n 's/.*(its whole output: \(.*\))$/\1/p' <<<"$out")
check "apt-get fails: exit 1" 1 "$status"
check "apt-get fails: its last lines, then where its whole output is" \
  "Installing (apt-get): cmake ninja-build g++ gcc binutils pkg-config
E: Unable to locate package pkg-config
error: apt-get could not install the packages (its whole output: $log)" "$out"
check "apt-get fails: its log is kept" yes "$([ -s "$log" ] && echo yes || echo no)"
check "apt-get fails: the policy is gone all the same" no "$([ -e "$ZELAUTH_POLICY_RC_D" ] && echo yes || echo no)"

installed=()
own_policy=1 FAKE_UID=0 run own-policy library
check "a machine with a policy of its own: exit 0" 0 "$status"
check "a machine with a policy of its own: it stays" yes "$([ -x "$ZELAUTH_POLICY_RC_D" ] && echo yes || echo no)"
check "a machine with a policy of its own: it is not replaced" "#!/bin/sh
exit 0" "$(cat "$ZELAUTH_POLICY_RC_D")"

# Not Debian: no apt-get. Asking for root rights first would be for nothing.
rm "$bin/apt-get"
stand_in sudo 'echo "sudo $*" >>"$FAKE/calls"; exec "$@"'
installed=()
FAKE_UID=1000 run no-apt library
check "no apt-get: exit 1" 1 "$status"
check "no apt-get: names the packages to get by other means" \
  "error: no apt-get here (scripts/setup installs Debian 12 packages); install these or their equivalents yourself: cmake ninja-build g++ gcc binutils pkg-config" \
  "$out"
check "no apt-get: sudo is not asked for anything" "" "$calls"

summary "setup on machines missing packages"
