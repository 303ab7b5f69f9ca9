#!/usr/bin/env python3
"""A new player's first evening with the game, driven from outside under X:
first start without settings, loading screen, intro, main menu carousel, a
training match (select, kick, stop, spell, goal), the pause menu, a second
match, leaving through the menu and through the window's close button, a new
window size through the Options screen, and the menu theme heard through
OpenAL Soft's wave writer in the menus but not in the match.

Usage: play_test.py --bin DIR --data DIR --artefacts DIR
Exit code 0 when all is well, 1 on a failure, 77 when X tools are missing."""

import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import looks  # noqa: E402
import table  # noqa: E402
import xdisplay  # noqa: E402
from session import Failure, Session, log_tail, read_log, wait_until  # noqa: E402

START_TIMEOUT = 90  # a loaded CI machine renders the first frames slowly
# A few frames even at 5 frames/s: kicks aim, and buttons light up, where the
# game last saw the pointer, which it updates once per frame.
AIM_SETTLE = 0.4


class Figures:
    def __init__(self):
        self.lines = []

    def add(self, text):
        self.lines.append(text)
        print("FIGURE: " + text, flush=True)


class Test:
    def __init__(self, args, display):
        self.game = os.path.join(os.path.abspath(args.bin), "zelvikfootball")
        self.data = os.path.abspath(args.data)
        self.artefacts = os.path.abspath(args.artefacts)
        self.display = display
        self.figures = Figures()
        self.looks = None
        self.config = None
        self.intro_seconds = None
        self.arrangement = table.read_arrangement(os.path.join(self.data, "arrangements", "default.arr"))
        self.field = table.read_field_size(os.path.join(self.data, "playgrounds", "default.form"))

    # --- run directories and sessions ---------------------------------------

    def new_run_dir(self, name, settings=""):
        path = tempfile.mkdtemp(prefix="zf-e2e-%s-" % name)
        os.symlink(self.data, os.path.join(path, "Data"))
        if self.config:
            shutil.copy(self.config, os.path.join(path, "config.ini"))
            if settings:
                with open(os.path.join(path, "config.ini"), "a") as f:
                    f.write("\n" + settings)
        return path

    def session(self, name, env=None, settings=""):
        s = Session(self.game, self.new_run_dir(name, settings), self.display, self.artefacts, name, env)
        try:
            s.start()
            s.find_window(START_TIMEOUT)
        except BaseException:
            s.finish()
            raise
        if self.looks is None:
            self.looks = looks.Looks(self.data, s.width, s.height)
        return s

    def wait_loading_screen(self, s):
        """Waits for the loading bar; returns the progress values seen."""
        seen = []

        def bar():
            p = self.looks.loading_progress(s.grab())
            if p is not None:
                seen.append(p)
            return p is not None

        wait_until("the loading screen", bar, START_TIMEOUT)
        s.shot("loading")
        return seen

    def wait_loading_over(self, s, seen):
        def gone():
            p = self.looks.loading_progress(s.grab())
            if p is not None:
                seen.append(p)
            return p is None

        wait_until("the end of the loading screen", gone, START_TIMEOUT, 0.02)

    def wait_menu_item(self, s, item, timeout=20, what=None):
        """Waits for the carousel to rest on item: shown, and the carousel
        unchanged over a few frames (a move is refused while it turns)."""
        up = self.looks.widget("mainmenu.txt", "UpBtn")
        down = self.looks.widget("mainmenu.txt", "DownBtn")
        area = (0, up.top, s.width, down.top + down.height - up.top)
        last = [None]

        def shown():
            img = s.grab()
            if self.looks.main_menu_item(img) != item:
                last[0] = None
                return False
            now = img.crop(*area)
            still = last[0] is not None and xdisplay.mean_difference(now, last[0]) < 1.0
            last[0] = now
            if not still:
                time.sleep(0.4)
            return still

        try:
            wait_until(what or "main menu item %d" % item, shown, timeout)
        except Failure:
            s.shot("menu-item-%d-missing" % item)
            raise

    def finish_by_close(self, s, what):
        s.close()
        code = s.wait_exit(30)
        s.check_clean_end(code)
        print("ok: the window closes cleanly %s" % what, flush=True)

    # --- 1. first start ------------------------------------------------------

    def first_start(self):
        run = self.new_run_dir("first-start")
        s = Session(self.game, run, self.display, self.artefacts, "first-start")
        try:
            s.start()
            self.first_start_checks(s, run)
        finally:
            s.finish()

    def first_start_checks(self, s, run):
        code = s.wait_exit(60)
        if code != 1:
            raise Failure("without config.ini: exit code %s, expected 1\n%s" % (code, s.output()))
        if "Couldn't open file: config.ini" not in read_log(run):
            raise Failure("without config.ini: log.html does not name the missing file")
        config = os.path.join(run, "config.ini")
        wait_until("config.ini from the settings program",
                   lambda: os.path.exists(config) and "Restitution" in open(config).read()
                   and "config.ini" in s.output(), 30)
        time.sleep(0.2)  # the rest of its message
        out = s.output()
        self.config = os.path.join(self.artefacts, "config.ini")
        shutil.copy(config, self.config)
        print("ok: first start writes config.ini and ends with code 1", flush=True)
        # The first thing a new player reads: what happened and what to do now.
        if "config.ini" not in out or not re.search(r"(?i)\b(start|run|play)\b", out):
            raise Failure("the settings program does not tell the player what to do next; it printed:\n" + out)

    # --- 2. the close button at the early screens ------------------------------

    def close_on_loading_screen(self):
        s = self.session("close-loading")
        try:
            self.wait_loading_screen(s)
            self.finish_by_close(s, "on the loading screen")
        finally:
            s.finish()

    def close_in_intro(self):
        s = self.session("close-intro")
        try:
            seen = self.wait_loading_screen(s)
            self.wait_loading_over(s, seen)
            if self.looks.main_menu_item(s.grab()):
                raise Failure("the main menu came straight after loading, without the intro; the game's log:\n%s"
                              % log_tail(s.run_dir))
            s.shot("intro")
            self.finish_by_close(s, "during the intro")
        finally:
            s.finish()

    # --- 3. intro to its end, the carousel, the exit item ---------------------

    def intro_and_carousel(self):
        s = self.session("intro-menu")
        try:
            seen = self.wait_loading_screen(s)
            self.wait_loading_over(s, seen)
            if not any(0 < p < 1 for p in seen) or sorted(seen) == seen[:1] * len(seen):
                raise Failure("the loading bar showed no progress: %s" % seen)
            if max(seen) < 0.5:
                raise Failure("the loading bar never got past half: %s" % seen)
            intro_start = time.monotonic()
            frames = []

            def menu_or_frame():
                img = s.grab()
                if self.looks.main_menu_item(img):
                    return True
                if not frames or xdisplay.mean_difference(img, frames[-1]) > 1:
                    frames.append(img)
                return False

            wait_until("the main menu after the intro", menu_or_frame, 120, 0.1)
            self.intro_seconds = time.monotonic() - intro_start
            for i in (0, len(frames) // 2, len(frames) - 1):
                s.save(frames[i], "intro-frame")
            if len(frames) < 2:
                raise Failure("the intro showed %d different pictures in %.1f s; a video was expected; the game's log:\n%s"
                              % (len(frames), self.intro_seconds, log_tail(s.run_dir)))
            self.figures.add("intro played to its end in %.1f s (%d different pictures seen)"
                             % (self.intro_seconds, len(frames)))
            self.wait_menu_item(s, 1, what="the first menu item (training) after the intro")
            s.shot("menu")
            self.carousel(s)
            # Down to the last item, exit, past the replays; Enter ends the program.
            for item in range(2, 7):
                s.key("Down")
                self.wait_menu_item(s, item)
                if item == 3:
                    s.shot("menu-replays")
            s.shot("menu-exit")
            s.key("Return")
            code = s.wait_exit(30)
            s.check_clean_end(code)
            print("ok: the exit item ends the program with code 0", flush=True)
        finally:
            s.finish()

    def carousel(self, s):
        up = self.looks.widget("mainmenu.txt", "UpBtn")
        down = self.looks.widget("mainmenu.txt", "DownBtn")
        rest = (s.width // 2, s.height - 8)  # off every button

        # On the first item the up arrow leads nowhere.
        s.key("Up")
        time.sleep(1.0)
        if self.looks.main_menu_item(s.grab()) != 1:
            raise Failure("the up arrow key on the first item moved the carousel")
        steps = [("key Down", 2), ("down arrow button", 3), ("key Up", 2), ("up arrow button", 1)]
        for how, item in steps:
            if how == "key Down":
                s.key("Down")
            elif how == "key Up":
                s.key("Up")
            else:
                s.click(*(down if "down" in how else up).centre, settle=AIM_SETTLE)
                s.point(*rest)
            self.wait_menu_item(s, item, what="menu item %d after the %s" % (item, how))
            s.shot("carousel-%d" % item)
        print("ok: the carousel turns with the arrow keys and the arrow buttons", flush=True)

    # --- 4. the match ---------------------------------------------------------

    def to_main_menu_skipping_intro(self, s, timed=False):
        seen = self.wait_loading_screen(s)
        self.wait_loading_over(s, seen)
        pressed = time.monotonic()
        s.key("Escape")
        # Skipped means no further pictures of the video: the one on screen
        # (and one being drawn) may still show, then the menu.
        pictures = []

        def menu():
            img = s.grab()
            if self.looks.main_menu_item(img):
                return True
            if not pictures or xdisplay.mean_difference(img, pictures[-1]) > 1:
                pictures.append(img)
            return False

        wait_until("the main menu after Escape in the intro", menu, 60, 0.05)
        now = time.monotonic()
        self.wait_menu_item(s, 1, what="the first item of the main menu")
        if len(pictures) > 2:
            for i, img in enumerate(pictures):
                s.save(img, "after-escape-%d" % i)
            raise Failure("Escape does not skip the intro: %d more pictures of it followed" % (len(pictures) - 1))
        if timed:
            self.figures.add("start to main menu with the intro skipped: %.1f s (Escape to menu %.2f s)"
                             % (now - s.started, now - pressed))

    def start_training(self, s):
        s.point(s.width // 2, s.height - 8)
        s.key("Return")
        # The choice of field and formation comes first; Enter plays the chosen ones.
        wait_until("the choice of field and formation", lambda: self.looks.training_choice(s.grab()), 60)
        s.key("Return")
        wait_until("the in-game display", lambda: self.looks.in_game(s.grab()), 60)
        return self.kickoff(s)

    def kickoff(self, s):
        """Finds the pieces where the arrangement puts them; returns the view."""
        last = [None]

        def calibrated():
            img = s.grab()
            try:
                h, err = table.calibrate(table.find_blobs(img, self.looks.overlays()), self.arrangement)
            except ValueError as e:
                last[0] = str(e)
                return None
            last[0] = "worst error %.1f px" % err
            return (h, img) if err < 8 else None

        try:
            h, img = wait_until("the pieces at kick-off", calibrated, 20, 0.2)
        except Failure:
            s.shot("kickoff-not-found")
            raise Failure("the pieces are not where the arrangement puts them (%s)" % last[0])
        s.save(img, "kickoff")
        return View(h, img, self)

    def match(self):
        s = self.session("match")
        try:
            self.to_main_menu_skipping_intro(s, timed=True)
            view = self.start_training(s)
            self.frame_rate(s)
            zero = self.looks.score_region(view.img)
            digits = looks.score_digits(zero)
            if not digits:
                raise Failure("the score label does not read like \"0 : 0\" at kick-off")
            Play(self, s, view, zero, digits).run()
            self.pause_and_second_training(s, view, zero)
        finally:
            s.finish()

    def frame_rate(self, s):
        counter = xdisplay.FrameCounter(self.display, s.window)
        try:
            frames, seconds = counter.count(5.0)
        finally:
            counter.close()
        fps = frames / seconds
        self.figures.add("frame rate of a running match at %dx%d: %.1f frames/s (%d frames presented in %.1f s, "
                         "counted through X Damage events on the window)" % (s.width, s.height, fps, frames,
                                                                             seconds))
        if frames < 2:
            raise Failure("the match presents no frames (%d in %.1f s)" % (frames, seconds))

    def pause_and_second_training(self, s, first_view, zero):
        s.key("Escape")
        wait_until("the pause menu", lambda: self.looks.pause_menu(s.grab()), 20)
        s.shot("pause")
        s.click(*self.looks.widget("gamemenu.txt", "ContinueBtn").centre, settle=AIM_SETTLE)
        s.point(s.width // 2, s.height - 8)
        wait_until("the match after continue",
                   lambda: (lambda img: self.looks.in_game(img) and not self.looks.pause_menu(img))(s.grab()), 20)
        s.shot("continued")
        s.key("Escape")
        wait_until("the pause menu again", lambda: self.looks.pause_menu(s.grab()), 20)
        s.click(*self.looks.widget("gamemenu.txt", "ExitBtn").centre, settle=AIM_SETTLE)
        s.point(s.width // 2, s.height - 8)
        self.wait_menu_item(s, 1, what="the main menu after leaving the match")
        s.shot("menu-after-match")
        print("ok: pause menu, continue, leave to the main menu", flush=True)

        view = self.start_training(s)
        # A fresh field: every piece back at kick-off, the score back to 0 : 0.
        moved = [i for i, p in enumerate(self.arrangement)
                 if math.hypot(*(a - b for a, b in zip(view.h.apply(*p["pos"]),
                                                      first_view.h.apply(*p["pos"])))) > 3]
        if moved:
            raise Failure("the second training does not start from the kick-off arrangement")
        if xdisplay.mean_difference(self.looks.score_region(view.img), zero) > 6:
            s.save(view.img, "second-training-score")
            raise Failure("the second training does not start at 0 : 0")
        print("ok: a second training starts on a fresh field", flush=True)
        self.finish_by_close(s, "during a match")

    # --- 5. the close button in the pause menu ---------------------------------

    def close_in_pause_menu(self):
        s = self.session("close-pause")
        try:
            self.to_main_menu_skipping_intro(s)
            self.start_training(s)
            s.key("Escape")
            wait_until("the pause menu", lambda: self.looks.pause_menu(s.grab()), 20)
            self.finish_by_close(s, "in the pause menu")
        finally:
            s.finish()

    def close_in_main_menu(self):
        s = self.session("close-menu")
        try:
            self.to_main_menu_skipping_intro(s)
            self.finish_by_close(s, "in the main menu")
        finally:
            s.finish()


    # --- 6. the Options screen: the window takes a new size at once -----------

    def options_window_size(self):
        s = self.session("options")
        try:
            self.to_main_menu_skipping_intro(s)
            for item in (2, 3, 4):
                s.key("Down")
                self.wait_menu_item(s, item)
            s.key("Return")
            wait_until("the Options screen", lambda: self.looks.options(s.grab()), 20)
            before = s.window_size()
            for name, value in (("WidthEdit", "1024"), ("HeightEdit", "700")):
                box = self.looks.widget("optionsmenu.txt", name)
                s.click(*box.centre, settle=AIM_SETTLE)
                time.sleep(AIM_SETTLE)
                s.key("End")
                for _ in range(6):
                    s.key("BackSpace")
                s.type(value)
            s.shot("options-typed")
            s.click(*self.looks.widget("optionsmenu.txt", "ApplyBtn").centre, settle=AIM_SETTLE)
            wait_until("the window at 1024 x 700 (it was %s)" % (before,), lambda: s.window_size() == (1024, 700), 20)
            config = os.path.join(s.run_dir, "config.ini")
            wait_until("the new size in config.ini",
                       lambda: re.search(r"^width = 1024$", open(config).read(), re.M) is not None
                       and re.search(r"^height = 700$", open(config).read(), re.M) is not None, 10)
            s.width, s.height = 1024, 700
            time.sleep(0.5)
            img = s.shot("options-applied")
            # The screen is drawn at the new size: its backdrop reaches the right and bottom edges.
            if img.pixel(1020, 690) == (0, 0, 0):
                raise Failure("the Options screen is not drawn over the whole resized window")
            print("ok: the Options screen resizes the window at once and saves the size", flush=True)
            self.finish_by_close(s, "after the Options screen")
        finally:
            s.finish()


    # --- 7. music: the menu theme in the menus, silence in the match ----------

    def music(self):
        in_menu, in_match = self.record_music("music", "")
        if min(in_menu) < 0.02:
            raise Failure("the menu theme was not heard all through the menu: peaks %s" % in_menu)
        if max(in_match) > 0.005:
            raise Failure("the match is not silent after the theme's fade: peaks %s" % in_match)
        self.figures.add("menu theme heard at peak %.2f in the menu, %.4f in the match"
                         % (max(in_menu), max(in_match)))
        print("ok: the menu theme plays in the menus and fades out into the match", flush=True)
        # With music in a match on, the match has its own track.
        in_menu, in_match = self.record_music("match-music", "matchMusic = true\n")
        if min(in_menu) < 0.02 or min(in_match) < 0.01:
            raise Failure("with match music on, the menu peaks %s and the match peaks %s" % (in_menu, in_match))
        self.figures.add("with match music on: peak %.2f in the match" % max(in_match))
        print("ok: with music in a match on, the match has its own track", flush=True)

    def record_music(self, label, settings):
        """Peaks of 0.25 s windows heard in the main menu and in a training
        match that follows it."""
        run_wav = tempfile.mkdtemp(prefix="zf-e2e-wave-")
        recording = os.path.join(run_wav, "heard.wav")
        conf = os.path.join(run_wav, "alsoft.conf")
        with open(conf, "w") as f:
            f.write("[general]\ndrivers=wave\n[wave]\nfile=%s\n" % recording)
        s = self.session(label, {"ALSOFT_DRIVERS": "wave", "ALSOFT_CONF": conf}, settings)
        try:
            self.to_main_menu_skipping_intro(s)
            menu_at = time.monotonic() - s.started
            time.sleep(4)
            leave_at = time.monotonic() - s.started
            self.start_training(s)  # the choice screen is a menu too; the theme goes with the match
            match_at = time.monotonic() - s.started
            # The theme fades out over 1.5 s; then some seconds of the match.
            time.sleep(5)
            end_at = time.monotonic() - s.started
            self.finish_by_close(s, "after the music check")
        finally:
            s.finish()
        try:
            rate, peaks = wave_peaks(recording, 0.25)
        finally:
            shutil.rmtree(run_wav, ignore_errors=True)
        # The recording starts when the sound device opens, a little after the
        # program does: the windows below leave a second of slack each way.
        in_menu = peaks[int((menu_at + 2.0) / 0.25):int((leave_at - 0.5) / 0.25)]
        in_match = peaks[int((match_at + 2.0) / 0.25):int((end_at - 1.0) / 0.25)]
        if not in_menu or not in_match:
            raise Failure("the recording is too short: %d windows of 0.25 s" % len(peaks))
        return in_menu, in_match


def wave_peaks(path, window):
    """Peak of each window (seconds) of a WAV file that OpenAL Soft's wave
    writer recorded (16-bit integer or 32-bit float samples)."""
    import struct
    data = open(path, "rb").read()
    fmt = data.find(b"fmt ")
    chunk = data.find(b"data")
    if fmt < 0 or chunk < 0:
        raise Failure("%s is not a WAV recording" % path)
    kind, channels, rate = struct.unpack("<HHI", data[fmt + 8:fmt + 16])
    bits = struct.unpack("<H", data[fmt + 22:fmt + 24])[0]
    pcm = data[chunk + 8:]
    size = bits // 8
    n = len(pcm) // size
    if bits == 16:
        samples = [v / 32768.0 for v in struct.unpack("<%dh" % n, pcm[:n * size])]
    elif bits == 32 and kind in (3, 0xFFFE):
        samples = list(struct.unpack("<%df" % n, pcm[:n * size]))
    else:
        raise Failure("%s: %d-bit samples of format %d are not read here" % (path, bits, kind))
    step = int(rate * window) * channels
    return rate, [max(abs(v) for v in samples[i:i + step]) for i in range(0, len(samples) - step + 1, step)]


class View:
    """Field <-> screen for one match, from its kick-off screenshot."""

    def __init__(self, h, img, test):
        self.h = h
        self.inv = h.inverse()
        self.img = img
        self.test = test

    def screen(self, p):
        return self.h.apply(*p)

    def field(self, x, y):
        return self.inv.apply(x, y)


class Play:
    """The player's actions in the first training match."""

    def __init__(self, test, s, view, zero, digits):
        self.t = test
        self.s = s
        self.view = view
        self.zero = zero
        self.digits = digits
        self.looks = test.looks
        arr = test.arrangement
        self.own = [i for i, p in enumerate(arr) if p["group"] == 1]
        self.rival = [i for i, p in enumerate(arr) if p["group"] == 2]
        self.ball = [i for i, p in enumerate(arr) if p["group"] == 0][0]
        self.radius = {i: p.get("r", 30.0) for i, p in enumerate(arr)}

    def spots(self, img=None):
        img = img or self.s.grab()
        return img, table.find_blobs(img, self.looks.overlays())

    def patch(self, img, p, size=18):
        x, y = self.view.screen(p)
        return img.crop(int(x) - size, int(y) - size, 2 * size, 2 * size)

    def piece_at(self, kind, p, blobs, within=8):
        x, y = self.view.screen(p)
        near = [b for b in blobs if b.kind == kind and math.hypot(b.x - x, b.y - y) <= within]
        return min(near, key=lambda b: math.hypot(b.x - x, b.y - y)) if near else None

    def empty_spot(self):
        """A point of the table far from every piece, to park the mouse."""
        w, h = self.t.field
        return self.view.screen((w * 0.08, h * 0.45))

    def run(self):
        self.select_by_click_and_key()
        self.goal()
        self.kick_and_stop()
        self.spell()

    def select_by_click_and_key(self):
        s = self.s
        arr = self.t.arrangement
        first, second = self.own[4], self.own[1]  # the pieces of keys 5 and 2
        before = self.view.img
        s.click(*self.view.screen(arr[first]["pos"]))
        s.point(*self.empty_spot())
        time.sleep(0.8)  # the hover mark follows a 100 ms timer; let it leave
        img = s.shot("selected-by-click")
        if xdisplay.mean_difference(self.patch(img, arr[first]["pos"]), self.patch(before, arr[first]["pos"])) < 6:
            raise Failure("a click on an own piece does not mark it as selected")
        s.key("2")
        time.sleep(0.8)
        img2 = s.shot("selected-by-key-2")
        if xdisplay.mean_difference(self.patch(img2, arr[second]["pos"]),
                                    self.patch(before, arr[second]["pos"])) < 6:
            raise Failure("key 2 does not select the own piece number 2")
        # The number figures turn all the time, so the piece never looks exactly
        # as it did: it must look more like it did unmarked than marked.
        unmarked = xdisplay.mean_difference(self.patch(img2, arr[first]["pos"]), self.patch(before, arr[first]["pos"]))
        marked = xdisplay.mean_difference(self.patch(img2, arr[first]["pos"]), self.patch(img, arr[first]["pos"]))
        if unmarked >= marked:
            raise Failure("key 2 leaves the piece selected by the click marked (%.1f from unmarked, %.1f from marked)"
                          % (unmarked, marked))
        print("ok: an own piece is selected by a click and by key 2", flush=True)

    def spell(self):
        """Fast (key X) from the selected piece 2 onto the ball next to it."""
        s = self.s
        arr = self.t.arrangement
        full = self.view.img  # mana is full at kick-off
        mana_before = self.looks.mana_rows(s.grab(), full)
        s.key("2")
        time.sleep(0.3)
        s.key("x")
        try:
            wait_until("the Fast button to show it is armed", lambda: self.looks.spell_armed(s.grab(), "Fast"), 10)
        except Failure:
            s.shot("fast-not-armed")
            raise
        s.shot("fast-armed")
        ball = arr[self.ball]["pos"]
        s.click(*self.view.screen(ball))
        s.point(*self.empty_spot())

        def cast():
            img = s.grab()
            return img if self.looks.mana_rows(img, full) < mana_before else None

        try:
            img = wait_until("the mana bar to shrink after the cast", cast, 15, 0.2)
        except Failure:
            s.shot("fast-not-cast")
            raise Failure("a click on the ball within reach does not cast the armed Fast spell "
                          "(the mana bar keeps its %d rows)" % mana_before)
        s.save(img, "fast-cast")
        if self.looks.spell_armed(img, "Fast"):
            raise Failure("the Fast button still shows the spell armed after its cast")
        # The click also kicked piece 2 at the ball: the ball leaves its spot.
        wait_until("the ball to leave the centre spot",
                   lambda: self.piece_at(table.WHITE, ball, self.spots()[1]) is None, 10)
        print("ok: Fast armed with X and cast on the ball (mana bar %d -> %d rows)"
              % (mana_before, self.looks.mana_rows(img, full)), flush=True)

    def kick_and_stop(self):
        """Key 5 selects the captain; a click beside it kicks it slowly toward
        the side wall along open ground; Space stops it there."""
        s = self.s
        arr = self.t.arrangement
        captain = arr[self.own[4]]["pos"]
        s.key("5")
        time.sleep(0.3)
        before = s.grab()
        speed = 120.0  # the kick vector is the way from the piece to the aim point
        s.click(*self.view.screen((captain[0] - speed, captain[1])), settle=AIM_SETTLE)
        s.point(*self.empty_spot())

        def on_track(blobs):
            """Own spots on the captain's line, left of its start, in field units."""
            found = []
            for b in blobs:
                if b.kind == table.BLUE:
                    x, y = self.view.field(b.x, b.y)
                    if abs(y - captain[1]) < 25 and x < captain[0] - 12:
                        found.append((x, y, b))
            return found

        def moved():
            img, blobs = self.spots()
            return img if on_track(blobs) and not self.piece_at(table.BLUE, captain, blobs, within=6) else None

        try:
            img = wait_until("the kicked captain to move", moved, 10, 0.1)
        except Failure:
            s.shot("kick-no-move")
            raise Failure("a click with a selected piece does not kick it")
        s.save(img, "kicked")
        if xdisplay.mean_difference(self.patch(img, captain), self.patch(before, captain)) < 6:
            raise Failure("the kicked captain's place looks as before")
        s.key("space")
        # Deselected, so that its ring and the kick arrow do not cover it.
        s.key("grave")
        time.sleep(0.5)
        _, first = self.spots()
        time.sleep(1.0)
        img, second = self.spots()
        s.save(img, "stopped")
        a, b = on_track(first), on_track(second)
        if not a or not b:
            seen = ["(%.0f, %.0f)" % self.view.field(p.x, p.y) for p in second if p.kind == table.BLUE]
            raise Failure("the kicked captain left its line (it started at (%.0f, %.0f); own pieces seen at %s)"
                          % (captain[0], captain[1], ", ".join(seen)))
        xa, _, _ = min(a, key=lambda t: t[0])
        xb, _, _ = min(b, key=lambda t: t[0])
        if abs(xa - xb) > 8:
            raise Failure("Space does not stop the selected piece: it went on from x=%.0f to x=%.0f" % (xa, xb))
        print("ok: a click kicks the selected piece, Space stops it (at x=%.0f of the field)" % xb, flush=True)

    def goal(self):
        """Shoots at the rival goal from the kick-off places. A shot that
        misses (the goalkeeper saves, or the aim is a little off) is followed
        by a fresh match through the pause menu and another shot."""
        s = self.s
        arr = self.t.arrangement
        self.keeper_moved = False
        # The computer's defenders chase the ball, so a good shot still misses
        # now and then; the open shots are taken in turn until one goes in.
        tries = 16
        for attempt in range(1, tries + 1):
            img = self.kickoff_shot(self.view.screen(arr[self.rival[0]]["pos"]), attempt)
            left, right = self.digits
            region = self.looks.score_region(img)
            # A ball that bounces back into the own goal (how it rolls depends
            # on when the computer's pieces move) is a miss like any other: only
            # our own number going up counts, since "0" to "1" on the rival's
            # side changes too few pixels to be told reliably.
            if self.scored(img) and looks.region_changed(region, self.zero, left):
                break
            s.save(img, "missed-%d" % attempt)
            if attempt == tries:
                raise Failure("no goal in %d shots at the rival goal" % tries)
            self.restart_match()
        s.save(img, "goal")
        left, right = self.digits
        region = self.looks.score_region(img)
        if not looks.region_changed(region, self.zero, left) or looks.region_changed(region, self.zero, right):
            raise Failure("after a shot into the rival goal the score label does not read 1 : 0")
        if not self.keeper_moved:
            raise Failure("the rival goalkeeper did not move while the player attacked its goal")
        # A goal puts every piece back on its kick-off place.
        s.key("grave")
        s.point(*self.empty_spot())
        wait_until("the kick-off arrangement after the goal", self.at_kickoff, 10, 0.2)
        self.t.figures.add("goal scored with shot %d from the kick-off" % attempt)
        print("ok: the rival goalkeeper reacts; a goal changes the score label and resets the field", flush=True)

    def restart_match(self):
        s = self.s
        s.key("Escape")
        wait_until("the pause menu", lambda: self.looks.pause_menu(s.grab()), 20)
        s.click(*self.looks.widget("gamemenu.txt", "ExitBtn").centre, settle=AIM_SETTLE)
        s.point(s.width // 2, s.height - 8)
        self.t.wait_menu_item(s, 1, what="the main menu after leaving the match")
        self.view = self.t.start_training(s)

    def kickoff_shot(self, keeper_home, attempt=1):
        """From the kick-off places: an own piece that can hit the ball on its
        far side so that it rolls past the goalkeeper into the goal, through
        open ground, kicked at full strength. The computer's pieces answer the
        same shot the same way at a given frame rate, so each attempt takes the
        next of the open shots (nearest piece first) instead of repeating one."""
        s = self.s
        arr = self.t.arrangement
        w, length = self.t.field
        ball = arr[self.ball]["pos"]
        reach = self.radius[self.own[0]] + self.radius[self.ball]
        shots = []
        for tx in (w / 2 - 75, w / 2 + 75, w / 2 - 110, w / 2 + 110):
            ux, uy = tx - ball[0], length - ball[1]
            d = math.hypot(ux, uy)
            ux, uy = ux / d, uy / d
            contact = (ball[0] - ux * reach, ball[1] - uy * reach)
            for i in self.own:
                k = arr[i]["pos"]
                dx, dy = contact[0] - k[0], contact[1] - k[1]
                dd = math.hypot(dx, dy)
                dx, dy = dx / dd, dy / dd
                if dx * ux + dy * uy < 0.85:
                    continue
                clear = min([_gap(arr[j]["pos"], k, contact) - self.radius[j] - self.radius[i]
                             for j in range(len(arr)) if j not in (i, self.ball)] +
                            [_gap(arr[j]["pos"], ball, (tx, length)) - self.radius[j] - self.radius[self.ball]
                             for j in range(len(arr)) if j not in (i, self.ball)])
                if clear > 5:
                    shots.append((dd, i, (dx, dy)))
        if not shots:
            return s.grab()
        # The nearer the piece, the less a small error in the aim matters.
        shots.sort()
        _, i, (dx, dy) = shots[(attempt - 1) % len(shots)]
        k = arr[i]["pos"]
        s.key(str(i - self.own[0] + 1))  # keys 1 to 5 select the own pieces in order
        time.sleep(0.3)
        for reach_len in (600, 520):
            x, y = self.view.screen((k[0] + dx * reach_len, k[1] + dy * reach_len))
            if 0 <= x < s.width and 0 <= y < s.height:
                break
        s.click(x, y, settle=AIM_SETTLE)
        s.point(*self.empty_spot())
        s.save(s.grab(), "kickoff-shot")
        end = time.monotonic() + 6
        img = s.grab()
        while time.monotonic() < end and not self.scored(img):
            img, blobs = self.spots()
            self.watch_keeper(blobs, keeper_home)
        return img

    def at_kickoff(self):
        _, blobs = self.spots()
        kinds = {0: table.WHITE, 1: table.BLUE, 2: table.RED}
        return all(self.piece_at(kinds[p["group"]], p["pos"], blobs, within=5) for p in self.t.arrangement)

    def watch_keeper(self, blobs, home):
        near = [b for b in blobs if b.kind == table.RED and math.hypot(b.x - home[0], b.y - home[1]) < 60]
        if near and min(math.hypot(b.x - home[0], b.y - home[1]) for b in near) > 4:
            self.keeper_moved = True

    def scored(self, img):
        return xdisplay.mean_difference(self.looks.score_region(img), self.zero) > 6



def _gap(p, a, b):
    """Distance of point p from the segment a-b."""
    ax, ay = a
    bx, by = b
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((p[0] - ax) * vx + (p[1] - ay) * vy) / (vx * vx + vy * vy or 1.0)))
    return math.hypot(p[0] - ax - t * vx, p[1] - ay - t * vy)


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
    ap.add_argument("--bin", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--artefacts", required=True)
    ap.add_argument("--only", help="comma-separated steps to run (for debugging)")
    args = ap.parse_args()

    for tool in ("xdotool", "xwininfo"):
        if not shutil.which(tool):
            print("%s is missing: skipped" % tool)
            return 77
    for prog in ("zelvikfootball", "zelvikfootball-settings"):
        if not os.access(os.path.join(args.bin, prog), os.X_OK):
            print("%s not built in %s" % (prog, args.bin))
            return 1
    xvfb = None
    if not os.environ.get("DISPLAY"):
        if not shutil.which("Xvfb"):
            print("no DISPLAY and no Xvfb: skipped")
            return 77
        xvfb = start_xvfb()
    os.makedirs(args.artefacts, exist_ok=True)
    for old in os.listdir(args.artefacts):
        if old.endswith(".png"):
            os.remove(os.path.join(args.artefacts, old))
    display = xdisplay.Display()
    test = Test(args, display)
    steps = [("first-start", test.first_start), ("close-loading", test.close_on_loading_screen),
             ("close-intro", test.close_in_intro), ("intro-menu", test.intro_and_carousel),
             ("match", test.match), ("close-menu", test.close_in_main_menu),
             ("close-pause", test.close_in_pause_menu), ("options", test.options_window_size),
             ("music", test.music)]
    only = set(args.only.split(",")) if args.only else None
    failed = []
    began = time.monotonic()
    try:
        for name, step in steps:
            if only and name not in only and name != "first-start":
                continue
            t0 = time.monotonic()
            try:
                step()
            except Failure as e:
                failed.append(name)
                print("FAIL (%s): %s" % (name, e), flush=True)
                if not test.config:
                    break  # the other runs need the config.ini of the first start
            except Exception:
                failed.append(name)
                print("FAIL (%s): %s" % (name, traceback.format_exc()), flush=True)
                if not test.config:
                    break
            print("   %s took %.1f s" % (name, time.monotonic() - t0), flush=True)
    finally:
        display.close()
        if xvfb:
            xvfb.kill()
            xvfb.wait()
    print("screenshots in %s; whole test %.0f s" % (args.artefacts, time.monotonic() - began))
    for line in test.figures.lines:
        print("FIGURE: " + line)
    if failed:
        print("FAILED: " + ", ".join(failed))
        return 1
    print("all steps passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
