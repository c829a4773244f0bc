"""A real FTP server (pyftpdlib) on 127.0.0.1 for the tests.

    ftp_server.py ROOT USER PASSWORD LOG

Serves ROOT read-only to USER on a free port of 127.0.0.1, which it prints
as one line once it listens. Lists each folder's names in the order they were
last changed (oldest first), so a test decides what is listed first. Appends
every command it receives to LOG, one per line, passwords masked. SIZE of
NAME answers the content of a file NAME.size beside it when there is one, so a
test can make the server announce a size that the transfer does not match.
While a file QUIT.refused lies in ROOT, QUIT is answered with an error.
Ends when its standard input closes.
"""

import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

logging.basicConfig(level=logging.WARNING)


class MadeOrderFS(AbstractedFS):
    def listdir(self, path):
        names = super().listdir(path)
        return sorted(names, key=lambda n: (os.stat(os.path.join(path, n)).st_mtime_ns, n))


def main():
    root, user, password, log = sys.argv[1:5]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elr")

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            with open(log, "a", encoding="utf-8") as out:
                out.write(("PASS ***" if cmd == "PASS" else line) + "\n")
            return super().pre_process_command(line, cmd, arg)

        def ftp_SIZE(self, path):
            announced = path + ".size"
            if os.path.isfile(announced):
                with open(announced, encoding="utf-8") as f:
                    self.respond("213 " + f.read().strip())
                return
            return super().ftp_SIZE(path)

        def ftp_QUIT(self, line):
            if os.path.exists(os.path.join(root, "QUIT.refused")):
                self.respond("550 QUIT refused.")
                return
            return super().ftp_QUIT(line)

    Handler.authorizer = authorizer
    Handler.abstracted_fs = MadeOrderFS
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.address[1], flush=True)

    def watch():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
    server.serve_forever(timeout=0.2, handle_exit=False)


if __name__ == "__main__":
    main()
