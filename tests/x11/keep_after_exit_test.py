#!/usr/bin/env python3
"""A program copies, then exits: another program still pastes exactly what was copied,
from the keeper left behind; a second copy replaces the text and leaves one keeper; a
copy by another program leaves none. A program killed while it hands the text over leaves
the whole text or none of it, never a part; a copy by another program made during the
hand-over stays, and so does one whose click came before the keeper took over while its
request came after. The keeper offers what the window offered, byte for byte. A clipboard
manager gets the text only once it has said it saved it, and a close never waits for one
that does not answer.

usage: keep_after_exit_test.py copier KEEPER_COPIER KEEPER_FROM_BIN
       keep_after_exit_test.py tableclip TABLECLIP
The copier is tableclip's exit path alone (it also hands 200 MB to the keeper, gives up on
a keeper that stops reading, and ends at once beside a clipboard manager, silent or
saving, the text kept whole by one or the other);
tableclip is the real program, driven through its window: ended by SIGTERM, SIGINT or
SIGHUP it keeps its copy as when its window closes, a second signal ends it at once, and
without a session bus it starts none and writes nothing under its home.
"""

import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The session helpers shared by the X11 tests and the keeper's.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xsession import WAIT_S, XSession, check, children_named, fail, makes_no_core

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
    result = subprocess.run([copier], input=b"x" * (4 << 20), timeout=WAIT_S,
                            stderr=subprocess.PIPE)
    check(result.returncode == 0, "the copier failed")
    said = [line for line in result.stderr.decode().splitlines() if line.startswith("tableclip:")]
    check(said == ["tableclip: クリップボードの内容を引き継げませんでした "
                   "(tableclip-keeper が受け取りません)"], "the failed hand-over was not told")
    x.reap()  # the helper, had it outlived the copier, would be ours to reap
    # No file: the helper was ended before its shell got that far.
    pid = int(open(pid_file).read()) if os.path.exists(pid_file) else None
    alive = pid is not None and os.path.exists(f"/proc/{pid}")
    if alive:
        os.kill(pid, signal.SIGKILL)
    check(not alive, "a helper that stopped reading outlived the program")


def keeper_of(pid):
    """The keeper that process `pid` has started, once it runs."""
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline:
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            fields = stat[stat.rindex(")") + 2:].split()
            if "(tableclip-keepe)" in stat and int(fields[1]) == pid:
                return int(entry)
        time.sleep(0.002)
    fail("the copier started no keeper")


def start_large_copy(x, text):
    copier = subprocess.Popen([PROGRAM], stdin=subprocess.PIPE, stderr=subprocess.PIPE)
    copier.stdin.write(text)
    copier.stdin.close()
    keeper_of(copier.pid)
    os.kill(copier.pid, signal.SIGSTOP)  # in the middle of the hand-over
    return copier


