# Helpers of the packaging scripts (sourced).

fail() { echo "FAIL: $*" >&2; exit 1; }

# begin_consumer_test BUILD_DIR WORK_DIR C_COMPILER VERSION [C_FLAGS]: takes the
# arguments every consumer test has into build, work, cc, version, cflags and major
# (the SONAME's version), and empties WORK_DIR. C_FLAGS carries the sanitizer flags
# of a sanitizer build, whose library a consumer can only load when it is built
# with them.
begin_consumer_test() {
  [ $# -ge 4 ] || fail "usage: $(basename "$0") BUILD_DIR WORK_DIR C_COMPILER VERSION [C_FLAGS]"
  build=$1
  work=$2
  cc=$3
  version=$4
  cflags=${5:-}
  major=${version%%.*}
  rm -rf "$work"
  mkdir -p "$work"
}

# loads_library PROGRAM LIBRARY: fails unless the dynamic loader resolves
# LIBRARY's file name for PROGRAM to LIBRARY itself (paths compared resolved, since
# a runpath of $ORIGIN/../lib shows as BIN/../lib). Run it under the environment the
# program runs in. ldd's output is kept first: grep would end the pipe early under
# pipefail.
loads_library() {
  local loaded found
  loaded=$(ldd "$1")
  found=$(sed -n "s|^\s*$(basename "$2") => \(/\S*\) .*|\1|p" <<<"$loaded")
  [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$2")" ] ||
    fail "$1 finds ${found:-no file} for $(basename "$2"), not $2"
}
