#!/usr/bin/env python3
"""Two zelvikfootball-bots play the scripted match of bots_test.py through the
real server while their lines are cut: in the set-up, in the middle of the
match, just before the goal, twice in a row, the host's and the guest's. Each
bot that cut its line must get back on its own (a "reconnected" line), the
match must go on and end by time with the same score, the same verdict and the
same states on both. While the host is away the guest runs the match's model
(a "model" line). And a server killed mid-match and started again ends its
bots' way back, and the match, cleanly."""

import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from cluster import free_port  # noqa: E402
from jsonrun import Failure, wait_for, read_lines, kill_all, stop_server, server_port  # noqa: E402

# As in bots_test.py: the host's goalkeeper drives the ball into the guest's
# goal, which it reaches a little before 4 s.
HOST_KICKS = ["2:0:0:500", "6:3:0:300"]
GUEST_KICKS = ["1:5:100:0", "5.5:8:50:-200"]
MATCH_SECONDS = 9
GRACE = 3

# (name, the host's cuts, the guest's cuts)
SCENARIOS = [
    ("host in the set-up", ["setup"], []),
    ("guest in the set-up", [], ["setup"]),
    ("guest mid-match", [], ["3"]),
    ("host mid-match", ["3.5"], []),
    ("host twice in a row", ["2.5", "2.9"], []),
    ("host just before the goal", ["3.6"], []),
    ("guest in the set-up, then both mid-match", ["4"], ["setup", "1.5"]),
]


def run(a, work, name, host_cuts, guest_cuts):
    server_bin = os.path.join(a.bin, "zelvikfootball-server")
    bot_bin = os.path.join(a.bin, "zelvikfootball-bot")
    os.makedirs(work)
    server_log = open(os.path.join(work, "server.log"), "w+")
    server = subprocess.Popen([server_bin, "--listen", "127.0.0.1:0", "--db", os.path.join(work, "accounts.db"),
                               "--data", a.data, "--match-seconds", str(MATCH_SECONDS), "--grace", str(GRACE),
                               "--hash-ops", "1", "--hash-mem", "8192"],
                              stdout=server_log, stderr=subprocess.STDOUT)
    bots = []
    try:
        address = "127.0.0.1:" + server_port(server, server_log.name)

        def bot(login, role, other, kicks, cuts):
            cmd = [bot_bin, "--server", address, "--login", login, "--password", login + "-pw",
                   "--" + role, other, "--until", str(MATCH_SECONDS + 20), "--states-every", "0.25"]
            for k in kicks:
                cmd += ["--kick", k]
            for c in cuts:
                cmd += ["--drop-at", c]
            out = open(os.path.join(work, login + ".out"), "w")
            err = open(os.path.join(work, login + ".err"), "w")
            p = subprocess.Popen(cmd, cwd=os.path.dirname(a.data), stdout=out, stderr=err)
            bots.append(p)
            return p, out.name

        guest, guest_out = bot("bob", "accept", "ann", GUEST_KICKS, guest_cuts)
        host, host_out = bot("ann", "invite", "bob", HOST_KICKS, host_cuts)
        for who, p in (("ann", host), ("bob", guest)):
            code = p.wait(timeout=MATCH_SECONDS + 90)
            if code != 0:
                raise Failure("%s: %s exited with %d" % (name, who, code))

        h, g = read_lines(host_out), read_lines(guest_out)

        def events(lines, ev):
            return [o for o in lines if o["ev"] == ev]

        for who, lines, cuts in (("ann", h, host_cuts), ("bob", g, guest_cuts)):
            drops, back = events(lines, "drop"), events(lines, "reconnected")
            if len(drops) != len(cuts):
                raise Failure("%s: %s cut its line %d times, not %d" % (name, who, len(drops), len(cuts)))
            if len(back) != len(cuts):
                raise Failure("%s: %s came back %d times after %d cuts" % (name, who, len(back), len(cuts)))
            for d, r in zip(drops, back):
                if r["match"] != (d["in"] == "match"):
                    raise Failure("%s: %s cut in %s but came back %s a match" %
                                  (name, who, d["in"], "to" if r["match"] else "without"))
            if events(lines, "disconnect"):
                raise Failure("%s: %s was disconnected for good" % (name, who))
            if not events(lines, "end"):
                raise Failure("%s: %s printed no end line" % (name, who))
        # The host's line gone in the match: the guest ran the model meanwhile.
        if any(c != "setup" for c in host_cuts) and not events(g, "model"):
            raise Failure("%s: the guest did not take the model over while the host was away" % name)
        # The same match on both, time for time, however the lines were cut.
        hs = {s["t"]: s["pieces"] for s in events(h, "state")}
        gs = {s["t"]: s["pieces"] for s in events(g, "state")}
        common = sorted(set(hs) & set(gs))
        if len(common) < MATCH_SECONDS * 2:
            raise Failure("%s: only %d state times on both" % (name, len(common)))
        for t in common:
            if hs[t] != gs[t]:
                raise Failure("%s: states differ at t=%s" % (name, t))
        he, ge = events(h, "end")[-1], events(g, "end")[-1]
        if he["score"] != ge["score"]:
            raise Failure("%s: the two clients end with different scores: %s and %s" % (name, he["score"], ge["score"]))
        # The scripted goal counts once, whoever ran the model when it fell.
        if he["score"] != [1, 0]:
            raise Failure("%s: the score is %s, not the scripted goal's [1, 0]" % (name, he["score"]))
        for who, e in (("ann", he), ("bob", ge)):
            if e.get("reason") != "time":
                raise Failure("%s: %s's match ended by %s, not by time" % (name, who, e.get("reason")))
        if he["winner"] != ge["winner"] or {he["result"], ge["result"]} not in ({"won", "lost"}, {"draw"}):
            raise Failure("%s: verdicts disagree: %s and %s" % (name, he, ge))
        with open(server_log.name) as f:
            text = f.read()
        results = re.findall(r"match result: .*", text)
        if len(results) != 1 or "(time)" not in results[0]:
            raise Failure("%s: the server should write one result, by time; it wrote %s" % (name, results))
        if any(k in text for k in ("ann-pw", "bob-pw")):
            raise Failure("%s: a password reached the server's log" % name)
        return "%s: score %s, %s" % (name, he["score"], results[0])
    finally:
        kill_all(bots)
        stop_server(server)
        server_log.close()


