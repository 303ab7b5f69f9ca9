"""Finds the pieces in a screenshot by colour (own blue, rival red, the white
ball) and maps screen points to field points through the homography that
the kick-off arrangement gives."""

import itertools
import math
import re

BLUE, RED, WHITE = 1, 2, 3
STEP = 2  # every second pixel and row: the pieces stay several samples wide


def classify(r, g, b):
    if b > 150 and b > r + 80 and b > g + 60:
        return BLUE
    if r > 150 and r > g + 90 and r > b + 90:
        return RED
    if r > 200 and g > 200 and b > 200 and max(r, g, b) - min(r, g, b) < 30:
        return WHITE
    return 0


class Blob:
    def __init__(self, kind, xs, ys):
        self.kind = kind
        self.area = len(xs)
        self.x = sum(xs) / len(xs)
        self.y = sum(ys) / len(ys)
        self.w = max(xs) - min(xs) + STEP
        self.h = max(ys) - min(ys) + STEP
        self.fill = self.area * STEP * STEP / float(self.w * self.h)

    def __repr__(self):
        return "Blob(%d, %.0f,%.0f area %d fill %.2f)" % (self.kind, self.x, self.y, self.area, self.fill)


def find_blobs(img, exclude=(), min_area=6, min_fill=0.55):
    """Compact coloured spots: the top faces of the pieces and the ball.
    exclude: rectangles (left, top, width, height) of widgets over the table."""
    W, H = img.width, img.height
    gw, gh = W // STEP, H // STEP
    cls = bytearray(gw * gh)
    rgb = img.rgb
    for gy in range(gh):
        y = gy * STEP
        row = 3 * y * W
        for gx in range(gw):
            i = row + 3 * gx * STEP
            c = classify(rgb[i], rgb[i + 1], rgb[i + 2])
            if c:
                cls[gy * gw + gx] = c
    for (l, t, w, h) in exclude:
        for gy in range(max(0, t // STEP), min(gh, (t + h) // STEP + 1)):
            for gx in range(max(0, l // STEP), min(gw, (l + w) // STEP + 1)):
                cls[gy * gw + gx] = 0
    seen = bytearray(gw * gh)
    blobs = []
    for s in range(gw * gh):
        c = cls[s]
        if not c or seen[s]:
            continue
        stack = [s]
        seen[s] = 1
        xs, ys = [], []
        while stack:
            p = stack.pop()
            px, py = p % gw, p // gw
            xs.append(px * STEP)
            ys.append(py * STEP)
            for q, ok in ((p - 1, px > 0), (p + 1, px < gw - 1), (p - gw, py > 0), (p + gw, py < gh - 1)):
                if ok and not seen[q] and cls[q] == c:
                    seen[q] = 1
                    stack.append(q)
        if len(xs) >= min_area:
            b = Blob(c, xs, ys)
            # Lines of the pitch and goal bars are long and thin.
            if b.fill >= min_fill and b.w <= 4 * b.h and b.h <= 2 * b.w:
                blobs.append(b)
    return blobs


def read_arrangement(path):
    """Groups and positions of the pieces in an arrangement file."""
    pieces = []
    with open(path) as f:
        for line in f:
            line = line.split(";")[0].strip()
            m = re.match(r"group\s*=\s*(-?\d+)", line)
            if m:
                pieces.append({"group": int(m.group(1))})
            m = re.match(r"mpos\s*=\s*\(\s*([-\d.]+)\s*,\s*([-\d.]+)", line)
            if m and pieces:
                pieces[-1]["pos"] = (float(m.group(1)), float(m.group(2)))
            m = re.match(r"r\s*=\s*([-\d.]+)", line)
            if m and pieces:
                pieces[-1]["r"] = float(m.group(1))
    return pieces


def read_field_size(path):
    size = {}
    with open(path) as f:
        for line in f:
            m = re.match(r"\s*(width|height)\s*=\s*([-\d.]+)", line)
            if m and m.group(1) not in size:
                size[m.group(1)] = float(m.group(2))
    return size["width"], size["height"]


def _solve(a, b):
    """Gaussian elimination with partial pivoting; None when singular."""
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        if abs(m[p][c]) < 1e-12:
            return None
        m[c], m[p] = m[p], m[c]
        for r in range(c + 1, n):
            f = m[r][c] / m[c][c]
            for k in range(c, n + 1):
                m[r][k] -= f * m[c][k]
    x = [0.0] * n
    for r in range(n - 1, -1, -1):
        x[r] = (m[r][n] - sum(m[r][k] * x[k] for k in range(r + 1, n))) / m[r][r]
    return x


class Homography:
    """Plane-to-plane projective map fitted by least squares."""

    def __init__(self, h):
        self.h = h

    @staticmethod
    def fit(src, dst):
        # Normalise the field coordinates so that the equations stay well scaled.
        ata = [[0.0] * 8 for _ in range(8)]
        atb = [0.0] * 8
        for (x, y), (u, v) in zip(src, dst):
            for row, rhs in (([x, y, 1, 0, 0, 0, -u * x, -u * y], u), ([0, 0, 0, x, y, 1, -v * x, -v * y], v)):
                for i in range(8):
                    atb[i] += row[i] * rhs
                    for j in range(8):
                        ata[i][j] += row[i] * row[j]
        h = _solve(ata, atb)
        return Homography(h + [1.0]) if h else None

    def apply(self, x, y):
        h = self.h
        w = h[6] * x + h[7] * y + h[8]
        return (h[0] * x + h[1] * y + h[2]) / w, (h[3] * x + h[4] * y + h[5]) / w

    def inverse(self):
        a, b, c, d, e, f, g, hh, i = self.h
        inv = [e * i - f * hh, c * hh - b * i, b * f - c * e,
               f * g - d * i, a * i - c * g, c * d - a * f,
               d * hh - e * g, b * g - a * hh, a * e - b * d]
        return Homography([v / inv[8] for v in inv])

    def residual(self, src, dst):
        return max(math.hypot(*(p - q for p, q in zip(self.apply(*s), d))) for s, d in zip(src, dst))


def _scale(points, s):
    return [(x / s, y / s) for x, y in points]


def calibrate(blobs, arrangement):
    """Matches the spots of a kick-off screenshot with the arrangement and
    fits field -> screen. Returns (homography, worst error in pixels) or
    raises ValueError with what is missing."""
    want = {BLUE: [p for p in arrangement if p["group"] == 1],
            RED: [p for p in arrangement if p["group"] == 2],
            WHITE: [p for p in arrangement if p["group"] == 0]}
    # The biggest spots of each colour are the pieces.
    found = {}
    for kind, pieces in want.items():
        spots = sorted((b for b in blobs if b.kind == kind), key=lambda b: -b.area)[:len(pieces)]
        if len(spots) < len(pieces):
            raise ValueError("%d of %d %s pieces found" % (len(spots), len(pieces),
                                                          {BLUE: "blue", RED: "red", WHITE: "white"}[kind]))
        found[kind] = spots
    # Field units are scaled down for better conditioned equations. Every
    # order of the own spots is tried; the rival pieces and the ball then
    # have to fall on spots of their colour too.
    s = 100.0
    best = None
    for perm in itertools.permutations(found[BLUE]):
        h = Homography.fit(_scale([p["pos"] for p in want[BLUE]], s), [(b.x, b.y) for b in perm])
        if not h:
            continue
        src, dst = [], []
        for kind, pieces in want.items():
            free = list(perm) if kind == BLUE else list(found[kind])
            for p in pieces:
                u, v = h.apply(*_scale([p["pos"]], s)[0])
                b = free[0] if kind == BLUE else min(free, key=lambda b: math.hypot(b.x - u, b.y - v))
                free.remove(b)
                src.append(p["pos"])
                dst.append((b.x, b.y))
        fitted = Homography.fit(_scale(src, s), dst)
        if not fitted:
            continue
        full = Homography(_compose(fitted.h, [1 / s, 0, 0, 0, 1 / s, 0, 0, 0, 1]))
        err = full.residual(src, dst)
        if best is None or err < best[1]:
            best = (full, err)
    if best is None:
        raise ValueError("no view of the field fits the pieces")
    return best


def _compose(a, b):
    """a after b, as 3x3 matrices in row order."""
    return [sum(a[3 * r + k] * b[3 * k + c] for k in range(3)) for r in range(3) for c in range(3)]
