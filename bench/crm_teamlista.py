#!/usr/bin/python3
"""200 teamlista calls of a crmgate object, side by side with the same calls
made with Python requests, against bench/crm_bench_server on 127.0.0.1:
through a requests.Session (one kept-alive connection, as crmgate keeps
one: the fair peer) and with a plain requests.post each (a new connection
per call).

    /usr/bin/python3 bench/crm_teamlista.py [--build build] [--calls 200]

Needs the crmgate module and the server built in the build folder. Prints,
for each client, the wall time and the CPU time of this (the client's)
process, and each peer's ratio to crmgate.
"""

import argparse
import os
import pathlib
import sqlite3
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent


def prepare_folder(folder, api_root):
    """config.ini, ajustes.ini and a token file, so that crmgate() finds its
    credentials and a stored token and its session check meets users.me."""
    (folder / "config.ini").write_text("[api]\nclient_id = bench\nclient_secret = bench\n\n", encoding="utf-8")
    (folder / "ajustes.ini").write_text(
        "[crmgate]\n"
        f"servidor_web = {api_root}\nurlapi = {api_root}\nurlapi2 = {api_root}\n"
        f"urlfinal = {api_root}/final\n\n",
        encoding="utf-8")
    (folder / "temp").mkdir()
    con = sqlite3.connect(folder / "temp" / "SQfuentes.db")
    con.execute("CREATE TABLE AUTH (id TINYINT PRIMARY KEY, access_token text, refresh_token text)")
    con.execute("INSERT INTO AUTH (access_token, refresh_token) VALUES (?, ?)", ("bench-access", "bench-refresh"))
    con.commit()
    con.close()


def measure(label, calls, call):
    call()  # warm-up: first connection, imports, caches
    wall0, cpu0 = time.perf_counter(), time.process_time()
    for _ in range(calls):
        page = call()
        if not page:
            raise SystemExit(f"{label}: the server gave no page")
    wall, cpu = time.perf_counter() - wall0, time.process_time() - cpu0
    print(f"{label:<32} wall {wall * 1000:8.1f} ms ({wall / calls * 1e6:7.1f} us/call)   "
          f"cpu {cpu * 1000:8.1f} ms ({cpu / calls * 1e6:7.1f} us/call)")
    return wall, cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"), help="build folder (default: build)")
    parser.add_argument("--calls", type=int, default=200)
    opts = parser.parse_args()
    build = pathlib.Path(opts.build).resolve()
    server_exe = build / "cmake-bench" / "crm_bench_server"
    if not server_exe.exists():
        raise SystemExit(f"{server_exe} is missing: build the target crm_bench_server first")
    sys.path.insert(0, str(build / "python"))

    import requests

    server = subprocess.Popen([str(server_exe)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        api_root = f"http://127.0.0.1:{int(server.stdout.readline())}"
        with tempfile.TemporaryDirectory(prefix="crm-bench-") as tmp:
            folder = pathlib.Path(tmp)
            os.environ["XDG_DATA_HOME"] = str(folder / "userdata")
            os.chdir(folder)
            prepare_folder(folder, api_root)

            from api_teamleader import crmgate

            gate = crmgate.crmgate()
            list_filter = gate.teamfiltro("empresa")
            headers = dict(gate.codigotoken)
            url = api_root + "/companies.list"

            print(f"{opts.calls} teamlista calls on loopback ({api_root})")
            ours_wall, ours_cpu = measure("crmgate.teamlista (keep-alive)", opts.calls,
                                          lambda: gate.teamlista("companies", list_filter))
            with requests.Session() as session:
                session_wall, session_cpu = measure(
                    "requests.Session (keep-alive)", opts.calls,
                    lambda: session.post(url, json=list_filter, headers=headers).json()["data"])
            post_wall, post_cpu = measure(
                "requests.post (new connection)", opts.calls,
                lambda: requests.post(url, json=list_filter, headers=headers).json()["data"])
            for label, wall, cpu in (("requests.Session", session_wall, session_cpu),
                                     ("requests.post", post_wall, post_cpu)):
                print(f"ratio {label + ' / crmgate:':<27} wall {wall / ours_wall:5.2f}x   cpu {cpu / ours_cpu:5.2f}x")
            del gate  # closes its connection, so the server can stop
            os.chdir(ROOT)
    finally:
        server.stdin.close()
        server.wait(timeout=30)


if __name__ == "__main__":
    main()
