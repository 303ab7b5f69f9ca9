"""Tells which screen the game shows by comparing the screen with the widgets
of the interface files: a widget is on screen when the pixels inside its
rectangle look like its texture."""

import re
import struct
import zlib

# The interface files are laid out for this size and scaled to the window.
DESIGN_WIDTH = 1600
DESIGN_HEIGHT = 1200


class Texture:
    def __init__(self, width, height, channels, pixels):
        self.width = width
        self.height = height
        self.channels = channels
        self.pixels = pixels

    def texel(self, u, v):
        """Colour and alpha at texture coordinates u, v in 0..1 (v = 0 at the top)."""
        x = min(self.width - 1, max(0, int(u * self.width)))
        y = min(self.height - 1, max(0, int(v * self.height)))
        i = self.channels * (y * self.width + x)
        p = self.pixels
        alpha = p[i + 3] if self.channels == 4 else 255
        return p[i], p[i + 1], p[i + 2], alpha


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    """Reads an 8-bit RGB or RGBA PNG without interlacing."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s: not a PNG file" % path)
    pos = 8
    idat = []
    header = None
    while pos + 8 <= len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    if not header:
        raise ValueError("%s: no header" % path)
    width, height, depth, ctype, _, _, interlace = header
    if depth != 8 or ctype not in (2, 6) or interlace:
        raise ValueError("%s: unsupported PNG layout" % path)
    ch = 4 if ctype == 6 else 3
    raw = zlib.decompress(b"".join(idat))
    stride = width * ch
    out = bytearray(height * stride)
    prev = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(ch, stride):
                line[i] = (line[i] + line[i - ch]) & 255
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif kind == 3:
            for i in range(stride):
                left = line[i - ch] if i >= ch else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                left = line[i - ch] if i >= ch else 0
                upleft = prev[i - ch] if i >= ch else 0
                line[i] = (line[i] + _paeth(left, prev[i], upleft)) & 255
        out[y * stride:(y + 1) * stride] = line
        prev = line
    return Texture(width, height, ch, bytes(out))


def read_interface(path):
    """Widgets of an interface file: {name: {"Left": ..., "Tex": ..., ...}}."""
    widgets = {}
    current = None
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            m = re.match(r"object\s+(\w+)\s+(\w+)", line)
            if m:
                current = widgets.setdefault(m.group(2), {"kind": m.group(1)})
                continue
            if line == "end":
                current = None
                continue
            m = re.match(r"([\w.]+)\s*=\s*(.*)", line)
            if m and current is not None:
                current[m.group(1)] = m.group(2).strip().strip("'")
    return widgets


class Widget:
    def __init__(self, props, width, height):
        sx = width / DESIGN_WIDTH
        sy = height / DESIGN_HEIGHT
        self.left = int(float(props["Left"]) * sx)
        self.top = int(float(props["Top"]) * sy)
        self.width = int(float(props["Width"]) * sx)
        self.height = int(float(props["Height"]) * sy)
        self.props = props

    @property
    def centre(self):
        return self.left + self.width // 2, self.top + self.height // 2



def look_difference(screen, widget, texture, inset=0.12, u_range=(0.0, 1.0), grid=(24, 8)):
    """Median colour difference between the screen inside the widget and the
    texture drawn over it, at opaque texels only; small where the widget
    shows that texture. The median ignores the cursor or a caption on top."""
    diffs = []
    gx, gy = grid
    for j in range(gy):
        v = inset + (1 - 2 * inset) * (j + 0.5) / gy
        for i in range(gx):
            u = u_range[0] + (u_range[1] - u_range[0]) * (inset + (1 - 2 * inset) * (i + 0.5) / gx)
            r, g, b, a = texture.texel(u, v)
            if a < 240:
                continue
            x = widget.left + int(u * widget.width)
            y = widget.top + int(v * widget.height)
            if not (0 <= x < screen.width and 0 <= y < screen.height):
                continue
            sr, sg, sb = screen.pixel(x, y)
            diffs.append((abs(sr - r) + abs(sg - g) + abs(sb - b)) / 3.0)
    if not diffs:
        return 255.0
    diffs.sort()
    return diffs[len(diffs) // 2]


class Screens:
    """The widgets and textures the test looks for, placed for one window size."""

    MATCH = 8.0  # median difference below which a widget counts as shown

    def __init__(self, data_dir, width, height):
        self.data_dir = data_dir
        self.width = width
        self.height = height
        self.files = {}
        self.textures = {}

    def widget(self, screen_file, name):
        if screen_file not in self.files:
            self.files[screen_file] = read_interface("%s/interface/%s" % (self.data_dir, screen_file))
        return Widget(self.files[screen_file][name], self.width, self.height)

    def texture(self, path):
        # Paths in the interface files start with "Data/".
        if path not in self.textures:
            local = path[len("Data/"):] if path.startswith("Data/") else path
            self.textures[path] = read_png("%s/%s" % (self.data_dir, local))
        return self.textures[path]

    def difference(self, screen, screen_file, name, prop="Tex_common", **kw):
        w = self.widget(screen_file, name)
        return look_difference(screen, w, self.texture(w.props[prop]), **kw)

    def shows(self, screen, screen_file, name, prop="Tex_common", **kw):
        return self.difference(screen, screen_file, name, prop, **kw) < self.MATCH
