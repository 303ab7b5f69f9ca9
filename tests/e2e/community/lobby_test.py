#!/usr/bin/env python3
"""The lobby's Block, Unblock and Report in the real game against the real
server: ann's game selects bob (a bot idling in the lobby) and blocks him; the
server's answer shows in the chat, bob's line is marked and Unblock takes
Block's place. A reason typed and Report pressed stores a report that the
server's admin tool lists; Unblock lifts the block. Conditions come from the
game's log, the screen and the admin tool; nothing waits a fixed time. With
--screenshots the lobby with bob blocked and a reason typed is copied there
as lobby-community.png.

Exit code 0 when all is well, 1 on a failure, 77 when X tools are missing."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "game"))
sys.path.insert(0, os.path.join(here, "..", "netplay"))

import netplay_test  # noqa: E402
from session import Failure, error_lines, read_log, wait_until  # noqa: E402
from jsonrun import server_port  # noqa: E402
import xdisplay  # noqa: E402

# The game's own default window.
netplay_test.WIDTH, netplay_test.HEIGHT = 800, 600
LOBBY = "multiplayermenu.txt"
REASON = "spam in the chat"


class Player(netplay_test.Player):
    def wait_log(self, text, timeout=30):
        try:
            wait_until("%s's log: %s" % (self.name, text), lambda: text in read_log(self.s.run_dir), timeout, 0.1)
        except Failure as e:
            path = self.s.save(self.s.grab(), "waited-in-vain")
            raise Failure("%s\n  the window: %s" % (e, path))

    def shows(self, name):
        return self.looks.s.shows(self.s.grab(), LOBBY, name)


def blocked_pixels(p, index):
    """Pixels of the blocked colour (a warm red) in line `index` of the players
    list: 28 pixels a line, not scaled with the window."""
    w = p.looks.widget(LOBBY, "PlayerList")
    img = p.s.grab(w.left, w.top + 28 * index, w.width, 28)
    n = 0
    for y in range(img.height):
        for x in range(img.width):
            r, g, b = img.pixel(x, y)
            if r > 200 and 90 < g < 170 and b < 150:
                n += 1
    return n


class Test:
    def __init__(self, args):
        self.bin = os.path.abspath(args.bin)
        self.data = os.path.abspath(args.data)
        self.artefacts = args.artefacts
        shutil.rmtree(self.artefacts, ignore_errors=True)
        os.makedirs(self.artefacts)
        self.work = tempfile.mkdtemp(prefix="lobby-community-")
        self.game = os.path.join(self.bin, "zelvikfootball")
        self.settings = os.path.join(self.bin, "zelvikfootball-settings")
        self.shots = args.screenshots
        self.display = xdisplay.Display()
        self.db = os.path.join(self.work, "accounts.db")
        self.server = None
        self.bots = []

    def start_server(self):
        self.server_log = open(os.path.join(self.artefacts, "server.log"), "w+")
        self.server = subprocess.Popen(
            [os.path.join(self.bin, "zelvikfootball-server"), "--listen", "127.0.0.1:0", "--db", self.db,
             "--data", self.data, "--hash-ops", "1", "--hash-mem", "8192"],
            stdout=self.server_log, stderr=subprocess.STDOUT)

        self.port = server_port(self.server, self.server_log.name)

    def bot(self, name):
        """A player idling in the lobby."""
        out = open(os.path.join(self.artefacts, name + ".out"), "w")
        self.bots.append(subprocess.Popen(
            [os.path.join(self.bin, "zelvikfootball-bot"), "--server", "127.0.0.1:" + self.port, "--login", name,
             "--password", name + "-pw", "--until", "300"],
            cwd=os.path.dirname(self.data), stdout=out, stderr=subprocess.STDOUT))

    def list_order(self, p):
        """The players list as the game logged it, top down."""
        log = read_log(p.s.run_dir)
        return re.findall(r"Lobby: ([A-Za-z0-9_.-]+)", log)

    def run(self):
        self.start_server()
        ann = None
        try:
            for name in ("bob", "carl"):
                self.bot(name)
            ann = Player(self, "ann", "ann-secret", self.port)
            ann.start(0)
            ann.login()
            ann.wait_log("Lobby: bob")
            ann.wait_log("Lobby: carl")
            order = self.list_order(ann)
            bob = order.index("bob")
            print("ok: ann sees bob and carl in the lobby", flush=True)

            ann.click_line(LOBBY, "PlayerList", bob)
            ann.click_widget(LOBBY, "BlockBtn")
            ann.wait_log("Chat: *: You blocked bob")
            ann.wait_log("Blocked: bob")
            ann.focus()
            wait_until("Unblock in Block's place", lambda: ann.shows("UnblockBtn"), 10, 0.2)
            wait_until("bob's line in the blocked colour", lambda: blocked_pixels(ann, bob) >= 20, 10, 0.2)
            print("ok: Block blocks the selected player; his line is marked, Unblock shows", flush=True)

            field = ann.looks.widget(LOBBY, "ReportReason")

            def field_look():
                return ann.s.grab(field.left, field.top, field.width, field.height)
            empty = field_look()
            ann.click_widget(LOBBY, "ReportReason")
            netplay_test.type_text(REASON)
            # The game draws its own pointer: the picture waits until it has
            # left the field, where the click put it.
            x, y = ann.looks.widget(LOBBY, "ReportReason").centre
            under = ann.s.grab(x - 30, y - 30, 60, 60)
            ann.focus()
            wait_until("the pointer off the reason field",
                       lambda: xdisplay.mean_difference(under, ann.s.grab(x - 30, y - 30, 60, 60)) > 2.0, 10, 0.1)
            if xdisplay.mean_difference(empty, field_look()) < 1.0:
                raise Failure("the reason typed does not show in the field")
            path = ann.s.save(ann.s.grab(), "lobby-community")
            if self.shots:
                os.makedirs(self.shots, exist_ok=True)
                shutil.copy(path, os.path.join(self.shots, "lobby-community.png"))
            ann.click_widget(LOBBY, "ReportBtn")
            ann.wait_log("Chat: *: Thank you: a moderator will read your report of bob")
            # The field empties once the server took the report: it looks as before the typing.
            ann.focus()  # the game's pointer off the field
            wait_until("the reason field emptied",
                       lambda: xdisplay.mean_difference(empty, field_look()) < 1.0, 10, 0.2)
            listed = subprocess.run([os.path.join(self.bin, "zelvikfootball-server"), "admin", "--db", self.db,
                                     "list-reports"], capture_output=True, text=True, timeout=30)
            if "ann on bob: " + REASON not in listed.stdout:
                raise Failure("the report is not listed: %s %s" % (listed.stdout, listed.stderr))
            print("ok: Report sends the reason typed; the server lists the report", flush=True)

            ann.click_widget(LOBBY, "UnblockBtn")
            ann.wait_log("Chat: *: You no longer block bob")
            ann.wait_log("Blocked: nobody")
            ann.focus()
            wait_until("Block back in its place", lambda: ann.shows("BlockBtn"), 10, 0.2)
            wait_until("bob's line in the usual colour", lambda: blocked_pixels(ann, bob) == 0, 10, 0.2)
            print("ok: Unblock lifts the block and the mark", flush=True)

            errors = error_lines(read_log(ann.s.run_dir))
            if errors:
                raise Failure("errors in ann's log: %s" % errors)
            ann.s.close()
            if ann.s.wait_exit(30) != 0:
                raise Failure("ann's game did not end cleanly")
            return 0
        finally:
            if ann:
                ann.s.finish()
            for b in self.bots:
                if b.poll() is None:
                    b.terminate()
                    b.wait(timeout=20)
            if self.server and self.server.poll() is None:
                self.server.terminate()
                try:
                    self.server.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    self.server.kill()
                    self.server.wait()
            shutil.rmtree(self.work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--artefacts", required=True)
    ap.add_argument("--screenshots", help="also copy the lobby picture here")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
        print("skipped: needs an X display and xdotool")
        return 77
    try:
        return Test(args).run()
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        return 1


if __name__ == "__main__":
    sys.exit(main())
