#!/usr/bin/env python3
"""The installed game, as a player who installed it would meet it: cmake
--install into a temporary prefix, then the installed programs started from
another working directory. The first start writes config.ini in the player's
folder ($XDG_DATA_HOME/zelvikfootball), the second reaches the main menu and
closes cleanly with its logs there, and nothing lands in the working directory.

Usage: install_test.py --build DIR --cmake CMAKE --programs NAME:SECTION:FOLDER,... --artefacts DIR
Exit code 0 when all is well, 1 on a failure, 77 when X tools are missing."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "game"))

import looks  # noqa: E402
import xdisplay  # noqa: E402
from session import Failure, Session, error_lines, read_log, wait_until  # noqa: E402

START_TIMEOUT = 120  # a loaded CI machine renders the first frames slowly


def run(cmd, cwd, env, timeout=120):
    return subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=timeout)


class Test:
    def __init__(self, args, root):
        self.build = os.path.abspath(args.build)
        self.cmake = args.cmake
        # NAME:SECTION:FOLDER, the folder under the prefix the program is installed in.
        self.where = {p.split(":")[0]: p.split(":")[2] for p in args.programs.split(",") if p}
        self.programs = list(self.where)
        self.artefacts = os.path.abspath(args.artefacts)
        self.prefix = os.path.join(root, "prefix")
        self.data = os.path.join(self.prefix, "share", "zelvikfootball", "Data")
        # The player's folders: no HOME dot-files of the machine are touched.
        self.player = os.path.join(root, "xdg-data")
        self.run_dir = os.path.join(self.player, "zelvikfootball")
        self.elsewhere = os.path.join(root, "elsewhere")
        os.makedirs(self.elsewhere)
        self.env = dict(os.environ)
        self.env["XDG_DATA_HOME"] = self.player
        self.env["HOME"] = os.path.join(root, "home")
        self.env["ZELVIK_MSGBOX"] = "stderr"
        self.env.setdefault("ALSOFT_DRIVERS", "null")
        os.environ.update(self.env)  # Session starts the game with this process's environment

    def exe(self, name):
        return os.path.join(self.prefix, self.where[name], name)

    def install(self):
        r = run([self.cmake, "--install", self.build, "--prefix", self.prefix], self.elsewhere, self.env, 600)
        if r.returncode != 0:
            raise Failure("cmake --install failed (%d):\n%s%s" % (r.returncode, r.stdout[-3000:], r.stderr[-3000:]))
        for p in self.programs:
            if not os.access(self.exe(p), os.X_OK):
                raise Failure("%s is not installed in %s" % (p, os.path.dirname(self.exe(p))))
        if not os.path.isfile(os.path.join(self.data, "interface", "mainmenu.txt")):
            raise Failure("the content is not installed under share/zelvikfootball/Data")
        print("ok: installed into a temporary prefix", flush=True)

    def command_lines(self):
        """Every installed program explains itself and refuses what it does not know."""
        for p in self.programs:
            exe = self.exe(p)
            r = run([exe, "--help"], self.elsewhere, self.env)
            if r.returncode != 0 or "usage" not in r.stdout.lower():
                raise Failure("%s --help: exit %d, output:\n%s%s" % (p, r.returncode, r.stdout, r.stderr))
            r = run([exe, "--no-such-option"], self.elsewhere, self.env)
            if r.returncode == 0:
                raise Failure("%s accepts an unknown option" % p)
        version = run([self.exe("zelvikfootball"), "--version"], self.elsewhere, self.env)
        if version.returncode != 0 or not version.stdout.startswith("zelvikfootball "):
            raise Failure("zelvikfootball --version: %r" % version.stdout)
        self.nothing_here("--help")
        print("ok: --help, --version and unknown options", flush=True)

    def match_runner(self):
        """The installed match runner finds the installed field, from anywhere."""
        r = run([self.exe("zelvikfootball-sim"), "--until", "2", "--kick", "0:10:0:300"],
                self.elsewhere, self.env)
        if r.returncode != 0:
            raise Failure("zelvikfootball-sim from another folder: exit %d\n%s" % (r.returncode, r.stderr))
        last = json.loads(r.stdout.strip().splitlines()[-1])
        if not isinstance(last, dict):
            raise Failure("zelvikfootball-sim printed no JSON state: %r" % r.stdout[-500:])
        self.nothing_here("zelvikfootball-sim")
        print("ok: the installed match runner plays from another folder", flush=True)

    def first_start(self):
        """No settings yet: the game starts the settings program beside it, which
        writes config.ini in the player's folder, and ends with status 1."""
        game = self.exe("zelvikfootball")
        r = run([game], self.elsewhere, self.env)
        if r.returncode != 1:
            raise Failure("first start: exit %d, expected 1\n%s%s" % (r.returncode, r.stdout, r.stderr))
        config = os.path.join(self.run_dir, "config.ini")
        wait_until("config.ini in the player's folder",
                   lambda: os.path.isfile(config) and "Restitution" in open(config).read(), 60, 0.1)
        if "Couldn't open file: config.ini" not in read_log(self.run_dir):
            raise Failure("first start: the player's log.html does not say config.ini was missing")
        data = os.path.join(self.run_dir, "Data")
        if not os.path.islink(data) or os.path.realpath(data) != os.path.realpath(self.data):
            raise Failure("the player's Data is not a link to the installed content")
        self.nothing_here("the first start")
        print("ok: first start writes config.ini in %s" % self.run_dir, flush=True)

    def play(self, display):
        """The second start reaches the main menu and closes like a window manager closes it."""
        game = self.exe("zelvikfootball")
        s = Session(game, self.elsewhere, display, self.artefacts, "installed")
        try:
            s.start()
            s.find_window(START_TIMEOUT)
            seen = looks.Looks(self.data, s.width, s.height)

            def menu():
                if not s.alive():
                    raise Failure("the game ended (code %s) before its main menu:\n%s"
                                  % (s.proc.returncode, s.output()))
                img = display.grab(0, 0, s.width, s.height, window=s.window)
                if not img.width:
                    # The game makes its window again once it has found a
                    # multisample format: look for the new one.
                    s.find_window(START_TIMEOUT)
                    return False
                return seen.main_menu_item(img) == 1

            # The intro plays by itself and hands over to the menu.
            wait_until("the main menu of the installed game", menu, START_TIMEOUT, 0.1)
            s.shot("main-menu")
            s.close()
            code = s.wait_exit(60)
            if code != 0:
                raise Failure("exit code %s after closing, expected 0\n%s" % (code, s.output()))
        finally:
            s.kill()
            if s.proc is not None:
                s.out.close()
        log = read_log(self.run_dir)
        if not log.rstrip().endswith("</html>") or "Closed at:" not in log:
            raise Failure("the player's log.html does not end with its footer")
        if "Run directory: %s" % self.run_dir not in log:
            raise Failure("log.html does not name the run directory")
        errors = error_lines(log)
        if errors:
            raise Failure("log.html holds error lines after a clean run:\n" + "\n".join(errors))
        # The intro needs the video module from lib/zelvikfootball/modules/.
        if "Video support cannot be loaded" in log:
            raise Failure("the installed game did not find its video module:\n" + log[log.index("Video support"):][:400])
        if not os.path.isfile(os.path.join(self.run_dir, "log_phys.html")):
            raise Failure("no log_phys.html in the player's folder")
        shutil.copy(os.path.join(self.run_dir, "log.html"), os.path.join(self.artefacts, "installed-log.html"))
        os.remove(os.path.join(self.elsewhere, "game.out"))  # the harness's own capture
        self.nothing_here("the game")
        print("ok: the installed game reaches its main menu and closes with exit code 0", flush=True)

    def nothing_here(self, after):
        left = os.listdir(self.elsewhere)
        if left:
            raise Failure("%s wrote into the working directory: %s" % (after, ", ".join(sorted(left))))


def start_xvfb():
    for n in range(140, 200):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            break
    proc = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.environ["DISPLAY"] = ":%d" % n
    wait_until("Xvfb", lambda: os.path.exists("/tmp/.X11-unix/X%d" % n), 20, 0.1)
    return proc


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--programs", required=True)
    ap.add_argument("--artefacts", required=True)
    args = ap.parse_args()

    for tool in ("xdotool", "xwininfo"):
        if not shutil.which(tool):
            print("%s is missing: skipped" % tool)
            return 77
    xvfb = None
    if not os.environ.get("DISPLAY"):
        if not shutil.which("Xvfb"):
            print("no DISPLAY and no Xvfb: skipped")
            return 77
        xvfb = start_xvfb()
    os.makedirs(args.artefacts, exist_ok=True)
    root = tempfile.mkdtemp(prefix="zf-install-")
    display = None
    try:
        test = Test(args, root)
        test.install()
        test.command_lines()
        test.match_runner()
        test.first_start()
        display = xdisplay.Display()
        test.play(display)
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        print("0 passed, 1 failed")
        return 1
    finally:
        if display:
            display.close()
        if xvfb:
            xvfb.kill()
            xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
