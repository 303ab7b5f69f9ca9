#!/usr/bin/env python3
"""zelvikfootball-netproxy against an echo server of the test's own (TCP and
UDP on one port, like the game server): bytes intact and in order under
jitter, delays never shorter than asked, cuts and blocks, bounded memory and
refused command lines."""

import argparse
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from netproxy import NetProxy  # noqa: E402

BIN = None
DATA = None
WORK = None


def proxy_bin():
    return os.path.join(BIN, "zelvikfootball-netproxy")


class EchoServer:
    """TCP and UDP on the same port. TCP: each connection is echoed (or fed
    by a custom handler); arrival times of the first byte are noted."""

    def __init__(self, handler=None):
        for _ in range(50):
            tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            tcp.bind(("127.0.0.1", 0))
            port = tcp.getsockname()[1]
            udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                udp.bind(("127.0.0.1", port))
                break
            except OSError:
                tcp.close()
                udp.close()
        else:
            raise RuntimeError("no port free on both TCP and UDP")
        tcp.listen(16)
        self.tcp, self.udp, self.port = tcp, udp, port
        self.handler = handler or self.echo
        self.conns = []
        self.arrivals = []  # (monotonic time, bytes) of each TCP read
        self.lock = threading.Lock()
        self.accepted = threading.Semaphore(0)
        self.stopping = False
        threading.Thread(target=self._accept, daemon=True).start()
        threading.Thread(target=self._udp, daemon=True).start()

    @property
    def address(self):
        return "127.0.0.1:%d" % self.port

    def _accept(self):
        while not self.stopping:
            try:
                c, _ = self.tcp.accept()
            except OSError:
                return
            with self.lock:
                self.conns.append(c)
            self.accepted.release()
            threading.Thread(target=self.handler, args=(c,), daemon=True).start()

    def echo(self, c):
        try:
            while True:
                data = c.recv(65536)
                if not data:
                    c.shutdown(socket.SHUT_WR)
                    return
                with self.lock:
                    self.arrivals.append((time.monotonic(), data))
                c.sendall(data)
        except OSError:
            return

    def _udp(self):
        while not self.stopping:
            try:
                data, peer = self.udp.recvfrom(65536)
                self.udp.sendto(data, peer)
            except OSError:
                return

    def wait_accepted(self, timeout=10):
        if not self.accepted.acquire(timeout=timeout):
            raise AssertionError("the server saw no connection")
        with self.lock:
            return self.conns[-1]

    def close(self):
        self.stopping = True
        for s in [self.tcp, self.udp] + self.conns:
            try:
                s.close()
            except OSError:
                pass


def connect(port, timeout=20):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def recv_exactly(s, n):
    out = bytearray()
    while len(out) < n:
        data = s.recv(min(65536, n - len(out)))
        if not data:
            break
        out += data
    return bytes(out)


def ended(s):
    """True when the connection ends (reset or closed) before the socket's timeout."""
    try:
        while True:
            if not s.recv(65536):
                return True
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False


