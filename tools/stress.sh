#!/usr/bin/env bash
# Runs the threaded test programs (tests/threaded_dirs.txt) and the tests
# that need a process of their own N times in a row, K of them at once so
# that the machine is loaded, in the dev, i386 (under qemu-i386) and tsan
# builds, one build after the other. With -c each of them runs in C copies at
# once (the load mode: the same program beside itself). Stops at the first
# run that fails and prints its output. Builds the programs first.
#
#   tools/stress.sh [-n N] [-k K] [-c C] [-f REGEX] [-t SECONDS] [preset...]
#     -n  runs of each program (20)
#     -k  programs at once (4)
#     -c  copies of each program at once (1)
#     -f  only the programs whose name matches (bash regex); the names are the
#         folders' and velta_restart velta_kill9 velta_atexit stowex_crash
#         replica_killed, the tests that need a process of their own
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

n=20 k=4 copies=1 only="" bound=1200
while getopts n:k:c:f:t: o; do
  case $o in
    n) n=$OPTARG ;;
    k) k=$OPTARG ;;
    c) copies=$OPTARG ;;
    f) only=$OPTARG ;;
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

# name|dir|filter of the tests that must start in a process of their own: the
# restarts and the kill -9 loop fork from a process where no session ran, the
# exit handler's children fork without exec under the emulator, and the crash
# tests kill their writers hundreds of times. Their folder's program runs
# without them.
own=("velta_restart|velta|LastProcessed/Restart.*" "velta_kill9|velta|KillNine.*"
  "velta_atexit|velta|AtExit.*" "stowex_crash|stowex|StowexCrash.*"
  "replica_killed|replica|ReplicaTest.KilledWriter*:FileTest.ConversionKilled*")
jobs=()
for d in "${dirs[@]}"; do
  rest=""
  for o in "${own[@]}"; do
    IFS='|' read -r _ od filter <<<"$o"
    [ "$od" = "$d" ] && rest+="${rest:+:}$filter"
  done
  jobs+=("$d|$d|${rest:+-$rest}")
done
jobs+=("${own[@]}")
if [ -n "$only" ]; then
  kept=()
  for j in "${jobs[@]}"; do [[ ${j%%|*} =~ $only ]] && kept+=("$j"); done
  jobs=("${kept[@]}")
fi
[ ${#jobs[@]} -eq 0 ] && { echo "no program matches $only"; exit 2; }
targets=()
for j in "${jobs[@]}"; do
  IFS='|' read -r _ d _ <<<"$j"
  [[ " ${targets[*]} " == *" test_$d "* ]] || targets+=(--target "test_$d")
done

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
  cmake --build --preset "$preset" -j "${JOBS:-4}" "${targets[@]}" >"$out/build-$preset.log" 2>&1 || {
    tail -50 "$out/build-$preset.log"
    exit 1
  }
  emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$build/CMakeCache.txt")
  IFS=';' read -r -a emu <<<"$emulator"
  run_bound=$bound
  [ ${#emu[@]} -gt 0 ] && run_bound=$((bound * 4))

  echo "$preset: ${#jobs[@]} programs in $copies cop$([ "$copies" -eq 1 ] && echo y || echo ies)," \
    "$n runs each, $k at once"
  start=$(date +%s)
  failed=""
  running=()
  declare -A names=()
  next=0
  while :; do
    while [ $next -lt ${#jobs[@]} ] && [ $((${#running[@]} + copies)) -le $((k * copies)) ]; do
      IFS='|' read -r name d filter <<<"${jobs[$next]}"
      for ((c = 1; c <= copies; c++)); do
        copy=$name
        [ "$copies" -gt 1 ] && copy=$name.$c
        setsid "$0" --job "$n" "$run_bound" "$out/$preset-$copy.log" "$filter" \
          "${emu[@]}" "$build/tests/test_$d" &
        running+=($!)
        names[$!]=$copy
      done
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
