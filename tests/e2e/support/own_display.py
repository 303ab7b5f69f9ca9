#!/usr/bin/env python3
"""own_display.py CMD [ARG...]: runs CMD on an X server of its own.

Tests that drive the game through X share nothing then: no other test's
window covers theirs, takes their key presses or moves their pointer, and no
window a finished test left behind is still on the screen. Xvfb picks a free
display number itself (-displayfd), so that two tests starting at once never
take the same one. Key repeat is off: on a busy machine a key held down by a
stalled xdotool would otherwise type its letter again.

Exits with CMD's exit code; 77 (skipped) when Xvfb is missing."""

import os
import shutil
import subprocess
import sys


def main():
    if len(sys.argv) < 2:
        print("usage: own_display.py CMD [ARG...]", file=sys.stderr)
        return 2
    if not shutil.which("Xvfb"):
        print("skipped: Xvfb is missing")
        return 77
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                             "-noreset", "-ardelay", "60000"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    try:
        number = b""
        with os.fdopen(read, "rb") as f:
            # Xvfb writes the number once it accepts connections; it closes
            # the pipe (or dies) otherwise.
            number = f.readline().strip()
        if not number.isdigit():
            print("FAIL: Xvfb did not start (exit code %s)" % xvfb.poll(), flush=True)
            return 1
        env = dict(os.environ)
        env["DISPLAY"] = ":" + number.decode()
        return subprocess.call(sys.argv[1:], env=env)
    finally:
        xvfb.terminate()
        try:
            xvfb.wait(timeout=20)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
