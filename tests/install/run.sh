#!/usr/bin/env bash
# Installs a build into a temporary prefix, then builds and runs two
# consumers against the installed tree only, as a user would, with no
# LD_LIBRARY_PATH: a C program through pkg-config (linked with an rpath to
# the prefix's lib folder, as a prefix outside the loader's paths needs)
# and a C++ program through find_package(zelauth). Each prints ok. The
# installed libraries must find each other: a program's rpath does not
# reach the dependencies of the libraries it loads. The C consumer links
# with --as-needed, as several distributions' compilers do by default, so
# that only libzelauth.so.1 itself is found through its rpath.
#
# run.sh BINARY_DIR CMAKE CC CXX GENERATOR "EXTRA_FLAGS"
# EXTRA_FLAGS go to compiling and linking both consumers (the sanitizer
# flags of a sanitized build, which its installed libraries need, -Werror).
set -euo pipefail
binary_dir=$1 cmake=$2 cc=$3 cxx=$4 generator=$5 extra=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
unset LD_LIBRARY_PATH

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zelauth-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/a prefix"  # a name with a space, as a user's folder may have
lib=$prefix/lib

echo "-- install into $prefix"
"$cmake" --install "$binary_dir" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; exit 1; }
sed -n 's|^-- Installing: ||p' "$tmp/install.log"

# Every library of the program comes from the prefix (none from a copy
# installed elsewhere). ldd's output is read whole: `ldd | grep -q` fails
# under pipefail when grep stops reading early.
from_prefix() {
  local program=$1 so libs
  libs=$(ldd "$program")
  for so in libzelauth.so.1 libzelcsock.so.2 libzelhmac.so.2; do
    grep -q "$so => $lib/$so " <<<"$libs" || { echo "$so not taken from $lib:"; echo "$libs"; return 1; }
  done
}

echo "-- C consumer through pkg-config"
# pkg-config writes a space in a path as "\ ", for a shell to read.
pc=$(PKG_CONFIG_PATH=$lib/pkgconfig PKG_CONFIG_LIBDIR=$lib/pkgconfig pkg-config --cflags --libs zelauth)
echo "pkg-config: $pc"
eval "flags=($pc)"
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra $extra "$here/consumer.c" -o "$tmp/consumer_c" -Wl,--as-needed "${flags[@]}" -Wl,-rpath,"$lib"
from_prefix "$tmp/consumer_c"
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
from_prefix "$tmp/cxx/consumer"
[ "$("$tmp/cxx/consumer")" = ok ] || { echo "C++ consumer did not print ok"; exit 1; }
echo ok
