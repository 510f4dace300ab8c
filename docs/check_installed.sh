#!/usr/bin/env bash
# The guide's programs as a reader builds them: against an installed copy
# (a temporary prefix), through pkg-config, as strict C99, with no
# LD_LIBRARY_PATH. The suite's own build of docs/examples/ sees the source
# tree's headers and the project's C standard; a sample that needs either
# (a header that is not installed, a C11 form) fails here. Each program
# must then run and exit 0, as in the suite.
#
# check_installed.sh SOURCE_DIR BINARY_DIR CMAKE CC "EXTRA_FLAGS" [SAMPLE.c...]
# EXTRA_FLAGS go to compiling and linking (the sanitizer flags of a
# sanitized build, which its installed libraries need, -Werror). Without
# samples, every docs/examples/*.c.
set -euo pipefail
source_dir=$1 binary_dir=$2 cmake=$3 cc=$4 extra=$5
shift 5
samples=("$@")
[ ${#samples[@]} -gt 0 ] || samples=("$source_dir"/docs/examples/*.c)
unset LD_LIBRARY_PATH

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zelauth-docs.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/a prefix"  # a name with a space, as a user's folder may have
"$cmake" --install "$binary_dir" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; exit 1; }
# pkg-config writes a space in a path as "\ ", for a shell to read.
eval "flags=($(PKG_CONFIG_PATH=$prefix/lib/pkgconfig PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig pkg-config --cflags --libs zelauth))"

failed=0
for sample in "${samples[@]}"; do
  name=$(basename "$sample" .c)
  # shellcheck disable=SC2086
  if ! "$cc" -std=c99 -pedantic-errors -Wall -Wextra $extra "$sample" -o "$tmp/$name" "${flags[@]}" \
      -Wl,-rpath,"$prefix/lib" 2>"$tmp/$name.log"; then
    echo "FAILED: $name does not build as C99 on the installed copy:"
    sed 's/^/    /' "$tmp/$name.log"
    failed=1
  elif ! "$tmp/$name" >"$tmp/$name.out" 2>&1; then
    echo "FAILED: $name, built on the installed copy, exits non-zero:"
    sed 's/^/    /' "$tmp/$name.out"
    failed=1
  else
    echo "ok: $name"
  fi
done
exit $failed
