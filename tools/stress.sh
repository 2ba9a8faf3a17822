#!/usr/bin/env bash
# Runs the threaded test programs (tests/threaded_dirs.txt) N times in a row,
# K programs at once so that the machine is loaded, in the dev, i386 (under
# qemu-i386) and tsan builds, one build after the other. Stops at the first
# run that fails and prints its output. Builds the programs first.
#
#   tools/stress.sh [-n N] [-k K] [-t SECONDS] [preset...]
#     -n  runs of each program (20)
#     -k  programs at once (4)
#     -t  bound of one run in seconds (1200; four times that under an emulator)
#     presets: dev i386 tsan unless named
set -uo pipefail
cd "$(dirname "$0")/.."

# One job: a program (with a gtest filter, or none) run N times in a row.
# Its own process group, so that a failure elsewhere ends it whole (timeout
# stays in it: --foreground).
if [ "${1:-}" = "--job" ]; then
  shift
  n=$1 bound=$2 log=$3 filter=$4
  shift 4
  for ((i = 1; i <= n; i++)); do
    timeout --foreground -k 10 "$bound" "$@" --gtest_brief=1 ${filter:+"--gtest_filter=$filter"} >"$log" 2>&1
    status=$?
    if [ $status -ne 0 ]; then
      echo "run $i of $n failed (status $status$([ $status -eq 124 ] && echo ", out of time")):" \
        "$* ${filter:+--gtest_filter=$filter}" >>"$log"
      exit 1
    fi
  done
  exit 0
fi

n=20 k=4 bound=1200
while getopts n:k:t: o; do
  case $o in
    n) n=$OPTARG ;;
    k) k=$OPTARG ;;
    t) bound=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(dev i386 tsan)

dirs=()
while read -r d; do
  [ -n "$d" ] && ls tests/"$d"/*.cpp >/dev/null 2>&1 && dirs+=("$d")
done <tests/threaded_dirs.txt

out=$(mktemp -d /tmp/velta_stress.XXXXXX)
running=()
stop_all() {
  for p in "${running[@]}"; do kill -- -"$p" 2>/dev/null; done
  wait 2>/dev/null
}
trap 'stop_all; exit 130' INT TERM

for preset in "${presets[@]}"; do
  build=build/$preset
  cmake --preset "$preset" >/dev/null || exit 1
  targets=()
  for d in "${dirs[@]}"; do targets+=(--target "test_$d"); done
  cmake --build --preset "$preset" -j "${JOBS:-4}" "${targets[@]}" >"$out/build-$preset.log" 2>&1 || {
    tail -50 "$out/build-$preset.log"
    exit 1
  }
  emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$build/CMakeCache.txt")
  IFS=';' read -r -a emu <<<"$emulator"
  run_bound=$bound
  [ ${#emu[@]} -gt 0 ] && run_bound=$((bound * 4))

  # name|dir|filter: every program whole; the tests that must start in a
  # process of their own (the restarts and the kill -9 loop fork from a
  # process where no session ran; under the emulator the exit handler's
  # children fork without exec) as programs of their own.
  jobs=()
  for d in "${dirs[@]}"; do
    if [ "$d" = velta ]; then
      own="LastProcessed/Restart.*:KillNine.*"
      if [ ${#emu[@]} -gt 0 ]; then
        jobs+=("velta|velta|-$own:AtExit.*" "velta_atexit|velta|AtExit.*")
      else
        jobs+=("velta|velta|-$own")
      fi
      jobs+=("velta_restart|velta|LastProcessed/Restart.*" "velta_kill9|velta|KillNine.*")
    else
      jobs+=("$d|$d|")
    fi
  done

  echo "$preset: ${#jobs[@]} programs, $n runs each, $k at once"
  start=$(date +%s)
  failed=""
  running=()
  declare -A names=()
  next=0
  while :; do
    while [ $next -lt ${#jobs[@]} ] && [ ${#running[@]} -lt "$k" ]; do
      IFS='|' read -r name d filter <<<"${jobs[$next]}"
      setsid "$0" --job "$n" "$run_bound" "$out/$preset-$name.log" "$filter" \
        "${emu[@]}" "$build/tests/test_$d" &
      running+=($!)
      names[$!]=$name
      next=$((next + 1))
    done
    [ ${#running[@]} -eq 0 ] && break
    wait -n -p done_pid "${running[@]}"
    status=$?
    left=()
    for p in "${running[@]}"; do [ "$p" != "$done_pid" ] && left+=("$p"); done
    running=("${left[@]}")
    if [ $status -ne 0 ]; then
      failed=${names[$done_pid]}
      stop_all
      break
    fi
    echo "  ${names[$done_pid]}: $n runs passed ($(($(date +%s) - start)) s so far)"
  done
  if [ -n "$failed" ]; then
    echo "$preset: $failed FAILED after $(($(date +%s) - start)) s; its output ($out/$preset-$failed.log):"
    cat "$out/$preset-$failed.log"
    exit 1
  fi
  echo "$preset: every program passed $n runs in $(($(date +%s) - start)) s"
  unset names
done
rm -rf "$out"
