#!/usr/bin/env python3
"""Our bot against a scripted server that speaks only the game's 42 messages
and plays a host whose physics is not ours: it logs the bot in, sets up and
starts a match with the bot as the guest, stamps one kick, and sends the
host's reports with places our physics would never give.

- The server announces no extensions: the bot's state lines follow the
  reports at their match time (a report from the past, one foretold and then
  voided by a change, the change carried forward with the ball's friction,
  an update taken when it comes); bad reports are refused by name and change
  nothing.
- The same server announces one extension after the login, as ours does (it
  checks the host): the same reports come and the bot follows the kicks
  alone.

Every wait is on a condition: a line of the bot, a packet, the match clock."""

import argparse
import json
import math
import os
import queue
import re
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from jsonrun import Failure, wait_for, kill_all  # noqa: E402

# Opcodes of the 42 the script uses.
CMSG_AUTH, SMSG_AUTH_RESPONSE, CMSG_PLAYERSLIST, SMSG_PLAYERSLIST = 2, 3, 7, 8
SMSG_INVITED, CMSG_ACCEPT, SMSG_ACCEPTED, CMSG_READY, SMSG_START = 13, 15, 16, 22, 24
SMSG_COLLISION_AFTER_CHANGE, SMSG_COLLISION, SMSG_KICK, SMSG_UPDATE, SMSG_END = 28, 29, 34, 36, 39
# Our servers' announcement of extensions, right after the login.
SMSG_EXTENSIONS = 64

HOST_ID, GUEST_ID = 1, 2
KICK = (2, 0.0, 20.0)  # a host's piece, kicked slowly straight up the field
NTP_EPOCH = 2208988800  # 1900 to 1970, seconds


def frame(opcode, payload=b""):
    return struct.pack(">II", 4 + len(payload), opcode) + payload


def text(s):
    b = s.encode()
    return struct.pack(">I", len(b)) + b


def vec(x, y):
    """Two doubles as one reversed 16-byte unit: y first."""
    return struct.pack(">dd", y, x)


def collision(t, pieces):
    """pieces: (index, (x, y), (vx, vy)); the index signed as on the wire."""
    out = struct.pack(">di", t, len(pieces))
    for i, p, v in pieces:
        out += struct.pack(">i", i) + vec(*p) + vec(*v)
    return out


def update(pieces):
    """pieces: (index, x, y, vx, vy, spin), five doubles one after the other."""
    out = struct.pack(">I", len(pieces))
    for p in pieces:
        out += struct.pack(">Iddddd", *p)
    return out


class PlainServer:
    """One game connection on a TCP port and the time service on the same UDP
    port, as a server built to the 42 messages might offer them."""

    def __init__(self):
        for _ in range(20):
            self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.tcp.bind(("127.0.0.1", 0))
            self.port = self.tcp.getsockname()[1]
            self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                self.udp.bind(("127.0.0.1", self.port))
                break
            except OSError:  # taken on UDP: another pair
                self.tcp.close()
                self.udp.close()
        else:
            raise Failure("no port free on both TCP and UDP")
        self.tcp.listen(1)
        self.packets = queue.Queue()
        self.conn = None
        self.stopping = False
        threading.Thread(target=self._time_service, daemon=True).start()

    def _time_service(self):
        self.udp.settimeout(0.2)
        while not self.stopping:
            try:
                req, addr = self.udp.recvfrom(512)
            except socket.timeout:
                continue
            except OSError:
                return
            if len(req) < 48 or req[0] & 7 != 3:
                continue
            now = time.time() + NTP_EPOCH
            stamp = struct.pack(">II", int(now), int((now % 1) * 2**32))
            reply = bytes([(req[0] & 0x38) | 4, 1, req[2], 0xEC]) + bytes(20) + req[40:48] + stamp + stamp
            self.udp.sendto(reply, addr)

    def accept(self, timeout):
        self.tcp.settimeout(timeout)
        try:
            self.conn, _ = self.tcp.accept()
        except socket.timeout:
            raise Failure("the bot never connected")
        self.conn.settimeout(None)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        buf = b""
        while True:
            try:
                data = self.conn.recv(65536)
            except OSError:
                data = b""
            if not data:
                self.packets.put(None)
                return
            buf += data
            while len(buf) >= 8:
                size, opcode = struct.unpack_from(">II", buf)
                if len(buf) < 4 + size:
                    break
                self.packets.put((opcode, buf[8:4 + size]))
                buf = buf[4 + size:]

    def expect(self, opcode, timeout=30):
        """The payload of the next packet of that opcode; others (pings, the
        answer to an announcement) are passed over."""
        end = time.monotonic() + timeout
        while True:
            try:
                p = self.packets.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                raise Failure("the bot sent no opcode %d" % opcode)
            if p is None:
                raise Failure("the bot closed the connection while opcode %d was awaited" % opcode)
            if p[0] == opcode:
                return p[1]

    def send(self, opcode, payload=b""):
        self.conn.sendall(frame(opcode, payload))

    def close(self):
        self.stopping = True
        for s in (self.conn, self.tcp, self.udp):
            if s:
                s.close()


