#!/usr/bin/env bash
# Refuses a call up the layers: a symbol that a folder's objects use but only
# folders above it define (the include roots catch an include up; this
# catches a declaration written by hand, or a header that declares what a
# higher folder defines). Cur_Vorn belongs to the host and no folder defines it.
#   tools/layer_calls.sh [BUILD_DIR]   (default build/dev, built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
layers=$(sed -n 's/^set(VELTA_LAYERS \(.*\))$/\1/p' CMakeLists.txt)
[ -n "$layers" ] || { echo "layer_calls: no VELTA_LAYERS in CMakeLists.txt" >&2; exit 2; }

table=$(mktemp)
trap 'rm -f "$table"' EXIT
rank=0
for layer in $layers; do
  dir="$build/CMakeFiles/velta_$layer.dir"
  [ -d "$dir" ] || { echo "layer_calls: $dir not built" >&2; exit 2; }
  while read -r obj; do
    # rank, object, kind (U undefined, D defined), symbol
    nm -g "$obj" | awk -v r="$rank" -v o="${obj#"$dir"/}" -v l="$layer" '
      NF == 2 && $1 == "U" { print r, l, o, "U", $2 }
      NF == 3 && $2 ~ /^[TDBRVWuiGS]$/ { print r, l, o, "D", $3 }'
  done < <(find "$dir" -name '*.o' | sort)
  rank=$((rank + 1))
done > "$table"

# A use is up when no folder at or below the user's defines the symbol and a
# folder above does.
report=$(awk '
  $4 == "D" { if (!($5 in low) || $1 < low[$5]) { low[$5] = $1; where[$5] = $2 } next }
  { use[NR] = $0 }
  END {
    for (i in use) {
      split(use[i], f, " ")
      if ((f[5] in low) && low[f[5]] > f[1])
        printf "call up: %s/%s uses %s, defined in %s\n", f[2], f[3], f[5], where[f[5]]
    }
  }' "$table" | c++filt | sort)
if [ -n "$report" ]; then
  echo "$report"
  echo "layer_calls: calls up the layers found" >&2
  exit 1
fi
echo "layer_calls: no call goes up the layers ($(echo $layers | wc -w) folders)"
