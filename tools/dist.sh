#!/usr/bin/env bash
# Lays out the deliverables in build/dist/, from the i386 preset (32-bit) and
# the release preset (x86-64, no sanitizer):
#   include/           velta.h and the headers it includes, at their paths
#   lib32/libvelta.so  the shared library, leaving the C++ standard library,
#                      the thread and semaphore functions and Cur_Vorn to the host
#   i386/bin/skarntest the console program, the library and the C++ standard
#                      library linked in
#   i386/obj/          velta.o rowmill.o prefix.o stowex.o
#   x86_64/obj/        ksock.o slotm.o psock.o routix.o
# Each preset's `dist` target lays out its share. tools/prereqs.sh --dist
# installs what this needs. JOBS sets the build's parallel jobs (4).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-4}
start=$(date +%s)
rm -rf build/dist
for preset in i386 release; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target dist
done
echo "dist: laid out in build/dist in $(($(date +%s) - start)) s"
(cd build/dist && find . -type f ! -path './include/*' | sort | sed 's|^\./|  |')
echo "  include/: $(find build/dist/include -name '*.h' | wc -l) headers"
