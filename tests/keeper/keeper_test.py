#!/usr/bin/env python3
"""tableclip-keeper alone, on a private Xvfb: it serves the text it was given, exactly,
to another program, large texts included; it ends when another program takes the
clipboard, and when the display closes.

usage: keeper_test.py KEEPER CONVERT_MULTIPLE READ_PARTLY
"""

import os
import select
import subprocess
import sys

from xsession import WAIT_S, XSession, check

KEEPER = sys.argv[1]
CONVERT_MULTIPLE = sys.argv[2]
READ_PARTLY = sys.argv[3]

TEXT = '1221\t"Blue ""Sky"" 商店"\t東京都\r\n1231\tx,y\t"a b"\r\n'.encode()


def start_keeper(text):
    keeper = subprocess.Popen([KEEPER], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    keeper.stdin.write(text)
    keeper.stdin.close()
    ready, _, _ = select.select([keeper.stdout], [], [], WAIT_S)
    check(ready and keeper.stdout.read(1) == b"K", "the keeper did not report owning the clipboard")
    check(keeper.stdout.read() == b"", "the keeper's standard output stays open")
    return keeper


def all_answered(text, rounds=50, readers=16):
    """Rounds of readers that ask at the same moment: each gets the text. A request that
    reached the keeper while it was sending must not wait for a later one."""
    for _ in range(rounds):
        started = [subprocess.Popen(["xclip", "-o", "-selection", "clipboard", "-t", target],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                   for target in ("UTF8_STRING", "STRING") * (readers // 2)]
        for reader in started:
            try:
                out, _ = reader.communicate(timeout=WAIT_S)
            except subprocess.TimeoutExpired:
                for other in started:
                    other.kill()
                    other.wait()
                return False
            if reader.returncode != 0 or out != text.decode().encode(
                    "latin-1" if reader.args[-1] == "STRING" else "utf-8", "replace"):
                return False
    return True


def main():
    with XSession() as x:
        small = start_keeper(TEXT)
        check(x.clipboard() == TEXT, "UTF8_STRING differs")
        for target in ("text/plain;charset=utf-8", "text/plain", "TEXT"):
            check(x.clipboard(target) == TEXT, target + " differs")
        check(x.clipboard("STRING") == TEXT.decode().encode("latin-1", "replace"),
              "STRING differs")
        check(x.clipboard("TARGETS").split() == [
            b"TARGETS", b"TIMESTAMP", b"MULTIPLE", b"UTF8_STRING",
            b"text/plain;charset=utf-8", b"text/plain", b"STRING", b"TEXT"], "TARGETS differs")
        check(all_answered(TEXT), "a reader among many at once was not answered")
        multiple = subprocess.run([CONVERT_MULTIPLE, "UTF8_STRING", "NO_SUCH_TARGET", "STRING"],
                                  capture_output=True, text=True, timeout=WAIT_S).stdout
        check(multiple.splitlines() == [
            "UTF8_STRING " + TEXT.hex(), "NO_SUCH_TARGET refused",
            "STRING " + TEXT.decode().encode("latin-1", "replace").hex()], "MULTIPLE differs")

        # Far past one request: comes back through INCR, whole, in either encoding; the
        # new owner ends the old one.
        large = b"".join(f'{i}\t"Sky {i}" 商店\té\r\n'.encode() for i in range(700_000))
        check(len(large) > 20_000_000, "the large text is not large")
        big = start_keeper(large)
        check(small.wait(WAIT_S) == 0, "the first keeper did not end when replaced")
        check(x.clipboard() == large, "the large text came back different")

        # A reader that quits in the middle of a transfer harms no later reader.
        partly = subprocess.run([READ_PARTLY], capture_output=True, text=True, timeout=WAIT_S)
        check(partly.returncode == 0, "the partial reader failed")
        announced, taken = (int(line.split()[1]) for line in partly.stdout.splitlines())
        check(announced == len(large) and 0 < taken < len(large), "no partial transfer")
        check(x.clipboard("STRING") == large.decode().encode("latin-1", "replace"),
              "the large text as STRING came back different")

        # Ends at once, though the partial reader's transfer never finished: its window
        # went away with it.
        x.take_clipboard()
        check(big.wait(10) == 0, "the keeper did not end when another program took the clipboard")
        check(x.clipboard() == b"x", "the other program's text is not on the clipboard")

        # The display closes: the keeper ends with it.
        last = start_keeper(TEXT)
        x.close_display()
        last.wait(WAIT_S)
    print("keeper: all checks passed")


main()
