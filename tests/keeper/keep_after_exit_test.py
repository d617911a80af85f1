#!/usr/bin/env python3
"""A program copies, then exits: another program still pastes exactly what was copied,
from the keeper left behind; a second copy replaces the text and leaves one keeper; a
copy by another program leaves none.

usage: keep_after_exit_test.py copier KEEPER_COPIER KEEPER_FROM_BIN
       keep_after_exit_test.py tableclip TABLECLIP
The copier is tableclip's exit path alone (it also hands 200 MB to the keeper, gives up on
a keeper that stops reading, and with a clipboard manager present starts no keeper);
tableclip is the real program, driven through its window.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from xsession import WAIT_S, XSession, check

MODE = sys.argv[1]
PROGRAM = sys.argv[2]
X11 = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "x11.py")

ROWS = ['青空 "Sky" 商店', "東京\tbar"]
# The first button copies the current row, tab-separated, with its line break.
EXPECTED = ['1\t"青空 ""Sky"" 商店"\r\n'.encode(), '2\t"東京\tbar"\r\n'.encode()]


def copy_with_copier(x, index=None, text=None):
    copier = subprocess.run([PROGRAM], input=EXPECTED[index] if text is None else text,
                            timeout=WAIT_S * 4)
    check(copier.returncode == 0, "the copier failed")


def copy_large(x):
    line = '{}\t"Sky {}" 商店\té\r\n'
    large = "".join(line.format(i, i) for i in range(6_500_000)).encode()
    check(len(large) > 200_000_000, "the large text is not large")
    copy_with_copier(x, text=large)
    x.wait_keepers(1)
    check(x.clipboard() == large, "the large text came back different")


def copy_to_stalled_helper(x, workdir):
    """The copier beside a helper that never reads: it gives up on the helper, and ends
    it, rather than leave it to serve the part of the text that fitted into the pipe."""
    directory = os.path.join(workdir, "stalled", "bin")
    helper_dir = os.path.normpath(os.path.join(directory, sys.argv[3]))
    os.makedirs(directory)
    os.makedirs(helper_dir)
    copier = shutil.copy(PROGRAM, directory)
    pid_file = os.path.join(directory, "pid")
    helper = os.path.join(helper_dir, "tableclip-keeper")
    with open(helper, "w") as f:
        f.write(f"#!/bin/sh\necho $$ >'{pid_file}'\nexec sleep {WAIT_S}\n")
    os.chmod(helper, 0o755)
    result = subprocess.run([copier], input=b"x" * (4 << 20), timeout=WAIT_S)
    check(result.returncode == 0, "the copier failed")
    x.reap()  # the helper, had it outlived the copier, would be ours to reap
    # No file: the helper was ended before its shell got that far.
    pid = int(open(pid_file).read()) if os.path.exists(pid_file) else None
    alive = pid is not None and os.path.exists(f"/proc/{pid}")
    if alive:
        os.kill(pid, signal.SIGKILL)
    check(not alive, "a helper that stopped reading outlived the program")


class Tableclip:
    """tableclip on a one-row customer table of our own."""

    def __init__(self, workdir):
        self.data = os.path.join(workdir, "data")
        config = os.path.join(workdir, "config")
        os.makedirs(self.data)
        os.makedirs(os.path.join(config, "tableclip"))
        with open(os.path.join(config, "tableclip", "aliases.ini"), "w") as f:
            f.write(f"[DBDEMOS]\npath = {self.data}\n")
        self.env = dict(os.environ, XDG_CONFIG_HOME=config, QT_QPA_PLATFORM="xcb",
                        LANG="C.UTF-8")

    def set_row(self, index):
        db = os.path.join(self.data, "customer.db")
        if os.path.exists(db):
            os.remove(db)
        company = ROWS[index].replace("'", "''")
        subprocess.run(["sqlite3", db], check=True, input=(
            "CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(30));"
            f"INSERT INTO customer VALUES ({index + 1}, '{company}');").encode())

    def window_of(self, x, pid):
        def find():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                   capture_output=True, text=True).stdout.split()
            return found[0] if found else None
        x.wait_until(lambda: find() is not None, "the tableclip window")
        return find()

    def copy(self, x, index, while_open=lambda: None):
        self.set_row(index)
        app = subprocess.Popen([PROGRAM], env=self.env)
        window = self.window_of(x, app.pid)
        # Button "タブ形式　現レコード": (8,3), 120x25 in the client area.
        subprocess.run(["xdotool", "mousemove", "--window", window, "68", "15", "click", "1"],
                       check=True)
        x.wait_until(lambda: x.clipboard() == EXPECTED[index], "the copied row on the clipboard")
        while_open()
        subprocess.run([sys.executable, X11, "close", window], check=True)
        check(app.wait(WAIT_S) == 0, "tableclip did not end cleanly")


def main(x, copy):
    copy(x, 0)
    first = x.wait_keepers(1)
    check(x.clipboard() == EXPECTED[0], "the first copy did not outlive its program")

    copy(x, 1, lambda: x.wait_keepers(0))
    second = x.wait_keepers(1)
    check(second != first, "the first keeper still runs")
    check(x.clipboard() == EXPECTED[1], "the second copy did not replace the first")

    x.take_clipboard()
    x.wait_keepers(0)
    check(x.clipboard() == b"x", "the other program's text is not on the clipboard")


with XSession() as x, tempfile.TemporaryDirectory() as workdir:
    if MODE == "copier":
        main(x, lambda x, index, while_open=None: copy_with_copier(x, index))
        copy_large(x)
        x.take_clipboard()
        x.wait_keepers(0)
        copy_to_stalled_helper(x, workdir)
        # A clipboard manager takes the text over from Qt itself: no keeper then.
        manager = subprocess.Popen([sys.executable, X11, "own", "CLIPBOARD_MANAGER"],
                                   stdout=subprocess.PIPE)
        check(manager.stdout.readline() == b"owned\n", "no stand-in clipboard manager")
        copy_with_copier(x, 0)
        check(x.keepers() == [], "a keeper started beside a clipboard manager")
        manager.kill()
        manager.wait(WAIT_S)
    else:
        main(x, Tableclip(workdir).copy)
print(MODE + ": all checks passed")