class Forwarding(unittest.TestCase):
    def setUp(self):
        self.server = EchoServer()

    def tearDown(self):
        self.server.close()

    def test_bytes_arrive_intact_and_in_order_under_jitter(self):
        # Large jitter against small gaps: chunks would overtake each other
        # if the proxy only added independent delays.
        rnd = random.Random(7)
        payload = bytes(rnd.getrandbits(8) for _ in range(300000))
        with NetProxy(proxy_bin(), self.server.address, up=(30, 25), down=(20, 15), seed=42) as p:
            s = connect(p.port)
            got = []
            reader = threading.Thread(target=lambda: got.append(recv_exactly(s, len(payload))))
            reader.start()
            sent = 0
            while sent < len(payload):
                n = rnd.choice([1, 7, 100, 1500, 9000])
                s.sendall(payload[sent:sent + n])
                sent += n
                if rnd.random() < 0.2:
                    time.sleep(0.002)
            reader.join(60)
            self.assertFalse(reader.is_alive(), "the echo never came back whole")
            self.assertEqual(len(got[0]), len(payload))
            self.assertTrue(got[0] == payload, "the echo differs from what was sent")
            upstream = b"".join(d for _, d in self.server.arrivals)
            self.assertTrue(upstream == payload, "the server got other bytes than were sent")
            s.close()

    def test_end_of_stream_is_passed_on_after_the_data(self):
        with NetProxy(proxy_bin(), self.server.address, up=(50, 0), down=(50, 0)) as p:
            s = connect(p.port)
            s.sendall(b"last words")
            s.shutdown(socket.SHUT_WR)
            self.assertEqual(recv_exactly(s, 100), b"last words")  # then the server's end
            p.wait_event("closed", lambda e: e["reason"] == "ended")
            s.close()

    def test_delay_is_never_shorter_than_asked(self):
        # (up, down) profiles; the least one-way time is delay - jitter.
        for up, down in (((120, 0), (80, 0)), ((100, 40), (60, 30))):
            with self.subTest(up=up, down=down):
                self.server.arrivals.clear()
                with NetProxy(proxy_bin(), self.server.address, up=up, down=down, seed=3) as p:
                    s = connect(p.port)
                    for i in range(5):
                        t0 = time.monotonic()
                        s.sendall(b"ping %d" % i)
                        echo = recv_exactly(s, len(b"ping %d" % i))
                        t2 = time.monotonic()
                        self.assertEqual(echo, b"ping %d" % i)
                        t1 = self.server.arrivals[-1][0]
                        self.assertGreaterEqual((t1 - t0) * 1000, up[0] - up[1], "up")
                        self.assertGreaterEqual((t2 - t1) * 1000, down[0] - down[1], "down")
                    s.close()
                    # The time service's datagrams take the same lines.
                    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    u.settimeout(10)
                    t0 = time.monotonic()
                    u.sendto(b"x" * 48, ("127.0.0.1", p.port))
                    data, _ = u.recvfrom(100)
                    self.assertEqual(data, b"x" * 48)
                    self.assertGreaterEqual((time.monotonic() - t0) * 1000, up[0] - up[1] + down[0] - down[1])
                    u.close()

    def test_a_full_queue_stops_reading_instead_of_growing(self):
        size = 48 << 20

        def flood(c):
            try:
                c.sendall(bytes(range(256)) * (size // 256))
                c.shutdown(socket.SHUT_WR)
            except OSError:
                pass

        self.server.close()
        self.server = EchoServer(handler=flood)
        with NetProxy(proxy_bin(), self.server.address, extra=["--max-queue", "65536"]) as p:
            s = connect(p.port)
            self.server.wait_accepted()
            time.sleep(0.5)  # let the server push while nobody reads (memory check only)
            rss = []

            def sample():
                with open("/proc/%d/status" % p.proc.pid) as f:
                    for line in f:
                        if line.startswith("VmRSS:"):
                            rss.append(int(line.split()[1]))

            got = 0
            sample()
            while got < size:
                data = s.recv(1 << 20)
                if not data:
                    break
                got += len(data)
                if got % (8 << 20) < len(data):
                    sample()
            self.assertEqual(got, size)
            self.assertLess(max(rss), 32 * 1024, "the proxy's resident memory (kB): %s" % rss)
            s.close()


class Cutting(unittest.TestCase):
    def setUp(self):
        self.server = EchoServer()

    def tearDown(self):
        self.server.close()

    def test_cut_ends_both_sides_and_later_connections_work(self):
        with NetProxy(proxy_bin(), self.server.address, up=(10, 0), down=(10, 0)) as p:
            a, b = connect(p.port, timeout=10), connect(p.port, timeout=10)
            for s in (a, b):
                s.sendall(b"hello")
                self.assertEqual(recv_exactly(s, 5), b"hello")
            server_sides = list(self.server.conns)
            self.assertEqual(p.cut()["connections"], 2)
            for s in (a, b):
                self.assertTrue(ended(s), "the client side stays open after cut")
            for c in server_sides:
                c.settimeout(10)
                self.assertTrue(ended(c), "the server side stays open after cut")
            p.wait_event("closed", lambda e: e["reason"] == "cut")
            c = connect(p.port)
            c.sendall(b"again")
            self.assertEqual(recv_exactly(c, 5), b"again")
            c.close()

    def test_cut_after_bytes_cuts_in_the_middle_of_a_stream(self):
        with NetProxy(proxy_bin(), self.server.address) as p:
            s = connect(p.port, timeout=10)
            start = p.mark()
            p.send("cut-after-bytes 1000")
            p.wait_event("armed", start=start)
            s.sendall(b"y" * 600)  # 600 up, then only 400 of the 600 echoed come down
            got = bytearray()
            try:
                while True:
                    data = s.recv(65536)
                    if not data:
                        break
                    got += data
            except ConnectionResetError:
                pass
            self.assertEqual(len(got), 400)
            p.wait_event("cut", start=start)

    def test_block_resets_new_connections_until_unblocked(self):
        with NetProxy(proxy_bin(), self.server.address) as p:
            open_before = connect(p.port, timeout=10)
            p.wait_event("connected")  # accepted before the block, not just queued by the kernel
            p.block()
            try:
                s = connect(p.port, timeout=10)
                self.assertTrue(ended(s), "a connection while blocked stays open")
            except (ConnectionResetError, ConnectionRefusedError):
                pass  # the reset came before connect returned
            p.wait_event("refused")
            # The connection made before the block carries on.
            open_before.sendall(b"still")
            self.assertEqual(recv_exactly(open_before, 5), b"still")
            p.unblock()
            s = connect(p.port, timeout=10)
            s.sendall(b"back")
            self.assertEqual(recv_exactly(s, 4), b"back")


class RealClient(unittest.TestCase):
    """The bot and the game server through the proxy: a cut is a reset the
    client reports as its disconnect reason, and a blocked line makes a
    reconnect fail until it is unblocked."""

    def setUp(self):
        self.work = os.path.join(WORK, "%d-%s" % (os.getpid(), self._testMethodName))
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.log = open(os.path.join(self.work, "server.log"), "w+")
        self.server = subprocess.Popen([os.path.join(BIN, "zelvikfootball-server"), "--listen", "127.0.0.1:0",
                                        "--db", os.path.join(self.work, "accounts.db"), "--data", DATA,
                                        "--hash-ops", "1", "--hash-mem", "8192"],
                                       stdout=self.log, stderr=subprocess.STDOUT)
        self.bots = []
        end = time.monotonic() + 30
        while True:
            with open(self.log.name) as f:
                m = re.search(r"listening on 127\.0\.0\.1:(\d+)", f.read())
            if m:
                self.address = "127.0.0.1:" + m.group(1)
                break
            self.assertLess(time.monotonic(), end, "the server never listened")
            time.sleep(0.05)

    def tearDown(self):
        for p, _ in self.bots:
            if p.poll() is None:
                p.kill()
                p.wait()
        # At once: SIGTERM would let running matches drain.
        self.server.send_signal(signal.SIGINT)
        try:
            self.server.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        self.log.close()

    def bot(self, name, port):
        out = os.path.join(self.work, "%s-%d.out" % (name, len(self.bots)))
        p = subprocess.Popen([os.path.join(BIN, "zelvikfootball-bot"), "--server", "127.0.0.1:%d" % port,
                              "--login", name, "--password", name + "-pw", "--data", DATA, "--until", "60"],
                             stdout=open(out, "w"), stderr=subprocess.DEVNULL)
        self.bots.append((p, out))
        return p, out

    def lines(self, out):
        with open(out) as f:
            return [json.loads(l) for l in f if l.strip()]

    def wait_line(self, out, ev):
        end = time.monotonic() + 30
        while time.monotonic() < end:
            found = [o for o in self.lines(out) if o["ev"] == ev]
            if found:
                return found[0]
            time.sleep(0.05)
        self.fail("the bot printed no %s line: %s" % (ev, self.lines(out)))

    def test_a_cut_is_a_reset_and_a_blocked_line_refuses_the_reconnect(self):
        with NetProxy(proxy_bin(), self.address, up=(30, 10), down=(30, 10), seed=5) as p:
            bot, out = self.bot("ann", p.port)
            self.assertEqual(self.wait_line(out, "auth").get("name"), "ann")
            p.cut()
            self.assertEqual(bot.wait(timeout=30), 1)
            self.assertEqual(self.lines(out)[-1], {"ev": "disconnect", "reason": "the connection was reset"})

            p.block()
            bot, out = self.bot("ann", p.port)
            self.assertEqual(bot.wait(timeout=30), 1)
            last = self.lines(out)[-1]
            self.assertEqual(last["ev"], "disconnect")
            self.assertTrue(last["reason"], "a refused reconnect must say why")  # reset, or a failed send
            self.assertFalse([o for o in self.lines(out) if o["ev"] == "auth"])

            p.unblock()
            bot, out = self.bot("ann", p.port)
            self.assertEqual(self.wait_line(out, "auth").get("name"), "ann", "the reconnect after unblock")


class BadInput(unittest.TestCase):
    def test_bad_command_lines_exit_2_with_the_reason(self):
        cases = [
            ([], "--listen and --target are required"),
            (["--listen", "127.0.0.1:0"], "--listen and --target are required"),
            (["--listen"], "--listen needs a value"),
            (["--listen", "127.0.0.1", "--target", "127.0.0.1:1"], "--listen wants HOST:PORT"),
            (["--listen", "127.0.0.1:70000", "--target", "127.0.0.1:1"], "--listen wants HOST:PORT"),
            (["--listen", "127.0.0.1:0", "--target", "127.0.0.1:0"], "--target wants HOST:PORT"),
            (["--listen", "127.0.0.1:0", "--target", "127.0.0.1:1", "--up-delay", "-5"], "--up-delay wants"),
            (["--listen", "127.0.0.1:0", "--target", "127.0.0.1:1", "--down-jitter", "abc"], "--down-jitter wants"),
            (["--listen", "127.0.0.1:0", "--target", "127.0.0.1:1", "--seed", "1.5"], "--seed wants"),
            (["--listen", "127.0.0.1:0", "--target", "127.0.0.1:1", "--max-queue", "10"], "--max-queue wants"),
            (["--listen", "127.0.0.1:0", "--target", "127.0.0.1:1", "--bogus"], "unknown argument --bogus"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                r = subprocess.run([proxy_bin()] + args, stdin=subprocess.DEVNULL, capture_output=True,
                                   text=True, timeout=20)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(reason, r.stderr)
                self.assertEqual(r.stdout, "")

    def test_a_listen_address_that_is_no_ip_fails_with_1(self):
        r = subprocess.run([proxy_bin(), "--listen", "nowhere.invalid:0", "--target", "127.0.0.1:1"],
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20)
        self.assertEqual(r.returncode, 1)
        self.assertIn("--listen wants an IP address", r.stderr)

    def test_bad_commands_are_reported_and_the_proxy_goes_on(self):
        server = EchoServer()
        try:
            with NetProxy(proxy_bin(), server.address) as p:
                for command, what in (("dance", "unknown command: dance"),
                                      ("cut now", "unknown command: cut now"),
                                      ("cut-after-bytes -3", "cut-after-bytes wants"),
                                      ("cut-after-bytes", "cut-after-bytes wants"),
                                      ("x" * 5000, "longer than 1024 bytes")):
                    start = p.mark()
                    p.send(command)
                    e = p.wait_event("error", start=start)
                    self.assertIn(what, e["what"])
                s = connect(p.port)
                s.sendall(b"alive")
                self.assertEqual(recv_exactly(s, 5), b"alive")
                s.close()
                self.assertEqual(p.stop(), 0)
                self.assertEqual(p.events[-1]["ev"], "stopped")
        finally:
            server.close()


def main():
    global BIN, DATA, WORK
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--work", required=True)
    a, rest = ap.parse_known_args()
    BIN, DATA, WORK = a.bin, os.path.abspath(a.data), a.work
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
