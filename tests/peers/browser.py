"""A client in the browser's place: keeps cookies, follows redirects and logs
every page it lands on, one JSON line per page:
{"url": ..., "status": ..., "body": ...}.

    browser.py --log FILE [--jar FILE] [--click ID] URL

--click ID follows the link with that id on a landed page (once per page),
like a user pressing it. --jar keeps the cookies in a file between runs.
--chromium drives headless Chromium instead and logs the final DOM.
"""

import argparse
import http.cookiejar
import json
import os
import re
import subprocess
import sys
import tempfile
import urllib.error
import urllib.parse
import urllib.request


def log_page(path, url, status, body):
    with open(path, "a", encoding="utf-8") as log:
        log.write(json.dumps({"url": url, "status": status, "body": body}) + "\n")


def browse(url, log, jar_path, click):
    jar = http.cookiejar.LWPCookieJar(jar_path) if jar_path else http.cookiejar.CookieJar()
    if jar_path and os.path.exists(jar_path):
        jar.load(ignore_discard=True)
    opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar))
    for _ in range(10):
        try:
            with opener.open(url, timeout=30) as answer:
                status, landed, body = answer.status, answer.url, answer.read().decode("utf-8", "replace")
        except urllib.error.HTTPError as error:
            status, landed, body = error.code, error.url, error.read().decode("utf-8", "replace")
        except urllib.error.URLError as error:
            status, landed, body = 0, url, str(error.reason)
        log_page(log, landed, status, body)
        link = re.search(r'<a id="%s" href="([^"]+)"' % re.escape(click), body) if click else None
        if not link:
            break
        url = urllib.parse.urljoin(landed, link.group(1).replace("&amp;", "&"))
    if jar_path:
        jar.save(ignore_discard=True)


def chromium(url, log):
    with tempfile.TemporaryDirectory() as profile:
        cmd = ["chromium", "--headless", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", f"--user-data-dir={profile}", "--dump-dom", url]
        if os.geteuid() == 0:
            cmd.insert(1, "--no-sandbox")
        try:
            done = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
            log_page(log, url, done.returncode, done.stdout)
        except subprocess.TimeoutExpired:
            log_page(log, url, -1, "timed out")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--jar")
    parser.add_argument("--click")
    parser.add_argument("--chromium", action="store_true")
    parser.add_argument("url")
    opts = parser.parse_args()
    if opts.chromium:
        chromium(opts.url, opts.log)
    else:
        browse(opts.url, opts.log, opts.jar, opts.click)
    return 0


if __name__ == "__main__":
    sys.exit(main())
