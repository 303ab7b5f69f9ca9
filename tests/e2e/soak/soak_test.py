#!/usr/bin/env python3
"""The whole system for a while under faults. Two instances on a PostgreSQL
and a Redis of the test's own; pairs of zelvikfootball-bots log in, invite,
play short matches, report each other now and then, and leave, round after
round, a quarter of them through delaying proxies (150 +/- 40 ms each way)
whose lines are cut every so often; an operator mutes and kicks players
meanwhile. Halfway one instance is SIGKILLed and started again; Redis is
restarted once, three quarters in.

Then, with everything stopped:
- every match that started (each has a record) has exactly one result;
- no rating moved twice: each player's rated matches chain, the rating before
  each one the rating after the one before, and end on the account's rating;
- every acknowledged report and sanction is in the database;
- the memory of the instance that ran throughout is flat over the last half.

By hand: soak_test.py --seconds 600; CI runs it for 120 s."""

import argparse
import collections
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from cluster import Postgres, Redis, free_port  # noqa: E402
from jsonrun import Failure, read_lines, wait_for  # noqa: E402
from netproxy import NetProxy  # noqa: E402

MATCH_SECONDS = 15


class Instance:
    """One game server on ports of its own, started again on the same ones."""

    def __init__(self, binary, name, work, args):
        self.binary = binary
        self.name = name
        self.port = free_port()
        self.http = free_port()
        self.records = os.path.join(work, name + "-records")
        self.log_path = os.path.join(work, name + ".log")
        self.args = args
        self.proc = None
        self.memory = []  # (seconds since the soak began, resident bytes)

    @property
    def address(self):
        return "127.0.0.1:%d" % self.port

    def start(self):
        log = open(self.log_path, "a")
        self.proc = subprocess.Popen([self.binary, "--listen", self.address, "--http", "127.0.0.1:%d" % self.http,
                                      "--instance", self.name, "--records", self.records] + self.args,
                                     stdout=log, stderr=subprocess.STDOUT)
        wait_for(self.name + " listening", lambda: self.scrape() is not None, 60)

    def scrape(self):
        """Its resident memory from /metrics, or None."""
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % self.http, timeout=2) as r:
                m = re.search(r"^process_resident_memory_bytes (\d+)$", r.read().decode(), re.M)
                return int(m.group(1)) if m else None
        except OSError:
            return None

    def stop(self, sig=signal.SIGINT, timeout=60):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode if self.proc else None


