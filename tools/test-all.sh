#!/usr/bin/env bash
# Installs what is missing, builds the dev (x86-64, ASan+UBSan), i386 (run under
# qemu-i386) and tsan presets and runs every test; tsan runs the threaded tests.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v clang++ >/dev/null 2>&1 || need+=(clang)
command -v qemu-i386 >/dev/null 2>&1 || need+=(qemu-user)
[ -d /usr/src/googletest ] || need+=(googletest)
[ -e /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -e /usr/include/zlib.h ] || need+=(zlib1g-dev)
[ -e /usr/include/quickfix/Message.h ] || need+=(libquickfix-dev)
if ! echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null >/dev/null 2>&1; then
  need+=(g++-multilib)
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi

jobs=$(nproc)
for preset in dev i386; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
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
echo "all presets passed"