def server_killed(a, work):
    """The server is killed mid-match and started again on its port, on a new
    database that knows none of the bots' tokens: both are refused their way
    back and end at once (never running a match on a clock that was never
    set), and the new start ends the cut match's record."""
    server_bin = os.path.join(a.bin, "zelvikfootball-server")
    bot_bin = os.path.join(a.bin, "zelvikfootball-bot")
    os.makedirs(work)
    address = "127.0.0.1:%d" % free_port()
    log_path = os.path.join(work, "server.log")
    args = [server_bin, "--listen", address, "--records", os.path.join(work, "records"), "--data", a.data,
            "--match-seconds", "60", "--grace", str(GRACE), "--hash-ops", "1", "--hash-mem", "8192"]

    def listened():
        return open(log_path).read().count("listening on " + address) if os.path.exists(log_path) else 0

    def start(db):
        # This start's own line: the log keeps the ones before.
        before = listened()
        p = subprocess.Popen(args + ["--db", os.path.join(work, db)], stdout=open(log_path, "a"),
                             stderr=subprocess.STDOUT)
        wait_for("the server listening", lambda: listened() > before, 30)
        return p

    server = start("accounts.db")
    bots = []
    try:
        outs = []
        for login, role, other in (("bob", "accept", "ann"), ("ann", "invite", "bob")):
            out = os.path.join(work, login + ".out")
            outs.append(out)
            bots.append(subprocess.Popen([bot_bin, "--server", address, "--login", login, "--password", login + "-pw",
                                          "--" + role, other, "--play", "--until", "70"],
                                         cwd=os.path.dirname(a.data), stdout=open(out, "w"),
                                         stderr=open(out + ".err", "w")))
        wait_for("both bots in the match", lambda: all('"ev":"start"' in open(o).read() for o in outs), 30)
        server.kill()
        server.wait()
        server = start("fresh.db")
        for login, p, out in zip(("bob", "ann"), bots, outs):
            try:
                code = p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                raise Failure("server killed: %s never ended after its resume was refused" % login)
            refused = [o for o in read_lines(out) if o["ev"] == "auth" and "refused" in o]
            if code != 1 or not refused:
                raise Failure("server killed: %s exited %d with refusals %s" % (login, code, refused))
        if "matches the last run left open: 1 ended now" not in open(log_path).read():
            raise Failure("server killed: the new start did not end the cut match")
        return "server killed: both bots refused and ended, the cut match ended at the next start"
    finally:
        kill_all(bots)
        stop_server(server)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    root = os.path.join(a.work, str(os.getpid()))
    shutil.rmtree(root, ignore_errors=True)
    for i, (name, host_cuts, guest_cuts) in enumerate(SCENARIOS):
        print("ok: " + run(a, os.path.join(root, str(i)), name, host_cuts, guest_cuts), flush=True)
    print("ok: " + server_killed(a, os.path.join(root, "killed")), flush=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        sys.exit(1)
