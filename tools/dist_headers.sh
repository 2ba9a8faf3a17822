#!/usr/bin/env bash
# Copies what a host compiles against into an include folder: the API header
# velta.h at its top (so a host writes #include "velta.h" with -I on that
# folder), the field header for hosts that read the fields the lookups return,
# and the headers these include, transitively, at their paths below src/,
# which is how the headers include one another. The record-file unit
# (stowex.o) ships as an object of its own, so its headers go too, with what
# they include. The API unit's own header (velta/velta_lib.h) does not ship.
#   tools/dist_headers.sh CXX SRC_DIR OUT_DIR
set -euo pipefail
cxx=$1 src=$2 out=$3

deps=
for h in velta/velta.h field/field.h "$src"/stowex/*.h; do
  h=${h#"$src"/}
  deps+=" "$(cd "$src" && "$cxx" -std=c++17 -x c++ -I . -MM -MT api "$h")
done
rm -rf "$out"
mkdir -p "$out"
cp "$src/velta/velta.h" "$out/velta.h"
for h in $(echo "$deps" | tr '\\' ' ' | tr ' ' '\n' | sort -u); do
  case $h in
    api:|velta/velta.h) ;;
    *.h) mkdir -p "$out/$(dirname "$h")" && cp "$src/$h" "$out/$h" ;;
    *) echo "dist_headers: unexpected dependency $h" >&2; exit 1 ;;
  esac
done
