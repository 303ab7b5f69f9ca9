"""Starts zelvikfootball-netproxy for a test: reads the port it listens on,
collects its event lines, sends it commands and stops it by its pid."""

import json
import subprocess
import threading
import time


class ProxyError(Exception):
    pass


class NetProxy:
    """One proxy in front of target ("host:port"). up and down are one-way
    (delay, jitter) pairs in milliseconds, up being client to server."""

    def __init__(self, binary, target, up=(0, 0), down=(0, 0), seed=None, extra=(), stderr=None):
        cmd = [binary, "--listen", "127.0.0.1:0", "--target", target,
               "--up-delay", str(up[0]), "--up-jitter", str(up[1]),
               "--down-delay", str(down[0]), "--down-jitter", str(down[1])]
        if seed is not None:
            cmd += ["--seed", str(seed)]
        cmd += list(extra)
        self.events = []
        self._cond = threading.Condition()
        self._ended = False
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=stderr if stderr is not None else subprocess.DEVNULL)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        try:
            self.port = self.wait_event("listening", timeout=30)["port"]
        except ProxyError:
            self.stop()
            raise

    @property
    def address(self):
        return "127.0.0.1:%d" % self.port

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").strip()
            if not line:
                continue
            try:
                event = json.loads(line)
            except ValueError:
                event = {"ev": "garbage", "line": line}
            with self._cond:
                self.events.append(event)
                self._cond.notify_all()
        with self._cond:
            self._ended = True
            self._cond.notify_all()

    def wait_event(self, ev, predicate=lambda e: True, timeout=20, start=0):
        """The first event named ev (from index start on) that the predicate
        accepts; waits for it up to timeout seconds."""
        end = time.monotonic() + timeout
        with self._cond:
            while True:
                for e in self.events[start:]:
                    if e.get("ev") == ev and predicate(e):
                        return e
                left = end - time.monotonic()
                if self._ended or left <= 0:
                    raise ProxyError("the proxy printed no %s event (events: %s)" % (ev, self.events[-10:]))
                self._cond.wait(left)

    def mark(self):
        """An index for wait_event(start=...): only events after now."""
        with self._cond:
            return len(self.events)

    def send(self, command):
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()

    def cut(self):
        start = self.mark()
        self.send("cut")
        return self.wait_event("cut", start=start)

    def block(self):
        start = self.mark()
        self.send("block")
        self.wait_event("blocked", start=start)

    def unblock(self):
        start = self.mark()
        self.send("unblock")
        self.wait_event("unblocked", start=start)

    def stop(self, timeout=20):
        """SIGTERM to our own pid; returns the exit status."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        try:
            self.proc.stdin.close()
        except (BrokenPipeError, OSError):
            pass
        self._reader.join(timeout=5)
        if not self._reader.is_alive():
            self.proc.stdout.close()
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
