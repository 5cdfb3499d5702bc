# Helpers of the packaging scripts (sourced).

fail() { echo "FAIL: $*" >&2; exit 1; }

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
