"""A second Python thread that ticks while a call runs, to show that the
call's waits leave the host program's other threads their turns."""

import threading
import time


class Ticking:
    """Ticks every 10 ms between entering and leaving: `ticks` counts the
    turns it got, `longest` is the longest it waited for one (from the start
    to the first tick and from the last tick to the end included)."""

    def __init__(self):
        self.ticks = 0
        self.longest = 0.0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        last = time.monotonic()
        while not self._stop.wait(0.01):
            now = time.monotonic()
            self.ticks += 1
            self.longest = max(self.longest, now - last)
            last = now
        self.longest = max(self.longest, time.monotonic() - last)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
