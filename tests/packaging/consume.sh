#!/usr/bin/env bash
# Builds the consumer programs against an installed Kavrel tree and runs them:
# with CMake's find_package (Kavrel::Kavrel and Kavrel::Sim), and with pkg-config
# (kavrel.pc and kavrel-sim.pc) and a plain compiler line, once started through
# LD_LIBRARY_PATH and once through the runpath flag that kavrel.pc offers.
#   consume.sh PREFIX WORK_DIR C_COMPILER VERSION [C_FLAGS]
# PREFIX is the tree's prefix (the install prefix, or usr/ of unpacked packages).
set -euo pipefail
prefix=$1
work=$2
cc=$3
version=$4
cflags=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
lib=$prefix/lib
bitfile=$here/consumer/consumer.json

major=${version%%.*}
# shellcheck source=checks.sh
. "$here/checks.sh"

echo "== find_package(Kavrel COMPONENTS Sim) in $prefix"
cmake -S "$here/consumer" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" \
  -DCMAKE_BUILD_TYPE=Release >"$work/cmake-consumer.log" || { cat "$work/cmake-consumer.log"; fail "configure"; }
cmake --build "$work/cmake-consumer" >>"$work/cmake-consumer.log" 2>&1 || { cat "$work/cmake-consumer.log"; fail "build"; }
loads_library "$work/cmake-consumer/consumer" "$lib/libKavrel.so.$major"
"$work/cmake-consumer/consumer" "$bitfile"
"$work/cmake-consumer/sim_consumer" "$bitfile" | tee "$work/sim_consumer.out"
grep -q "headers $version," "$work/sim_consumer.out" || fail "kavrel/version.h does not say $version"

echo "== pkg-config kavrel, kavrel-sim in $prefix"
export PKG_CONFIG_PATH=$lib/pkgconfig
for pc in kavrel kavrel-sim; do
  [ "$(pkg-config --modversion $pc)" = "$version" ] || fail "pkg-config $pc version is $(pkg-config --modversion $pc)"
done
# shellcheck disable=SC2046,SC2086
"$cc" $cflags -Wall -Wextra -Werror -o "$work/pkg-consumer" "$here/consumer/consumer.c" \
  $(pkg-config --cflags --libs kavrel)
LD_LIBRARY_PATH=$lib loads_library "$work/pkg-consumer" "$lib/libKavrel.so.$major"
LD_LIBRARY_PATH=$lib "$work/pkg-consumer" "$bitfile"
# shellcheck disable=SC2046,SC2086
"$cc" $cflags -Wall -Wextra -Werror -o "$work/pkg-rpath-consumer" "$here/consumer/sim_consumer.c" \
  $(pkg-config --cflags --libs kavrel-sim) $(pkg-config --variable=rpath kavrel)
(unset LD_LIBRARY_PATH; loads_library "$work/pkg-rpath-consumer" "$lib/libKavrel.so.$major")
env -u LD_LIBRARY_PATH "$work/pkg-rpath-consumer" "$bitfile"
echo "the consumers ran against $prefix"
