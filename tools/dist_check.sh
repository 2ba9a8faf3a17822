#!/usr/bin/env bash
# Checks the deliverables that tools/dist.sh laid out in build/dist/: one line
# per check; the first failure ends the script with status 1.
#   - every file's ELF class, machine and type, and no sanitizer symbols;
#   - each unit object defines a symbol of each of its sources (slotm.o its
#     CvArray instance);
#   - include/ holds exactly the headers that ship (the API header, the field
#     header, the record-file unit's headers and what these include); velta.h
#     compiles on its own, and a unit that includes it alone sees none of the
#     library's internals; each record-file header compiles on its own;
#   - libvelta.so leaves Cur_Vorn undefined and needs no libstdc++; skarntest
#     needs neither libvelta nor libstdc++, and looks in lib32 two folders up;
#   - a host (tools/host/min_host.cpp) built with g++ -m32 against include/ and
#     lib32/libvelta.so runs under qemu-i386, prints the version and reads a
#     login condition's field through COMMON_Get_RField;
#   - the console's terminal tests (test_console of the dev build, built when
#     missing) run against the dist skarntest.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
dist=${DIST:-$root/build/dist}
work=$root/build/dist-check

ok() { echo "ok   $*"; }
fail() {
  echo "FAIL $*"
  exit 1
}

# ---- files, ELF headers, sanitizer symbols -----------------------------------
# path | class | machine | type (EXEC-or-PIE: an executable with an interpreter)
deliverables=(
  "lib32/libvelta.so|ELF32|Intel 80386|DYN"
  "i386/bin/skarntest|ELF32|Intel 80386|EXEC-or-PIE"
  "i386/obj/velta.o|ELF32|Intel 80386|REL"
  "i386/obj/rowmill.o|ELF32|Intel 80386|REL"
  "i386/obj/prefix.o|ELF32|Intel 80386|REL"
  "i386/obj/stowex.o|ELF32|Intel 80386|REL"
  "x86_64/obj/ksock.o|ELF64|Advanced Micro Devices X86-64|REL"
  "x86_64/obj/slotm.o|ELF64|Advanced Micro Devices X86-64|REL"
  "x86_64/obj/psock.o|ELF64|Advanced Micro Devices X86-64|REL"
  "x86_64/obj/routix.o|ELF64|Advanced Micro Devices X86-64|REL"
)
[ -d "$dist" ] || fail "build/dist is missing: run tools/dist.sh"
rm -rf "$work"
mkdir -p "$work"
expected=$(for d in "${deliverables[@]}"; do echo "${d%%|*}"; done | sort)
present=$(cd "$dist" && find . -type f ! -path './include/*' | sed 's|^\./||' | sort)
[ "$present" = "$expected" ] || fail "build/dist holds other files than the deliverables:
$(diff <(echo "$expected") <(echo "$present") || true)"
ok "build/dist holds the ${#deliverables[@]} deliverables and include/"

header_field() { readelf -h "$1" | sed -n "s/^ *$2: *//p"; }
for d in "${deliverables[@]}"; do
  IFS='|' read -r path class machine type <<<"$d"
  f=$dist/$path
  got_class=$(header_field "$f" Class)
  got_machine=$(header_field "$f" Machine)
  got_type=$(header_field "$f" Type | cut -d' ' -f1)
  [ "$got_class" = "$class" ] || fail "$path: class $got_class, not $class"
  [ "$got_machine" = "$machine" ] || fail "$path: machine $got_machine, not $machine"
  if [ "$type" = "EXEC-or-PIE" ]; then
    case $got_type in EXEC | DYN) ;; *) fail "$path: type $got_type, not an executable" ;; esac
    grep -q 'Requesting program interpreter' <<<"$(readelf -l "$f")" || fail "$path: no program interpreter"
  else
    [ "$got_type" = "$type" ] || fail "$path: type $got_type, not $type"
  fi
  syms=$(nm -a "$f") || fail "$path: nm cannot read its symbols"
  [ "$got_type" = "DYN" ] && syms+=$'\n'$(nm -D "$f")
  sanitizer=$(grep -E -m 3 '__(asan|tsan|ubsan)' <<<"$syms" || true)
  [ -z "$sanitizer" ] || fail "$path: sanitizer symbols: $sanitizer"
  ok "$path: $got_class, $got_machine, $got_type, no sanitizer symbols"
