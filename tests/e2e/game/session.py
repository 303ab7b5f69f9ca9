"""One start of the game in its own run directory, driven like a person:
xdotool moves the mouse and presses keys and buttons, screenshots tell what
the game shows."""

import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from jsonrun import Failure  # noqa: E402  one failure for every helper


def wait_until(what, predicate, timeout, interval=0.05):
    """Calls predicate until it returns something true; fails after timeout."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=20)


class Session:
    def __init__(self, game, run_dir, display, artefacts, label, env=None):
        self.extra_env = env or {}
        self.game = game
        self.run_dir = run_dir
        self.display = display
        self.artefacts = artefacts
        self.label = label
        self.proc = None
        self.window = None
        self.width = self.height = 0
        self.started = 0.0
        self.shots = 0

    def start(self):
        env = dict(os.environ)
        env["ZELVIK_MSGBOX"] = "stderr"
        # A silent sound device, so that a machine without a sound card runs
        # the same sound code as a player's.
        env.setdefault("ALSOFT_DRIVERS", "null")
        env.update(self.extra_env)
        self.out = open(os.path.join(self.run_dir, "game.out"), "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen([self.game], cwd=self.run_dir, env=env, stdout=self.out,
                                     stderr=subprocess.STDOUT)
        return self

    def wait_exit(self, timeout=30):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure("%s: the game did not end within %d s" % (self.label, timeout))

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def finish(self):
        """Ends the game if it still runs and keeps its logs beside the screenshots."""
        self.kill()
        if self.proc is not None:
            self.out.close()
        for name in ("log.html", "game.out"):
            path = os.path.join(self.run_dir, name)
            if os.path.exists(path):
                shutil.copy(path, os.path.join(self.artefacts, "%s-%s" % (self.label, name)))
        shutil.rmtree(self.run_dir, ignore_errors=True)

    def output(self):
        if not self.out.closed:
            self.out.flush()
        with open(os.path.join(self.run_dir, "game.out"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def alive(self):
        return self.proc.poll() is None

    def find_window(self, timeout=60):
        def look():
            if not self.alive():
                raise Failure("%s: the game ended (code %s) before its window appeared:\n%s"
                              % (self.label, self.proc.returncode, self.output()))
            r = subprocess.run(["xdotool", "search", "--pid", str(self.proc.pid), "--name", "^ZelvikGames$"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            for wid in r.stdout.split():
                info = subprocess.run(["xwininfo", "-id", wid], stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, text=True).stdout
                if "IsViewable" in info:
                    self.width = int(re.search(r"Width:\s*(\d+)", info).group(1))
                    self.height = int(re.search(r"Height:\s*(\d+)", info).group(1))
                    return int(wid)
            return None

        self.window = wait_until("%s: the game's window" % self.label, look, timeout, 0.1)
        # Keys go where the pointer is when no window manager gives focus.
        self.point(self.width // 2, self.height - 8)
        return self.window

    # --- what the game shows -------------------------------------------------

    def grab(self, x=0, y=0, w=None, h=None):
        img = self.display.grab(x, y, w or self.width, h or self.height, window=self.window)
        if not img.width:
            raise Failure("%s: the window could not be read (did the game end? code %s)"
                          % (self.label, self.proc.poll()))
        return img

    def save(self, img, name):
        self.shots += 1
        path = os.path.join(self.artefacts, "%s-%02d-%s.png" % (self.label, self.shots, name))
        img.save_png(path)
        return path

    def shot(self, name):
        img = self.grab()
        self.save(img, name)
        return img

    # --- what the player does ------------------------------------------------

    def point(self, x, y):
        xdotool("mousemove", "--window", self.window, int(x), int(y))

    def click(self, x, y, settle=0.05):
        """settle: time for the game to see the pointer at its new place; the
        aim of a kick follows the pointer once per frame."""
        self.point(x, y)
        time.sleep(settle)
        xdotool("click", 1)

    def key(self, name):
        xdotool("key", name)

    def type(self, text):
        xdotool("type", "--delay", 40, text)

    def window_size(self):
        """The window's size as X has it now."""
        info = subprocess.run(["xwininfo", "-id", str(self.window)], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout
        w, h = re.search(r"Width:\s*(\d+)", info), re.search(r"Height:\s*(\d+)", info)
        return (int(w.group(1)), int(h.group(1))) if w and h else None

    def close(self):
        """The window manager's close button."""
        if not self.display.request_close(self.window):
            raise Failure("%s: WM_DELETE_WINDOW could not be sent" % self.label)

    # --- after the run ---------------------------------------------------------

    def check_clean_end(self, code):
        if code != 0:
            raise Failure("%s: exit code %s, expected 0\n%s" % (self.label, code, self.output()))
        log = read_log(self.run_dir)
        if not re.search(r"Closed at: \d\d:\d\d:\d\d<br></b></font> </body> </html>\s*$", log):
            raise Failure("%s: log.html does not end with its footer" % self.label)
        errors = error_lines(log)
        if errors:
            raise Failure("%s: log.html holds error lines after a clean run:\n%s" % (self.label, "\n".join(errors)))


def read_log(run_dir):
    path = os.path.join(run_dir, "log.html")
    if not os.path.exists(path):
        raise Failure("no log.html in %s" % run_dir)
    with open(path, "rb") as f:
        return f.read().decode("cp1251", "replace")


def log_tail(run_dir, lines=12):
    """The last lines of a game's log as plain text, for a failure message."""
    try:
        text = re.sub(r"<[^>]*>", "", read_log(run_dir))
    except Failure as e:
        return str(e)
    kept = [line.strip() for line in text.splitlines() if line.strip()]
    return "\n".join("    | " + line for line in kept[-lines:])


def error_lines(log):
    """The texts of the red entries of a log."""
    return [re.sub(r"<[^>]*>", "", m).strip().replace("\n", " / ")
            for m in re.findall(r"<font color=red[^>]*>(.*?)</font>", log, re.S)]
