#!/usr/bin/python3
"""The self-update's download side by side with curl fetching the same file
from the same loopback FTP server (pyftpdlib, tests/peers/ftp_server.py),
and the update's peak memory with a file and with one four times larger.

    unshare -n bash -c 'ip link set lo up && /usr/bin/python3 bench/update_download.py [--build build] [--mib 256] [--runs 5]'

Needs the modules, the toolkit driver and tools/sign_release built in the
build folder, and curl. For each file size: curl fetches the file into the
working folder, then a new process runs libbrenkconfig.update in silent
mode against the server (download into bak, size and signature check, swap;
windows in the toolkit's driven mode, so no pop-up waits for a person).

Each size is measured --runs times, curl and the update one after the
other in each run, and prints the medians over the runs:
- curl's transfer rate (its transfer time: time_total - time_starttransfer);
- the update's download rate (from the download file's creation to its last
  byte, watched from outside), and its ratio to curl's rate in the same run;
- the rate of the whole call but its fixed one-second pause (download,
  signature check of the whole file, the swap with its flush of the new
  executable to the disk);
- the update process's peak resident memory (VmHWM) before the call and at
  its end, the highest of the runs: it must not grow with the file.
"""

import argparse
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
PEER = ROOT / "tests" / "peers" / "ftp_server.py"
APP = "benchapp"
PASSWORD = "bench-pw"
MIB = 1 << 20

CHILD = r"""
import json, sys, time
sys.path[:0] = [sys.argv[1], sys.argv[2]]
import tkdriver
tkdriver.drive(True)
from mislibrerias import libbrenkconfig

def peak_kib():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])

before = peak_kib()
start = time.perf_counter()
try:
    libbrenkconfig.update(sys.argv[3], "1.0")
except SystemExit:
    pass
seconds = time.perf_counter() - start
print(json.dumps({"before": before, "after": peak_kib(), "seconds": seconds,
                  "balloons": [b["title"] for b in json.loads(tkdriver.journal()) if b["kind"] == "balloon"]}))
"""


def make_file(path, size):
    block = os.urandom(MIB)
    with open(path, "wb") as f:
        for _ in range(size // MIB):
            f.write(block)


class Watch:
    """Watches a file from another thread: when it appears and when it reaches `size`."""

    def __init__(self, path, size):
        self.path, self.size, self.first, self.last = path, size, None, None
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.done.is_set():
            try:
                got = os.stat(self.path).st_size
            except FileNotFoundError:
                got = None
            now = time.perf_counter()
            if got is not None and self.first is None:
                self.first = now
            if got == self.size and self.last is None:
                self.last = now
                return
            time.sleep(0.0005)

    def stop(self):
        self.done.set()
        self.thread.join()


def curl_rate(port, size, work):
    out = work / "curl.bin"
    done = subprocess.run(
        ["curl", "-s", "-S", "-o", str(out), "-w", "%{time_starttransfer} %{time_total} %{size_download}",
         f"ftp://clientes:{PASSWORD}@127.0.0.1:{port}/{APP}/2.0/{APP}"],
        capture_output=True, text=True, check=True)
    start, total, got = done.stdout.split()
    out.unlink()
    if int(got) != size:
        raise SystemExit(f"curl fetched {got} bytes of {size}")
    return size / (float(total) - float(start))


def update_run(build, port, public_key, size, base):
    work = base / "work"
    shutil.rmtree(work, ignore_errors=True)
    (work / "bak").mkdir(parents=True)
    (work / APP).write_bytes(b"#!/bin/sh\n")
    (work / "ajustes.ini").write_text(
        f"[actualizacion]\nservidor = 127.0.0.1\npuerto = {port}\nusuario = clientes\npassword = {PASSWORD}\n"
        f"clave_publica = {public_key}\n\n", encoding="utf-8")
    env = dict(os.environ, XDG_DATA_HOME=str(base / "userdata"), QT_QPA_PLATFORM="offscreen",
               PYTHONDONTWRITEBYTECODE="1")
    watch = Watch(work / "bak" / APP, size)
    done = subprocess.run([sys.executable, "-c", CHILD, str(build / "python"), str(build / "testing"), APP, "s"],
                          cwd=work, env=env, capture_output=True, text=True)
    watch.stop()
    if done.returncode != 0:
        raise SystemExit(f"the update failed: {done.stderr}")
    result = json.loads(done.stdout.splitlines()[-1])
    if (work / APP).stat().st_size != size:
        raise SystemExit(f"no swap: {result['balloons']}")
    result["download"] = size / (watch.last - watch.first)
    result["call"] = size / (result["seconds"] - 1.0)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"), help="build folder (default: build)")
    parser.add_argument("--mib", type=int, default=256, help="the smaller file's size in MiB (default 256)")
    parser.add_argument("--runs", type=int, default=5, help="runs per size, medians printed (default 5)")
    opts = parser.parse_args()
    build = pathlib.Path(opts.build).resolve()
    signer = build / "tools" / "sign_release"
    if not signer.exists() or shutil.which("curl") is None:
        raise SystemExit("build first (tools/sign_release), and install curl")

    with tempfile.TemporaryDirectory(prefix="bench_update_") as tmp:
        base = pathlib.Path(tmp)
        root = base / "srv"
        (root / APP / "2.0").mkdir(parents=True)
        key = base / "release.key"
        public_key = subprocess.run([str(signer), "keygen", str(key)], capture_output=True, text=True,
                                    check=True).stdout.strip()
        server = subprocess.Popen([sys.executable, str(PEER), str(root), "clientes", PASSWORD, str(base / "ftp.log")],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            port = int(server.stdout.readline())
            print(f"medians of {opts.runs} runs")
            print(f"{'file':>9} {'curl':>12} {'update download':>16} {'ratio':>6} {'whole call':>11} "
                  f"{'peak memory before/after the call':>35}")
            for mib in (opts.mib, 4 * opts.mib):
                size = mib * MIB
                exe = root / APP / "2.0" / APP
                make_file(exe, size)
                subprocess.run([str(signer), "sign", str(key), APP, "2.0", str(exe)], check=True,
                               capture_output=True)
                curls, runs = [], []
                for _ in range(opts.runs):
                    # Each measure starts with nothing left to write back to the disk.
                    os.sync()
                    curls.append(curl_rate(port, size, base))
                    os.sync()
                    runs.append(update_run(build, port, public_key, size, base))
                median = lambda key: statistics.median(run[key] for run in runs)
                peak = lambda key: max(run[key] for run in runs)
                ratio = statistics.median(run["download"] / curl for run, curl in zip(runs, curls))
                print(f"{mib:>5} MiB {statistics.median(curls) / MIB:>7.0f} MiB/s "
                      f"{median('download') / MIB:>10.0f} MiB/s {ratio:>6.2f} {median('call') / MIB:>5.0f} MiB/s "
                      f"{peak('before') / 1024:>20.1f} MiB / {peak('after') / 1024:.1f} MiB")
                exe.unlink()
        finally:
            server.stdin.close()
            server.wait(timeout=10)


if __name__ == "__main__":
    main()
