#!/usr/bin/env python3
"""zelvikfootball-bots with the community extension: one blocks a player and
prints its block list and the answer; one reports a player and the report is
what `zelvikfootball-server admin list-reports` shows; one changes its
password, after which only the new one logs in; a request that cannot be done
comes back refused with the reason; one deletes its account, whose name then
makes a new one."""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from jsonrun import Failure, wait_for, read_lines, kill_all, stop_server, server_port  # noqa: E402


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
    db = os.path.join(work, "accounts.db")

    server_log = open(os.path.join(work, "server.log"), "w+")
    server = subprocess.Popen([server_bin, "--listen", "127.0.0.1:0", "--db", db, "--data", a.data,
                               "--hash-ops", "1", "--hash-mem", "8192"],
                              stdout=server_log, stderr=subprocess.STDOUT)
    bots = []
    try:
        address = "127.0.0.1:" + server_port(server, server_log.name)

        def bot(name, password, *args):
            """Runs a bot to its end (a bot with requests ends once they are
            answered, one without after a second); its exit status and JSON lines."""
            cmd = [bot_bin, "--server", address, "--login", name, "--password", password,
                   "--until", "20" if args else "1"] + list(args)
            out = os.path.join(work, "%s-%d.out" % (name, len(bots)))
            p = subprocess.Popen(cmd, cwd=os.path.dirname(a.data), stdout=open(out, "w"),
                                 stderr=open(out + ".err", "w"))
            bots.append(p)
            return p.wait(timeout=60), read_lines(out)

        def answers(lines):
            return [(o["request"], o["done"], o["text"]) for o in lines if o["ev"] == "community"]

        # The accounts exist once they have logged in.
        for name in ("bob", "cy"):
            status, _ = bot(name, name + "-pw")
            if status != 0:
                raise Failure("%s could not log in" % name)

        status, lines = bot("ann", "ann-pw", "--block", "bob", "--block", "cy", "--unblock", "cy",
                            "--block", "zed")
        got = answers(lines)
        if status != 0 or len(got) != 4:
            raise Failure("ann's blocks: status %d, answers %s" % (status, got))
        # Blocks first, then unblocks, each once the one before is answered.
        if [g[1] for g in got] != [True, True, False, True] or got[2][2] != "No player named zed":
            raise Failure("ann's blocks were answered %s" % got)
        lists = [o["names"] for o in lines if o["ev"] == "blocks"]
        if lists != [["bob"], ["bob", "cy"], ["bob"]]:
            raise Failure("ann's block lists: %s" % lists)

        status, lines = bot("bob", "bob-pw", "--report", "ann", "--reason", "blocks everyone")
        got = answers(lines)
        if status != 0 or got != [("report", True, "Thank you: a moderator will read your report of ann")]:
            raise Failure("bob's report: status %d, %s" % (status, got))
        listed = subprocess.run([server_bin, "admin", "--db", db, "list-reports"], capture_output=True,
                                text=True, timeout=30)
        if listed.returncode != 0 or "bob on ann: blocks everyone" not in listed.stdout:
            raise Failure("the report is not listed: %s %s" % (listed.stdout, listed.stderr))

        status, lines = bot("cy", "cy-pw", "--new-password", "cy-new")
        if status != 0 or answers(lines) != [("password", True, "Your password was changed")]:
            raise Failure("cy's new password: status %d, %s" % (status, answers(lines)))
        status, lines = bot("cy", "cy-pw")
        refused = [o for o in lines if o["ev"] == "auth" and "refused" in o]
        if status == 0 or not refused:
            raise Failure("cy's old password still logs in: %s" % lines)
        time.sleep(1.2)  # the back-off after the refused login
        status, lines = bot("cy", "cy-new")
        if status != 0 or not [o for o in lines if o["ev"] == "auth" and o.get("name") == "cy"]:
            raise Failure("cy's new password does not log in: %s" % lines)

        # Eve deletes her account: the old name and password then make a new one.
        status, lines = bot("eve", "eve-pw", "--delete-account")
        first = [o["id"] for o in lines if o["ev"] == "auth" and "id" in o]
        if status != 0 or answers(lines) != [("delete", True, "Your account was deleted; its name is free")]:
            raise Failure("eve's deletion: status %d, %s" % (status, answers(lines)))
        status, lines = bot("eve", "eve-pw")
        second = [o["id"] for o in lines if o["ev"] == "auth" and "id" in o]
        if status != 0 or not first or not second or first == second:
            raise Failure("eve's name should make a new account: ids %s then %s" % (first, second))

        status, lines = bot("dee", "dee-pw", "--block", "bob", "--no-extensions")
        if status != 2:
            raise Failure("--block with --no-extensions should be refused as a bad argument, got %d" % status)
        print("ok: blocks %s, the report listed, the password changed, the account deleted" % lists[-1])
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
