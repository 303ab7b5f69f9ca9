#!/usr/bin/env python3
"""Two zelvikfootball-bots play a scripted match through the real server: kicks
from both sides, a goal by the host. Both must print the same states at the
same match times (every coordinate to the last bit) and the same score, which is
the score the host's model reported."""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from jsonrun import Failure, wait_for, read_lines, kill_all, stop_server, server_port  # noqa: E402

# The guest moves its goalkeeper out of the way, then the host's goalkeeper
# runs straight up into the ball, which rolls on, slowing, into the guest's
# goal (about 4 s).
HOST_KICKS = ["2:0:0:500", "6:3:0:300"]
GUEST_KICKS = ["1:5:100:0", "5.5:8:50:-200"]
MATCH_SECONDS = 9


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--server-arg", action="append", default=[],
                    help="one more argument for the server, e.g. --no-extensions to play as against a "
                         "server that knows only the game's 42 messages")
    a = ap.parse_args()
    server_bin = os.path.join(a.bin, "zelvikfootball-server")
    bot_bin = os.path.join(a.bin, "zelvikfootball-bot")
    work = os.path.join(a.work, str(os.getpid()))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    server_log = open(os.path.join(work, "server.log"), "w+")
    server = subprocess.Popen([server_bin, "--listen", "127.0.0.1:0", "--db", os.path.join(work, "accounts.db"),
                               "--data", a.data, "--match-seconds", str(MATCH_SECONDS),
                               "--hash-ops", "1", "--hash-mem", "8192"] + a.server_arg,
                              stdout=server_log, stderr=subprocess.STDOUT)
    bots = []
    try:
        address = "127.0.0.1:" + server_port(server, server_log.name)

        def bot(name, role, other, kicks):
            cmd = [bot_bin, "--server", address, "--login", name, "--password", name + "-pw",
                   "--" + role, other, "--states-every", "0.25", "--until", str(MATCH_SECONDS + 10)]
            for k in kicks:
                cmd += ["--kick", k]
            out = open(os.path.join(work, name + ".out"), "w")
            err = open(os.path.join(work, name + ".err"), "w")
            p = subprocess.Popen(cmd, cwd=os.path.dirname(a.data), stdout=out, stderr=err)
            bots.append(p)
            return p, out.name

        # The guest first, so that it is online when the host looks for it.
        guest, guest_out = bot("bob", "accept", "ann", GUEST_KICKS)
        host, host_out = bot("ann", "invite", "bob", HOST_KICKS)
        for name, p in (("ann", host), ("bob", guest)):
            code = p.wait(timeout=MATCH_SECONDS + 60)
            if code != 0:
                raise Failure("%s exited with %d" % (name, code))

        h, g = read_lines(host_out), read_lines(guest_out)

        def events(lines, ev):
            return [o for o in lines if o["ev"] == ev]

        for name, lines in (("ann", h), ("bob", g)):
            for ev in ("auth", "accepted", "start", "kick", "collision", "goal", "end"):
                if not events(lines, ev):
                    raise Failure("%s printed no %s line" % (name, ev))
        if events(h, "accepted")[0]["host"] is not True or events(g, "accepted")[0]["host"] is not False:
            raise Failure("the inviter must host and the accepter be the guest")
        kicked = {k["i"] for k in events(h, "kick")}
        if not (kicked & set(range(0, 5)) and kicked & set(range(5, 10))):
            raise Failure("kicks from both sides expected, saw pieces %s" % sorted(kicked))

        # The score: the same on both, as the server counted the host's goals.
        hs, gs = events(h, "end")[-1]["score"], events(g, "end")[-1]["score"]
        if hs != gs:
            raise Failure("the two clients end with different scores: %s and %s" % (hs, gs))
        if hs[0] < 1:
            raise Failure("the host's attacker should have scored, final score %s" % hs)
        goals = events(h, "goal")
        if goals[-1]["score"] != hs:
            raise Failure("the last goal's score %s is not the final %s" % (goals[-1]["score"], hs))

        # The states, time for time.
        hst = {o["t"]: o["pieces"] for o in events(h, "state")}
        gst = {o["t"]: o["pieces"] for o in events(g, "state")}
        common = sorted(set(hst) & set(gst))
        if len(common) < 4 * (MATCH_SECONDS - 2):
            raise Failure("only %d state times in common" % len(common))
        worst = 0.0
        for t in common:
            if len(hst[t]) != 11 or len(gst[t]) != 11:
                raise Failure("a state line at %s without 11 pieces" % t)
            for ph, pg in zip(hst[t], gst[t]):
                for x, y in zip(ph, pg):
                    worst = max(worst, abs(x - y))
                    if x != y:
                        raise Failure("states differ at t=%s: %s against %s" % (t, ph, pg))
        # Something moved: the states are not all the kick-off.
        if all(hst[t] == hst[common[0]] for t in common):
            raise Failure("nothing moved in the whole match")
        print("ok: %d state times agree (largest difference %g), score %s, %d events reported by the host"
              % (len(common), worst, hs, len(events(h, "collision"))))
        return 0
    finally:
        kill_all(bots)
        stop_server(server)
        server_log.close()


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        sys.exit(1)
