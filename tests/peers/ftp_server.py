"""A real FTP server (pyftpdlib) on 127.0.0.1 for the tests.

    ftp_server.py ROOT USER PASSWORD LOG

Serves ROOT read-only to USER on a free port of 127.0.0.1, which it prints
as one line once it listens. Lists each folder's names in the order they were
last changed (oldest first), so a test decides what is listed first. Appends
every command it receives to LOG, one per line, passwords masked. A refused
login is answered at once. Each session has its own thread, so one that
stalls holds up no other.

Files beside a served file NAME change how the server treats it:
- NAME.size: SIZE of NAME answers "213 " and the file's content when that is
  a number (a size that the transfer does not match), else the content as
  the whole reply ("550 SIZE not allowed.").
- NAME.stall: RETR of NAME sends as many bytes as the file's content says,
  then sends nothing for 30 seconds, then ends the transfer.
While a file QUIT.refused lies in ROOT, QUIT is answered with an error.
Ends when its standard input closes.
"""

import logging
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

logging.basicConfig(level=logging.WARNING)

STALL_SECONDS = 30


class MadeOrderFS(AbstractedFS):
    def listdir(self, path):
        names = super().listdir(path)
        return sorted(names, key=lambda n: (os.stat(os.path.join(path, n)).st_mtime_ns, n))


class StallingProducer:
    """Sends the first `count` bytes of a file, then stalls, then ends."""

    def __init__(self, file, count):
        self.file, self.left = file, count

    def more(self):
        if self.left == 0:
            time.sleep(STALL_SECONDS)  # this session's thread only
            self.left = None
        data = self.file.read(min(self.left, 65536)) if self.left else b""
        if data:
            self.left -= len(data)
        else:
            self.file.close()
        return data


def main():
    root, user, password, log = sys.argv[1:5]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elr")

    class Handler(FTPHandler):
        auth_failed_timeout = 0

        def pre_process_command(self, line, cmd, arg):
            with open(log, "a", encoding="utf-8") as out:
                out.write(("PASS ***" if cmd == "PASS" else line) + "\n")
            return super().pre_process_command(line, cmd, arg)

        def ftp_NLST(self, path):
            # pyftpdlib's own NLST sorts by name; this one keeps the made order.
            try:
                listing = self.run_as_current_user(self.fs.listdir, path)
            except OSError as err:
                self.respond("550 %s." % err.strerror)
                return None
            self.push_dtp_data("".join(name + "\r\n" for name in listing).encode("utf-8"), cmd="NLST")
            return path

        def ftp_SIZE(self, path):
            announced = path + ".size"
            if os.path.isfile(announced):
                with open(announced, encoding="utf-8") as f:
                    answer = f.read().strip()
                self.respond(("213 " + answer) if answer.isdigit() else answer)
                return
            return super().ftp_SIZE(path)

        def ftp_RETR(self, file):
            stall = file + ".stall"
            if not os.path.isfile(stall):
                return super().ftp_RETR(file)
            with open(stall, encoding="utf-8") as f:
                count = int(f.read())
            # Passed as a producer alone: with the file the server would send it whole by sendfile().
            self.push_dtp_data(StallingProducer(open(file, "rb"), count), isproducer=True, cmd="RETR")
            return file

        def ftp_QUIT(self, line):
            if os.path.exists(os.path.join(root, "QUIT.refused")):
                self.respond("550 QUIT refused.")
                return
            return super().ftp_QUIT(line)

    Handler.authorizer = authorizer
    Handler.abstracted_fs = MadeOrderFS
    server = ThreadedFTPServer(("127.0.0.1", 0), Handler)
    print(server.address[1], flush=True)

    def watch():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
    server.serve_forever(timeout=0.2, handle_exit=False)


if __name__ == "__main__":
    main()
