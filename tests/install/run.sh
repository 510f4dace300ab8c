#!/usr/bin/env bash
# Installs a build into a temporary prefix, then builds and runs two
# consumers against the installed tree only: a C program through
# pkg-config and a C++ program through find_package(zelauth). Each prints ok.
#
# run.sh BINARY_DIR CMAKE CC CXX GENERATOR "EXTRA_FLAGS"
# EXTRA_FLAGS go to compiling and linking both consumers (the sanitizer
# flags of a sanitized build, which its installed libraries need, -Werror).
set -euo pipefail
binary_dir=$1 cmake=$2 cc=$3 cxx=$4 generator=$5 extra=${6:-}
here=$(cd "$(dirname "$0")" && pwd)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zelauth-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

echo "-- install into $prefix"
"$cmake" --install "$binary_dir" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; exit 1; }
sed -n 's|^-- Installing: ||p' "$tmp/install.log"
export LD_LIBRARY_PATH=$prefix/lib

echo "-- C consumer through pkg-config"
flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig pkg-config --cflags --libs zelauth)
echo "pkg-config: $flags"
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra $extra "$here/consumer.c" -o "$tmp/consumer_c" $flags
ldd "$tmp/consumer_c" | grep -q "$prefix/lib/libzelauth.so.1" || { echo "libzelauth.so.1 not taken from $prefix"; exit 1; }
[ "$("$tmp/consumer_c")" = ok ] || { echo "C consumer did not print ok"; exit 1; }
echo ok

echo "-- C++ consumer through find_package(zelauth)"
"$cmake" -S "$here/cxx" -B "$tmp/cxx" -G "$generator" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" \
  >"$tmp/cxx.log" 2>&1 || { cat "$tmp/cxx.log"; exit 1; }
grep -q "^zelauth_DIR:PATH=$prefix/" "$tmp/cxx/CMakeCache.txt" || { echo "zelauth package not taken from $prefix"; exit 1; }
"$cmake" --build "$tmp/cxx" >>"$tmp/cxx.log" 2>&1 || { cat "$tmp/cxx.log"; exit 1; }
[ "$("$tmp/cxx/consumer")" = ok ] || { echo "C++ consumer did not print ok"; exit 1; }
echo ok
