"""A browser in the place of a remote-controlled one: it answers elinks'
remote protocol, which the host's webbrowser speaks to a browser named
"elinks" (new=0: openURL(URL), new=1: openURL(URL,new-window), new=2:
openURL(URL,new-tab)), and logs each call as one JSON line
{"url": ..., "mode": "current" | "new-window" | "new-tab"}, opening nothing.

    remote_browser.py --log FILE -remote 'openURL(URL,new-tab)'

A call without -remote (a plain "elinks URL") is logged with mode "plain".
"""

import argparse
import json
import sys

MODES = {"": "current", ",new-window": "new-window", ",new-tab": "new-tab"}


def call_of(args):
    if len(args) == 2 and args[0] == "-remote" and args[1].startswith("openURL(") and args[1].endswith(")"):
        inner = args[1][len("openURL("):-1]
        for suffix, mode in MODES.items():
            if suffix and inner.endswith(suffix):
                return inner[: -len(suffix)], mode
        return inner, MODES[""]
    return " ".join(args), "plain"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    opts, rest = parser.parse_known_args()
    url, mode = call_of(rest)
    with open(opts.log, "a", encoding="utf-8") as log:
        log.write(json.dumps({"url": url, "mode": mode}) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
