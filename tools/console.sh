#!/usr/bin/env bash
# The main command: installs what is missing, builds the deliverables
# (tools/dist.sh, its output in build/dist.log) and starts the console
# program build/dist/i386/bin/skarntest.
#   tools/console.sh       replays the recorded day: a fresh build/console/
#                          holding console/data/day.log and vorn.cfg
#   tools/console.sh DIR   a live session in DIR, which holds its vorn.cfg
# The console reads the keyboard (or piped input, which should end with Q:
# the console keeps running after its input ends). 32-bit programs run
# natively where the machine allows it, else under qemu-i386.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ $# -gt 1 ]; then
  echo "usage: tools/console.sh [DIR]" >&2
  exit 2
fi
if [ $# -eq 1 ]; then
  if [ ! -f "$1/vorn.cfg" ]; then
    echo "console.sh: $1 holds no vorn.cfg" >&2
    exit 2
  fi
  dir=$(cd "$1" && pwd)
fi

# The build steps read nothing of the console's input.
bash "$root/tools/prereqs.sh" --dist </dev/null
mkdir -p "$root/build"
if ! bash "$root/tools/dist.sh" </dev/null >"$root/build/dist.log" 2>&1; then
  tail -n 30 "$root/build/dist.log" >&2
  echo "console.sh: the build failed (build/dist.log)" >&2
  exit 1
fi
echo "deliverables in build/dist ($(grep '^dist: ' "$root/build/dist.log" | sed 's/^dist: //'))"

if [ -z "${dir:-}" ]; then
  dir=$root/build/console
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$root/console/data/day.log" "$root/console/data/vorn.cfg" "$dir/"
fi

prog=$root/build/dist/i386/bin/skarntest
cd "$dir"
echo "skarntest in $dir"
if /lib/ld-linux.so.2 --help >/dev/null 2>&1; then
  exec "$prog"
fi
exec qemu-i386 -L / "$prog"
