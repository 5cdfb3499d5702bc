#!/usr/bin/env bash
# The Windows zip as a user gets it: cpack makes it, it is unzipped into a folder
# of its own, and against that tree
#   - the README's first program is built with MinGW (headers from include/, the
#     import library from lib/) and run under Wine on the shipped demo bitfile,
#     printing the line the README promises;
#   - an outside CMake project finds the package (find_package(Kavrel COMPONENTS
#     Sim)) with the same toolchain, and its programs run.
#   readme_program.sh BUILD_DIR WORK_DIR SOURCE_DIR C_COMPILER x64|x86
set -euo pipefail
build=$1 work=$2 source=$3 cc=$4 arch=$5
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"

(cd "$build" && cpack -G ZIP -B "$work/packages" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
zip=$(ls "$work"/packages/Kavrel-*-windows-"$arch".zip)
tree=$work/tree
mkdir -p "$tree"
(cd "$tree" && cmake -E tar xf "$zip") || fail "unzip $zip"
for f in bin/Kavrel.dll bin/kavrel_sim.dll bin/trevosession.dll bin/trevodevenum.dll \
  bin/TrevoSrv.dll lib/libKavrel.dll.a lib/Kavrel.def include/kavrel/kavrel.h \
  include/kavrel/version.h share/kavrel/bitfiles/demo.json lib/cmake/Kavrel/KavrelConfig.cmake; do
  [ -f "$tree/$f" ] || fail "the zip lacks $f"
done

# The program and its expected output, as the README shows them.
awk '/^```c runnable file=first.c$/ {on = 1; next} on && /^```$/ {exit} on' \
  "$source/README.md" >"$work/first.c"
expected=$(awk '/^```text runnable output$/ {on = 1; next} on && /^```$/ {exit} on' "$source/README.md")
[ -s "$work/first.c" ] && [ -n "$expected" ] || fail "the README's first program was not found"

"$cc" -Wall -Wextra -Werror -o "$work/first.exe" "$work/first.c" -I"$tree/include" \
  -L"$tree/lib" -lKavrel || fail "building first.c against the zip"
# As a user runs it: Kavrel's bin\ on PATH, the demo image from the tree.
output=$(WINEPATH="Z:$tree/bin" "${KAVREL_WINE:?}" "$work/first.exe" \
  "Z:$tree/share/kavrel/bitfiles/demo.json" | tr -d '\r')
echo "first.exe: $output"
[ "$output" = "$expected" ] || fail "first.exe printed '$output', the README says '$expected'"

toolchain=$source/cmake/windows/toolchain-$arch.cmake
cmake -S "$source/tests/packaging/consumer" -B "$work/consumer" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$tree" -DCMAKE_BUILD_TYPE=Release >"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "configuring the consumer against the zip"; }
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "building the consumer against the zip"; }
bitfile=Z:$source/tests/packaging/consumer/consumer.json
WINEPATH="Z:$tree/bin" "$KAVREL_WINE" "$work/consumer/consumer.exe" "$bitfile" | tr -d '\r'
WINEPATH="Z:$tree/bin" "$KAVREL_WINE" "$work/consumer/sim_consumer.exe" "$bitfile" | tr -d '\r'
echo "the README's program and the CMake consumer ran against the $arch zip"
