"""A private X display for one test, and the processes the test starts on it.

The test process becomes a child subreaper, so that a keeper left behind by a program
that has exited is handed to the test: the test can then list, reap and stop it.
"""

import ctypes
import os
import select
import signal
import struct
import subprocess
import sys
import time
import zlib

PR_SET_CHILD_SUBREAPER = 36
WAIT_S = 30  # generous: only bounds waits for a process or a window to appear or end
X11 = os.path.join(os.path.dirname(os.path.abspath(__file__)), "x11.py")


def hand_over_head(owner, text):
    """What tableclip writes to its keeper before the text: "TCK1", the owner window, the
    length and the CRC-32, little-endian."""
    return b"TCK1" + struct.pack("<IQI", owner, len(text), zlib.crc32(text))


def makes_no_core(pid):
    """Whether process `pid` runs with a core size limit of 0."""
    with open(f"/proc/{pid}/limits") as f:
        line = next(line for line in f if line.startswith("Max core file size"))
    return line.split()[4] == "0"


def children_named(name):
    """Live processes, children of this test, whose command name is `name` (cut to the 15
    characters the kernel keeps). The name, not the executable: a process that may not be
    dumped hides its executable from its owner."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        command = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        state, ppid = fields[0], int(fields[1])
        if ppid == os.getpid() and state != "Z" and command == name[:15]:
            found.append(int(entry))
    return sorted(found)


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


class XSession:
    def __init__(self):
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
             "-screen", "0", "1024x768x24"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], WAIT_S)
            chunk = os.read(read_end, 16) if ready else b""
            check(chunk, "Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        os.environ["DISPLAY"] = self.display
        os.environ.pop("WAYLAND_DISPLAY", None)
        os.environ.pop("XDG_SESSION_TYPE", None)

    def close(self):
        for pid in self.keepers():
            os.kill(pid, signal.SIGKILL)
        self.close_display()
        self.reap()

    def close_display(self):
        """Ends the X server, as a display that goes away does. Asked, not killed: a
        killed server leaves its lock file behind, and servers starting at the same time
        elsewhere on the machine may then both take over the stale display number."""
        if self.server.poll() is None:
            self.server.terminate()
        self.server.wait(WAIT_S)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # --- processes -------------------------------------------------------------

    def reap(self):
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return

    def keepers(self):
        """Live tableclip-keeper processes that are children of this test."""
        self.reap()
        return children_named("tableclip-keeper")

    def wait_until(self, condition, what):
        deadline = time.monotonic() + WAIT_S
        while not condition():
            check(time.monotonic() < deadline, "timed out waiting: " + what)
            time.sleep(0.05)

    def wait_keepers(self, count):
        """Waits until exactly `count` keepers run; returns their ids."""
        self.wait_until(lambda: len(self.keepers()) == count, f"{count} keeper(s) running")
        return self.keepers()

    # --- clipboard ---------------------------------------------------------------

    def clipboard(self, target=None):
        """What another program reads from CLIPBOARD, as bytes (None if nothing)."""
        command = ["xclip", "-o", "-selection", "clipboard"]
        if target:
            command += ["-t", target]
        result = subprocess.run(command, capture_output=True, timeout=WAIT_S)
        return result.stdout if result.returncode == 0 else None

    def owner(self):
        """The window that owns CLIPBOARD (0: none)."""
        return int(subprocess.run([sys.executable, X11, "owner", "CLIPBOARD"], check=True,
                                  capture_output=True, timeout=WAIT_S).stdout)

    def take_clipboard(self, text=b"x"):
        """Another program takes the clipboard (xclip stays behind serving it)."""
        subprocess.run(["xclip", "-selection", "clipboard"], input=text, check=True,
                       timeout=WAIT_S)
