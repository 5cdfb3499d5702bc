#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the runnable examples of the
# README and of every page of docs/ against it (run_docs.py).
#   run_docs.sh BUILD_DIR WORK_DIR SOURCE_DIR [PYTHON]
set -euo pipefail
build=$1
work=$2
source=$3
python=${4:-python3}
rm -rf "$work"
mkdir -p "$work/pages"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
exec "$python" "$(dirname "$0")/run_docs.py" --prefix "$work/prefix" --source "$source" \
  --build "$build" --work "$work/pages" \
  "$source/README.md" "$source"/docs/*.md
