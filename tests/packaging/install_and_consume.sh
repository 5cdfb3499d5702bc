#!/usr/bin/env bash
# Installs the build into a fresh prefix, checks what landed there, moves the whole
# tree elsewhere, and runs the installed tool and example programs from the moved
# tree and builds and runs the consumers against it (consume.sh).
#   install_and_consume.sh BUILD_DIR WORK_DIR C_COMPILER VERSION [C_FLAGS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=checks.sh
. "$here/checks.sh"
begin_consumer_test "$@"

cmake --install "$build" --prefix "$work/installed" >"$work/install.log"

# The library with its SONAME and version links, the service libraries, the headers.
lib=$work/installed/lib
[ -f "$lib/libKavrel.so.$version" ] || fail "libKavrel.so.$version is not installed"
[ "$(readlink "$lib/libKavrel.so.$major")" = "libKavrel.so.$version" ] || fail "libKavrel.so.$major does not link to the library"
[ "$(readlink "$lib/libKavrel.so")" = "libKavrel.so.$major" ] || fail "libKavrel.so does not link to libKavrel.so.$major"
soname=$(readelf -d "$lib/libKavrel.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libKavrel.so.$major" ] || fail "SONAME is '$soname'"
for installed in lib/libkavrel_providers.so lib/libkavrel_sim.so lib/libtrevosession.so lib/libtrevodevenum.so lib/libTrevoSrv.so \
  include/kavrel/kavrel.h include/kavrel/version.h include/kavrel_sim/kavrel_sim_plugin.h \
  lib/pkgconfig/kavrel.pc lib/pkgconfig/kavrel-sim.pc lib/cmake/Kavrel/KavrelConfig.cmake \
  share/kavrel/bitfiles/demo.json share/kavrel/examples/sum/sum.json \
  share/kavrel/examples/sum/kavrel-sum-model.so share/kavrel/examples/src/sum_model.c; do
  [ -f "$work/installed/$installed" ] || fail "$installed is not installed"
done
exported=$(nm -D --defined-only "$lib/libKavrel.so" | grep -c ' KavrelDll_' || true)
echo "installed libKavrel.so exports $exported KavrelDll_ functions"

# The tree works wherever it lies: nothing in it may name the place it was
# installed to.
prefix=$work/moved/tree
mkdir -p "$work/moved"
mv "$work/installed" "$prefix"
lib=$prefix/lib
echo "== the tool and the examples, from the moved tree"
for program in kavrel kavrel-demo kavrel-frames kavrel-sum; do
  (unset LD_LIBRARY_PATH; loads_library "$prefix/bin/$program" "$lib/libKavrel.so.$major")
done
env -u LD_LIBRARY_PATH "$prefix/bin/kavrel" info "$prefix/share/kavrel/bitfiles/demo.json" >"$work/info.out"
grep -q HostToTarget "$work/info.out" || fail "kavrel info does not list the demo's FIFOs"
# Without arguments, each example finds its bitfile (and kavrel-sum its plugin)
# beside its own folder, which is now only in the moved tree.
for program in kavrel-demo kavrel-frames kavrel-sum; do
  env -u LD_LIBRARY_PATH "$prefix/bin/$program" >"$work/$program.out" 2>&1 ||
    { cat "$work/$program.out"; fail "$program failed from the moved tree"; }
done

bash "$here/consume.sh" "$prefix" "$work" "$cc" "$version" "$cflags"
