#!/usr/bin/env bash
# Installs the package with pip (offline: its build backend needs nothing but the
# standard library) into a folder, installs the build into a prefix, and uses the
# installed package against the installed library from outside the source tree:
# found once through KAVREL_LIBRARY and once through the system's loader. Also
# builds an sdist and installs from it.
#   install_check.sh PYTHON PACKAGE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
python=$1
package=$2
build=$3
work=$4

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cd "$work"
unset PYTHONPATH
export PYTHONDONTWRITEBYTECODE=1 PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
export PIP_ROOT_USER_ACTION=ignore

# Installing needs the library's sanitizer runtime only to run it, not pip.
preload=${LD_PRELOAD:-}
unset LD_PRELOAD

cmake --install "$build" --prefix "$work/prefix" >"$work/cmake-install.log"
lib=$work/prefix/lib
[ -f "$lib/kavrel/kavrel_tables.py" ] || fail "the tables are not installed beside the library"

find "$package" | sort >"$work/source-before"
"$python" -m pip install --no-deps --target "$work/site" "$package" >"$work/pip.log" 2>&1 ||
  { cat "$work/pip.log"; fail "pip install"; }
[ -f "$work/site/kavrel/__init__.py" ] || fail "pip did not install the package"
[ -d "$work/site/kavrel-0.1.0.dist-info" ] || fail "pip did not record the distribution"
find "$package" | sort >"$work/source-after"
diff "$work/source-before" "$work/source-after" >&2 || fail "installing changed the source tree"

mkdir "$work/sdist"
"$python" -c 'import sys; sys.path.insert(0, sys.argv[1]); import kavrel_build; kavrel_build.build_sdist(sys.argv[2])' \
  "$package/build_backend" "$work/sdist"
sdist=$work/sdist/kavrel-0.1.0.tar.gz
[ -f "$sdist" ] || fail "no sdist was written"
"$python" -m pip install --no-deps --target "$work/site-sdist" "$sdist" >"$work/pip-sdist.log" 2>&1 ||
  { cat "$work/pip-sdist.log"; fail "pip install of the sdist"; }
cmp -s "$work/site/kavrel/session.py" "$work/site-sdist/kavrel/session.py" ||
  fail "the sdist installs other files than the source folder"

bitfile=$package/../examples/bitfiles/demo.json
use() {
  LD_PRELOAD=$preload PYTHONPATH=$1 "$python" - "$bitfile" "$1" <<'EOF'
import sys, kavrel
bitfile, site = sys.argv[1], sys.argv[2]
assert kavrel.__file__.startswith(site), kavrel.__file__
print("package", kavrel.__file__, "library", kavrel.library_path)
with kavrel.Session(bitfile, "installed0") as s:
    s.registers["Gain"].write(7)
    assert s.registers["Gain"].read() == 7
    try:
        s.fifos["TargetToHost"].read(1, timeout=0)
    except kavrel.FifoTimeout:
        pass
    else:
        raise AssertionError("no FifoTimeout")
EOF
}

# pip install --prefix and cmake --install into one prefix: found there with no
# variable and no loader path.
cmake --install "$build" --prefix "$work/shared-prefix" >>"$work/cmake-install.log"
"$python" -m pip install --no-deps --prefix "$work/shared-prefix" "$package" >"$work/pip-prefix.log" 2>&1 ||
  { cat "$work/pip-prefix.log"; fail "pip install --prefix"; }
site_in_prefix=$(find "$work/shared-prefix" -type d -name kavrel -path '*-packages/kavrel' | head -1)
[ -n "$site_in_prefix" ] || fail "pip install --prefix put no package under the prefix"

# A virtual environment that the library is installed into as well.
cmake --install "$build" --prefix "$work/venv" >>"$work/cmake-install.log"
"$python" -m venv --without-pip "$work/venv"
"$python" -m pip --python "$work/venv/bin/python" install --no-deps "$package" >"$work/pip-venv.log" 2>&1 ||
  { cat "$work/pip-venv.log"; fail "pip install into a virtual environment"; }

echo "== through KAVREL_LIBRARY"
KAVREL_LIBRARY=$lib/libKavrel.so use "$work/site"
echo "== through the system's loader"
(unset KAVREL_LIBRARY; LD_LIBRARY_PATH=$lib use "$work/site-sdist")
echo "== under the prefix the package was installed into"
(
  unset KAVREL_LIBRARY LD_LIBRARY_PATH
  use "$(dirname "$site_in_prefix")" | tee "$work/prefix-run.log"
  grep -q "library $work/shared-prefix/lib/libKavrel.so.0" "$work/prefix-run.log" ||
    fail "the package did not load the library of its own prefix"
)
echo "== in the virtual environment it was installed into"
(
  unset KAVREL_LIBRARY LD_LIBRARY_PATH
  python=$work/venv/bin/python use "$work/venv" | tee "$work/venv-run.log"
  grep -q "library $work/venv/lib/libKavrel.so.0" "$work/venv-run.log" ||
    fail "the package did not load the library of its virtual environment"
)
echo "== the pytest plugin, found through the package's entry points"
mkdir "$work/plugin-tests"
cp "$bitfile" "$work/plugin-tests/demo.json"
cat >"$work/plugin-tests/test_installed_plugin.py" <<'EOF'
import pytest

@pytest.mark.kavrel_bitfile("demo.json")
def test_gain(kavrel_session):
    kavrel_session.registers["Gain"].write(3)
    assert kavrel_session.registers["Gain"].read() == 3
EOF
(
  cd "$work/plugin-tests"
  KAVREL_LIBRARY=$lib/libKavrel.so LD_PRELOAD=$preload PYTHONPATH=$work/site \
    "$python" -m pytest -q -p no:cacheprovider test_installed_plugin.py >"$work/plugin-run.log" 2>&1 ||
    { cat "$work/plugin-run.log"; fail "the installed pytest plugin"; }
)
echo "the installed package ran against the installed library"
