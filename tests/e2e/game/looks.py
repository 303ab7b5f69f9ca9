"""What a screenshot says about the game's screens: loading bar progress, the
main menu item on show, the in-game display, the pause menu, the score."""

import widgets
import xdisplay

ITEMS = {1: "item_training", 2: "item_network", 3: "item_replays", 4: "item_options", 5: "item_help", 6: "item_exit"}


class Looks:
    def __init__(self, data_dir, width, height):
        self.s = widgets.Screens(data_dir, width, height)
        self.width = width
        self.height = height

    def widget(self, screen_file, name):
        return self.s.widget(screen_file, name)

    # Loading screen: the bar is two images, the full one left of the empty one.
    def loading_progress(self, img):
        """Share of the bar shown full (0..1), or None when no loading bar is on screen."""
        full_w = self.widget("loadingmenu.txt", "LoadBarFull")
        full = self.s.texture(full_w.props["Tex"])
        empty = self.s.texture(self.widget("loadingmenu.txt", "LoadBarEmpty").props["Tex"])
        y = full_w.top + full_w.height // 2
        columns = 40
        near_full = 0
        for i in range(columns):
            u = (i + 0.5) / columns
            x = full_w.left + int(u * full_w.width)
            p = img.pixel(x, y)
            d_full = sum(abs(a - b) for a, b in zip(p, full.texel(u, 0.5)[:3])) / 3
            d_empty = sum(abs(a - b) for a, b in zip(p, empty.texel(u, 0.5)[:3])) / 3
            if d_full < d_empty:
                near_full += 1
        # The fade darkens the full part; the empty end of the bar stays (the
        # bar stops at 94 %), so the bar is recognised by that end.
        if self.s.difference(img, "loadingmenu.txt", "LoadBarEmpty", "Tex", u_range=(0.96, 1.0),
                             grid=(3, 6), inset=0.2) > widgets.Screens.MATCH:
            return None
        return near_full / float(columns)

    def main_menu_item(self, img):
        """Number of the carousel item shown at rest (1..6), or None."""
        w = self.widget("mainmenu.txt", "TrainingBtn")
        best = None
        for item, name in ITEMS.items():
            for state in ("", "_pointed"):
                tex = self.s.texture("Data/textures/interface/%s%s.png" % (name, state))
                d = widgets.look_difference(img, w, tex)
                if best is None or d < best[0]:
                    best = (d, item)
        return best[1] if best[0] < widgets.Screens.MATCH else None

    def options(self, img):
        return self._button(img, "optionsmenu.txt", "ApplyBtn") and self._button(img, "optionsmenu.txt", "BackBtn")

    def training_choice(self, img):
        return self._button(img, "trainingmenu.txt", "PlayBtn")

    def in_game(self, img):
        return self.s.shows(img, "game.txt", "HudScore", "Tex")

    def pause_menu(self, img):
        return (self._button(img, "gamemenu.txt", "ContinueBtn") and self._button(img, "gamemenu.txt", "ExitBtn"))

    def _button(self, img, screen_file, name):
        return any(self.s.shows(img, screen_file, name, p) for p in ("Tex_common", "Tex_pointed"))

    def spell_armed(self, img, name):
        """The spell's button wears the frame of its armed (tagged) look: the
        ring just inside the button has the colour of that texture's edge."""
        w = self.widget("game.txt", name)
        tagged = self.s.texture(w.props["Tex_tagclick"])
        plain = self.s.texture(w.props["Tex_common"])
        frame = tagged.texel(0.03, 0.5)[:3]
        if sum(abs(a - b) for a, b in zip(frame, plain.texel(0.03, 0.5)[:3])) < 60:
            raise ValueError("the armed look of %s has no frame of its own" % name)
        ring = []
        for i in range(1, 10):
            f = i / 10.0
            x = w.left + int(f * w.width)
            y = w.top + int(f * w.height)
            ring += [(x, w.top + 1), (x, w.top + w.height - 2), (w.left + 1, y), (w.left + w.width - 2, y)]
        near = sum(1 for (x, y) in ring if sum(abs(a - b) for a, b in zip(img.pixel(x, y), frame)) < 60)
        return near >= 0.6 * len(ring)

    def overlays(self):
        """Widgets of the in-game display that lie over the table."""
        return [(w.left, w.top, w.width, w.height) for w in
                (self.widget("game.txt", "HudScore"), self.widget("game.txt", "SpellBar"))]

    def mana_rows(self, img, full):
        """How many rows of the mana bar still look as at full mana: the
        filled part of the bar thins as mana is spent."""
        w = self.widget("game.txt", "ManaLine")
        count = 0
        for y in range(w.top, w.top + w.height):
            same = 0
            for i in range(8):
                x = w.left + w.width * (2 * i + 1) // 16
                if sum(abs(a - b) for a, b in zip(img.pixel(x, y), full.pixel(x, y))) < 30:
                    same += 1
            count += same >= 6
        return count

    def score_region(self, img):
        w = self.widget("game.txt", "Score")
        return img.crop(w.left, w.top, w.width, w.height)


def text_columns(img):
    """Groups of columns holding bright text: [(first, last), ...]."""
    cols = []
    for x in range(img.width):
        bright = False
        for y in range(img.height):
            r, g, b = img.pixel(x, y)
            if r > 200 and g > 200 and b > 200:
                bright = True
                break
        cols.append(bright)
    groups = []
    start = None
    for x, on in enumerate(cols + [False]):
        if on and start is None:
            start = x
        elif not on and start is not None:
            groups.append((start, x - 1))
            start = None
    return groups


def score_digits(zero_zero):
    """The boxes of the two numbers in the score label "0 : 0": the widest
    bright groups left and right of the middle."""
    groups = [g for g in text_columns(zero_zero) if g[1] - g[0] >= 4]
    left = max((g for g in groups if g[1] < zero_zero.width // 2), key=lambda g: g[1] - g[0], default=None)
    right = max((g for g in groups if g[0] > zero_zero.width // 2), key=lambda g: g[1] - g[0], default=None)
    if not left or not right:
        return None
    return left, right


def region_changed(a, b, box, threshold=12.0):
    x0, x1 = box
    return xdisplay.mean_difference(a.crop(x0, 0, x1 - x0 + 1, a.height), b.crop(x0, 0, x1 - x0 + 1, b.height)) > threshold
