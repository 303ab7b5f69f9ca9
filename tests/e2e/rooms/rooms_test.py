#!/usr/bin/env python3
"""zelvikfootball-bots on a server whose lobby rooms hold one player: each bot
prints the room it is in and the count online; --room asks for another room
and prints the refusal when that one is full or unknown; a bot that invites a
player of another room invites by name, and the two play their match."""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from jsonrun import Failure, wait_for, read_lines, kill_all, stop_server, server_port  # noqa: E402

MATCH_SECONDS = 3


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
                               "--data", a.data, "--match-seconds", str(MATCH_SECONDS), "--room-size", "1",
                               "--online-every", "0.1", "--hash-ops", "1", "--hash-mem", "8192"],
                              stdout=server_log, stderr=subprocess.STDOUT)
    bots = []
    try:
        address = "127.0.0.1:" + server_port(server, server_log.name)

        def bot(name, *args):
            cmd = [bot_bin, "--server", address, "--login", name, "--password", name + "-pw"] + list(args)
            out = os.path.join(work, name + ".out")
            p = subprocess.Popen(cmd, cwd=os.path.dirname(a.data), stdout=open(out, "w"),
                                 stderr=open(os.path.join(work, name + ".err"), "w"))
            bots.append(p)
            return p, out

        def lines(path):
            return read_lines(path) if os.path.exists(path) else []

        def rooms(path):
            return [o for o in lines(path) if o["ev"] == "room"]

        # Bob waits in Room 1 for Ann's invitation; Ann lands in Room 2.
        bob, bob_out = bot("bob", "--accept", "ann", "--until", "60")
        wait_for("bob in Room 1", lambda: any(r.get("name") == "Room 1" for r in rooms(bob_out)), 30)
        cid, cid_out = bot("cid", "--room", "Room 1", "--until", "2")
        dee, dee_out = bot("dee", "--room", "Room 9", "--until", "2")
        for name, p in (("cid", cid), ("dee", dee)):
            if p.wait(timeout=60) != 0:
                raise Failure("%s exited with %d" % (name, p.returncode))
        cid_refusals = [r["refused"] for r in rooms(cid_out) if "refused" in r]
        if cid_refusals != ["Room 1 is full"]:
            raise Failure("cid asked for the full Room 1 and saw %s" % rooms(cid_out))
        dee_refusals = [r["refused"] for r in rooms(dee_out) if "refused" in r]
        if dee_refusals != ["There is no room named Room 9"]:
            raise Failure("dee asked for Room 9 and saw %s" % rooms(dee_out))
        # Cid and Dee log in together: each gets a room of its own, after Room 1.
        for name, out in (("cid", cid_out), ("dee", dee_out)):
            if not any(r.get("name") in ("Room 2", "Room 3") and r.get("online", 0) >= 2 for r in rooms(out)):
                raise Failure("%s should be in Room 2 or 3 with the count online: %s" % (name, rooms(out)))

        ann, ann_out = bot("ann", "--invite", "bob", "--play", "--until", "60")
        for name, p in (("ann", ann), ("bob", bob)):
            if p.wait(timeout=MATCH_SECONDS + 60) != 0:
                raise Failure("%s exited with %d" % (name, p.returncode))
        h, g = lines(ann_out), lines(bob_out)
        first_room = [o for o in h if o["ev"] == "room"][0]
        if first_room["name"] == "Room 1":
            raise Failure("ann should not share Room 1 with bob: %s" % first_room)
        seen = [o for o in h if o["ev"] == "elsewhere"]
        if not seen or seen[0]["name"] != "bob" or seen[0]["room"] != "Room 1":
            raise Failure("ann was not told where bob is: %s" % seen)
        for name, out in (("ann", h), ("bob", g)):
            for ev in ("accepted", "start", "end"):
                if not [o for o in out if o["ev"] == ev]:
                    raise Failure("%s printed no %s line" % (name, ev))
        if [o for o in g if o["ev"] == "accepted"][0]["opponent"] != "ann":
            raise Failure("bob's match should name ann as the opponent")
        print("ok: rooms %s and %s, refusals %s and %s, the match across rooms ended %s"
              % (first_room["name"], rooms(bob_out)[0]["name"], cid_refusals[0], dee_refusals[0],
                 [o for o in h if o["ev"] == "end"][-1].get("score")))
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
