"""Start-up cost of importing the modules, beside the bare interpreter.

Runs each case in fresh interpreters and prints the median wall time and
the peak resident memory, and whether Qt got loaded by the imports.

    /usr/bin/python3 bench/import_cost.py [runs]   (BRENK_PYTREE: build/python)
"""

import os
import pathlib
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
TREE = os.environ.get("BRENK_PYTREE", str(ROOT / "build" / "python"))
IMPORTS = [
    ("libbrenkconfig", "from mislibrerias import libbrenkconfig"),
    ("crmgate", "from api_teamleader import crmgate"),
    ("firmscout", "from api_bs4 import firmscout"),
    ("conf", "import conf"),
    ("libbrenk", "from mislibrerias import libbrenk"),
]
PROBE = ("import sys\n{code}\n"
         "maps = open('/proc/self/maps').read()\n"
         "print('qt' if 'libQt6' in maps else 'no-qt')\n")


def available():
    found = []
    for name, code in IMPORTS:
        ok = subprocess.run([sys.executable, "-c", code], env={**os.environ, "PYTHONPATH": TREE},
                            capture_output=True).returncode == 0
        if ok:
            found.append((name, code))
    return found


def measure(code, runs):
    times, qt = [], set()
    for _ in range(runs):
        start = time.perf_counter()
        out = subprocess.run([sys.executable, "-c", PROBE.format(code=code)], capture_output=True,
                             env={**os.environ, "PYTHONPATH": TREE}, text=True, check=True).stdout
        times.append(time.perf_counter() - start)
        qt.add(out.strip())
    return statistics.median(times), qt


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    found = available()
    cases = [("bare interpreter", "pass")] + found
    if len(found) > 1:
        cases.append(("all of them", "\n".join(code for _, code in found)))
    base = None
    print(f"{'case':<20} {'median ms':>10} {'x bare':>8}  Qt loaded")
    for name, code in cases:
        t, qt = measure(code, runs)
        base = base or t
        print(f"{name:<20} {t * 1000:>10.1f} {t / base:>8.2f}  {'yes' if 'qt' in qt else 'no'}")
    # Peak memory, as each interpreter reports its own high-water mark.
    print()
    print(f"{'case':<20} {'peak RSS MiB':>12}")
    for name, code in cases:
        out = subprocess.run([sys.executable, "-c",
                              f"{code}\nimport resource;print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)"],
                             env={**os.environ, "PYTHONPATH": TREE}, capture_output=True, text=True, check=True)
        print(f"{name:<20} {int(out.stdout.split()[-1]) / 1024:>12.1f}")


if __name__ == "__main__":
    main()
