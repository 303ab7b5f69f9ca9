#!/usr/bin/env python3
"""Two zelvikfootball-bots play a scripted match through one game server, each
over its own delaying proxy (its time queries too), under several latency
profiles at once. At every state time at least SETTLE seconds after the last
kick or cast before it, host and guest must print exactly the same state; no piece may
ever lie off the table. Prints, per profile, the largest difference at
settled times and how long each kick took from being sent to showing in each
bot's output."""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from netproxy import NetProxy, ProxyError  # noqa: E402
from jsonrun import Failure, wait_for, read_lines, stop_server, server_port  # noqa: E402

# (name, host line (delay, jitter) ms one way, guest line)
PROFILES = [
    ("0", (0, 0), (0, 0)),
    ("40+-10", (40, 10), (40, 10)),
    ("150+-40", (150, 40), (150, 40)),
    ("host300+-100", (300, 100), (20, 0)),
    ("guest300+-100", (20, 0), (300, 100)),
    ("500+-100", (500, 100), (500, 100)),
]

# About one kick every 2 s, sides alternating; each sends a piece into another
# piece or a wall (kick-off: Data/arrangements/default.arr, a 900 x 1200 table).
KICKS = [
    ("host", "1:1:-375:325"),     # the attacker into the ball, up towards the guest's half
    ("guest", "3:9:-420:-267"),   # the guest's captain into its attacker
    ("host", "5:3:500:0"),        # a defender into the right wall, back across its half
    ("guest", "7:7:0:-500"),      # a defender straight down the field
    ("host", "9:0:300:400"),      # the goalkeeper out of its goal
    ("guest", "11:5:-350:-350"),  # the other goalkeeper out of its goal
]
# Spells from both sides: each player speeds an own piece up or slows the ball
# down, from its own piece nearest it.
CASTS = [
    ("host", "2:Fast:1"),
    ("guest", "4:Slow:10"),
    ("host", "6:Slow:10"),
    ("guest", "8:Fast:9"),
]
# Mines from both sides on their own halves: the host's lies where the guest's
# defender runs down the field at 7 s.
MINES = [
    ("host", "5.5:650:420"),
    ("guest", "8.5:450:750"),
]
UNTIL = 14
STATES_EVERY = 0.25
SETTLE = 1.0


def read_field(path):
    """The bounding box of the field's points and the goal mouths (walls the
    ball passes through), as ((x0, x1), y) spans."""
    lines = [l.split(";")[0].strip() for l in open(path)]
    lines = [l for l in lines if l]
    i = 0
    head = {}
    while "=" in lines[i] and not lines[i].startswith("count"):
        k, v = lines[i].split("=")
        head[k] = float(v)
        i += 1
    n = int(lines[i].split("=")[1])
    points = [tuple(float(v) for v in lines[i + 1 + k].split()[:2]) for k in range(n)]
    i += 1 + n
    m = int(lines[i].split("=")[1])
    mouths = []
    for k in range(m):
        a, b, flag = (int(v) for v in lines[i + 1 + k].split()[:3])
        if flag == 1:
            (xa, ya), (xb, yb) = points[a], points[b]
            mouths.append(((min(xa, xb), max(xa, xb)), ya))
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs), max(xs), min(ys), max(ys)), mouths


def off_table(piece_index, x, y, box, mouths):
    """Whether a piece's centre lies outside the table; the ball may be beyond
    an end only through a goal mouth."""
    x0, x1, y0, y1 = box
    if x0 <= x <= x1 and y0 <= y <= y1:
        return False
    if piece_index == 10:
        for (mx0, mx1), my in mouths:
            beyond = (my == y0 and y < y0) or (my == y1 and y > y1)
            if beyond and mx0 < x < mx1:
                return False
    return True


