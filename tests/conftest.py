"""Shared fixtures: the built package tree on sys.path, a fresh working
directory (and per-user data folder) for every test, and Ctrl-C's handling
for the tests that send it."""

import os
import pathlib
import signal
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
PYTREE = pathlib.Path(os.environ.get("BRENK_PYTREE", ROOT / "build" / "python")).resolve()
TESTS = pathlib.Path(__file__).resolve().parent

# The package tree, the test-only modules built beside it (the toolkit's
# driver) and the tests' own helpers.
TESTING = PYTREE.parent / "testing"
for path in (str(PYTREE), str(TESTING), str(TESTS)):
    if path not in sys.path:
        sys.path.insert(0, path)

if (TESTS / "tkfixtures.py").exists():
    pytest_plugins = ["tkfixtures"]

# Windows render off-screen unless a test asks for a real display.
os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")


def pytest_configure(config):
    if not (PYTREE / "mislibrerias").is_dir():
        raise pytest.UsageError(f"no built modules in {PYTREE}: build first (see README)")


@pytest.fixture(autouse=True)
def workdir(tmp_path, monkeypatch):
    """Each test runs in its own working directory with its own secret key."""
    cwd = tmp_path / "work"
    cwd.mkdir()
    monkeypatch.chdir(cwd)
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path / "userdata"))
    return cwd


@pytest.fixture
def ctrl_c():
    """SIGINT raises KeyboardInterrupt in the main thread during the test, as
    at an interactive prompt, also when the suite was started with SIGINT
    ignored (a background job without job control); the handling that was
    there is put back afterwards."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, signal.SIG_DFL if previous is None else previous)