class BotLines:
    """The bot's JSON lines as they come, whole lines only."""

    def __init__(self, path):
        self.path = path

    def all(self):
        with open(self.path) as f:
            data = f.read()
        lines = data.split("\n")[:-1]  # the last may still be written
        try:
            return [json.loads(line) for line in lines if line.strip()]
        except ValueError:
            raise Failure("%s: not JSON lines:\n%s" % (self.path, data))

    def of(self, ev):
        return [o for o in self.all() if o["ev"] == ev]

    def wait(self, ev, count=1, timeout=30):
        return wait_for("%d '%s' lines of the bot" % (count, ev),
                        lambda: len(self.of(ev)) >= count and self.of(ev), timeout)


def host_kickoff(data):
    """Pieces 0-4 where the kick-off arrangement has them."""
    with open(os.path.join(data, "arrangements", "default.arr")) as f:
        places = re.findall(r"mpos=\(([-\d.]+),\s*([-\d.]+)", f.read())
    return [(float(x), float(y)) for x, y in places[:5]]


def ball_with_friction(p, v, since, t):
    """The ball from p with velocity v at match time since, at t: a straight
    line between the friction steps of 1/64 s, each taking g Mu / 64 off the
    speed, as every player plays it."""
    slow = float(struct.unpack("f", struct.pack("f", 9.8))[0]) * 15.0 * (1.0 / 64.0)
    (x, y), (vx, vy), at = p, v, since
    tick = math.floor(since * 64) + 1
    while tick / 64.0 <= t:
        step = tick / 64.0
        x, y, at = x + vx * (step - at), y + vy * (step - at), step
        speed = math.sqrt(vx * vx + vy * vy)
        vx, vy = (0.0, 0.0) if speed <= slow else (vx - vx * (slow / speed), vy - vy * (slow / speed))
        tick += 1
    return (x + vx * (t - at), y + vy * (t - at)), (vx, vy)


