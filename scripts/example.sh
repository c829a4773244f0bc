#!/bin/bash
# On a fresh Debian 12 machine: installs what is missing, builds, and runs
# the example main program in a scratch working directory.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/deps.sh"
"$ROOT/scripts/build.sh"
WORK="${EXAMPLE_DIR:-$(mktemp -d)}"
echo "Working directory: $WORK"
cd "$WORK"
PYTHONPATH="$ROOT/build/python" exec /usr/bin/python3 "$ROOT/examples/main.py" "$@"
