#!/usr/bin/env python3
"""Network play end to end: the real server and two real game windows under one
X display. Both log in and see each other, chat, one invites and the other
accepts. During the set-up bob drags his goalkeeper and his captain out of
the way and ann drags her attacker right behind the ball, on the line from
the ball to bob's goal; the match must start with exactly those positions.
Then ann's one straight shot scores, and both show the goal; bob's kick is
relayed to both; the match ends (a short match on the server) with the same
result on both and both are back in the lobby, with no error in either log.
In a second match one window is closed and the other is brought back to the
lobby with the result. Conditions are read from the games' log files and from
the screen; nothing waits a fixed time for the game. With --delay each game
reaches the server (its time service too) through its own delaying proxy, and
in the second match ann's line is cut for a moment: bob's plate says whom it
waits for while his game runs the match's model, and ann comes back into the
running match and plays on.

Exit code 0 when all is well, 1 on a failure, 77 when X tools are missing."""

import argparse
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "game"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

import looks  # noqa: E402
from session import Failure, Session, error_lines, log_tail, read_log, wait_until, xdotool  # noqa: E402
from jsonrun import server_port  # noqa: E402
import xdisplay  # noqa: E402
from netproxy import NetProxy  # noqa: E402

MATCH_SECONDS = 40
WIDTH, HEIGHT = 480, 360
SETTLE = 0.4  # the game sees the pointer where it is before a click (its aim follows once a frame)

# The field and the kick-off (Data/playgrounds/default.form, Data/arrangements/default.arr).
FIELD_W, FIELD_H = 900.0, 1200.0
KICK_OFF = {0: (450, 75), 1: (600, 470), 2: (250, 230), 3: (650, 230), 4: (380, 330),
            5: (450, 1125), 6: (300, 730), 7: (650, 970), 8: (250, 970), 9: (520, 870), 10: (450, 600)}
BALL = KICK_OFF[10]
# The set-up: bob clears the line from the ball to his goal, ann puts her
# attacker behind the ball on that line (on her own half).
BOB_MOVES = {5: (170.0, 1080.0), 9: (760.0, 820.0)}
ANN_MOVES = {1: (450.0, 520.0)}
# A free spot of ann's half, clear of her pieces after the set-up, for a mine.
MINE_SPOT = (550.0, 380.0)
# A dragged piece lands where the pointer's pixel meets the table.
PLACE_TOLERANCE = 15.0


def kick_off_positions(log):
    """The last kick-off the game logged: {piece: (x, y)}."""
    lines = re.findall(r"Kick-off:((?: \d+ \(-?[\d.]+, -?[\d.]+\))+)", log)
    if not lines:
        return None
    return {int(i): (float(x), float(y)) for i, x, y in re.findall(r"(\d+) \((-?[\d.]+), (-?[\d.]+)\)", lines[-1])}


def changed_pixels(a, b):
    """How many pixels of two pictures of one size clearly differ."""
    return sum(1 for y in range(a.height) for x in range(a.width)
               if sum(abs(u - v) for u, v in zip(a.pixel(x, y), b.pixel(x, y))) > 150)


def goal_mouth_aim(attacker):
    """Where to click so that the attacker hits the ball head on: the line
    from the attacker through the ball, where it crosses bob's goal line. A
    far point, so that a pixel more or less hardly turns the shot."""
    dx, dy = BALL[0] - attacker[0], BALL[1] - attacker[1]
    t = (FIELD_H - attacker[1]) / dy
    return attacker[0] + dx * t, FIELD_H


def log_has(s, text):
    return text in read_log(s.run_dir)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "40", text], check=True, timeout=20)


def click_in(p, x, y):
    p.focus()
    p.s.click(x, y, settle=SETTLE)


