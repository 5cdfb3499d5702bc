#!/usr/bin/env bash
# Builds the Debian packages with cpack, checks their names and dependencies,
# unpacks them with dpkg-deb -x into one folder (as installing them would lay them
# out under /), and runs the tool and builds and runs the consumers against that
# tree (consume.sh).
#   unpack_debs_and_consume.sh BUILD_DIR WORK_DIR C_COMPILER VERSION [C_FLAGS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=checks.sh
. "$here/checks.sh"
begin_consumer_test "$@"

(cd "$build" && cpack -B "$work/packages" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }

arch=$(dpkg --print-architecture)
runtime=$work/packages/libkavrel${major}_${version}_$arch.deb
dev=$work/packages/libkavrel-dev_${version}_$arch.deb
tools=$work/packages/kavrel-tools_${version}_$arch.deb
for deb in "$runtime" "$dev" "$tools"; do
  [ -f "$deb" ] || { ls "$work/packages" >&2; fail "cpack made no $(basename "$deb")"; }
done

# The runtime package carries the SONAME in its name and a shlibs entry for it,
# and depends on the Debian packages of the C and C++ runtimes its libraries need;
# the others depend on exactly this runtime package.
field() { dpkg-deb --field "$1" "$2"; }
echo "runtime: $(field "$runtime" Package): $(field "$runtime" Depends)"
echo "dev:     $(field "$dev" Package): $(field "$dev" Depends)"
echo "tools:   $(field "$tools" Package): $(field "$tools" Depends)"
grep -q "libstdc++6" <<<"$(field "$runtime" Depends)" || fail "the runtime package does not depend on libstdc++6"
grep -q "libc6" <<<"$(field "$runtime" Depends)" || fail "the runtime package does not depend on libc6"
grep -qx "libKavrel $major libkavrel$major (= $version)" <<<"$(dpkg-deb --info "$runtime" shlibs)" ||
  fail "the runtime package has no shlibs entry for libKavrel.so.$major"
for deb in "$dev" "$tools"; do
  grep -q "libkavrel$major (= $version)" <<<"$(field "$deb" Depends)" ||
    fail "$(basename "$deb") does not depend on libkavrel$major (= $version)"
done

# Each file in the package its component names.
contents() { dpkg-deb --contents "$1" | awk '{print $6}'; }
grep -qx "./usr/lib/libKavrel.so.$version" <<<"$(contents "$runtime")" || fail "libKavrel is not in the runtime package"
grep -qx "./usr/lib/libkavrel_sim.so" <<<"$(contents "$runtime")" || fail "the simulated target is not in the runtime package"
grep -qx "./usr/include/kavrel/version.h" <<<"$(contents "$dev")" || fail "version.h is not in the dev package"
grep -qx "./usr/lib/libKavrel.so" <<<"$(contents "$dev")" || fail "the libKavrel.so link is not in the dev package"
grep -qx "./usr/bin/kavrel" <<<"$(contents "$tools")" || fail "the tool is not in the tools package"
if grep -q "^./usr/include\|^./usr/bin" <<<"$(contents "$runtime")"; then fail "the runtime package holds headers or programs"; fi

root=$work/root
for deb in "$runtime" "$dev" "$tools"; do dpkg-deb -x "$deb" "$root"; done

# Every file that an install of the build lays down is in one of the packages: a
# file of no component would be left out of them all without a word.
cmake --install "$build" --prefix "$work/everything" >"$work/install.log"
installed=$(cd "$work/everything" && find . ! -type d | sort)
packaged=$(cd "$root/usr" && find . ! -type d | sort)
left_out=$(comm -23 <(echo "$installed") <(echo "$packaged"))
[ -z "$left_out" ] || fail "installed, but in no package: $(echo $left_out)"
prefix=$root/usr
env -u LD_LIBRARY_PATH "$prefix/bin/kavrel" info "$prefix/share/kavrel/bitfiles/demo.json" >"$work/info.out" ||
  fail "the unpacked kavrel tool does not run"
env -u LD_LIBRARY_PATH "$prefix/bin/kavrel-sum" >"$work/kavrel-sum.out" 2>&1 ||
  { cat "$work/kavrel-sum.out"; fail "the unpacked kavrel-sum does not run"; }
bash "$here/consume.sh" "$prefix" "$work" "$cc" "$version" "$cflags"
