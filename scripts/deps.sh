#!/bin/bash
# Installs the Debian packages that building, running and testing need.
# Safe to run again: it asks apt only when something is missing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake pkg-config python3-dev pybind11-dev
  libcurl4-openssl-dev ca-certificates libcpp-httplib-dev nlohmann-json3-dev
  libsqlite3-dev libsodium-dev libxml2-dev qt6-base-dev fonts-dejavu-core
  unixodbc-dev
  # build: the configuration windows' catalogues (msgfmt)
  gettext
  # run
  python3 python3-pyodbc
  # test and packaging checks
  googletest libgtest-dev zlib1g-dev python3-pytest python3-hypothesis python3-venv python3-pip openssl
  xvfb xauth python3-pyftpdlib tdsodbc libsqliteodbc chromium
  # the native tests that a file is flushed before its rename read strace's record
  strace
  # accounting link tests: a real database server behind unixODBC (PostgreSQL
  # through psqlODBC; FreeTDS is listed above)
  postgresql odbc-postgresql unixodbc
  # the Windows platform layer: cross-compiler, and Wine to run its tests
  g++-mingw-w64-x86-64-posix wine64 wine
  # benchmarks
  python3-requests python3-bs4 python3-lxml curl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  SUDO=()
  if [[ $(id -u) -ne 0 ]]; then SUDO=(sudo); fi
  echo "Installing: ${missing[*]}"
  "${SUDO[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
