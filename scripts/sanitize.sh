#!/bin/bash
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-sanitize/ and runs every native test program there, then the
# module suites under the same run-time checks. Any memory error, leak
# (native tests) or undefined behaviour ends the run non-zero, with a report
# that names the faulty line. Independent of CI and of build/:
#
#     scripts/sanitize.sh [pytest arguments ...]
#
# Native tests: each ctest program is instrumented, so ASan, LeakSanitizer
# and UBSan all watch it.
#
# Module suites: /usr/bin/python3 is not instrumented, so the ASan run-time
# is preloaded into it, and leak checking is off: the interpreter keeps its
# own objects to the end, and every one of them would be reported. Memory
# errors and undefined behaviour in our modules and native libraries are
# still caught. The preload reaches every program a test starts. Python
# peers take it (libcrypt is preloaded too, since pyftpdlib imports crypt and
# ASan binds it at start); two peers do not, so by default their tests are
# left out:
# - the accounting link's suite: its PostgreSQL peer is set up through
#   runuser, which hangs with ASan preloaded;
# - the first authorisation through headless Chromium, which hangs with
#   ASan preloaded too.
# Arguments replace the default selection (for instance tests/firmscout).
# The suites use fixed loopback ports, so they run in a private network
# namespace (unshare, as root).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build-sanitize"
JOBS="${JOBS:-4}"
# Bytecode caches would land in the source tree.
export PYTHONDONTWRITEBYTECODE=1

# The release build's NDEBUG, so the code under test is the code that ships
# (its assertions and pybind11's debug checks off), at -O1 with debug
# information for readable reports.
FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" \
  -DCMAKE_SHARED_LINKER_FLAGS="$FLAGS" \
  -DCMAKE_MODULE_LINKER_FLAGS="$FLAGS"
cmake --build "$BUILD" -j"$JOBS"

export ASAN_OPTIONS="halt_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== native tests under ASan and UBSan"
ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j"$JOBS"

echo "== module tests under ASan and UBSan"
# ASan must be the first library of the process. libstdc++ comes with it:
# ASan takes hold of C++ exceptions when it starts, and the interpreter
# alone does not load the C++ library.
LIBASAN="$(gcc -print-file-name=libasan.so)"
[ -e "$LIBASAN" ] || { echo "libasan.so not found" >&2; exit 1; }
PRELOAD="$LIBASAN libstdc++.so.6 libcrypt.so.1"
if [ $# -eq 0 ]; then
  set -- tests --ignore=tests/libbrenk -k "not headless_chromium"
fi
cd "$ROOT"
unshare -n sh -c 'ip link set lo up && exec "$@"' sh \
  env LD_PRELOAD="$PRELOAD" ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" BRENK_PYTREE="$BUILD/python" \
  /usr/bin/python3 -m pytest -q "$@"
echo "== clean under the sanitizers"