done

# ---- unit objects: a symbol of each source -----------------------------------
# object | demangled symbol it must define (one per source file of the unit;
# routix.o also holds the receive entry, beside the writer of the header)
unit_symbols=(
  "i386/obj/velta.o|CVelta::Login(char*, char*)"
  "i386/obj/velta.o|CVelta::Read_Conf_File(char*)"
  "i386/obj/velta.o|CVelta::Process_Messages(void*)"
  "i386/obj/velta.o|CVelta::TakeMessage(char*, unsigned int)"
  "i386/obj/velta.o|COMMON_Get_RField(char*, CField**)"
  "i386/obj/velta.o|CVelta::SendMessage(char*)"
  "i386/obj/velta.o|CFitFields::FitConditions(int, CMessage*)"
  "i386/obj/velta.o|COMMON_Fill_Version_General_Info(char*, char*)"
  "i386/obj/velta.o|VELTA_Kind_Of_Code(int)"
  "i386/obj/velta.o|COMMON_Get_Message_Name(int)"
  "i386/obj/velta.o|CVelta::Read_Tmp_Conf_File(char*)"
  "i386/obj/velta.o|CMasterMutex::lock()"
  "i386/obj/velta.o|CVelta::CallOnConnection(int)"
  "i386/obj/velta.o|CVelta::Get_Error_Text(char*, ...)"
  "i386/obj/rowmill.o|COMMON_Global_Codes_Add(int, int)"
  "i386/obj/rowmill.o|COMMON_Set_Code_Data_Servers_List(int, char const*)"
  "i386/obj/prefix.o|PREFIX_Check_Referenced_Field"
  "i386/obj/stowex.o|CPers_d::Write_Data(unsigned int)"
  "i386/obj/stowex.o|CFile_d::open(char const*)"
  "i386/obj/stowex.o|CFile_Header::Review_Limit(unsigned int, int)"
  "i386/obj/stowex.o|CPersFile::Open(int)"
  "i386/obj/stowex.o|STOWEX_New_Record(unsigned int, CFile_d*)"
  "i386/obj/stowex.o|CRecord_Data::Save_Record(unsigned int, char const*, char const*)"
  "i386/obj/stowex.o|CRecord_Header::Serialize()"
  "i386/obj/stowex.o|STOWEX_Report_Error"
  "i386/obj/stowex.o|STOWEX_Export"
  "x86_64/obj/ksock.o|KSocket::Connect"
  "x86_64/obj/ksock.o|KSocket::FrameRec"
  "x86_64/obj/ksock.o|KSocket::TakeReceived"
  "x86_64/obj/ksock.o|KSocket::Control"
  "x86_64/obj/ksock.o|KSocket::ForceClose"
  "x86_64/obj/psock.o|DAsyncSocket::Create"
  "x86_64/obj/routix.o|CDestinationsList::Add_in_PU_List"
  "x86_64/obj/routix.o|DCON_Put_Message_In_Recv_Array"
  "x86_64/obj/slotm.o|CMss_Arr::Collect"
  "x86_64/obj/slotm.o|CvArray<int>::Set_New_Limit(int)"
  "x86_64/obj/slotm.o|CvArray<int>::operator()(int)"
)
for u in "${unit_symbols[@]}"; do
  IFS='|' read -r path symbol <<<"$u"
  defined=$(nm -C --defined-only "$dist/$path" | cut -d' ' -f3-)
  grep -qF -- "$symbol" <<<"$defined" || fail "$path defines no $symbol"
