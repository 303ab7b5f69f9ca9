#!/usr/bin/env python3
"""Two zelvikfootball-bots play a scripted match (with a goal) through the real
server, over delaying proxies; a third bot watches it with `--watch ann` from
the middle of the match on (the kicks before then come at once). The
server holds the spectator a delay behind the match clock (--watch-delay):

- every state line of the spectator is string-equal to both players' lines at
  the same match time, and it has nearly all of them;
- every clock line of the spectator says it saw time t at match time "at" no
  earlier than t plus the delay;
- the spectator's end has the players' score;
- a second spectator is refused past --max-spectators, with the reason;
- the host fetches the server's record after the match (--save-record), and
  it is the server's file byte for byte."""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from netproxy import NetProxy  # noqa: E402
from jsonrun import Failure, wait_for, read_lines, kill_all, stop_server, server_port  # noqa: E402

HOST_KICKS = ["2:0:0:500", "6:3:0:300"]
GUEST_KICKS = ["1:5:100:0", "5.5:8:50:-200"]
MATCH_SECONDS = 12
DELAY = 3.0
LINE = (80, 30)  # one-way delay and jitter, ms


def states(objs):
    return {o["t"]: o for o in objs if o.get("ev") == "state"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    work = os.path.join(a.work, str(os.getpid()))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    records = os.path.join(work, "records")
    server_log = open(os.path.join(work, "server.log"), "w+")
    server = subprocess.Popen([os.path.join(a.bin, "zelvikfootball-server"), "--listen", "127.0.0.1:0",
                               "--db", os.path.join(work, "accounts.db"), "--data", a.data,
                               "--match-seconds", str(MATCH_SECONDS), "--records", records,
                               "--watch-delay", str(DELAY), "--max-spectators", "1",
                               "--hash-ops", "1", "--hash-mem", "8192"],
                              stdout=server_log, stderr=subprocess.STDOUT)
    procs, proxies = [], []
    try:
        address = "127.0.0.1:" + server_port(server, server_log.name)

        def bot(name, args, seed):
            proxy = NetProxy(os.path.join(a.bin, "zelvikfootball-netproxy"), address, up=LINE, down=LINE, seed=seed,
                             stderr=open(os.path.join(work, name + "-proxy.err"), "w"))
            proxies.append(proxy)
            cmd = [os.path.join(a.bin, "zelvikfootball-bot"), "--server", proxy.address, "--login", name,
                   "--password", name + "-pw", "--data", a.data, "--states-every", "0.25",
                   "--until", str(MATCH_SECONDS + 30)] + args
            out = os.path.join(work, name + ".out")
            p = subprocess.Popen(cmd, stdout=open(out, "w"), stderr=open(os.path.join(work, name + ".err"), "w"))
            procs.append(p)
            return p, out

        def kicks(ks):
            return [x for k in ks for x in ("--kick", k)]

        saved = os.path.join(work, "saved.zfr")
        guest, guest_out = bot("bob", ["--accept", "ann"] + kicks(GUEST_KICKS), 7)
        host, host_out = bot("ann", ["--invite", "bob", "--save-record", saved] + kicks(HOST_KICKS), 8)
        # The spectator comes late: the kicks older than the delay come at
        # once with the start, the others as the delayed clock passes them.
        wait_for("ann's kick at 5.5 s", lambda: any(o.get("ev") == "kick" and o["t"] >= 5.5
                                                   for o in read_lines(host_out)), 30)
        watcher, watcher_out = bot("cid", ["--watch", "ann"], 9)
        watching = wait_for("cid watching", lambda: [o for o in read_lines(watcher_out) if o.get("ev") == "watching"], 30)
        if not 1 <= watching[0]["kicks"] < 4:
            raise Failure("the late spectator should get some kicks at once, not %s" % watching[0])
        late, late_out = bot("dan", ["--watch", "bob"], 10)
        if late.wait(timeout=30) != 1:
            raise Failure("the spectator past the limit should exit 1")
        refused = [o for o in read_lines(late_out) if o.get("ev") == "watch" and "refused" in o]
        if not refused or refused[0]["refused"] != "That match has 1 spectators already":
            raise Failure("the spectator past the limit was not refused as such: %s" % read_lines(late_out))
        print("ok: a second spectator is refused: %s" % refused[0]["refused"])

        for name, p in (("ann", host), ("bob", guest), ("cid", watcher)):
            code = p.wait(timeout=MATCH_SECONDS + 60)
            if code != 0:
                raise Failure("%s exited with %d" % (name, code))
        ann, bob, cid = read_lines(host_out), read_lines(guest_out), read_lines(watcher_out)

        # The same states, to the last bit.
        cst = states(cid)
        with open(watcher_out) as f:
            raw = {}
            for line in f:
                if '"ev":"state"' in line:
                    raw[float(re.search(r'"t":([^,]+),', line).group(1))] = line.strip()
        for name, out in (("ann", host_out), ("bob", guest_out)):
            theirs = {}
            with open(out) as f:
                for line in f:
                    if '"ev":"state"' in line:
                        theirs[float(re.search(r'"t":([^,]+),', line).group(1))] = line.strip()
            common = sorted(set(raw) & set(theirs))
            if len(common) < 4 * (MATCH_SECONDS - 1):
                raise Failure("only %d state times in common between cid and %s" % (len(common), name))
            for t in common:
                if raw[t] != theirs[t]:
                    raise Failure("cid and %s differ at t=%s:\n%s\n%s" % (name, t, raw[t], theirs[t]))
        if len(cst) < 4 * (MATCH_SECONDS - 1):
            raise Failure("the spectator printed only %d states" % len(cst))

        # Delayed: the spectator's clock trails the match by the delay.
        clocks = [o for o in cid if o.get("ev") == "clock"]
        if len(clocks) < 3:
            raise Failure("too few clock lines: %d" % len(clocks))
        for c in clocks:
            if c["t"] > 0 and c["at"] - c["t"] < DELAY - 0.15:
                raise Failure("the spectator saw t=%s at match time %s: less than the delay %s" % (c["t"], c["at"], DELAY))
        lag = min(c["at"] - c["t"] for c in clocks if c["t"] > 0)

        ends = {n: [o for o in objs if o.get("ev") == "end"] for n, objs in (("ann", ann), ("bob", bob), ("cid", cid))}
        if not all(ends.values()):
            raise Failure("an end line is missing: %s" % ends)
        if ends["cid"][0]["score"] != ends["ann"][0]["score"] or ends["ann"][0]["score"][0] < 1:
            raise Failure("the spectator's score %s is not the match's %s" % (ends["cid"][0]["score"], ends["ann"][0]["score"]))
        print("ok: the spectator (%d kicks at its start) printed %d states, each equal to both players' at the "
              "same time; its clock trailed the match by %.3f s at least (delay %.1f s); final score %s"
              % (watching[0]["kicks"], len(cst), lag, DELAY, ends["cid"][0]["score"]))

        # The record, fetched by the host after the match.
        rec = [o for o in ann if o.get("ev") == "record"]
        files = glob.glob(os.path.join(records, "*.zfr"))
        if not rec or "bytes" not in rec[0] or len(files) != 1:
            raise Failure("no record saved by the host: %s, server records %s" % (rec, files))
        if open(saved, "rb").read() != open(files[0], "rb").read():
            raise Failure("the saved record differs from the server's %s" % files[0])
        print("ok: the host saved the server's record of the match (%d bytes), byte for byte" % rec[0]["bytes"])
        with open(server_log.name) as f:
            log = f.read()
        if "protocol violation" in log:
            raise Failure("a protocol violation in the server log:\n" + log)
    finally:
        kill_all(procs)
        for p in proxies:
            p.stop()
        stop_server(server)


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print("FAIL: %s" % e)
        sys.exit(1)
