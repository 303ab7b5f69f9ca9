"""What the network end-to-end tests share: their failure, waiting for a
condition, and reading a program's JSON lines."""

import json
import re
import signal
import subprocess
import time


class Failure(Exception):
    pass


def wait_for(what, predicate, timeout):
    """The predicate's first true value, polled until the timeout (seconds)."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.05)


def server_port(server, log_path, timeout=30):
    """The TCP port a server started on 127.0.0.1:0 logs; a server that exits
    first fails at once, and either failure shows its log."""
    end = time.monotonic() + timeout
    while True:
        with open(log_path) as f:
            log = f.read()
        m = re.search(r"listening on 127\.0\.0\.1:(\d+)", log)
        if m:
            return m.group(1)
        if server.poll() is not None:
            raise Failure("the server exited with %d before listening: %s" % (server.returncode, log[-2000:]))
        if time.monotonic() > end:
            raise Failure("timed out waiting for the server's port; its log: " + log[-2000:])
        time.sleep(0.05)


def read_lines(path):
    """The JSON objects of a file, one a line; a line that is not one fails."""
    out = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line:
                try:
                    out.append(json.loads(line))
                except ValueError:
                    raise Failure("%s: not a JSON line: %r" % (path, line))
    return out


def kill_all(procs):
    """Ends what a test started and is still running."""
    for p in procs:
        if p.poll() is None:
            p.kill()
            p.wait()


def stop_server(server, timeout=20):
    """SIGINT for a clean shutdown at once (SIGTERM would drain); SIGKILL if it does not come."""
    if server.poll() is not None:
        return
    server.send_signal(signal.SIGINT)
    try:
        server.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()
