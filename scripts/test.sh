#!/bin/bash
# On a fresh Debian 12 machine: installs what is missing, builds from
# scratch, runs the native and the module tests, and checks that the
# package installs with pip. Exits non-zero on any failure.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
scripts/deps.sh
rm -rf build
scripts/build.sh

echo "== native tests"
ctest --test-dir build --output-on-failure -j"$(nproc)"

echo "== module tests"
/usr/bin/python3 -m pytest -q

echo "== pip install into a fresh venv"
VENV="$(mktemp -d)"
trap 'rm -rf "$VENV"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$VENV"
"$VENV/bin/pip" install --no-index --no-build-isolation --quiet "$ROOT"
(cd "$VENV" && "$VENV/bin/python" -c "
from mislibrerias import libbrenkconfig
import mislibrerias, os
print('installed:', os.path.dirname(libbrenkconfig.__file__))
assert not libbrenkconfig.__file__.startswith('$ROOT')
")
echo "== all tests passed"
