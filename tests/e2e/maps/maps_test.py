#!/usr/bin/env python3
"""The host's choice of field and formation through the real server.

1. Two zelvikfootball-bots play on a field and formation that are not the
   default ones, the guest through a delaying proxy: both are told the choice, both print the same states at the
   same match times (to the last bit), the kick-off is the formation on that
   field's centre spot, and the server's record names the choice and replays
   to the same keyframes from those files.
2. A guest whose game lacks the field, or has another file of that name, is
   refused with a clear text and no match is set up; the host hears why.
3. The server refuses a field it does not have."""

import argparse
import glob
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from jsonrun import Failure, wait_for, read_lines, kill_all, stop_server, server_port  # noqa: E402
from netproxy import NetProxy  # noqa: E402

FIELD, FORMATION = "wide", "attack"
HOST_KICKS = ["2:0:0:500", "6:3:0:300"]
GUEST_KICKS = ["1:5:100:0", "5.5:8:50:-200"]
MATCH_SECONDS = 8


def content_copy(src, dst, drop=(), change=(), extra=()):
    """A data folder for one bot: the field and formation files and the spells,
    without `drop`, with `change` altered, and `extra` (name, copied from) added."""
    for sub in ("playgrounds", "arrangements", "Magic"):
        shutil.copytree(os.path.join(src, sub), os.path.join(dst, sub))
    for rel in drop:
        os.remove(os.path.join(dst, rel))
    for rel in change:
        with open(os.path.join(dst, rel), "a") as f:
            f.write("; a local edit\n")
    for rel, origin in extra:
        shutil.copy(os.path.join(src, origin), os.path.join(dst, rel))
    return dst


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
                               "--db", os.path.join(work, "accounts.db"), "--data", a.data, "--records", records,
                               "--match-seconds", str(MATCH_SECONDS), "--hash-ops", "1", "--hash-mem", "8192"],
                              stdout=server_log, stderr=subprocess.STDOUT)
    bots = []
    proxies = []
    try:
        address = "127.0.0.1:" + server_port(server, server_log.name)

        def bot(name, args, data=a.data, until=MATCH_SECONDS + 10, via=None):
            cmd = [os.path.join(a.bin, "zelvikfootball-bot"), "--server", via or address, "--login", name,
                   "--password", name + "-pw", "--data", data, "--until", str(until)] + args
            out = os.path.join(work, name + ".out")
            p = subprocess.Popen(cmd, stdout=open(out, "w"), stderr=open(os.path.join(work, name + ".err"), "w"))
            bots.append(p)
            return p, out

        def events(lines, ev):
            return [o for o in lines if o["ev"] == ev]

        # 1. A match on the chosen field and formation; the guest's line is slow.
        proxy = NetProxy(os.path.join(a.bin, "zelvikfootball-netproxy"), address, up=(90, 30), down=(90, 30),
                         seed=7, stderr=open(os.path.join(work, "proxy.err"), "w"))
        proxies.append(proxy)
        guest, guest_out = bot("bob", ["--accept", "ann", "--states-every", "0.25"] +
                               sum([["--kick", k] for k in GUEST_KICKS], []), via=proxy.address)
        host, host_out = bot("ann", ["--invite", "bob", "--field", FIELD, "--formation", FORMATION,
                                     "--states-every", "0.25"] + sum([["--kick", k] for k in HOST_KICKS], []))
        for name, p in (("ann", host), ("bob", guest)):
            code = p.wait(timeout=MATCH_SECONDS + 60)
            if code != 0:
                raise Failure("%s exited with %d" % (name, code))
        h, g = read_lines(host_out), read_lines(guest_out)
        if not events(h, "map") or events(h, "map")[0].get("field") != FIELD:
            raise Failure("the server did not take the host's choice: %s" % events(h, "map"))
        inv = events(g, "invited")
        if not inv or inv[0].get("field") != FIELD or inv[0].get("formation") != FORMATION:
            raise Failure("the invitation does not show the choice: %s" % inv)
        for name, lines in (("ann", h), ("bob", g)):
            acc = events(lines, "accepted")
            if not acc or acc[0].get("field") != FIELD or acc[0].get("formation") != FORMATION:
                raise Failure("%s set the match up on %s" % (name, acc))
            for ev in ("start", "kick", "collision", "end"):
                if not events(lines, ev):
                    raise Failure("%s printed no %s line" % (name, ev))
        hst = {o["t"]: o["pieces"] for o in events(h, "state")}
        gst = {o["t"]: o["pieces"] for o in events(g, "state")}
        common = sorted(set(hst) & set(gst))
        if len(common) < 4 * (MATCH_SECONDS - 2):
            raise Failure("only %d state times in common" % len(common))
        for t in common:
            if hst[t] != gst[t]:
                raise Failure("states differ at t=%s" % t)
        if all(hst[t] == hst[common[0]] for t in common):
            raise Failure("nothing moved in the whole match")
        # The wide field is 1100 across: the ball starts on its centre spot.
        ball = hst[common[0]][10]
        if ball[0] != 550.0 or ball[1] != 600.0:
            raise Failure("the ball did not start on the wide field's centre spot: %s" % ball)
        if events(h, "end")[-1]["score"] != events(g, "end")[-1]["score"]:
            raise Failure("the two clients end with different scores")

        files = wait_for("the record", lambda: glob.glob(os.path.join(records, "*.zfr")), 30)
        with open(files[0], "rb") as f:
            head = f.read(4096)
        if FIELD.encode() not in head or FORMATION.encode() not in head:
            raise Failure("the record's header does not name the field and formation")
        form = os.path.join(a.data, "playgrounds", FIELD + ".form")
        arr = os.path.join(a.data, "arrangements", FORMATION + ".arr")
        r = subprocess.run([os.path.join(a.bin, "zelvikfootball-sim"), "--replay", files[0], "--verify",
                            "--form", form, "--arr", arr], capture_output=True, text=True, timeout=120)
        if r.returncode != 0 or "keyframes verified" not in r.stderr:
            raise Failure("the record does not replay on the chosen files: exit %d: %s" % (r.returncode, r.stderr))
        print("ok: %d state times agree on %s/%s; %s" % (len(common), FIELD, FORMATION,
                                                         r.stderr.strip().splitlines()[-1]))

        # 2. Guests that cannot play the choice.
        cases = [("cyd", content_copy(a.data, os.path.join(work, "cyd-data"), drop=["playgrounds/wide.form"]),
                  "You cannot play dan's match: the field 'wide' is not in your game",
                  "*: cyd cannot play your match: the field 'wide' is not in their game"),
                 ("eve", content_copy(a.data, os.path.join(work, "eve-data"), change=["playgrounds/wide.form"]),
                  "You cannot play fay's match: the field 'wide' in your game is a different file",
                  "*: eve cannot play your match: the field 'wide' in their game is a different file")]
        hosts = {"cyd": "dan", "eve": "fay"}
        for guest_name, data, guest_text, host_text in cases:
            gp, gout = bot(guest_name, ["--accept", hosts[guest_name]], data=data, until=60)
            hp, hout = bot(hosts[guest_name], ["--invite", guest_name, "--field", FIELD, "--formation", FORMATION],
                           until=60)
            if gp.wait(timeout=90) != 1:
                raise Failure("%s should end with 1 after the refusal" % guest_name)
            gl = read_lines(gout)
            refused = [o.get("refused") for o in events(gl, "map")]
            if refused != [guest_text]:
                raise Failure("%s: expected the refusal %r, got %s" % (guest_name, guest_text, refused))
            if events(gl, "accepted"):
                raise Failure("%s set a match up although it lacks the field" % guest_name)
            wait_for("the host's notice", lambda: any(o.get("line") == host_text
                                                      for o in events(read_lines(hout), "chat")), 30)
            hp.kill()
            hp.wait()
            if events(read_lines(hout), "accepted"):
                raise Failure("%s's match was set up" % hosts[guest_name])
            print("ok: %s refused: %s" % (guest_name, guest_text))

        # 3. A field the server does not have.
        data = content_copy(a.data, os.path.join(work, "gil-data"), extra=[("playgrounds/mine.form",
                                                                            "playgrounds/wide.form")])
        with open(os.path.join(data, "playgrounds", "mine.form"), "a") as f:
            f.write("; only here\n")
        gp, gout = bot("gil", ["--invite", "nobody", "--field", "mine"], data=data, until=60)
        if gp.wait(timeout=90) != 1:
            raise Failure("gil should end with 1 when the server refuses its field")
        refused = [o.get("refused") for o in events(read_lines(gout), "map")]
        if refused != ["Map refused: the field 'mine' is not in the server"]:
            raise Failure("gil: the server's refusal was %s" % refused)
        print("ok: the server refused: %s" % refused[0])
        return 0
    finally:
        kill_all(bots)
        for p in proxies:
            p.stop()
        stop_server(server)
        server_log.close()


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        sys.exit(1)
