#!/usr/bin/env bash
# Builds the module into .venv (the engine's tests too) in the build directory
# given. pip's verbose output goes to a log; the screen shows how far the
# build has got, and the log's tail when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build/dev}
mkdir -p "$build_dir"
log=$build_dir/build.log
echo "build: compiling the module into .venv (full output in $log)"
started=$SECONDS
status=0
.venv/bin/python -m pip install -v --disable-pip-version-check --no-build-isolation \
  -Cbuild-dir="$build_dir" -Ccmake.define.KOVRA_BUILD_TESTS=ON . 2>&1 |
  .venv/bin/python -u scripts/build_progress.py "$log" || status=$?
if ((status)); then
  echo "build: failed; the last lines of $log:" >&2
  tail -n 60 "$log" >&2
  exit "$status"
fi
echo "build: done in $((SECONDS - started)) s"
