#!/usr/bin/env bash
# Copies the API header and every project header it includes, transitively,
# into an include folder: velta.h at its top (so a host writes
# #include "velta.h" with -I on that folder) and the others at their paths
# below src/, which is how the headers include one another. The record-file
# unit (stowex.o) ships as an object of its own, so its headers go too, with
# what they include.
#   tools/dist_headers.sh CXX SRC_DIR OUT_DIR
set -euo pipefail
cxx=$1 src=$2 out=$3

deps=$(cd "$src" && "$cxx" -std=c++17 -x c++ -I . -MM -MT api velta/velta.h)
for h in "$src"/stowex/*.h; do
  deps+=" "$(cd "$src" && "$cxx" -std=c++17 -x c++ -I . -MM -MT api "stowex/$(basename "$h")")
done
rm -rf "$out"
mkdir -p "$out"
cp "$src/velta/velta.h" "$out/velta.h"
for h in $(echo "$deps" | tr '\\' ' '); do
  case $h in
    api:|velta/velta.h) ;;
    *.h) mkdir -p "$out/$(dirname "$h")" && cp "$src/$h" "$out/$h" ;;
    *) echo "dist_headers: unexpected dependency $h" >&2; exit 1 ;;
  esac
done
