#!/usr/bin/env python3
"""Two zelvikfootball-bots play a scripted match (with a goal) through the real
server, each over a delaying proxy so that kicks reach the other side late.
The server records the match; `zelvikfootball-sim --replay RECORD --verify
--states-every 0.25` must pass, and its state lines must be string-equal to
both bots' lines at the same times. Then damaged copies of the record (cut
short, a flipped byte, another physics version, not a record at all) and bad
arguments must each give a clear message and the documented exit code.
Last, a server killed in the middle of a match leaves a record that replays
and verifies up to its last entry."""

import argparse
import glob
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from netproxy import NetProxy  # noqa: E402
from jsonrun import Failure, wait_for, kill_all, stop_server, server_port  # noqa: E402

# As in the bots' match: the guest's goalkeeper steps aside, the host's
# goalkeeper sends the ball into the guest's goal.
HOST_KICKS = ["2:0:0:500", "6:3:0:300"]
GUEST_KICKS = ["1:5:100:0", "5.5:8:50:-200"]
MATCH_SECONDS = 12
LINE = (120, 40)  # one-way delay and jitter, ms


def state_lines(path):
    """{t: the raw line} of the state lines in a file of JSON lines."""
    out = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            try:
                o = json.loads(line)
            except ValueError:
                raise Failure("%s: not a JSON line: %r" % (path, line))
            if o.get("ev") == "state":
                out[o["t"]] = line
    return out


def events(path, ev):
    with open(path) as f:
        return [o for o in (json.loads(l) for l in f if l.strip()) if o.get("ev") == ev]


def entry_types(path):
    """The types of the whole entries of a record being written."""
    data = open(path, "rb").read()
    if len(data) < 16:
        return []
    at, types = struct.unpack_from("<I", data, 12)[0], []
    while at + 4 <= len(data):
        length = struct.unpack_from("<I", data, at)[0]
        if at + 4 + length + 4 > len(data):
            break
        types.append(data[at + 4])
        at += 4 + length + 4
    return types


