#!/usr/bin/env python3
"""Two zelvikfootball-bots play three matches through the real server: the
host scores and wins, then the other hosts and wins, then a goalless draw.
After each, both bots must print both players' ratings, and these must be the
ones Glickman's Glicko-2 (computed here, from the scores the bots saw) gives."""

import argparse
import math
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from jsonrun import Failure, wait_for, read_lines, kill_all, stop_server, server_port  # noqa: E402

# As in the bots' match test: the guest's goalkeeper steps aside, then the
# host's goalkeeper runs into the ball, which rolls into the guest's goal.
SCORING_HOST = ["2:0:0:500", "6:3:0:300"]
SCORING_GUEST = ["1:5:100:0", "5.5:8:50:-200"]
# Small kicks on both sides: rated, and no goal.
QUIET_HOST = ["1:1:1:0"]
QUIET_GUEST = ["1:6:-1:0"]
MATCH_SECONDS = 8

SCALE = 173.7178
TAU = 0.5


def glicko2(player, opponent, score):
    """Glickman's steps 2-8 for one game; ratings as (rating, deviation, volatility)."""
    mu, phi, sigma = (player[0] - 1500) / SCALE, player[1] / SCALE, player[2]
    muj, phij = (opponent[0] - 1500) / SCALE, opponent[1] / SCALE
    g = 1 / math.sqrt(1 + 3 * phij * phij / math.pi ** 2)
    e = 1 / (1 + math.exp(-g * (mu - muj)))
    v = 1 / (g * g * e * (1 - e))
    delta = v * g * (score - e)
    a = math.log(sigma * sigma)

    def f(x):
        ex = math.exp(x)
        return ex * (delta * delta - phi * phi - v - ex) / (2 * (phi * phi + v + ex) ** 2) - (x - a) / TAU ** 2

    big_a = a
    if delta * delta > phi * phi + v:
        big_b = math.log(delta * delta - phi * phi - v)
    else:
        k = 1
        while f(a - k * TAU) < 0:
            k += 1
        big_b = a - k * TAU
    fa, fb = f(big_a), f(big_b)
    while abs(big_b - big_a) > 1e-6:
        c = big_a + (big_a - big_b) * fa / (fb - fa)
        fc = f(c)
        if fc * fb <= 0:
            big_a, fa = big_b, fb
        else:
            fa /= 2
        big_b, fb = c, fc
    sigma2 = math.exp(big_a / 2)
    phi_star = math.sqrt(phi * phi + sigma2 * sigma2)
    phi2 = 1 / math.sqrt(1 / phi_star ** 2 + 1 / v)
    mu2 = mu + phi2 * phi2 * g * (score - e)
    return (SCALE * mu2 + 1500, SCALE * phi2, sigma2)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    server_bin = os.path.join(a.bin, "zelvikfootball-server")
    bot_bin = os.path.join(a.bin, "zelvikfootball-bot")
    work = os.path.join(a.work, str(os.getpid()))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    server_log = open(os.path.join(work, "server.log"), "w+")
    server = subprocess.Popen([server_bin, "--listen", "127.0.0.1:0", "--db", os.path.join(work, "accounts.db"),
                               "--data", a.data, "--match-seconds", str(MATCH_SECONDS),
                               "--hash-ops", "1", "--hash-mem", "8192"],
                              stdout=server_log, stderr=subprocess.STDOUT)
    bots = []
    try:
        address = "127.0.0.1:" + server_port(server, server_log.name)

        def bot(tag, name, role, other, kicks):
            cmd = [bot_bin, "--server", address, "--login", name, "--password", name + "-pw",
                   "--" + role, other, "--until", str(MATCH_SECONDS + 10)]
            for k in kicks:
                cmd += ["--kick", k]
            out = open(os.path.join(work, "%s-%s.out" % (tag, name)), "w")
            err = open(os.path.join(work, "%s-%s.err" % (tag, name)), "w")
            p = subprocess.Popen(cmd, cwd=os.path.dirname(a.data), stdout=out, stderr=err)
            bots.append(p)
            return p, out.name

        ratings = {"ann": (1500.0, 350.0, 0.06), "bob": (1500.0, 350.0, 0.06)}
        matches = [("ann", "bob", SCORING_HOST, SCORING_GUEST, 1.0),
                   ("bob", "ann", SCORING_HOST, SCORING_GUEST, 1.0),
                   ("ann", "bob", QUIET_HOST, QUIET_GUEST, 0.5)]
        for n, (host, guest, host_kicks, guest_kicks, host_score) in enumerate(matches, 1):
            tag = "match%d" % n
            # The guest first, so that it is online when the host looks for it.
            gp, g_out = bot(tag, guest, "accept", host, guest_kicks)
            hp, h_out = bot(tag, host, "invite", guest, host_kicks)
            for name, p in ((host, hp), (guest, gp)):
                code = p.wait(timeout=MATCH_SECONDS + 60)
                if code != 0:
                    raise Failure("%s: %s exited with %d" % (tag, name, code))
            seen = {}
            for name, path in ((host, h_out), (guest, g_out)):
                lines = read_lines(path)
                ends = [o for o in lines if o["ev"] == "end"]
                if not ends:
                    raise Failure("%s: %s saw no end" % (tag, name))
                h, g = ends[-1]["score"]
                got = 1.0 if h > g else 0.0 if h < g else 0.5
                if got != host_score:
                    raise Failure("%s: %s saw %d - %d, the script makes %s" % (tag, name, h, g, host_score))
                rated = {o["name"]: o for o in lines if o["ev"] == "rating"}
                if sorted(rated) != sorted([host, guest]) or len([o for o in lines if o["ev"] == "rating"]) != 2:
                    raise Failure("%s: %s printed these rating lines: %r" % (tag, name, rated))
                seen[name] = rated
            if seen[host] != seen[guest]:
                raise Failure("%s: the bots disagree: %r against %r" % (tag, seen[host], seen[guest]))
            before = dict(ratings)
            ratings[host] = glicko2(before[host], before[guest], host_score)
            ratings[guest] = glicko2(before[guest], before[host], 1.0 - host_score)
            for name in (host, guest):
                line = seen[host][name]
                want = ratings[name]
                # The bots print a tenth of a point and two places of volatility.
                for key, value, places in (("rating", want[0], 1), ("deviation", want[1], 1), ("volatility", want[2], 2)):
                    if abs(line[key] - round(value, places)) > 0.51 * 10 ** -places:
                        raise Failure("%s: %s's %s is %r, Glicko-2 gives %.4f" % (tag, name, key, line[key], value))
                print("%s: %s %.1f / %.1f / %.4f" % (tag, name, want[0], want[1], want[2]))
        # After three matches each won once: the draw moved both a little.
        if not (abs(ratings["ann"][0] - 1500) < 100 and ratings["ann"][1] < 250):
            raise Failure("implausible ratings after three matches: %r" % ratings)
        print("ratings after three matches agree with Glicko-2 on both bots")
        return 0
    except Failure as e:
        print("FAIL:", e)
        print("artefacts in", work)
        return 1
    finally:
        kill_all(bots)
        stop_server(server)


if __name__ == "__main__":
    sys.exit(main())
