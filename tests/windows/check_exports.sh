#!/usr/bin/env bash
# Kavrel.dll's export table holds exactly the names of Kavrel.def, each
# undecorated (a name with @ would be another calling convention's).
#   check_exports.sh OBJDUMP DLL DEF
set -euo pipefail
objdump=$1 dll=$2 def=$3

# objdump -p lists the exports by name under "[Ordinal/Name Pointer] Table", one
# "\t[   n] name" line each.
exported=$("$objdump" -p "$dll" | awk '
  /^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
  on && /^\t\[ *[0-9]+\]/ {print $NF; next}
  on {on = 0}' | sort)
expected=$(awk 'NR > 1 && NF == 1 {print $1}' "$def" | sort)

count=$(printf '%s\n' "$exported" | grep -c . || true)
if [ "$exported" != "$expected" ]; then
  echo "the export table of $dll differs from $def:"
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$exported") || true
  exit 1
fi
if printf '%s\n' "$exported" | grep -q '@'; then
  echo "decorated names in the export table of $dll"
  exit 1
fi
if printf '%s\n' "$exported" | grep -qv '^KavrelDll_'; then
  echo "names other than KavrelDll_... in the export table of $dll"
  exit 1
fi
echo "$dll exports the $count functions of $def, undecorated"