def crash(a, sim, form, arr, work):
    """The server is killed in the middle of a match: its record replays and
    verifies up to the last entry it wrote."""
    work = os.path.join(work, "crash")
    os.makedirs(work)
    records = os.path.join(work, "records")
    log = open(os.path.join(work, "server.log"), "w+")
    server = subprocess.Popen([os.path.join(a.bin, "zelvikfootball-server"), "--listen", "127.0.0.1:0",
                               "--db", os.path.join(work, "accounts.db"), "--data", a.data, "--records", records,
                               "--hash-ops", "1", "--hash-mem", "8192"], stdout=log, stderr=subprocess.STDOUT)
    bots = []
    try:
        address = "127.0.0.1:" + server_port(server, log.name)
        for name, role, other, kicks in (("cid", "accept", "dan", ["1:7:0:-400"]), ("dan", "invite", "cid", ["2:1:-375:325"])):
            cmd = [os.path.join(a.bin, "zelvikfootball-bot"), "--server", address, "--login", name, "--password", name,
                   "--data", a.data, "--" + role, other, "--until", "60"]
            for k in kicks:
                cmd += ["--kick", k]
            bots.append(subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        files = wait_for("the record", lambda: glob.glob(os.path.join(records, "*.zfr")), 30)
        wait_for("a keyframe in the record", lambda: 3 in entry_types(files[0]), 30)
        server.kill()
        server.wait()
        r = subprocess.run([sim, "--replay", files[0], "--verify", "--form", form, "--arr", arr],
                           capture_output=True, text=True, timeout=60)
        if r.returncode != 0 or "has no end" not in r.stderr or "1 keyframes verified" not in r.stderr:
            raise Failure("the record of a killed server: exit %d; stderr: %s" % (r.returncode, r.stderr))
        print("ok: the record of a killed server replays and verifies: %s" % r.stderr.strip().splitlines()[-1])
    finally:
        kill_all(bots)
        if server.poll() is None:
            server.kill()
            server.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    sim = os.path.join(a.bin, "zelvikfootball-sim")
    work = os.path.join(a.work, str(os.getpid()))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    records = os.path.join(work, "records")
    form = os.path.join(a.data, "playgrounds", "default.form")
    arr = os.path.join(a.data, "arrangements", "default.arr")

    server_log = open(os.path.join(work, "server.log"), "w+")
    server = subprocess.Popen([os.path.join(a.bin, "zelvikfootball-server"), "--listen", "127.0.0.1:0",
                               "--db", os.path.join(work, "accounts.db"), "--data", a.data,
                               "--match-seconds", str(MATCH_SECONDS), "--records", records,
                               "--hash-ops", "1", "--hash-mem", "8192"],
                              stdout=server_log, stderr=subprocess.STDOUT)
    bots, proxies = [], []
    try:
        address = "127.0.0.1:" + server_port(server, server_log.name)

        def bot(name, role, other, kicks, seed):
            proxy = NetProxy(os.path.join(a.bin, "zelvikfootball-netproxy"), address, up=LINE, down=LINE, seed=seed,
                             stderr=open(os.path.join(work, name + "-proxy.err"), "w"))
            proxies.append(proxy)
            cmd = [os.path.join(a.bin, "zelvikfootball-bot"), "--server", proxy.address, "--login", name,
                   "--password", name + "-pw", "--data", a.data, "--" + role, other, "--states-every", "0.25",
                   "--until", str(MATCH_SECONDS + 10)]
            for k in kicks:
                cmd += ["--kick", k]
            out = os.path.join(work, name + ".out")
            p = subprocess.Popen(cmd, stdout=open(out, "w"), stderr=open(os.path.join(work, name + ".err"), "w"))
            bots.append(p)
            return p, out

        guest, guest_out = bot("bob", "accept", "ann", GUEST_KICKS, 7)
        host, host_out = bot("ann", "invite", "bob", HOST_KICKS, 8)
        for name, p in (("ann", host), ("bob", guest)):
            code = p.wait(timeout=MATCH_SECONDS + 60)
            if code != 0:
                raise Failure("%s exited with %d" % (name, code))
        end = events(host_out, "end")
        if not end or end[-1]["score"][0] < 1:
            raise Failure("the host should have scored: %s" % end)

        # An honest host through a slow line: its goal is the server's too.
        with open(server_log.name) as f:
            log = f.read()
        if "refused" in log:
            raise Failure("the server refused something from an honest host:\n" + log)
        files = wait_for("the record", lambda: glob.glob(os.path.join(records, "*.zfr")), 10)
        if len(files) != 1:
            raise Failure("one record expected, found %s" % files)
        rec = files[0]
        # The record is finished with the match, before the players hear of the end.
        replay = subprocess.run([sim, "--replay", rec, "--verify", "--states-every", "0.25", "--form", form,
                                 "--arr", arr], capture_output=True, text=True, timeout=60)
        if replay.returncode != 0:
            raise Failure("the replay failed (%d): %s" % (replay.returncode, replay.stderr))
        with open(os.path.join(work, "replay.out"), "w") as f:
            f.write(replay.stdout)
        m = re.search(r"(\d+) keyframes verified", replay.stderr)
        if not m or int(m.group(1)) < MATCH_SECONDS // 5 - 1:
            raise Failure("too few keyframes verified: %s" % replay.stderr)
        if "score 1 - 0" not in replay.stderr:
            raise Failure("the replay's score is not the match's 1 - 0: %s" % replay.stderr)
        rst = state_lines(os.path.join(work, "replay.out"))
        for name, out in (("ann", host_out), ("bob", guest_out)):
            bst = state_lines(out)
            common = sorted(set(rst) & set(bst))
            if len(common) < 4 * (MATCH_SECONDS - 2):
                raise Failure("only %d state times in common with %s" % (len(common), name))
            for t in common:
                if rst[t] != bst[t]:
                    raise Failure("the replay and %s differ at t=%s:\n%s\n%s" % (name, t, rst[t], bst[t]))
        stamped = [k for k in events(host_out, "kick")]
        late = [k for k in stamped if k["at"] > k["t"]]
        print("ok: replay verified (%s), %d state times equal to both bots', %d of %d kicks reached the host late"
              % (m.group(0), len(common), len(late), len(stamped)))

        # Damaged copies and bad arguments.
        data = open(rec, "rb").read()
        header_size = struct.unpack_from("<I", data, 12)[0]

        def with_physics(version):
            b = bytearray(data)
            struct.pack_into("<I", b, 16, version)
            struct.pack_into("<I", b, header_size - 4, zlib.crc32(bytes(b[:header_size - 4])))
            return bytes(b)

        def with_kick_changed():
            """The last kick (after the goal, which puts every piece back at its
            kick-off) a little harder, its checksum made good: a whole,
            well-formed record whose last keyframe no longer follows from its kicks."""
            b = bytearray(data)
            at, last = header_size, None
            while at < len(b) - 16:
                length = struct.unpack_from("<I", b, at)[0]
                if b[at + 4] == 1:
                    last = (at, length)
                at += 4 + length + 4
            if last is None:
                raise Failure("the record holds no kick")
            at, length = last
            vx = struct.unpack_from("<d", b, at + 5 + 12)[0]
            struct.pack_into("<d", b, at + 5 + 12, vx + 1.0)
            struct.pack_into("<I", b, at + 4 + length, zlib.crc32(bytes(b[at + 4:at + 4 + length])))
            return bytes(b)

        flipped = bytearray(data)
        flipped[header_size + 10] ^= 0x40
        cases = [
            ("cut short", data[:len(data) - 37], 1, "cut short inside an entry"),
            ("a flipped byte", bytes(flipped), 1, "entry checksum does not match"),
            ("a later physics version", with_physics(99), 1,
             "played with physics version 99; this program plays version 2"),
            ("the physics before the own sin and cos", with_physics(1), 1,
             "played with physics version 1; this program plays version 2"),
            ("a kick changed", with_kick_changed(), 1, "differs from the replay by"),
            ("not a record", b"{\"ev\":\"state\"}\n", 1, "not a ZelvikFootball match record"),
            ("empty", b"", 1, "not a ZelvikFootball match record"),
        ]
        for what, content, code, message in cases:
            path = os.path.join(work, "damaged.zfr")
            with open(path, "wb") as f:
                f.write(content)
            r = subprocess.run([sim, "--replay", path, "--verify", "--form", form, "--arr", arr],
                               capture_output=True, text=True, timeout=60)
            if r.returncode != code or message not in r.stderr:
                raise Failure("%s: exit %d, expected %d with %r; stderr: %s" % (what, r.returncode, code, message,
                                                                              r.stderr))
        other_arr = os.path.join(work, "other.arr")
        with open(arr, "rb") as f, open(other_arr, "wb") as g:
            g.write(f.read() + b"\n")
        r = subprocess.run([sim, "--replay", rec, "--form", form, "--arr", other_arr], capture_output=True, text=True,
                           timeout=60)
        if r.returncode != 1 or "was played on another arrangement" not in r.stderr:
            raise Failure("another arrangement: exit %d; stderr: %s" % (r.returncode, r.stderr))
        for args, message in (([], "--verify goes with --replay"), (["--replay"], "--replay needs a value"),
                              (["--replay", rec, "--states-every", "0"], "bad value for --states-every")):
            r = subprocess.run([sim] + (["--verify"] if not args else args), capture_output=True, text=True,
                               timeout=60)
            if r.returncode != 2 or message not in r.stderr:
                raise Failure("arguments %s: exit %d, expected 2 with %r; stderr: %s" % (args, r.returncode, message,
                                                                                       r.stderr))
        print("ok: damaged records and bad arguments refused")
        crash(a, sim, form, arr, work)
        return 0
    finally:
        kill_all(bots)
        for proxy in proxies:
            proxy.stop()
        stop_server(server, 30)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print("FAIL: %s" % e)
        sys.exit(1)