def killed_mid_hand_over(x, text):
    """The copier dies while it hands the text over: no keeper serves a part of it, and
    the one that got a part says so."""
    for stop_first in (True, False):
        copier = subprocess.Popen([PROGRAM], stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        copier.stdin.write(text)
        copier.stdin.close()
        keeper_of(copier.pid)
        if stop_first:
            os.kill(copier.pid, signal.SIGSTOP)
            time.sleep(0.05)
        os.kill(copier.pid, signal.SIGKILL)
        copier.wait(WAIT_S)
        said = copier.stderr.read().decode()  # open till the keeper ends or serves
        pasted = x.clipboard()
        check(pasted is None or pasted == text,
              f"{len(pasted or b'')} of {len(text)} bytes served after the copier died")
        print("killed" + (" after SIGSTOP" if stop_first else "") + ": " +
              ("nothing served" if pasted is None else "the whole text served"))
        if pasted is None:
            check("引き継げませんでした" in said, "the cut hand-over was not told: " + said)
            check(x.keepers() == [], "a keeper with a cut text still runs")
        x.take_clipboard()
        x.wait_keepers(0)


def newer_copy_mid_hand_over(x, text):
    """Another program copies while the copier hands its older text over: the newer copy
    stays, the keeper ends, and nothing is complained of."""
    copier = start_large_copy(x, text)
    x.take_clipboard(b"newer")
    x.wait_until(lambda: x.clipboard() == b"newer", "the newer copy on the clipboard")
    os.kill(copier.pid, signal.SIGCONT)
    check(copier.wait(WAIT_S) == 0, "the copier failed")
    x.wait_keepers(0)
    check(x.clipboard() == b"newer", "the keeper replaced a newer copy")
    said = copier.stderr.read().decode()
    check("引き継げません" not in said, "a hand-over given up for a newer copy was told: " + said)


def late_copies(x, text):
    """Another program copies while the keeper takes the copier's text over: its click
    (its event's time) comes after the copier's copy, its request after the keeper has
    taken the clipboard, as a program still busy copying does. The later copy wins, each
    time: the keeper took the clipboard from the copier's own time, not from its own. So
    does a copy clicked in the very millisecond of the copier's (as through XWayland, whose
    clock stands still between key presses), and the keeper ends then too."""
    for attempt, same_time in enumerate((False, True, False)):
        mine = f"late copy {attempt}".encode()
        late = subprocess.Popen([sys.executable, X11, "late", mine.decode()],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        check(late.stdout.readline() == b"ready\n", "the late copier did not start")
        copier = start_large_copy(x, text)
        window = x.owner()
        if not same_time:
            time.sleep(0.01)  # the click, after the copier's copy
            late.stdin.write(b"stamp\n")
            late.stdin.flush()
            late.stdout.readline()
        os.kill(copier.pid, signal.SIGCONT)
        x.wait_until(lambda: x.owner() not in (0, window), "the keeper owning the clipboard")
        if same_time:
            late.stdin.write(b"stamp owner\n")
            late.stdin.flush()
            late.stdout.readline()
        late.stdin.write(b"take\n")
        late.stdin.flush()
        said = late.stdout.readline()
        check(copier.wait(WAIT_S) == 0, "the copier failed")
        check(said == b"owned\n", f"attempt {attempt}: the later copy lost to the keeper")
        x.wait_keepers(0)
        check(x.clipboard() == mine, f"attempt {attempt}: the later copy is not on the clipboard")
        late.kill()
        late.wait(WAIT_S)


def beside_manager(x, kind, copy):
    """A clipboard manager runs: the program that `copy()` runs ends at once, whether the
    manager never answers (the keeper keeps the text) or saves it (the manager then has
    it, the keeper ends); the text comes back whole. `copy()` returns the text and the
    seconds the program took to end."""
    manager = subprocess.Popen([sys.executable, X11, "manager", kind], stdout=subprocess.PIPE)
    check(manager.stdout.readline() == b"owned\n", "no stand-in clipboard manager")
    text, took = copy()
    print(f"beside a {kind} clipboard manager: ended after {took:.2f} s")
    # Qt's own hand-over waits 5 s for an answer.
    check(took < 4, f"the program waited {took:.1f} s for a {kind} clipboard manager")
    if kind == "saving":
        said = manager.stdout.readline()
        check(said == f"saved {len(text)}\n".encode(),
              f"the clipboard manager did not save the whole text: {said!r}")
        x.wait_keepers(0)
    else:
        check(len(x.wait_keepers(1)) == 1, "no keeper beside a silent clipboard manager")
    check(x.clipboard() == text, f"the text came back different beside a {kind} manager")
    x.take_clipboard()
    x.wait_keepers(0)
    manager.kill()
    manager.wait(WAIT_S)


def timed_copier(x, text):
    started = time.monotonic()
    copy_with_copier(x, text=text)
    return text, time.monotonic() - started


def offered(x):
    """Every target the owner of CLIPBOARD lists, with what a paste of it gets (MULTIPLE,
    which names its targets in a property of its own, aside)."""
    listed = x.clipboard("TARGETS")
    check(listed, "no TARGETS")
    return {target: x.clipboard(target) for target in listed.decode().split()
            if target != "MULTIPLE"}


def same_offer(x, tableclip):
    """The keeper offers exactly what the window offered: the same TARGETS, in the same
    order, and each pasted as the same bytes (text/plain;charset=utf-8 among them, the one
    GTK programs ask for first)."""
    seen = {}
    tableclip.copy(x, 0, lambda: seen.update(offered(x)))
    x.wait_keepers(1)
    check("text/plain;charset=utf-8" in seen, "the window does not offer text/plain;charset=utf-8")
    kept = offered(x)
    check(kept.keys() == seen.keys() and kept["TARGETS"] == seen["TARGETS"],
          f"the keeper offers {list(kept)}, the window offered {list(seen)}")
    for target, bytes_seen in seen.items():
        check(kept[target] == bytes_seen,
              f"{target}: the keeper gives {kept[target]!r}, the window gave {bytes_seen!r}")
    x.take_clipboard()
    x.wait_keepers(0)


class Tableclip:
    """tableclip on a one-row customer table of our own."""

    def __init__(self, workdir):
        self.data = os.path.join(workdir, "data")
        config = os.path.join(workdir, "config")
        os.makedirs(self.data)
        os.makedirs(os.path.join(config, "tableclip"))
        with open(os.path.join(config, "tableclip", "aliases.ini"), "w") as f:
            f.write(f"[DBDEMOS]\npath = {self.data}\n")
        # A home and a runtime directory of its own, and no session bus.
        self.places = os.path.join(workdir, "places")
        home, runtime = os.path.join(self.places, "home"), os.path.join(self.places, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, 0o700)
        self.env = dict(os.environ, XDG_CONFIG_HOME=config, QT_QPA_PLATFORM="xcb",
                        LANG="C.UTF-8", HOME=home, XDG_RUNTIME_DIR=runtime)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)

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

    def copy(self, x, index, while_open=lambda: None, end=None):
        self.set_row(index)
        app = subprocess.Popen([PROGRAM], env=self.env)
        window = self.window_of(x, app.pid)
        # Button "タブ形式　現レコード": (8,3), 120x25 in the client area.
        subprocess.run(["xdotool", "mousemove", "--window", window, "68", "15", "click", "1"],
                       check=True)
        x.wait_until(lambda: x.clipboard() == EXPECTED[index], "the copied row on the clipboard")
        while_open()
        self.closed_at = time.monotonic()
        if end is None:
            subprocess.run([sys.executable, X11, "close", window], check=True)
        else:
            end(app)
        check(app.wait(WAIT_S) == 0, "tableclip did not end cleanly")

    def written(self):
        return [os.path.join(d, f) for d, _, files in os.walk(self.places) for f in files]


def signals(x, tableclip):
    """A signal ends tableclip as its window's closing does: the copy outlives it."""
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        tableclip.copy(x, number % 2, end=lambda app: os.kill(app.pid, number))
        x.wait_keepers(1)
        check(x.clipboard() == EXPECTED[number % 2], f"signal {number} lost the copy")
    # Two at once: the second ends it at once, by its default action.
    app = subprocess.Popen([PROGRAM], env=tableclip.env, preexec_fn=lambda: resource.setrlimit(
        resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY)))
    tableclip.window_of(x, app.pid)
    check(makes_no_core(app.pid), "tableclip may write a core file")
    os.kill(app.pid, signal.SIGSTOP)
    os.kill(app.pid, signal.SIGTERM)
    os.kill(app.pid, signal.SIGINT)
    os.kill(app.pid, signal.SIGCONT)
    check(app.wait(WAIT_S) in (-signal.SIGTERM, -signal.SIGINT),
          "a second signal did not end tableclip at once")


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
        text = b"".join(b"%d\t\"Sky %d\" \xe5\x95\x86\r\n" % (i, i) for i in range(3_000_000))
        killed_mid_hand_over(x, text)
        newer_copy_mid_hand_over(x, text)
        late_copies(x, text)
        copy_to_stalled_helper(x, workdir)
        # A million rows: more than Qt's own hand-over to a manager could pass on.
        rows = b"".join(b"%d\t\"Sky %d\" \xe5\x95\x86\t\xc3\xa9\r\n" % (i, i)
                        for i in range(1_000_000))
        for kind in ("silent", "saving"):
            beside_manager(x, kind, lambda: timed_copier(x, rows))
    else:
        tableclip = Tableclip(workdir)
        main(x, tableclip.copy)
        same_offer(x, tableclip)
        for kind in ("silent", "saving"):
            beside_manager(x, kind, lambda: (tableclip.copy(x, 1), EXPECTED[1],
                                             time.monotonic() - tableclip.closed_at)[1:])
        signals(x, tableclip)
        x.reap()
        check(tableclip.written() == [], "tableclip wrote " + " ".join(tableclip.written()))
        check(children_named("dbus-daemon") == [], "tableclip left a session bus running")
print(MODE + ": all checks passed")
