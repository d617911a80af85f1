#!/usr/bin/env python3
"""tableclip-keeper alone, on a private Xvfb: it serves the text it was given, exactly, to
another program, 200 MB included, and a reader that quits halfway harms no later reader;
it writes nothing to disk; it ends when another program takes the clipboard, when a
second keeper replaces it, and when the display closes.

usage: keeper_test.py KEEPER
"""

import os
import select
import subprocess
import sys
import tempfile

from xsession import WAIT_S, XSession, check

KEEPER = sys.argv[1]

TEXT = '1221\t"Blue ""Sky"" 商店"\t東京都\r\n1231\tx,y\t"a b"\r\n'.encode()


def start_keeper(text, env=None):
    keeper = subprocess.Popen([KEEPER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    keeper.stdin.write(text)
    keeper.stdin.close()
    ready, _, _ = select.select([keeper.stdout], [], [], WAIT_S)
    check(ready and keeper.stdout.read(1) == b"K", "the keeper did not report owning the clipboard")
    check(keeper.stdout.read() == b"", "the keeper's standard output stays open")
    return keeper


def private_places(root):
    """An environment whose home, configuration, cache, data, runtime and temporary
    directories are empty directories under `root`."""
    env = dict(os.environ)
    for name in ("HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                 "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"):
        env[name] = os.path.join(root, name.lower())
        os.mkdir(env[name], 0o700)
    return env


def written_under(root):
    return [os.path.join(d, f) for d, _, files in os.walk(root) for f in files]


def main():
    with XSession() as x, tempfile.TemporaryDirectory() as places:
        small = start_keeper(TEXT, private_places(places))
        check(x.clipboard() == TEXT, "UTF8_STRING differs")
        check(x.clipboard("text/plain") == TEXT, "text/plain differs")
        check(x.clipboard("STRING") == TEXT.decode().encode("latin-1", "replace"),
              "STRING differs")

        # Far past one request: comes back whole through a real reader; the new owner
        # ends the old one.
        line = '{}\t"Sky {}" 商店\té\r\n'
        large = "".join(line.format(i, i) for i in range(6_500_000)).encode()
        check(len(large) > 200_000_000, "the large text is not large")
        big = start_keeper(large)
        check(small.wait(WAIT_S) == 0, "the first keeper did not end when replaced")
        check(written_under(places) == [], "the keeper wrote " + " ".join(written_under(places)))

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

        # The display closes: the keeper ends with it.
        last = start_keeper(TEXT)
        x.close_display()
        last.wait(WAIT_S)
    print("keeper: all checks passed")


main()