class Run:
    """One profile: two proxies and two bots."""

    def __init__(self, index, profile, a, work, server_address):
        self.name, self.host_line, self.guest_line = profile
        self.dir = os.path.join(work, "p%d" % index)
        os.makedirs(self.dir)
        proxy_bin = os.path.join(a.bin, "zelvikfootball-netproxy")
        bot_bin = os.path.join(a.bin, "zelvikfootball-bot")
        self.proxies = []
        self.bots = {}
        for role, line in (("host", self.host_line), ("guest", self.guest_line)):
            err = open(os.path.join(self.dir, role + "-proxy.err"), "w")
            self.proxies.append(NetProxy(proxy_bin, server_address, up=line, down=line,
                                         seed=1000 + index * 2 + (role == "guest"), stderr=err))
        names = {"host": "h%d" % index, "guest": "g%d" % index}
        for role, proxy in zip(("guest", "host"), reversed(self.proxies)):
            other = names["host" if role == "guest" else "guest"]
            cmd = [bot_bin, "--server", proxy.address, "--login", names[role], "--password", names[role] + "-pw",
                   "--data", a.data, "--" + ("invite" if role == "host" else "accept"), other,
                   "--states-every", str(STATES_EVERY), "--until", str(UNTIL)]
            for who, kick in KICKS:
                if who == role:
                    cmd += ["--kick", kick]
            for who, cast in CASTS:
                if who == role:
                    cmd += ["--cast", cast]
            for who, mine in MINES:
                if who == role:
                    cmd += ["--mine", mine]
            out = os.path.join(self.dir, role + ".out")
            p = subprocess.Popen(cmd, stdout=open(out, "w"), stderr=open(os.path.join(self.dir, role + ".err"), "w"))
            self.bots[role] = (p, out)

    def stop(self):
        for p, _ in self.bots.values():
            if p.poll() is None:
                p.kill()
                p.wait()
        for proxy in self.proxies:
            proxy.stop()

    def check(self, box, mouths):
        """Returns (problems, figures); problems is empty when the profile passes."""
        problems = []
        lines = {}
        for role, (p, out) in self.bots.items():
            if p.returncode != 0:
                problems.append("%s bot exited with %s" % (role, p.returncode))
            lines[role] = read_lines(out)
        h, g = lines["host"], lines["guest"]

        def events(ls, ev):
            return [o for o in ls if o.get("ev") == ev]

        fig = {"kicks": [], "settled": 0, "differing": 0, "worst": 0.0, "worst_t": None, "off": []}
        # Kicks: when sent (by the sender's match clock), the server's stamp,
        # and when each bot printed it.
        sent = [o for o in events(h, "sent") + events(g, "sent") if o.get("what") not in ("cast", "mine")]
        casts_sent = [o for o in events(h, "sent") + events(g, "sent") if o.get("what") == "cast"]
        mines_sent = [o for o in events(h, "sent") + events(g, "sent") if o.get("what") == "mine"]
        # Casts and mines change the match as kicks do: a state settles after all.
        stamps = sorted({k["t"] for ls in (h, g) for ev in ("kick", "cast", "mine") for k in events(ls, ev)})
        for s in sorted(sent, key=lambda o: o["t"]):
            row = {"i": s["i"], "sent": s["t"]}
            for role, ls in (("host", h), ("guest", g)):
                got = [k for k in events(ls, "kick") if k["i"] == s["i"] and k["t"] >= s["t"] - 5]
                row[role] = (got[0]["at"] - s["t"]) if got else None
                if got:
                    row["stamp"] = got[0]["t"]
            fig["kicks"].append(row)
            for role in ("host", "guest"):
                if row[role] is None:
                    problems.append("the kick of piece %d never showed on the %s" % (s["i"], role))
        if len(sent) != len(KICKS):
            problems.append("%d of %d kicks were sent" % (len(sent), len(KICKS)))
        if len(casts_sent) != len(CASTS):
            problems.append("%d of %d casts were sent" % (len(casts_sent), len(CASTS)))
        if len(mines_sent) != len(MINES):
            problems.append("%d of %d mines were sent" % (len(mines_sent), len(MINES)))
        for role, ls in (("host", h), ("guest", g)):
            refused = [o for o in ls if o.get("ev") == "refused"]
            if refused:
                problems.append("the %s had refusals: %s" % (role, refused))
            if len(events(ls, "cast")) != len(CASTS):
                problems.append("the %s saw %d of %d casts" % (role, len(events(ls, "cast")), len(CASTS)))
            if len(events(ls, "mine")) != len(MINES):
                problems.append("the %s saw %d of %d mines" % (role, len(events(ls, "mine")), len(MINES)))

        hst = {o["t"]: o["pieces"] for o in events(h, "state")}
        gst = {o["t"]: o["pieces"] for o in events(g, "state")}
        for role, st in (("host", hst), ("guest", gst)):
            for t, pieces in sorted(st.items()):
                for i, piece in enumerate(pieces):
                    if off_table(i, piece[0], piece[1], box, mouths):
                        fig["off"].append((role, t, i, piece[0], piece[1]))
        if fig["off"]:
            role, t, i, x, y = fig["off"][0]
            problems.append("%d pieces off the table, first: the %s's piece %d at t=%s (%.1f, %.1f)"
                            % (len(fig["off"]), role, i, t, x, y))

        def settled(t):
            before = [k for k in stamps if k <= t]
            return not before or t - before[-1] >= SETTLE

        common = sorted(t for t in set(hst) & set(gst) if settled(t))
        fig["settled"] = len(common)
        if len(common) < 8:
            problems.append("only %d settled state times in common" % len(common))
        first_bad = None
        for t in common:
            if len(hst[t]) != 11 or len(gst[t]) != 11:
                problems.append("a state line at %s without 11 pieces" % t)
                continue
            diff = max(abs(a - b) for ph, pg in zip(hst[t], gst[t]) for a, b in zip(ph, pg))
            if diff != 0:
                fig["differing"] += 1
                first_bad = first_bad if first_bad is not None else t
            if diff > fig["worst"]:
                fig["worst"], fig["worst_t"] = diff, t
        if fig["differing"]:
            problems.append("%d of %d settled state times differ, first at t=%s, the largest difference %.6g at t=%s"
                            % (fig["differing"], len(common), first_bad, fig["worst"], fig["worst_t"]))
        if common and all(hst[t] == hst[common[0]] for t in common) and not fig["differing"]:
            problems.append("nothing moved at the settled times")
        # A bot prints a state only once every kick before it is in (the
        # server's match clock), so every time both printed must agree too.
        every = sorted(set(hst) & set(gst))
        fig["all"] = len(every)
        fig["all_differing"] = sum(1 for t in every if hst[t] != gst[t])
        if fig["all_differing"]:
            problems.append("%d of %d state times differ" % (fig["all_differing"], len(every)))
        # Corrections each screen would have blended in.
        for role, ls in (("host", h), ("guest", g)):
            c = events(ls, "corrections")
            fig["corr_" + role] = (c[-1]["count"], c[-1]["largest"]) if c else None
            if not c:
                problems.append("the %s printed no corrections line" % role)
        return problems, fig