def play_case(a, work, name, offer, follows):
    server = PlainServer()
    out_path = os.path.join(work, name + ".out")
    procs = []
    try:
        cmd = [os.path.join(a.bin, "zelvikfootball-bot"), "--server", "127.0.0.1:%d" % server.port,
               "--login", "bob", "--password", "bob-pw", "--accept", "ann", "--data", a.data,
               "--states-every", "0.25", "--grace", "2"]
        with open(out_path, "w") as out, open(os.path.join(work, name + ".err"), "w") as err:
            procs.append(subprocess.Popen(cmd, stdout=out, stderr=err))
        bot = procs[0]
        lines = BotLines(out_path)

        # Login, lobby, invitation, set-up and start, as the 42 messages have them.
        server.accept(30)
        server.expect(CMSG_AUTH)
        server.send(SMSG_AUTH_RESPONSE, text("bob") + struct.pack(">IIIII", GUEST_ID, 0, 0, 0, 0))
        if offer:
            server.send(SMSG_EXTENSIONS, struct.pack(">I", len(offer)) +
                        b"".join(text(n) + struct.pack(">I", v) for n, v in offer))
        server.expect(CMSG_PLAYERSLIST)
        server.send(SMSG_PLAYERSLIST, struct.pack(">I", 2) + struct.pack(">I", HOST_ID) + text("ann") +
                    struct.pack(">I", GUEST_ID) + text("bob"))
        server.send(SMSG_INVITED, struct.pack(">I", HOST_ID))
        inviter, flag = struct.unpack(">IB", server.expect(CMSG_ACCEPT))
        if (inviter, flag) != (HOST_ID, 1):
            raise Failure("the bot accepted %d with flag %d" % (inviter, flag))
        server.send(SMSG_ACCEPTED, struct.pack(">IBB", HOST_ID, 1, 0))
        ready = server.expect(CMSG_READY)
        n = struct.unpack_from(">I", ready)[0]
        guest = []
        for k in range(n):
            i, = struct.unpack_from(">I", ready, 4 + 20 * k)
            y, x = struct.unpack_from(">dd", ready, 8 + 20 * k)
            guest.append((i, x, y))
        pieces = [(i, x, y) for i, (x, y) in enumerate(host_kickoff(a.data))] + guest
        start = time.time()
        server.send(SMSG_START, struct.pack(">QI", int(start * 1000), len(pieces)) +
                    b"".join(struct.pack(">I", i) + vec(x, y) for i, x, y in pieces))
        start = int(start * 1000) / 1000.0
        lines.wait("start")

        def now():
            return time.time() - start

        # The host's piece 2 kicked, stamped by the server.
        # Late enough that a state line comes before the first report's moment.
        wait_for("match time 0.6", lambda: now() >= 0.6, 30)
        kick_t = now()
        server.send(SMSG_KICK, struct.pack(">dI", kick_t, KICK[0]) + vec(KICK[1], KICK[2]))
        lines.wait("kick")

        # A report from the past: the ball at rest a little off the spot.
        t1 = now() - 0.3
        server.send(SMSG_COLLISION, collision(t1, [(10, (455.0, 610.0), (0.0, 0.0))]))
        lines.wait("collision")
        # One foretold for a moment ahead, then a change that voids it: the
        # ball rolls from where the change has it.
        t2 = now() + 1.0
        server.send(SMSG_COLLISION, collision(t2, [(10, (300.0, 300.0), (0.0, 0.0))]))
        t3 = now()
        change = ((460.0, 620.0), (40.0, 30.0))
        server.send(SMSG_COLLISION_AFTER_CHANGE, collision(t3, [(10,) + change]))
        lines.wait("collision", 3)

        # Bad reports: refused by name, nothing applied, the bot plays on.
        nan, inf = float("nan"), float("inf")
        server.send(SMSG_COLLISION, collision(now(), [(10, (nan, 600.0), (0.0, 0.0))]))
        server.send(SMSG_COLLISION, collision(now(), [(11, (450.0, 600.0), (0.0, 0.0))]))
        server.send(SMSG_COLLISION_AFTER_CHANGE, collision(now(), [(-1, (450.0, 600.0), (0.0, 0.0))]))
        server.send(SMSG_UPDATE, update([(10, 450.0, 600.0, 0.0, 0.0, inf)]))
        server.send(SMSG_COLLISION, collision(now(), [(1, (0.0, 0.0), (0.0, 0.0))] * 3))
        refused = lines.wait("refused", 5)

        # An update once the voided moment has passed: taken when it comes.
        wait_for("the voided report's moment", lambda: now() > t2 + 0.1, 30)
        server.send(SMSG_UPDATE, update([(10, 470.0, 640.0, 0.0, 0.0, 0.0)]))
        upd = lines.wait("update")[0]
        wait_for("a state line after the update",
                 lambda: any(s["t"] > upd["at"] + 0.5 for s in lines.of("state")), 30)
        server.send(SMSG_END)
        code = bot.wait(timeout=60)
        if code != 0:
            raise Failure("%s: the bot exited with %d" % (name, code))
    finally:
        kill_all(procs)
        server.close()

    # What the bot was told, and refused.
    told = lines.of("collision")
    if [c["t"] for c in told] != [t1, t2, t3]:
        raise Failure("%s: reports printed for %s, sent for %s" % (name, [c["t"] for c in told], [t1, t2, t3]))
    wanted = ["position x is nan", "piece index 11 is out of range", "piece index -1 is out of range",
              "spin is inf", "3 pieces"]
    for w, r in zip(wanted, refused):
        if w not in r["reason"]:
            raise Failure("%s: refusal %r does not name %r" % (name, r, w))

    # The update counts from when the play took it.
    tu = upd.get("followedAt", upd["at"])
    states = lines.of("state")
    if not states or states[-1]["t"] < upd["at"] + 0.5:
        raise Failure("%s: the state lines stop at %s" % (name, states and states[-1]["t"]))
    kick_piece = KICK[0]
    start_y = host_kickoff(a.data)[kick_piece][1]
    checked = 0
    for s in states:
        t = s["t"]
        ball = s["pieces"][10]
        # The kick is played on both: the reports name only the ball.
        kicked = s["pieces"][kick_piece]
        want_y = start_y + (KICK[2] * (t - kick_t) if t >= kick_t else 0.0)
        if abs(kicked[1] - want_y) > 1e-6:
            raise Failure("%s: piece %d at t=%s is %s, the kick has y %s" % (name, kick_piece, t, kicked, want_y))
        if not follows or t < t1:
            want, tol = [450.0, 600.0, 0.0, 0.0], 0.0
        elif t < t3:
            want, tol = [455.0, 610.0, 0.0, 0.0], 0.0
        elif t < tu:
            (x, y), (vx, vy) = ball_with_friction(*change, t3, t)
            want, tol = [x, y, vx, vy], 1e-6
        elif t > tu:
            want, tol = [470.0, 640.0, 0.0, 0.0], 0.0
        else:
            continue
        if any(abs(g - w) > tol for g, w in zip(ball, want)):
            raise Failure("%s: the ball at t=%s is %s, expected %s (reports at %s, %s; update at %s)"
                          % (name, t, ball, want, t1, t3, tu))
        checked += 1
    if not any(s["t"] < t1 for s in states) or not any(t1 <= s["t"] < t3 for s in states):
        raise Failure("%s: no state line before the first report, or none between it and the change" % name)
    if ("followedAt" in upd) != follows:
        raise Failure("%s: update line %s" % (name, upd))
    print("ok: %s: %d state lines checked, the ball %s; bad reports refused: %s"
          % (name, checked, "follows the host's reports" if follows else "follows the kicks alone",
             "; ".join(r["reason"] for r in refused)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    work = os.path.join(a.work, str(os.getpid()))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    cases = [
        ("no-extensions", None, True),
        ("extensions", [("end-reason", 1)], False),
    ]
    for name, offer, follows in cases:
        play_case(a, work, name, offer, follows)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        sys.exit(1)
