#!/usr/bin/env bash
# Installs the build into a fresh prefix and follows docs/rtl-cosim.md's
# walk-through against it: an outside project verilates its own module with
# find_package(Kavrel) and kavrel_add_rtl_model, and its host program drives it.
#   rtl_install_and_consume.sh BUILD_DIR WORK_DIR C_COMPILER CXX_COMPILER [FLAGS]
# FLAGS carries the sanitizer flags of a sanitizer build.
set -euo pipefail
build=$1
work=$2
cc=$3
cxx=$4
flags=${5:-}
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
[ -f "$prefix/lib/libkavrel_cosim.a" ] || fail "the adapter is not installed"
[ -f "$prefix/include/kavrel_cosim/verilated_design.h" ] || fail "the adapter's headers are not installed"

# The consumer as a user has it: its own folder, nothing of the Kavrel tree.
cp -r "$here/rtl_consumer" "$work/adder"
cmake -S "$work/adder" -B "$work/adder/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$flags" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/adder/build" -j 2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }
model=$work/adder/build/model
[ -f "$model/adder-rtl.so" ] && [ -f "$model/adder.json" ] || fail "the model and its bitfile are not side by side"

export KAVREL_TRUSTED_PLUGIN_DIRS=$model
out=$(cd "$work" && "$work/adder/build/host" "$model/adder.json")
echo "$out"
[ "$out" = "status 0: 101 102 103 104, seen 4" ] || fail "the host program saw: $out"

# A trace of the run that GTKWave's converter reads.
if command -v fst2vcd >/dev/null; then
  (cd "$work" && KAVREL_RTL_TRACE=$work/adder.fst \
    "$work/adder/build/host" "$model/adder.json" >/dev/null)
  # Converted into a file first: grep -q ends at its first match, and under
  # pipefail the converter's broken pipe would then fail the check.
  fst2vcd "$work/adder.fst" >"$work/adder.vcd" || fail "fst2vcd cannot read the trace"
  grep -q 'm_Out_tdata' "$work/adder.vcd" || fail "the trace has no m_Out_tdata"
fi
echo "the outside RTL model ran"