def line_text(line):
    return "%d" % line[0] if not line[1] else "%d+-%d" % line


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--only", help="run only the profiles whose names contain this")
    a = ap.parse_args()
    a.data = os.path.abspath(a.data)
    box, mouths = read_field(os.path.join(a.data, "playgrounds", "default.form"))
    work = os.path.join(a.work, str(os.getpid()))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    profiles = [p for p in PROFILES if not a.only or a.only in p[0]]

    server_log = open(os.path.join(work, "server.log"), "w+")
    server = subprocess.Popen([os.path.join(a.bin, "zelvikfootball-server"), "--listen", "127.0.0.1:0",
                               "--db", os.path.join(work, "accounts.db"), "--data", a.data,
                               "--match-seconds", str(UNTIL + 30), "--hash-ops", "1", "--hash-mem", "8192"],
                              stdout=server_log, stderr=subprocess.STDOUT)
    runs = []
    started = time.monotonic()
    try:
        address = "127.0.0.1:" + server_port(server, server_log.name)
        for i, profile in enumerate(profiles):
            runs.append(Run(i, profile, a, work, address))
        deadline = time.monotonic() + UNTIL + 90
        for run in runs:
            for role, (p, _) in run.bots.items():
                try:
                    p.wait(timeout=max(1, deadline - time.monotonic()))
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        results = [(run, *run.check(box, mouths)) for run in runs]
    except ProxyError as e:
        raise Failure(str(e))
    finally:
        for run in runs:
            run.stop()
        stop_server(server)
        server_log.close()

    def corr(c):
        return "-" if c is None else "%d/%.1f" % c

    print("%-14s %-8s %-8s %7s %8s %12s %9s %5s %12s %12s  %s" % (
        "profile", "host", "guest", "settled", "differ", "largest", "all/diff", "off", "corr host", "corr guest",
        "verdict"))
    for run, problems, fig in results:
        print("%-14s %-8s %-8s %7d %8d %12.6g %9s %5d %12s %12s  %s" % (
            run.name, line_text(run.host_line), line_text(run.guest_line), fig["settled"], fig["differing"],
            fig["worst"], "%d/%d" % (fig.get("all", 0), fig.get("all_differing", 0)), len(fig["off"]),
            corr(fig.get("corr_host")), corr(fig.get("corr_guest")), "FAIL" if problems else "ok"))
    print("(corr: corrections a screen blended in, count/largest in units)")
    for run, problems, fig in results:
        print("\n%s: kick delays, sent to shown (s, by each bot's match clock)" % run.name)
        print("  %5s %6s %8s %8s %8s" % ("piece", "sent", "stamp", "host", "guest"))
        for k in fig["kicks"]:
            print("  %5d %6.2f %8s %8s %8s" % (k["i"], k["sent"], "%.3f" % k["stamp"] if "stamp" in k else "-",
                                              "-" if k["host"] is None else "%.3f" % k["host"],
                                              "-" if k["guest"] is None else "%.3f" % k["guest"]))
        for p in problems:
            print("  problem: " + p)
    print("\nwall time %.1f s, artefacts in %s" % (time.monotonic() - started, work))
    failed = [run.name for run, problems, _ in results if problems]
    if failed:
        raise Failure("profiles failing: " + ", ".join(failed))
    print("ok: all %d profiles agree exactly at settled times" % len(results))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        sys.exit(1)
