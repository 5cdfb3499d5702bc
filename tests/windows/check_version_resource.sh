#!/usr/bin/env bash
# Kavrel.dll's version resource states the project's version as its file and
# product version (the resource's texts are UTF-16, which strings -e l reads).
#   check_version_resource.sh DLL VERSION
set -euo pipefail
dll=$1 version=$2
for field in FileVersion ProductVersion; do
  value=$(strings -e l "$dll" | awk -v f="$field" '$0 == f {getline; print; exit}')
  if [ "$value" != "$version" ]; then
    echo "$dll: $field is '$value', not $version"
    exit 1
  fi
done
echo "$dll carries version $version"
