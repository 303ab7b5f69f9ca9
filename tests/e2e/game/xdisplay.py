"""Small Xlib layer over ctypes: window lookup, screen grabs, the window
manager's close request and frame counting through the Damage extension."""

import ctypes
import ctypes.util
import os
import select
import struct
import time
import zlib


class _XImageFuncs(ctypes.Structure):
    _fields_ = [(name, ctypes.c_void_p) for name in
                ("create_image", "destroy_image", "get_pixel", "put_pixel", "sub_image", "add_pixel")]


class _XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
        ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
        ("f", _XImageFuncs),
    ]


class _XClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
_Z_PIXMAP = 2
_ALL_PLANES = ctypes.c_ulong(0xFFFFFFFF)


class Image:
    """An RGB picture: width, height and rows of 3-byte pixels."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def crop(self, x, y, w, h):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        rows = [self.rgb[3 * (r * self.width + x0):3 * (r * self.width + x1)] for r in range(y0, y1)]
        return Image(max(0, x1 - x0), max(0, y1 - y0), b"".join(rows))

    def save_png(self, path):
        raw = b"".join(b"\x00" + self.rgb[3 * self.width * r:3 * self.width * (r + 1)] for r in range(self.height))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))


def mean_difference(a, b):
    """Mean absolute difference per channel of two equally sized pictures."""
    if a.width != b.width or a.height != b.height or not a.rgb:
        return 255.0
    step = 7  # a sparse sample is enough to tell pictures apart
    total = 0
    count = 0
    for i in range(0, len(a.rgb), 3 * step):
        total += abs(a.rgb[i] - b.rgb[i]) + abs(a.rgb[i + 1] - b.rgb[i + 1]) + abs(a.rgb[i + 2] - b.rgb[i + 2])
        count += 3
    return total / max(1, count)


class Display:
    def __init__(self, name=None):
        path = ctypes.util.find_library("X11")
        if not path:
            raise RuntimeError("libX11 not found")
        x = ctypes.CDLL(path)
        self.x = x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(_XEvent)]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.restype = ctypes.c_void_p
        x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        # A window that vanished between lookup and use must not end the test.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._handler = handler_type(lambda d, e: 0)
        x.XSetErrorHandler(ctypes.cast(self._handler, ctypes.c_void_p))
        self.d = x.XOpenDisplay(name.encode() if name else None)
        if not self.d:
            raise RuntimeError("cannot open X display %r" % (name or os.environ.get("DISPLAY")))
        self.root = x.XDefaultRootWindow(self.d)

    def close(self):
        if self.d:
            self.x.XCloseDisplay(self.d)
            self.d = None

    def grab(self, x=0, y=0, w=800, h=600, window=None):
        """Reads a rectangle of a window (the root window by default)."""
        img = self.x.XGetImage(self.d, window or self.root, x, y, w, h, _ALL_PLANES, _Z_PIXMAP)
        if not img:
            return Image(0, 0, b"")
        im = img.contents
        try:
            if im.bits_per_pixel != 32:
                raise RuntimeError("unexpected pixel size %d" % im.bits_per_pixel)
            stride = im.bytes_per_line
            raw = ctypes.string_at(im.data, stride * im.height)
            if stride != 4 * im.width:
                raw = b"".join(raw[r * stride:r * stride + 4 * im.width] for r in range(im.height))
            rgb = bytearray(3 * im.width * im.height)
            rgb[0::3] = raw[2::4]
            rgb[1::3] = raw[1::4]
            rgb[2::3] = raw[0::4]
            return Image(im.width, im.height, bytes(rgb))
        finally:
            destroy = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(_XImage))(im.f.destroy_image)
            destroy(img)

    def request_close(self, window):
        """Sends WM_DELETE_WINDOW as a window manager does for its close button."""
        ev = _XEvent()
        ev.xclient.type = _CLIENT_MESSAGE
        ev.xclient.window = window
        ev.xclient.message_type = self.x.XInternAtom(self.d, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = self.x.XInternAtom(self.d, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = 0
        ok = self.x.XSendEvent(self.d, window, 0, 0, ctypes.byref(ev))
        self.x.XSync(self.d, 0)
        return ok != 0


class FrameCounter:
    """Counts what a window presents: each swap of the software renderer
    reaches the X server as drawing into the window, which the Damage
    extension reports."""

    def __init__(self, display, window):
        self.display = display
        path = ctypes.util.find_library("Xdamage")
        if not path:
            raise RuntimeError("libXdamage not found")
        dm = ctypes.CDLL(path)
        dm.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                             ctypes.POINTER(ctypes.c_int)]
        dm.XDamageCreate.restype = ctypes.c_ulong
        dm.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        dm.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        dm.XDamageDestroy.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.dm = dm
        ev_base, err_base = ctypes.c_int(), ctypes.c_int()
        if not dm.XDamageQueryExtension(display.d, ctypes.byref(ev_base), ctypes.byref(err_base)):
            raise RuntimeError("no Damage extension")
        self.notify = ev_base.value  # XDamageNotify is event 0 of the extension
        # Level "non-empty": one event when the window turns dirty; subtracting
        # re-arms it, so every presented frame gives one event.
        self.damage = dm.XDamageCreate(display.d, window, 3)
        display.x.XSync(display.d, 0)

    def count(self, seconds):
        x = self.display.x
        d = self.display.d
        fd = x.XConnectionNumber(d)
        ev = _XEvent()
        frames = 0
        self._drain()
        start = time.monotonic()
        end = start + seconds
        while True:
            now = time.monotonic()
            if now >= end:
                break
            if not x.XPending(d):
                select.select([fd], [], [], min(0.05, end - now))
                if not x.XPending(d):
                    continue
            x.XNextEvent(d, ctypes.byref(ev))
            if ev.type == self.notify:
                frames += 1
                self.dm.XDamageSubtract(d, self.damage, 0, 0)
                x.XFlush(d)
        return frames, time.monotonic() - start

    def _drain(self):
        x = self.display.x
        ev = _XEvent()
        self.dm.XDamageSubtract(self.display.d, self.damage, 0, 0)
        x.XSync(self.display.d, 0)
        while x.XPending(self.display.d):
            x.XNextEvent(self.display.d, ctypes.byref(ev))

    def close(self):
        self.dm.XDamageDestroy(self.display.d, self.damage)
        self.display.x.XSync(self.display.d, 0)