class Soak:
    def __init__(self, a):
        self.a = a
        self.work = os.path.join(a.work, str(os.getpid()))
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(os.path.join(self.work, "bots"))
        self.bot_bin = os.path.join(a.bin, "zelvikfootball-bot")
        self.server_bin = os.path.join(a.bin, "zelvikfootball-server")
        self.lock = threading.Lock()
        self.reports = []    # acknowledged: (reporter, reported, reason)
        self.sanctions = []  # acknowledged: reason
        self.rounds = 0
        self.matches_seen = 0
        self.exits = {}
        self.stopping = threading.Event()
        self.procs = []

    def log(self, text):
        print("%6.1f s  %s" % (time.monotonic() - self.began, text), flush=True)

    # Two bots, one round: host invites, guest accepts, both play the match.
    def round(self, pair, r, host_at, guest_at):
        host, guest = "h%03d" % pair, "g%03d" % pair
        common = ["--data", self.a.data, "--play", "--until", str(MATCH_SECONDS + 25)]
        host_cmd = [self.bot_bin, "--server", host_at, "--login", host, "--password", "pw-" + host,
                    "--invite", guest] + common
        reason = None
        if r % 4 == 1:
            reason = "soak %s round %d" % (host, r)
            host_cmd += ["--report", guest, "--reason", reason]
        guest_cmd = [self.bot_bin, "--server", guest_at, "--login", guest, "--password", "pw-" + guest,
                     "--accept", host] + common
        outs = []
        procs = []
        for name, cmd in ((host, host_cmd), (guest, guest_cmd)):
            out = os.path.join(self.work, "bots", "%s-%d.out" % (name, r))
            outs.append(out)
            p = subprocess.Popen(cmd, cwd=os.path.dirname(self.a.data), stdout=open(out, "w"),
                                 stderr=open(out + ".err", "w"))
            procs.append(p)
            with self.lock:
                self.procs.append(p)
        codes = []
        for p in procs:
            try:
                codes.append(p.wait(timeout=MATCH_SECONDS + 90))
            except subprocess.TimeoutExpired:
                # Where it hangs, for whoever reads the failure.
                with open(outs[procs.index(p)] + ".stack", "w") as f:
                    subprocess.run(["gdb", "-p", str(p.pid), "-batch", "-ex", "thread apply all bt"],
                                   stdout=f, stderr=subprocess.STDOUT, timeout=60)
                p.kill()
                p.wait()
                codes.append("hung")
        lines = [read_lines(o) for o in outs]
        with self.lock:
            self.rounds += 1
            for c in codes:
                self.exits[c] = self.exits.get(c, 0) + 1
            self.matches_seen += any(o["ev"] == "start" for o in lines[0])
            for o in lines[0]:
                if o["ev"] == "community" and o.get("request") == "report" and o.get("done"):
                    self.reports.append((host, guest, reason))
            for p in procs:
                self.procs.remove(p)
        return codes

    def pair_loop(self, pair, host_at, guest_at):
        r = 0
        rng = random.Random(pair)
        # Spread the first logins out.
        time.sleep(rng.uniform(0, 5))
        while time.monotonic() < self.deadline and not self.stopping.is_set():
            codes = self.round(pair, r, host_at(), guest_at())
            r += 1
            if any(c != 0 for c in codes):
                time.sleep(rng.uniform(0.5, 2.0))

    def operator(self):
        """Mutes and kicks players now and then, as a moderator would."""
        rng = random.Random(7)
        n = 0
        while not self.stopping.wait(rng.uniform(3, 6)):
            n += 1
            pair = rng.randrange(self.a.bots // 2)
            name = ("h%03d" if n % 2 else "g%03d") % pair
            reason = "soak sanction %d" % n
            command = ["mute", name, "--minutes", "1", "--reason", reason] if n % 3 else \
                ["kick", name, "--reason", reason]
            out = subprocess.run([self.server_bin, "admin"] + self.pg.server_args() + ["--bus", self.redis.url] +
                                 command, capture_output=True, text=True)
            if out.returncode == 0:
                with self.lock:
                    self.sanctions.append(reason)

    def memory_watch(self):
        while not self.stopping.wait(2.0):
            for inst in self.instances:
                rss = inst.scrape()
                if rss:
                    inst.memory.append((time.monotonic() - self.began, rss))

    def cutter(self):
        """Cuts every proxied line now and then; the bots come back with their tokens."""
        rng = random.Random(11)
        while not self.stopping.wait(rng.uniform(8, 14)):
            for p in self.proxies.values():
                try:
                    p.cut()
                except Exception as e:  # a proxy that went away is the end's business
                    self.log("cut failed: %s" % e)

    def run(self):
        a = self.a
        scratch = tempfile.mkdtemp(prefix="zelvik-soak-")
        # The postgres user passes through it to its own folder.
        os.chmod(scratch, 0o755)
        self.pg = Postgres(os.path.join(scratch, "pg"))
        self.redis = Redis(os.path.join(scratch, "redis"))
        args = self.pg.server_args() + ["--bus", self.redis.url, "--data", a.data, "--hash-ops", "1",
                                        "--hash-mem", "8192", "--match-seconds", str(MATCH_SECONDS),
                                        "--presence-lifetime", "3", "--max-connections", "2000",
                                        "--max-per-address", "2000", "--http-per-address", "100"]
        self.instances = [Instance(self.server_bin, n, self.work, args) for n in ("east", "west")]
        east, west = self.instances
        threads = []
        try:
            for inst in self.instances:
                inst.start()
            self.proxies = {inst.name: NetProxy(os.path.join(a.bin, "zelvikfootball-netproxy"), inst.address,
                                                up=(150, 40), down=(150, 40), seed=3)
                            for inst in self.instances}
            self.began = time.monotonic()
            self.deadline = self.began + a.seconds
            self.log("%d bots on %s and %s, PostgreSQL %d, Redis %d" % (a.bots, east.address, west.address,
                                                                        self.pg.port, self.redis.port))
            for pair in range(a.bots // 2):
                # Pairs on one instance, across the two, and a quarter through the proxies.
                hi = self.instances[pair % 2]
                gi = self.instances[(pair // 2) % 2]
                proxied = pair % 4 == 3
                host_at = (lambda i=hi: self.proxies[i.name].address) if proxied else (lambda i=hi: i.address)
                guest_at = (lambda i=gi: self.proxies[i.name].address) if proxied else (lambda i=gi: i.address)
                threads.append(threading.Thread(target=self.pair_loop, args=(pair, host_at, guest_at), daemon=True))
            side = [threading.Thread(target=f, daemon=True) for f in (self.operator, self.memory_watch, self.cutter)]
            for t in threads + side:
                t.start()

            time.sleep(a.seconds / 2)
            self.log("SIGKILL to east")
            east.stop(signal.SIGKILL)
            east.start()
            self.log("east is back")
            time.sleep(a.seconds / 4)
            self.log("Redis restarts")
            self.redis.stop()
            time.sleep(1)
            self.redis.start()
            self.log("Redis is back")
            time.sleep(max(0.0, self.deadline - time.monotonic()))
            self.log("time is up; the last rounds finish")
            for t in threads:
                t.join(timeout=MATCH_SECONDS + 120)
            self.stopping.set()
            for t in side:
                t.join(timeout=30)
            for inst in self.instances:
                code = inst.stop()
                if code != 0:
                    raise Failure("%s ended with %s" % (inst.name, code))
            self.check()
        finally:
            self.stopping.set()
            with self.lock:
                left = list(self.procs)
            for p in left:
                if p.poll() is None:
                    p.kill()
            for inst in self.instances:
                inst.stop(signal.SIGKILL)
            for p in getattr(self, "proxies", {}).values():
                p.stop()
            self.redis.stop()
            self.pg.stop()
            shutil.rmtree(scratch, ignore_errors=True)

    def check(self):
        pg = self.pg
        self.log("%d rounds, exits %s; %d matches seen started by their hosts" % (self.rounds, self.exits,
                                                                                 self.matches_seen))
        if self.exits.get("hung"):
            raise Failure("%d bots never ended (their stacks are in %s)" % (self.exits["hung"],
                                                                            os.path.join(self.work, "bots")))
        # 1. Every match that started has its record (<start ms>-<serial>.zfr) and
        # exactly one result with that start. A match its instance's death cut
        # short was ended by the other instance, or at the next start; either
        # way once (the result of a match ended elsewhere names no record file).
        records = collections.Counter()
        for inst in self.instances:
            if os.path.isdir(inst.records):
                records.update(int(f.split("-")[0]) for f in os.listdir(inst.records) if f.endswith(".zfr"))
        results = collections.Counter(int(r[0]) for r in pg.rows("SELECT started_ms FROM matches"))
        missing, extra = records - results, results - records
        if not records or missing or extra:
            raise Failure("matches: %d records, %d results; starts without a result: %s; results without a "
                          "record, or twice: %s" % (sum(records.values()), sum(results.values()),
                                                   sorted(missing.elements())[:10], sorted(extra.elements())[:10]))
        unnamed = int(pg.value("SELECT count(*) FROM matches WHERE record IS NULL"))
        self.log("every one of the %d matches that started has one result (%d ended by the other instance)"
                 % (sum(results.values()), unnamed))

        # 2. Each player's rated matches chain, and end on its rating.
        rows = pg.rows("SELECT id, host, guest, host_rating_before, host_rating_after, guest_rating_before, "
                       "guest_rating_after FROM matches WHERE rated ORDER BY id")
        last = {}
        for mid, host, guest, hb, ha, gb, ga in rows:
            for who, before, after in ((host, hb, ha), (guest, gb, ga)):
                if who in last and float(last[who]) != float(before):
                    raise Failure("match %s: account %s's rating before it is %s, after its last match %s"
                                  % (mid, who, before, last[who]))
                last[who] = after
        for who, rating in last.items():
            now = pg.value("SELECT rating FROM accounts WHERE id = %d" % int(who))
            if float(now) != float(rating):
                raise Failure("account %s rates %s, its last rated match left it at %s" % (who, now, rating))
        self.log("%d rated matches: no rating moved twice (%d players)" % (len(rows), len(last)))

        # 3. Every acknowledged report and sanction is stored.
        stored = {r[0] for r in pg.rows("SELECT reason FROM reports")}
        lost = [r for r in self.reports if r[2] not in stored]
        if lost:
            raise Failure("%d of %d acknowledged reports are lost: %s" % (len(lost), len(self.reports), lost[:5]))
        kept = {r[0] for r in pg.rows("SELECT reason FROM sanctions")}
        lost = [s for s in self.sanctions if s not in kept]
        if lost or not self.sanctions:
            raise Failure("%d of %d acknowledged sanctions are lost: %s" % (len(lost), len(self.sanctions), lost[:5]))
        self.log("%d reports and %d sanctions acknowledged, all stored" % (len(self.reports), len(self.sanctions)))

        # 4. Memory: the instance that ran throughout, over the last half.
        west = self.instances[1]
        half = [(t, b) for t, b in west.memory if t >= self.a.seconds / 2]
        if len(half) < 4:
            raise Failure("too few memory samples of west: %s" % west.memory)
        q = len(half) // 2
        early = sum(b for _, b in half[:q]) / q
        late = sum(b for _, b in half[q:]) / (len(half) - q)
        self.log("west's memory over the last half: %.1f MiB, then %.1f MiB (peak %.1f)"
                 % (early / 2**20, late / 2**20, max(b for _, b in half) / 2**20))
        if late > early * 1.15 + 8 * 2**20:
            raise Failure("west's memory grew over the last half: %.1f to %.1f MiB" % (early / 2**20, late / 2**20))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--seconds", type=float, default=600)
    ap.add_argument("--bots", type=int, default=200)
    a = ap.parse_args()
    if a.bots < 8 or a.bots % 2:
        ap.error("--bots takes an even count of at least 8")
    a.bin, a.data, a.work = (os.path.abspath(p) for p in (a.bin, a.data, a.work))
    # Stopped from outside: the servers, PostgreSQL and Redis are stopped too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        Soak(a).run()
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        return 1
    print("ok", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
