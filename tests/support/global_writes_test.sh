#!/usr/bin/env bash
# tools/global_writes.sh on the tree (passes) and on copies of the sources
# with one planted line each: a write from another folder fails it, a read,
# a comment, a text or the owner's own write does not.
#   global_writes_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
tool="$repo/tools/global_writes.sh"
fails=0

if ! out=$(bash "$tool" "$build" "$repo" 2>&1); then
  echo "the tree: expected to pass"; echo "$out"; fails=$((fails + 1))
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$repo/src" "$work/src"

# folder | line planted in a function | 1 when it is a write from another folder
cases=(
  "velta|Glb_log_last_processed_message = 'X';|1"
  "velta|glb_num_sent_msgs += 2;|1"
  "velta|Glb_Not_Applied_Mss++;|1"
  "velta|--Glb_Not_Applied_Mss;|1"
  "velta|Glb_Prev_Date_Log_Req[0] = 0;|1"
  "velta|glb_dss[1][2] = 'A';|1"
  "velta|glb_DCon_DESCR.tcp_port[0] = 7;|1"
  "velta|glb_dss_counter.store(3);|1"
  "velta|glb_dss_counter.fetch_add(1);|1"
  "velta|std::memcpy(glb_dss[0], \"DS01\", 4);|1"
  "velta|strncpy(Glb_Prev_Date_Log_Req, \"2026\", 8);|1"
  "velta|std::snprintf(Glb_Prev_Date_Log_Req, 9, \"%s\", \"x\");|1"
  "velta|std::memset(&Glb_Not_Applied_Mss, 0, 4);|1"
  "session|glb_min_gtable_rec_index <<= 1;|1"
  "velta|int n = Glb_Not_Applied_Mss == 1 ? 1 : 0; (void)n;|0"
  "velta|bool b = glb_dss_counter <= 2 || glb_dss_counter != 3; (void)b;|0"
  "velta|char c[4]; std::memcpy(c, glb_dss[0], 4);|0"
  "velta|// Glb_Not_Applied_Mss = 0;|0"
  "velta|const char* t = \"Glb_Not_Applied_Mss = 0\"; (void)t;|0"
  "session|Glb_log_last_processed_message = 'X';|0"
)
for c in "${cases[@]}"; do
  IFS='|' read -r layer line write <<< "$c"
  rm -f "$work"/src/*/planted.cpp
  printf '#include <cstdio>\n#include <cstring>\nvoid L_planted() {\n  %s\n}\n' "$line" \
    > "$work/src/$layer/planted.cpp"
  out=$(bash "$tool" "$build" "$work" 2>&1)
  rc=$?
  if [ "$write" = 1 ]; then
    if [ $rc -ne 1 ] || ! grep -q "src/$layer/planted.cpp:4: $layer writes" <<< "$out"; then
      echo "not refused ($layer): $line"; echo "$out"; fails=$((fails + 1))
    fi
  elif [ $rc -ne 0 ]; then
    echo "refused ($layer): $line"; echo "$out"; fails=$((fails + 1))
  fi
done
[ $fails -eq 0 ] && echo "global_writes_test: ${#cases[@]} planted lines and the tree as expected"
exit $(( fails > 0 ))
