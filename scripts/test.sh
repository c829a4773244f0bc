#!/bin/bash
# On a fresh Debian 12 machine: installs what is missing, builds from
# scratch, runs the native tests, the Windows platform layer's tests under
# Wine and the module tests, and checks that the package installs with pip.
# Exits non-zero on any failure.
set -euo pipefail
# Bytecode caches would land in the source tree.
export PYTHONDONTWRITEBYTECODE=1
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
scripts/deps.sh
rm -rf build
scripts/build.sh

# Scratch folders of this run, removed however it ends; Wine's server for
# the run's own prefix ends first.
SCRATCH=()
WINE_HOME=""
cleanup() {
  if [[ -n "$WINE_HOME" ]]; then WINEPREFIX="$WINE_HOME/prefix" wineserver -k 2>/dev/null || true; fi
  rm -rf "${SCRATCH[@]}"
}
trap cleanup EXIT

echo "== native tests"
ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)"

echo "== Windows platform layer: cross-built with MinGW-w64, tested under Wine"
rm -rf build-windows
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build build-windows -j"$(nproc)"
WINE_HOME="$(mktemp -d)"
SCRATCH+=("$WINE_HOME")
(
  # A prefix of this run's own (it holds a registry and a DPAPI master key),
  # made without prompts: no Mono or Gecko is offered.
  export WINEPREFIX="$WINE_HOME/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wine wineboot --init </dev/null
  ctest --test-dir build-windows --output-on-failure --no-tests=error -j"$(nproc)" </dev/null
)

echo "== module tests"
BRENK_PYTREE="$ROOT/build/python" /usr/bin/python3 -m pytest -q

echo "== pip install into a fresh venv"
SCRATCH+=("$(mktemp -d)")
VENV="${SCRATCH[-1]}"
/usr/bin/python3 -m venv --system-site-packages "$VENV"
"$VENV/bin/pip" install --no-index --no-build-isolation --quiet "$ROOT"
# From outside the repository and without PYTHONPATH: every built module
# imports from site-packages, resources resolve there, and the shared
# libraries load through the modules' RPATH.
(cd "$VENV" && env -u PYTHONPATH -u LD_LIBRARY_PATH "$VENV/bin/python" - "$ROOT" <<'EOF'
import ctypes, importlib, importlib.metadata, pathlib, sys, sysconfig
root = pathlib.Path(sys.argv[1]).resolve()
site = pathlib.Path(sysconfig.get_paths()["platlib"]).resolve()
suffix = sysconfig.get_config_var("EXT_SUFFIX")
files = [str(f) for f in importlib.metadata.files("brenk-modules")]
modules = [f[: -len(suffix)].replace("/", ".") for f in files
           if f.endswith(suffix) and not f.startswith("_brenklibs/")]
assert "mislibrerias.libbrenkconfig" in modules, modules
for name in modules:
    path = pathlib.Path(importlib.import_module(name).__file__).resolve()
    assert path.is_relative_to(site), (name, path)
    print("installed:", name, path)
maps = open("/proc/self/maps").read()
loaded = {line.split()[-1] for line in maps.splitlines() if "libbrenk_" in line}
assert loaded and all(pathlib.Path(p).is_relative_to(site / "_brenklibs") for p in loaded), loaded
for lib in sorted((site / "_brenklibs").glob("*.so")):
    ctypes.CDLL(str(lib))
from mislibrerias import libbrenkconfig
img = pathlib.Path(libbrenkconfig.foldimg("img"))
assert img.is_relative_to(site / "mislibrerias"), img
tree = root / "build" / "python"
for name in ("img", "locale"):
    for folder in tree.rglob(name):
        assert (site / folder.relative_to(tree)).is_dir(), f"{folder} not installed"
# The configuration windows find their flags, icon and catalogues beside
# the installed module.
import builtins, conf
assert "conf" in modules, modules
assert pathlib.Path(conf.foldimg("img")) == site / "img", conf.foldimg("img")
for code in ("es", "ca", "gl", "eu", "en", "fr", "de", "nl", "it", "pt", "no"):
    assert (site / "img" / f"{code}.png").is_file(), code
    assert (site / "locale" / code / "LC_MESSAGES" / f"{code}.mo").is_file(), code
assert (site / "img" / "hola.ico").is_file()
conf.idioma("de")
assert builtins._("Cancelar") == "Abbrechen"
EOF
)
echo "== all tests passed"
