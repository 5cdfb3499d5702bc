#!/usr/bin/env bash
# Installs the build into a fresh prefix, checks what landed there, and builds and
# runs the consumer against it twice: with CMake's find_package, and with
# pkg-config and a plain compiler line.
#   install_and_consume.sh BUILD_DIR WORK_DIR C_COMPILER [C_FLAGS]
# C_FLAGS carries the sanitizer flags of a sanitizer build, whose library the
# consumer can only load when it is built with them.
set -euo pipefail
build=$1
work=$2
cc=$3
cflags=${4:-}
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

fail() { echo "FAIL: $*" >&2; exit 1; }

# The library with its SONAME and version links, the service libraries, the header.
lib=$prefix/lib
[ -f "$lib/libKavrel.so.0.1.0" ] || fail "libKavrel.so.0.1.0 is not installed"
[ "$(readlink "$lib/libKavrel.so.0")" = libKavrel.so.0.1.0 ] || fail "libKavrel.so.0 does not link to the library"
[ "$(readlink "$lib/libKavrel.so")" = libKavrel.so.0 ] || fail "libKavrel.so does not link to libKavrel.so.0"
soname=$(readelf -d "$lib/libKavrel.so.0.1.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libKavrel.so.0 ] || fail "SONAME is '$soname'"
for service in libtrevosession.so libtrevodevenum.so libTrevoSrv.so; do
  [ -f "$lib/$service" ] || fail "$service is not installed"
done
[ -f "$prefix/include/kavrel/kavrel.h" ] || fail "kavrel/kavrel.h is not installed"
exported=$(nm -D --defined-only "$lib/libKavrel.so" | grep -c ' KavrelDll_' || true)
echo "installed libKavrel.so exports $exported KavrelDll_ functions"

bitfile=$here/consumer/consumer.json

echo "== find_package(Kavrel)"
cmake -S "$here/consumer" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" \
  -DCMAKE_BUILD_TYPE=Release >"$work/cmake-consumer.log" || { cat "$work/cmake-consumer.log"; fail "configure"; }
cmake --build "$work/cmake-consumer" >>"$work/cmake-consumer.log" 2>&1 || { cat "$work/cmake-consumer.log"; fail "build"; }
# (ldd's output is kept first: grep -q would end the pipe early under pipefail.)
loaded=$(ldd "$work/cmake-consumer/consumer")
grep -q "=> $lib/libKavrel.so.0 " <<<"$loaded" ||
  fail "the find_package consumer does not load the installed libKavrel.so.0"
"$work/cmake-consumer/consumer" "$bitfile"

echo "== pkg-config kavrel"
export PKG_CONFIG_PATH=$lib/pkgconfig
pkg-config --exists kavrel || fail "pkg-config does not find kavrel"
[ "$(pkg-config --modversion kavrel)" = 0.1.0 ] || fail "pkg-config version is $(pkg-config --modversion kavrel)"
# shellcheck disable=SC2046,SC2086
"$cc" $cflags -Wall -Wextra -Werror -o "$work/pkg-consumer" "$here/consumer/consumer.c" $(pkg-config --cflags --libs kavrel)
loaded=$(LD_LIBRARY_PATH=$lib ldd "$work/pkg-consumer")
grep -q "=> $lib/libKavrel.so.0 " <<<"$loaded" ||
  fail "the pkg-config consumer does not load the installed libKavrel.so.0"
LD_LIBRARY_PATH=$lib "$work/pkg-consumer" "$bitfile"
echo "both consumers ran"
