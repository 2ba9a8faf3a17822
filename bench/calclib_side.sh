#!/bin/sh
# Builds bench/calclib.cpp against the decimal code of another commit, as a
# side for bench/interleave.py:
#   bench/calclib_side.sh e924b26 /tmp/bench_calclib_e924b26
# The rest of the library comes from build/release (build bench_calclib
# first); the compiler flags are the release preset's.
set -e
commit=$1
out=$2
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
mkdir -p "$dir/field"
git -C "$root" show "$commit:src/field/calclib.h" > "$dir/field/calclib.h"
git -C "$root" show "$commit:src/field/calclib.cpp" > "$dir/calclib.cpp"
# Code older than the inline compare: the exported one stands in for it.
if ! grep -q calc_cmp_inline "$dir/field/calclib.h"; then
  sed -i 's|^#endif *$|inline int calc_cmp_inline(const CALC_MNUM* a, const CALC_MNUM* b) { return calc_cmp(a, b); }\n#endif|' \
    "$dir/field/calclib.h"
fi
flags="-O3 -DNDEBUG -fPIE -Wall -Wextra -fno-exceptions -std=c++17"
c++ $flags -I"$dir" -I"$root/tests/support" -I"$root/src" -o "$out" \
  "$root/bench/calclib.cpp" "$dir/calclib.cpp" "$root/tests/support/test_host.cpp" \
  "$root/build/release/libvelta_static.a" -lbenchmark -lz -lpthread
rm -r "$dir"
echo "$out"