done
ok "unit objects define a symbol of each of their sources (${#unit_symbols[@]} looked up), slotm.o its CvArray<int>"

# ---- the headers that ship -----------------------------------------------------
# What a host compiles against: the API header, the field header for hosts that
# read the fields the lookups return, and what they include; and the
# record-file unit's headers with what they include. No header of the layers a
# host does not use (session, transport, message, ...) and not the API unit's
# own velta/velta_lib.h.
api_headers=(
  velta.h velta/velta_conditions.h
  field/field.h field/calclib.h field/field_owner.h field/fldequiv.h field/flddescr.h
)
stowex_includes=(common/bytes.h common/common.h common/cvarray.h)
expected_headers=$({
  printf '%s\n' "${api_headers[@]}" "${stowex_includes[@]}"
  (cd "$root/src" && printf '%s\n' stowex/*.h)
} | sort)
shipped_headers=$(cd "$dist/include" && find . -type f | sed 's|^\./||' | sort)
[ "$shipped_headers" = "$expected_headers" ] || fail "include/ holds other headers than the expected $(wc -l <<<"$expected_headers"):
$(diff <(echo "$expected_headers") <(echo "$shipped_headers") || true)"
ok "include/ holds the $(wc -l <<<"$shipped_headers") headers expected, no others"

host_flags=(-m32 -std=c++17 -Wall -Wextra -Werror -fsyntax-only -x c++)
for h in velta.h field/field.h; do
  echo "#include \"$h\"" | g++ "${host_flags[@]}" -I "$dist/include" - ||
    fail "include/$h does not compile on its own against include/"
done
ok "include/velta.h and include/field/field.h each compile on their own (${host_flags[*]:0:5})"

# A host that includes velta.h alone sees none of the library's internals. Each
# probe uses one internal name; against src/ with the header that declares it
# the probe compiles, so it cannot fail for a reason of its own; against
# include/velta.h alone it must fail on that name.
# name | header that declares it | the probe
probes=(
  "Glb_Message_Code|velta/velta_lib.h|int probe() { return Glb_Message_Code; }"
  "CTablesGuard|velta/velta_lib.h|void probe(CVelta* api) { CTablesGuard guard(api); }"
  "COMMON_Take_Message_Kind|velta/velta_lib.h|int probe(char* name) { int type = 0; return COMMON_Take_Message_Kind(name, &type); }"
  "glb_master_thread|velta/velta_lib.h|const void* probe() { return &glb_master_thread; }"
  "CReportHold|common/common.h|void probe() { CReportHold hold; }"
  "Gbl_User_Name|session/session_globals.h|char probe() { return Gbl_User_Name[0]; }"
  "glb_DCon_DESCR|transport/dcon.h|const void* probe() { return &glb_DCon_DESCR; }"
  "CMessage|message/message.h|unsigned probe() { return sizeof(CMessage); }"
)
for p in "${probes[@]}"; do
  IFS='|' read -r name header code <<<"$p"
  printf '#include "velta/velta.h"\n#include "%s"\n%s\n' "$header" "$code" |
    g++ "${host_flags[@]}" -I "$root/src" - >"$work/probe.out" 2>&1 ||
    fail "the probe of $name does not compile against src/ with $header: $(head -n 5 "$work/probe.out")"
  if printf '#include "velta.h"\n%s\n' "$code" |
    g++ "${host_flags[@]}" -I "$dist/include" - >"$work/probe.out" 2>&1; then
    fail "a host that includes velta.h alone sees $name"
  fi
  grep -qF "$name" "$work/probe.out" ||
    fail "the probe of $name fails against include/velta.h for another reason: $(head -n 5 "$work/probe.out")"
done
ok "a host that includes velta.h alone sees none of the ${#probes[@]} internals probed"

# stowex.o ships on its own: a program linking it includes these, each on its own.
stowex_headers=0
for h in "$root"/src/stowex/*.h; do
  rel=stowex/$(basename "$h")
  [ -f "$dist/include/$rel" ] || fail "include/ lacks $rel"
  echo "#include \"$rel\"" | g++ -m32 -std=c++17 -fsyntax-only -x c++ -I "$dist/include" - ||
    fail "include/$rel does not compile on its own against include/"
  stowex_headers=$((stowex_headers + 1))
done
ok "include/ holds the record-file unit's $stowex_headers headers, each compiling on its own"

# ---- dynamic dependencies ----------------------------------------------------
lib=$dist/lib32/libvelta.so
dynsyms=$(nm -D "$lib")
grep -qE '^ +U Cur_Vorn$' <<<"$dynsyms" || fail "lib32/libvelta.so: Cur_Vorn is not left undefined"
ok "lib32/libvelta.so: Cur_Vorn undefined"
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd' '; }
lib_needed=$(needed "$lib")
case " $lib_needed" in *" libstdc++"*) fail "lib32/libvelta.so needs $lib_needed" ;; esac
ok "lib32/libvelta.so needs only: $lib_needed"
prog=$dist/i386/bin/skarntest
prog_needed=$(needed "$prog")
case " $prog_needed" in *" libstdc++"* | *" libvelta"*) fail "i386/bin/skarntest needs $prog_needed" ;; esac
ok "i386/bin/skarntest needs only: $prog_needed"
runpath=$(readelf -d "$prog" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN/../../lib32' ] || fail "i386/bin/skarntest: RUNPATH '$runpath'"
ok "i386/bin/skarntest: RUNPATH $runpath"

# ---- a host of the shared library ---------------------------------------------
g++ -m32 -std=c++17 -Wall -Wextra -Werror -I "$dist/include" "$root/tools/host/min_host.cpp" \
  -L "$dist/lib32" -lvelta -Wl,-rpath,"$dist/lib32" -o "$work/host" ||
  fail "the host does not build against build/dist/include and lib32/libvelta.so"
ok "host built with g++ -m32 against build/dist/include and lib32/libvelta.so"
loaded=$(qemu-i386 -L / -E LD_TRACE_LOADED_OBJECTS=1 "$work/host" | sed -n 's/^\s*libvelta\.so => \([^ ]*\).*/\1/p')
[ "$loaded" = "$lib" ] || fail "the host loads libvelta.so from '$loaded', not $lib"
version=$(sed -n 's/^#define VORN_VERSION "\(.*\)"$/\1/p' "$dist/include/velta.h")
status=0
out=$(cd "$work" && qemu-i386 -L / "$work/host") || status=$?
[ "$status" = 0 ] || fail "the host ends with status $status (output: $out)"
expected_out="velta version $version
condition field instrument: kind 6, 4 bytes"
[ "$out" = "$expected_out" ] || fail "the host printed '$out', not '$expected_out'"
ok "host under qemu-i386 with lib32/libvelta.so printed: $(echo "$out" | paste -sd';')"

# ---- the console's terminal tests on the dist skarntest -----------------------
test_console=${TEST_CONSOLE:-$root/build/dev/tests/test_console}
if [ ! -x "$test_console" ]; then
  echo "     building test_console in the dev preset"
  cmake --preset dev >/dev/null
  cmake --build --preset dev -j "${JOBS:-4}" --target test_console >/dev/null
fi
SKARNTEST=$prog SKARNTEST_EMULATOR="qemu-i386 -L /" SKARNTEST_DATA=$root/console/data \
  "$test_console" --gtest_brief=1 >"$work/test_console.out" 2>&1 ||
  fail "test_console on build/dist/i386/bin/skarntest: $(tail -n 20 "$work/test_console.out")"
ok "test_console on build/dist/i386/bin/skarntest: $(grep -E '^\[  PASSED  \]' "$work/test_console.out")"
echo "dist check passed"