class Player:
    def __init__(self, test, name, password, port):
        self.t = test
        self.port = port  # the server's, or this player's proxy's
        self.name = name
        self.password = password
        run = tempfile.mkdtemp(prefix="netplay-%s-" % name, dir=test.work)
        os.symlink(test.data, os.path.join(run, "Data"))
        # Two windows side by side on one screen.
        subprocess.run([test.settings, "serverAddr=127.0.0.1", "serverPort=%s" % port,
                        "width=%d" % WIDTH, "height=%d" % HEIGHT],
                       cwd=run, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        self.s = Session(test.game, run, test.display, test.artefacts, name)

    def start(self, slot):
        self.s.start()
        self.s.find_window()
        # With two games on the display, a search by pid may also name the other
        # one's window: take the window whose owner is this game.
        s = self.s

        def own():
            r = subprocess.run(["xdotool", "search", "--name", "^ZelvikGames$"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
            for wid in r.stdout.split():
                pid = subprocess.run(["xdotool", "getwindowpid", wid], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True).stdout.strip()
                if pid == str(s.proc.pid):
                    return int(wid)
            return None

        s.window = wait_until("%s's own window" % self.name, own, 30, 0.1)
        # No window manager places them: side by side, so that neither hides the other.
        subprocess.run(["xdotool", "windowmove", str(self.s.window), str(slot * (WIDTH + 10)), "0"], check=True,
                       timeout=20)
        self.s.point(self.s.width // 2, self.s.height - 8)
        self.looks = looks.Looks(self.t.data, self.s.width, self.s.height)

    def key(self, name):
        # Keys go to the window with the input focus: this one.
        self.focus()
        self.s.key(name)

    def focus(self):
        subprocess.run(["xdotool", "windowfocus", str(self.s.window)], timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.s.point(self.s.width // 2, self.s.height - 4)

    def wait_log(self, text, timeout=30):
        try:
            wait_until("%s's log: %s" % (self.name, text), lambda: log_has(self.s, text), timeout, 0.1)
        except Failure as e:
            # What the player saw and what the game wrote, for the failure report.
            path = self.s.save(self.t.display.grab(0, 0, 2 * WIDTH + 10, HEIGHT), "waited-in-vain")
            raise Failure("%s\n  both windows: %s\n  %s's log ends:\n%s" % (e, path, self.name, log_tail(self.s.run_dir)))

    def click_widget(self, screen_file, name):
        x, y = self.looks.widget(screen_file, name).centre
        click_in(self, x, y)

    def click_line(self, screen_file, list_name, index):
        """A line of a list: LineSize pixels each below the text offset (both
        in pixels, not scaled with the window)."""
        w = self.looks.widget(screen_file, list_name)
        y = w.top + 8 + 28 * index + 14
        click_in(self, w.left + w.width // 3, int(y))

    def to_login(self):
        s = self.s

        def menu():
            img = s.grab()
            if self.looks.main_menu_item(img):
                return True
            self.key("Escape")  # the intro, once it plays
            return False

        try:
            wait_until("%s: the main menu" % self.name, menu, 90, 0.5)
        except Failure:
            s.shot("no-main-menu")
            raise
        # A move is refused while the carousel turns: press again until it shows.
        last = [0.0]

        def network_item():
            if self.looks.main_menu_item(s.grab()) == 2:
                return True
            if time.monotonic() - last[0] > 2.0:
                last[0] = time.monotonic()
                self.key("Down")
            return False

        try:
            wait_until("%s: the network item" % self.name, network_item, 30, 0.2)
        except Failure:
            s.shot("no-network-item")
            raise
        # Enter is refused while the carousel still turns: press it again
        # until the login screen shows.
        pressed = [0.0]

        def login_screen():
            img = s.grab()
            if self.looks.s.shows(img, "loginmenu.txt", "LoginBtn"):
                return True
            if self.looks.main_menu_item(img) == 2 and time.monotonic() - pressed[0] > 1.5:
                pressed[0] = time.monotonic()
                self.key("Return")
            return False

        try:
            wait_until("%s: the login screen" % self.name, login_screen, 30, 0.2)
        except Failure:
            s.shot("no-login-screen")
            raise

    def login(self):
        self.to_login()
        self.click_widget("loginmenu.txt", "LoginEdit")
        type_text(self.name)
        self.click_widget("loginmenu.txt", "PasswordEdit")
        type_text(self.password)
        self.click_widget("loginmenu.txt", "LoginBtn")
        self.wait_log("Logged in to 127.0.0.1:%s as %s" % (self.port, self.name))

    def chat(self, text):
        self.click_widget("multiplayermenu.txt", "ChatText")
        type_text(text)
        self.key("Return")

    # The match: world points on the screen, from the camera behind the own goal.
    def screen_of(self, p, side):
        w, h = 900.0, 1200.0
        if side == 1:
            eye, d = (0.5 * w, -0.42 * h, 0.62 * h), (0.0, 0.9 * h, -0.62 * h)
        else:
            eye, d = (0.5 * w, 1.42 * h, 0.62 * h), (0.0, -0.9 * h, -0.62 * h)

        def norm(v):
            n = math.sqrt(sum(c * c for c in v))
            return tuple(c / n for c in v)

        def cross(a, b):
            return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])

        def dot(a, b):
            return sum(x * y for x, y in zip(a, b))

        f = norm(d)
        sx = norm(cross(f, (0.0, 0.0, 1.0)))
        u = cross(sx, f)
        rel = (p[0] - eye[0], p[1] - eye[1], 0.0 - eye[2])
        depth = dot(f, rel)
        cot = 1.0 / math.tan(math.radians(30.0))
        aspect = self.s.width / float(self.s.height)
        nx = cot / aspect * dot(sx, rel) / depth
        ny = cot * dot(u, rel) / depth
        return int(round((nx + 1) / 2 * self.s.width)), int(round((1 - ny) / 2 * self.s.height))

    def kick(self, key, side, aim):
        """Selects an own piece by its key and clicks where the kick goes. The
        game takes its events in order: the key, the pointer, the button."""
        self.key(key)
        x, y = self.screen_of(aim, side)
        self.s.point(x, y)
        xdotool("click", 1)

    def drag(self, piece, side, start, end, steps=6):
        """Presses the button on the piece at start, moves it to end in a few
        steps and lets go: the piece follows the pointer on the own half. The
        window's focus stays as it is: the mouse goes to the window under the
        pointer, and a focus change reaches the game a little later, when it
        would let go of the button in the middle of the drag."""
        placed = read_log(self.s.run_dir).count("Set-up: piece %d at" % piece)
        x0, y0 = self.screen_of(start, side)
        x1, y1 = self.screen_of(end, side)
        self.s.point(x0, y0)
        xdotool("mousedown", 1)
        for i in range(1, steps + 1):
            f = i / float(steps)
            self.s.point(x0 + (x1 - x0) * f, y0 + (y1 - y0) * f)
        xdotool("mouseup", 1)
        wait_until("%s: piece %d let go" % (self.name, piece),
                   lambda: read_log(self.s.run_dir).count("Set-up: piece %d at" % piece) > placed, 20, 0.1)
        last = re.findall(r"Set-up: piece %d at \((-?[\d.]+), (-?[\d.]+)\)" % piece, read_log(self.s.run_dir))[-1]
        at = (float(last[0]), float(last[1]))
        if math.hypot(at[0] - end[0], at[1] - end[1]) > PLACE_TOLERANCE:
            self.s.shot("drag-%d" % piece)
            raise Failure("%s dragged piece %d to %s, not to about %s" % (self.name, piece, at, end))


class Test:
    def __init__(self, args):
        self.bin = os.path.abspath(args.bin)
        self.data = os.path.abspath(args.data)
        self.artefacts = args.artefacts
        shutil.rmtree(self.artefacts, ignore_errors=True)
        os.makedirs(self.artefacts)
        self.work = tempfile.mkdtemp(prefix="netplay-")
        self.game = os.path.join(self.bin, "zelvikfootball")
        self.settings = os.path.join(self.bin, "zelvikfootball-settings")
        self.shots = args.screenshots
        self.names = args.names.split(",")
        self.display = xdisplay.Display()
        self.server = None
        self.port = None
        self.delay = args.delay
        self.proxies = []

    def start_server(self):
        self.server_log = open(os.path.join(self.artefacts, "server.log"), "w+")
        self.server = subprocess.Popen(
            [os.path.join(self.bin, "zelvikfootball-server"), "--listen", "127.0.0.1:0",
             "--db", os.path.join(self.work, "accounts.db"), "--data", self.data,
             "--match-seconds", str(MATCH_SECONDS), "--hash-ops", "1", "--hash-mem", "8192"],
            stdout=self.server_log, stderr=subprocess.STDOUT)

        self.port = server_port(self.server, self.server_log.name)

    def line_for(self, name):
        """The port a player's game connects to: the server's, or its own
        proxy's with --delay."""
        if not self.delay:
            return self.port
        err = open(os.path.join(self.artefacts, name + "-proxy.err"), "w")
        proxy = NetProxy(os.path.join(self.bin, "zelvikfootball-netproxy"), "127.0.0.1:%s" % self.port,
                         up=(self.delay, 0), down=(self.delay, 0), stderr=err)
        self.proxies.append(proxy)
        return proxy.port

    def keep_both(self, name):
        """Both windows side by side, for the documentation."""
        img = self.display.grab(0, 0, 2 * WIDTH + 10, HEIGHT)
        path = os.path.join(self.artefacts, name + ".png")
        img.save_png(path)
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            shutil.copy(path, os.path.join(self.shots, name + ".png"))

    def keep(self, p, name):
        """A screenshot for the documentation, when asked for."""
        path = p.s.save(p.s.grab(), name)
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            shutil.copy(path, os.path.join(self.shots, name + ".png"))

    def reconnect(self, ann, bob):
        """ann's line is cut and her tries refused for a moment: bob waits for
        her, running the match's model; she comes back into the running match
        and plays on."""
        line = self.proxies[0]
        score = bob.looks.widget("game.txt", "Score")

        def plate():
            # The score and the names beside it; the corner's frame counter left out.
            img = bob.s.grab()
            left = img.width // 5
            return img.crop(left, 0, img.width - left, score.top + score.height)
        before = plate()
        line.block()
        line.cut()
        ann.wait_log("The connection to the game server dropped")
        bob.wait_log("lost the connection; the server waits")
        bob.wait_log("runs the match's model")
        wait_until("bob's score plate saying whom it waits for",
                   lambda: changed_pixels(before, plate()) >= 8, 10, 0.2)
        self.keep_both("network-waiting")
        print("ok: a cut line: the other player waits for it and runs the model", flush=True)
        line.unblock()
        ann.wait_log("Back on the game server, in the running match", 30)
        bob.wait_log("%s is back" % ann.name)
        ann.wait_log("Match started")
        self.keep_both("network-reconnected")
        # The match goes on for both: ann's kick is relayed to both.
        ann.kick("3", 1, (250.0, 520.0))
        for p in (ann, bob):
            wait_until("%s: ann's kick after she came back" % p.name,
                       lambda: "Kick of piece 2" in read_log(p.s.run_dir), 30, 0.1)
        print("ok: she comes back into the running match and plays on", flush=True)

    def run(self):
        self.start_server()
        players = []
        try:
            ann = Player(self, self.names[0], "ann-secret", self.line_for(self.names[0]))
            bob = Player(self, self.names[1], "bob-secret", self.line_for(self.names[1]))
            players = [ann, bob]
            for slot, p in enumerate(players):
                p.start(slot)
            for p in players:
                p.login()
            # Each sees the other.
            ann.wait_log("Lobby: " + bob.name)
            bob.wait_log("Lobby: " + ann.name)
            print("ok: both log in and see each other in the lobby", flush=True)

            ann.chat("hello there")
            bob.wait_log("Chat: %s: hello there" % ann.name)
            ann.wait_log("Chat: %s: hello there" % ann.name)
            print("ok: a chat line reaches both", flush=True)
            self.keep(ann, "network-lobby")

            # ann's list: herself, then bob.
            ann.click_line("multiplayermenu.txt", "PlayerList", 1)
            ann.click_widget("multiplayermenu.txt", "InviteBtn")
            bob.wait_log("Invited by " + ann.name)
            bob.click_line("multiplayermenu.txt", "InvitationList", 0)
            bob.click_widget("multiplayermenu.txt", "AcceptBtn")
            ann.wait_log("Match set up, hosting (side 1)")
            bob.wait_log("Match set up, guest (side 2)")
            print("ok: an invitation accepted sets up the match on both", flush=True)

            for p in players:
                wait_until("%s: the Ready button" % p.name,
                           lambda: p.looks.s.shows(p.s.grab(), "game.txt", "ReadyBtn"), 20, 0.2)
            # The set-up, by dragging: bob clears the way to his goal, ann
            # puts her attacker behind the ball.
            for piece, spot in BOB_MOVES.items():
                bob.drag(piece, 2, KICK_OFF[piece], spot)
            for piece, spot in ANN_MOVES.items():
                ann.drag(piece, 1, KICK_OFF[piece], spot)
            self.keep_both("network-setup")
            scores = {}
            for p in players:
                p.click_widget("game.txt", "ReadyBtn")
            for p in players:
                p.wait_log("Match started")
                scores[p.name] = p.looks.score_region(p.s.grab())
            print("ok: both ready, the match starts on both", flush=True)

            # The match starts with the dragged arrangement, the same on both.
            starts = [kick_off_positions(read_log(p.s.run_dir)) for p in players]
            if not starts[0] or starts[0] != starts[1]:
                raise Failure("the kick-offs differ: ann %s, bob %s" % tuple(starts))
            start = starts[0]
            moved = dict(BOB_MOVES)
            moved.update(ANN_MOVES)
            for piece, home in KICK_OFF.items():
                want = moved.get(piece, home)
                got = start.get(piece)
                if got is None or math.hypot(got[0] - want[0], got[1] - want[1]) > PLACE_TOLERANCE:
                    raise Failure("piece %d starts at %s, expected about %s" % (piece, got, want))
            print("ok: the match starts with the dragged pieces where they were put", flush=True)

            # ann's attacker hits the ball head on towards bob's empty goal.
            ann.kick("2", 1, goal_mouth_aim(start[1]))
            for p in players:
                p.wait_log("Kick of piece 1")
            for p in players:
                p.wait_log("Goal by side 1: 1 : 0", 30)
            for p in players:
                wait_until("%s: the score on the display" % p.name,
                           lambda: changed_pixels(scores[p.name], p.looks.score_region(p.s.grab())) >= 8, 10, 0.2)
            self.keep_both("network-match-goal")
            self.keep(ann, "network-match")
            print("ok: ann's shot scores and both show the goal", flush=True)

            # bob's kick is relayed to both.
            bob.kick("2", 2, (60.0, KICK_OFF[6][1]))
            for p in players:
                p.wait_log("Kick of piece 6")
            print("ok: kicks from both sides are relayed to both", flush=True)

            # ann arms Mines and clicks a free spot of her half: the server
            # stamps it and both games lay it there.
            ann.key("m")
            x, y = ann.screen_of(MINE_SPOT, 1)
            ann.s.point(x, y)
            xdotool("click", 1)
            for p in players:
                p.wait_log("Mine of side 1 at (")
            spots = [re.findall(r"Mine of side 1 at \(([-\d.]+), ([-\d.]+)\)", read_log(p.s.run_dir))[-1]
                     for p in players]
            if spots[0] != spots[1]:
                raise Failure("the mine lies at %s for ann and at %s for bob" % tuple(spots))
            got = tuple(float(v) for v in spots[0])
            if math.hypot(got[0] - MINE_SPOT[0], got[1] - MINE_SPOT[1]) > PLACE_TOLERANCE:
                raise Failure("the mine lies at %s, the click was at about %s" % (got, MINE_SPOT))
            # The pointer off the field, so that the picture shows the mine.
            ann.s.point(ann.s.width - 10, 10)
            time.sleep(0.5)
            self.keep(ann, "network-match-mine")
            print("ok: a mine laid on the own half lies at the same spot in both games", flush=True)

            for p in players:
                p.wait_log("Match over: ", MATCH_SECONDS + 30)
            ends = []
            for p in players:
                log = read_log(p.s.run_dir)
                last_goal = re.findall(r"Goal by side \d: (\d+ : \d+)", log)[-1]
                end = re.findall(r"Match over: (\d+ : \d+)", log)[-1]
                if end != last_goal:
                    raise Failure("%s: the match ends %s after the goal made it %s" % (p.name, end, last_goal))
                ends.append(end)
            if ends[0] != ends[1]:
                raise Failure("the two games end with %s and %s" % tuple(ends))
            print("ok: the match ends with the same result on both and both are back in the lobby", flush=True)
            for p in players:
                errors = error_lines(read_log(p.s.run_dir))
                if errors:
                    raise Failure("%s's log has error lines after a normal match:\n%s" % (p.name, "\n".join(errors)))
            print("ok: no error line in either log", flush=True)

            # A second match, and bob leaves in the middle of it.
            ann.click_line("multiplayermenu.txt", "PlayerList", 1)
            ann.click_widget("multiplayermenu.txt", "InviteBtn")
            wait_until("bob's second invitation",
                       lambda: read_log(bob.s.run_dir).count("Invited by " + ann.name) >= 2, 30, 0.1)
            bob.click_line("multiplayermenu.txt", "InvitationList", 0)
            bob.click_widget("multiplayermenu.txt", "AcceptBtn")
            for p in players:
                wait_until("%s: the second set-up" % p.name,
                           lambda: read_log(p.s.run_dir).count("Match set up") >= 2, 30, 0.1)
                wait_until("%s: the Ready button" % p.name,
                           lambda: p.looks.s.shows(p.s.grab(), "game.txt", "ReadyBtn"), 20, 0.2)
                p.click_widget("game.txt", "ReadyBtn")
            for p in players:
                wait_until("%s: the second start" % p.name,
                           lambda: read_log(p.s.run_dir).count("Match started") >= 2, 30, 0.1)
            if self.proxies:
                self.reconnect(ann, bob)
            bob.s.close()
            code = bob.s.wait_exit(30)
            if code != 0:
                raise Failure("bob's game ended with code %s" % code)
            wait_until("ann's second result",
                       lambda: read_log(ann.s.run_dir).count("Match over") >= 2, 30, 0.1)
            print("ok: a player who leaves ends the match; the other is back in the lobby", flush=True)
            ann.s.close()
            if ann.s.wait_exit(30) != 0:
                raise Failure("ann's game did not end cleanly")
            return 0
        finally:
            for p in players:
                p.s.finish()
            for proxy in self.proxies:
                proxy.stop()
            if self.server and self.server.poll() is None:
                # At once: SIGTERM would let running matches drain.
                self.server.send_signal(signal.SIGINT)
                try:
                    self.server.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    self.server.kill()
                    self.server.wait()
            shutil.rmtree(self.work, ignore_errors=True)


def main():
    global WIDTH, HEIGHT
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--artefacts", required=True)
    ap.add_argument("--screenshots", help="also copy the lobby and match pictures here")
    ap.add_argument("--size", default="%dx%d" % (WIDTH, HEIGHT),
                    help="each game's window, WxH; the screen must hold two side by side")
    ap.add_argument("--names", default="ann,bob", help="the host's and the guest's login names")
    ap.add_argument("--delay", type=int, default=0,
                    help="one-way delay in ms of each player's line to the server (through a proxy each)")
    args = ap.parse_args()
    WIDTH, HEIGHT = (int(v) for v in args.size.split("x"))
    if len(args.names.split(",")) != 2:
        ap.error("--names wants two names")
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
