#!/usr/bin/env python3
"""tableclip-keeper alone, on a private Xvfb: it serves the text it was given, exactly, to
another program, 200 MB included, and a reader that quits halfway harms no later reader;
ten STRING pastes of a large text at once cost it a chunk each, not a converted copy, and
get Qt's very bytes, and so do a hundred STRING pastes asked in one MULTIPLE request; it takes the clipboard only with the whole text, checked, and only
from the window it was handed from, and otherwise says so (a text cut short) and leaves
the clipboard alone, and refuses a head whose length is more than it may hold, saying so,
without abort(); it writes nothing to disk and starts no session bus; it ends when
another program takes the clipboard, when a second keeper replaces it, and when the
display closes, quietly and without a core file, even in the middle of a hand-over.

usage: keeper_test.py KEEPER
"""

import hashlib
import os
import resource
import select
import struct
import subprocess
import sys
import tempfile
import time

# The session helpers shared by the X11 tests and the keeper's.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xsession import WAIT_S, X11, XSession, check, children_named, hand_over_head, makes_no_core

KEEPER = sys.argv[1]

TEXT = '1221\t"Blue ""Sky"" 商店"\t東京都\r\n1231\tx,y\t"a b"\r\n'.encode()


def unlimited_cores():
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def spawn_keeper(env=None, cwd=None):
    return subprocess.Popen([KEEPER], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, cwd=cwd,
                            preexec_fn=unlimited_cores)


def hand_over(x, text, env=None, head=None):
    """A keeper handed `text` as the clipboard of the window that owns it now (another
    program's first, when nobody does); returns the keeper and its one byte of answer."""
    if x.owner() == 0:
        x.take_clipboard(b"before")
        x.wait_until(lambda: x.owner() != 0, "an owner of the clipboard")
    keeper = spawn_keeper(env)
    keeper.stdin.write(head if head is not None else hand_over_head(x.owner(), text))
    keeper.stdin.write(text)
    keeper.stdin.close()
    ready, _, _ = select.select([keeper.stdout], [], [], WAIT_S)
    return keeper, keeper.stdout.read(1) if ready else b""


def start_keeper(x, text, env=None):
    keeper, answer = hand_over(x, text, env)
    check(answer == b"K", "the keeper did not report owning the clipboard")
    check(keeper.stdout.read() == b"", "the keeper's standard output stays open")
    check(makes_no_core(keeper.pid), "the keeper may write a core file")
    return keeper


def refused_hand_overs(x):
    """A text cut short, one that does not check out, one handed from a window that no
    longer owns the clipboard: the clipboard stays as it was, each time."""
    x.take_clipboard(b"before")
    before = x.clipboard()
    cut = spawn_keeper()
    cut.stdin.write(hand_over_head(x.owner(), TEXT) + TEXT[:-5])
    cut.stdin.close()
    check(cut.wait(WAIT_S) == 1, "a keeper given a cut text did not fail")
    said = cut.stderr.read().decode()
    check(said.count("\n") == 1 and "引き継げませんでした" in said and
          f"{len(TEXT) - 5} / {len(TEXT)} バイト" in said, "the cut text was not told: " + said)

    keeper, answer = hand_over(x, TEXT, head=hand_over_head(x.owner(), TEXT[::-1]))
    check(answer == b"C" and keeper.wait(WAIT_S) == 1, "a text that does not check out was taken")

    keeper, answer = hand_over(x, TEXT, head=hand_over_head(x.owner() + 1, TEXT))
    check(answer == b"N" and keeper.wait(WAIT_S) == 0, "a keeper took the clipboard from another")
    check(x.clipboard() == before, "a refused hand-over changed the clipboard")

    # A length far past any memory: refused before anything is held.
    huge = spawn_keeper()
    huge.stdin.write(b"TCK1" + struct.pack("<IQI", x.owner(), 1 << 45, 0))
    huge.stdin.close()
    check(huge.wait(WAIT_S) == 1, "a keeper handed a head of 2^45 bytes did not fail cleanly")
    said = huge.stderr.read().decode()
    check(said.count("\n") == 1 and "引き継げませんでした" in said and "メモリ" in said,
          "the length past the memory was not told: " + said)
    check(x.clipboard() == before, "a refused hand-over changed the clipboard")


