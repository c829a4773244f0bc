"""Start-up cost of importing the modules, against the bare interpreter, and
the one-time cost of the first window (when the toolkit loads Qt).

    BRENK_PYTREE=build/python /usr/bin/python3 bench/import_startup.py [--rounds N]

Each measure runs in a fresh interpreter; the figures are the median wall
time and the peak resident memory of the child processes.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
PYTREE = pathlib.Path(os.environ.get("BRENK_PYTREE", ROOT / "build" / "python")).resolve()
MODULES = ["mislibrerias.libbrenkconfig", "api_teamleader.crmgate", "api_bs4.firmscout", "conf",
           "mislibrerias.libbrenk"]


def built(name):
    parts = name.split(".")
    return any(PYTREE.joinpath(*parts[:-1]).glob(parts[-1] + ".*.so"))


def measure(code, rounds):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(PYTREE), str(PYTREE.parent / "testing")]),
               QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
    times, peaks = [], []
    for _ in range(rounds):
        start = time.perf_counter()
        # A child per round, which reports its own peak memory.
        out = subprocess.run([sys.executable, "-c", code + "\nimport resource; "
                              "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)"],
                             env=env, capture_output=True, text=True, check=True)
        times.append(time.perf_counter() - start)
        peaks.append(int(out.stdout.split()[-1]))
    return statistics.median(times) * 1000, max(peaks) / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=15)
    rounds = parser.parse_args().rounds
    names = [n for n in MODULES if built(n)]
    imports = "\n".join(f"import {n}" for n in names)
    cases = [
        ("bare interpreter", "pass"),
        (f"import the modules ({len(names)})", imports),
        ("import + first window", imports + "\nimport tkdriver as sg\nsg.drive(True)\n"
                                            "sg.Window('W', [[sg.Text('x')]]).read(timeout=0)"),
    ]
    print(f"{'case':28} {'median ms':>10} {'peak MiB':>9}")
    base = None
    for label, code in cases:
        ms, mib = measure(code, rounds)
        base = base or (ms, mib)
        print(f"{label:28} {ms:10.1f} {mib:9.1f}   (+{ms - base[0]:.1f} ms, +{mib - base[1]:.1f} MiB)")
    print("modules:", ", ".join(names))


if __name__ == "__main__":
    main()
