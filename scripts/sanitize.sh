#!/bin/bash
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-sanitize/ and runs every native test program there, then the
# company lookup's module suite under the same run-time checks. Any memory
# error, leak (native tests) or undefined behaviour ends the run non-zero.
# Independent of CI and of build/; run it from anywhere:
#
#     scripts/sanitize.sh [pytest suite ...]   (default: tests/firmscout)
#
# Native tests: each ctest program is instrumented, so ASan, LeakSanitizer
# and UBSan all watch it.
#
# Module suites: /usr/bin/python3 is not instrumented, so the ASan run-time
# is preloaded into it (it must be the first library loaded), and leak
# checking is off: the interpreter keeps its own objects to the end, and
# every one of them would be reported. Memory errors and undefined
# behaviour in our modules and native libraries are still caught. The
# company lookup's suite runs this way by default; it exercises the page
# reader, the HTTP client and the choice window. Other suites can be named,
# but a suite that hands a browser's place to Chromium, or starts programs
# that do not tolerate a preloaded ASan, is not suited to it. The suites
# use fixed loopback ports, so they run in a private network namespace.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build-sanitize"
JOBS="${JOBS:-4}"
# Bytecode caches would land in the source tree.
export PYTHONDONTWRITEBYTECODE=1

FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-O1 $FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" \
  -DCMAKE_SHARED_LINKER_FLAGS="$FLAGS" \
  -DCMAKE_MODULE_LINKER_FLAGS="$FLAGS"
cmake --build "$BUILD" -j"$JOBS"

# A report ends the program with a failure; each names the faulty line.
export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== native tests under ASan and UBSan"
ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j"$JOBS"

echo "== module tests under ASan and UBSan"
# libstdc++ comes right after it: ASan takes hold of C++ exceptions when it
# starts, and the interpreter alone does not load the C++ library.
LIBASAN="$(gcc -print-file-name=libasan.so)"
LIBSTDCXX="$(g++ -print-file-name=libstdc++.so)"
[ -e "$LIBASAN" ] && [ -e "$LIBSTDCXX" ] || { echo "libasan.so or libstdc++.so not found" >&2; exit 1; }
SUITES=("$@")
[ ${#SUITES[@]} -gt 0 ] || SUITES=(tests/firmscout)
cd "$ROOT"
unshare -n sh -c 'ip link set lo up && exec "$@"' sh \
  env LD_PRELOAD="$LIBASAN $LIBSTDCXX" ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" BRENK_PYTREE="$BUILD/python" \
  /usr/bin/python3 -m pytest -q "${SUITES[@]}"
echo "== clean under the sanitizers"