def private_places(root):
    """An environment whose home, configuration, cache, data, runtime and temporary
    directories are empty directories under `root`, and no session bus."""
    env = dict(os.environ)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    for name in ("HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                 "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"):
        env[name] = os.path.join(root, name.lower())
        os.mkdir(env[name], 0o700)
    return env


def written_under(root):
    return [os.path.join(d, f) for d, _, files in os.walk(root) for f in files]


def memory_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        line = next(line for line in f if line.startswith(field + ":"))
    return int(line.split()[1])


def quarantine_free():
    """The environment, but under AddressSanitizer freed memory is not held back for a
    while: a measure of what the keeper keeps."""
    env = dict(os.environ)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"
    return env


def ten_string_pastes(x):
    """Qt's STRING is Latin-1, a character outside it '?' per UTF-16 unit, bytes of no
    character '?': a large text made of a small one repeated must come back as Qt's own
    answer for the small one, repeated, and ten readers at once must not cost the keeper
    a converted copy each."""
    piece = "1\t\"Sky\" é 商店 😀 ÿ\r\n".encode() + b"\xff\xe3\x81x\r\n"
    small = start_keeper(x, piece)
    qt_string = x.clipboard("STRING")
    check(qt_string.startswith(b"1\t\"Sky\" \xe9 ?? ?? \xff"), "Qt's STRING is not Latin-1")
    large = piece * (60_000_000 // len(piece))
    keeper = start_keeper(x, large, quarantine_free())
    check(small.wait(WAIT_S) == 0, "the small keeper did not end when replaced")
    time.sleep(0.2)
    settled = memory_kib(keeper.pid, "VmRSS")
    with tempfile.TemporaryDirectory() as out:
        readers = [subprocess.Popen(["xclip", "-o", "-selection", "clipboard", "-t",
                                     "STRING" if i % 2 else "TEXT"],
                                    stdout=open(os.path.join(out, str(i)), "wb"))
                   for i in range(10)]
        for reader in readers:
            check(reader.wait(WAIT_S * 4) == 0, "a STRING reader failed")
        grown = memory_kib(keeper.pid, "VmHWM") - settled
        print(f"ten STRING/TEXT pastes of {len(large)} bytes: the keeper grew {grown} KiB")
        check(grown < 10 * 4096, f"ten STRING pastes cost the keeper {grown} KiB")
        expected = qt_string * (len(large) // len(piece))
        for i in range(10):
            with open(os.path.join(out, str(i)), "rb") as f:
                check(f.read() == expected, f"STRING paste {i} differs from Qt's bytes")
    return keeper


def multiple_pastes(x):
    """A hundred STRING pastes of a large text in one MULTIPLE request: each gets Qt's very
    bytes, and together they cost the keeper a chunk each, never a converted copy; a
    target other than the text's forms is refused."""
    piece = "1\t\"Sky\" é 商店 😀 ÿ\r\n".encode() + b"\xff\xe3\x81x\r\n"
    small = start_keeper(x, piece)
    qt_string = x.clipboard("STRING")
    # Past what Qt sends in one property (16 MiB), even as Latin-1.
    large = piece * (40_000_000 // len(piece))
    keeper = start_keeper(x, large, quarantine_free())
    check(small.wait(WAIT_S) == 0, "the small keeper did not end when replaced")
    time.sleep(0.2)
    settled = memory_kib(keeper.pid, "VmRSS")
    expected = qt_string * (len(large) // len(piece))
    # A target that is not one of the text's forms is refused, its pair only.
    said = subprocess.run([sys.executable, X11, "multiple", "TIMESTAMP", "2"], capture_output=True,
                          timeout=WAIT_S)
    check(said.stdout.decode().splitlines() == ["refused"] * 2,
          f"TIMESTAMP in MULTIPLE was not refused: {said.stdout!r} {said.stderr!r}")
    for target, pairs, want in (("STRING", 100, expected), ("UTF8_STRING", 3, large)):
        said = subprocess.run([sys.executable, X11, "multiple", target, str(pairs)],
                              capture_output=True, timeout=WAIT_S * 4)
        check(said.returncode == 0, f"the MULTIPLE paste of {target} failed: {said.stderr!r}")
        line = f"{len(want)} {hashlib.sha256(want).hexdigest()}"
        check(said.stdout.decode().splitlines() == [line] * pairs,
              f"a MULTIPLE paste of {target} differs: {said.stdout[:200]!r}")
    grown = memory_kib(keeper.pid, "VmHWM") - settled
    print(f"100 STRING pastes of {len(large)} bytes in one MULTIPLE: the keeper grew {grown} KiB")
    check(grown < 100 * 1024, f"100 STRING pastes in one MULTIPLE cost the keeper {grown} KiB")
    return keeper


def display_lost_mid_hand_over(x, workdir):
    """The display ends while the keeper is still being handed the text: it ends quietly
    (exit 1, nothing said), without a core file, and so does one that serves."""
    serving = start_keeper(x, TEXT)
    large = b"y" * (8 << 20)
    keeper = spawn_keeper(cwd=workdir)
    keeper.stdin.write(hand_over_head(x.owner(), large) + large[:1 << 20])
    x.close_display()
    keeper.stdin.write(large[1 << 20:])
    keeper.stdin.close()
    check(keeper.wait(WAIT_S) == 1, "the keeper did not fail quietly without its display")
    check(keeper.stderr.read() == b"", "the keeper complained without its display")
    check(serving.wait(WAIT_S) in (0, 1), "a serving keeper did not end with its display")
    check(os.listdir(workdir) == [], "the keeper left " + " ".join(os.listdir(workdir)))


def main():
    with XSession() as x, tempfile.TemporaryDirectory() as places:
        refused_hand_overs(x)
        small = start_keeper(x, TEXT, private_places(places))
        check(x.clipboard() == TEXT, "UTF8_STRING differs")
        check(x.clipboard("text/plain") == TEXT, "text/plain differs")
        check(x.clipboard("STRING") == TEXT.decode().encode("latin-1", "replace"),
              "STRING differs")

        # Far past one request: comes back whole through a real reader; the new owner
        # ends the old one.
        line = '{}\t"Sky {}" 商店\té\r\n'
        large = "".join(line.format(i, i) for i in range(6_500_000)).encode()
        check(len(large) > 200_000_000, "the large text is not large")
        big = start_keeper(x, large)
        check(small.wait(WAIT_S) == 0, "the first keeper did not end when replaced")
        check(written_under(places) == [], "the keeper wrote " + " ".join(written_under(places)))
        check(children_named("dbus-daemon") == [], "the keeper left a session bus running")

        # A reader that quits halfway harms no later reader.
        partly = subprocess.Popen(["xclip", "-o", "-selection", "clipboard"],
                                  stdout=subprocess.PIPE)
        check(len(partly.stdout.read(1 << 20)) == 1 << 20, "the partial reader got nothing")
        partly.kill()
        partly.wait()
        check(x.clipboard() == large, "the large text came back different")

        x.take_clipboard()
        check(big.wait(WAIT_S) == 0, "the keeper did not end when another program took the clipboard")
        check(x.clipboard() == b"x", "the other program's text is not on the clipboard")
        del large

        ten_string_pastes(x)
        multiple_pastes(x)
        with tempfile.TemporaryDirectory() as workdir:
            display_lost_mid_hand_over(x, workdir)
    print("keeper: all checks passed")


main()
