#!/usr/bin/env bash
# Installs through apt-get what the builds need and the machine lacks.
#   tools/prereqs.sh        what the dev preset needs: g++, CMake, GoogleTest's
#                           sources, Google Benchmark and zlib
#   tools/prereqs.sh --dist also g++-multilib and qemu-user: what the i386
#                           build and the deliverables (tools/dist.sh) need
#   tools/prereqs.sh --all  also clang (fuzz), and QuickFIX for the comparison
#                           benchmarks
set -euo pipefail

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
[ -d /usr/src/googletest ] || need+=(googletest)
[ -e /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -e /usr/include/zlib.h ] || need+=(zlib1g-dev)
if [ "${1:-}" = "--all" ]; then
  command -v clang++ >/dev/null 2>&1 || need+=(clang)
  [ -e /usr/include/quickfix/Message.h ] || need+=(libquickfix-dev)
fi
if [ "${1:-}" = "--all" ] || [ "${1:-}" = "--dist" ]; then
  command -v qemu-i386 >/dev/null 2>&1 || need+=(qemu-user)
  if ! echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null >/dev/null 2>&1; then
    need+=(g++-multilib)
  fi
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi
