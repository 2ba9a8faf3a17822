#!/usr/bin/env bash
# Installs what is missing, builds the dev (x86-64, ASan+UBSan), i386 (run under
# qemu-i386) and tsan presets and runs every test; tsan runs the threaded tests.
# After the dev build, no folder's objects may call up the layers, and no
# folder may write a global another folder defines.
# Then lays out the deliverables (tools/dist.sh: the i386 preset and what the
# release preset builds of them) and checks them (tools/dist_check.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/prereqs.sh --all

jobs=${JOBS:-$(nproc)}
for preset in dev i386; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  if [ "$preset" = dev ]; then
    bash tools/layer_calls.sh build/dev
    bash tools/global_writes.sh build/dev
  fi
  ctest --preset "$preset" -j "$jobs"
done

cmake --preset tsan >/dev/null
targets=()
while read -r d; do
  [ -n "$d" ] && ls tests/"$d"/*.cpp >/dev/null 2>&1 && targets+=(--target "test_$d")
done < tests/threaded_dirs.txt
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build --preset tsan -j "$jobs" "${targets[@]}"
  ctest --preset tsan -j "$jobs"
fi
JOBS=$jobs bash tools/dist.sh
JOBS=$jobs bash tools/dist_check.sh
echo "all presets and the dist check passed"
