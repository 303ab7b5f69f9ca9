#!/usr/bin/env python3
"""The same scripted network matches (spin, offset centres of mass, kicks,
casts, mines; several seeds) played by four builds of zelvikfootball-matchcore:
native x86-64, the same binary with glibc's FMA code paths off, aarch64 under
qemu-aarch64, and WebAssembly under node. Then a match record that the native
build writes is replayed by all four (each checks every keyframe to the last
bit; a keyframe changed in the file must be caught). Every line (every piece's state as 64-bit patterns at every event,
action and half second) must be the same in all four. A build that is
missing, fails or differs fails the test."""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import time
import zlib

NO_FMA = "glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4"
STATE_FIELDS = ["t", "x", "y", "z", "vx", "vy", "vz", "spin", "angle", "qx", "qy", "qz", "qw"]


class Build:
    def __init__(self, name, command, env=None, needs=()):
        self.name = name
        self.command = command
        self.env = env
        self.needs = needs  # files and programs that must be there
        self.missing = None


class Run:
    """One build's run of one phase."""

    def __init__(self, build, phase, work):
        self.build = build
        self.name = build.name
        self.output = os.path.join(work, "%s-%s.txt" % (build.name, phase))
        self.problem = None
        self.seconds = 0.0


def missing(build):
    for n in build.needs:
        if os.path.sep in n:
            if not os.path.isfile(n):
                return "%s not found" % n
        elif shutil.which(n) is None:
            return "program %s not on PATH" % n
    return None


def start(run, args):
    env = dict(os.environ)
    env.update(run.build.env or {})
    run.started = time.monotonic()
    run.out = open(run.output, "w")
    run.err = open(run.output + ".err", "w")
    run.proc = subprocess.Popen(run.build.command + args, stdout=run.out, stderr=run.err,
                                stdin=subprocess.DEVNULL, env=env)


def wait_all(running, timeout):
    """Waits for every run; one still going at the deadline is killed by its pid."""
    deadline = time.monotonic() + timeout
    left = list(running)
    while left:
        for b in list(left):
            rc = b.proc.poll()
            if rc is None and time.monotonic() < deadline:
                continue
            if rc is None:
                os.kill(b.proc.pid, 9)
                b.proc.wait()
                b.problem = "did not finish in %.0f s (killed)" % timeout
            elif rc != 0:
                with open(b.output + ".err") as f:
                    b.problem = "exit code %d: %s" % (rc, f.read().strip()[-500:])
            b.seconds = time.monotonic() - b.started
            b.out.close()
            b.err.close()
            left.remove(b)
        time.sleep(0.05)


def as_double(bits):
    try:
        return repr(struct.unpack("<d", struct.pack("<Q", int(bits, 16)))[0])
    except (ValueError, struct.error):
        return "?"


def explain(a, b):
    """Which field of two differing lines differs, and by how much."""
    fa, fb = a.split(), b.split()
    if fa[:2] != fb[:2] or len(fa) != len(fb):
        return "different lines"
    if fa[0] in ("every", "at", "after"):
        for i, (x, y) in enumerate(zip(fa[2:], fb[2:])):
            if x != y:
                name = STATE_FIELDS[i] if i < len(STATE_FIELDS) else str(i)
                return "piece %s, %s: %s vs %s" % (fa[1], name, as_double(x), as_double(y))
    return "same kind of line, other numbers"


def compare(reference, other):
    """(lines compared, first difference or None)."""
    seed = "?"  # the match: "seed N" or "record"
    n = 0
    with open(reference.output) as fa, open(other.output) as fb:
        while True:
            a, b = fa.readline(), fb.readline()
            if not a and not b:
                return n, None
            n += 1
            if a.startswith("seed ") or a.startswith("record"):
                seed = a.strip()
            if a != b:
                if not b:
                    return n, "%s, line %d: %s ends early" % (seed, n, other.name)
                if not a:
                    return n, "%s, line %d: %s has more lines" % (seed, n, other.name)
                return n, "%s, line %d: %s\n    %s: %s\n    %s: %s" % (
                    seed, n, explain(a, b), reference.name, a.rstrip(), other.name, b.rstrip())


def coverage(path):
    """Counts of what a match must have for the comparison to mean something."""
    counts = {"kick": 0, "cast": 0, "mine": 0, "event": 0, "seed": 0}
    with open(path) as f:
        for line in f:
            word, _, rest = line.partition(" ")
            if word in ("kick", "cast", "mine"):
                if rest.split()[-1] == "1":  # taken
                    counts[word] += 1
            elif word in counts:
                counts[word] += 1
    return counts


def run_phase(builds, phase, args, work, timeout):
    """Every build that is there runs args. Returns (runs, failed)."""
    runs = [Run(b, phase, work) for b in builds]
    for r in runs:
        r.problem = r.build.missing
        if not r.problem:
            start(r, args)
    wait_all([r for r in runs if hasattr(r, "proc")], timeout)
    failed = False
    for r in runs:
        if r.problem:
            print("FAIL %s, %s: %s" % (r.name, phase, r.problem))
            failed = True
    return runs, failed


def compare_phase(runs, phase):
    """Compares every run with the first, the native one; True when one differs."""
    reference = runs[0]
    failed = False
    for r in runs[1:]:
        if r.problem:
            continue
        n, diff = compare(reference, r)
        if diff:
            print("FAIL %s, %s (%.1f s) differs from %s after %d lines: %s" % (
                r.name, phase, r.seconds, reference.name, n, diff))
            failed = True
        else:
            print("ok   %s, %s (%.1f s): %d lines, the same to the last bit" % (r.name, phase, r.seconds, n))
    return failed


def with_a_keyframe_changed(data):
    """The record with the first piece's x of its first keyframe moved, the
    entry's checksum made right again: only the comparison with the replay
    can tell (its hash is not checked where there is no libsodium)."""
    b = bytearray(data)
    header_size = struct.unpack_from("<I", b, 12)[0]
    p = header_size
    while p + 5 <= len(b):
        length = struct.unpack_from("<I", b, p)[0]
        if b[p + 4] == 3:  # a keyframe: time, piece count, then the pieces
            x = p + 5 + 8 + 4
            struct.pack_into("<d", b, x, struct.unpack_from("<d", b, x)[0] + 0.5)
            struct.pack_into("<I", b, p + 4 + length, zlib.crc32(bytes(b[p + 4:p + 4 + length])))
            return bytes(b)
        p += 4 + length + 4
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--native", required=True)
    ap.add_argument("--aarch64", required=True)
    ap.add_argument("--wasm", required=True, help="the .js loader next to its .wasm")
    ap.add_argument("--data", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--seeds", default="1,2,3,4")
    ap.add_argument("--record-seed", default="5")
    ap.add_argument("--until", default="600")
    ap.add_argument("--timeout", type=float, default=240.0)
    a = ap.parse_args()

    seeds = [s for s in a.seeds.split(",") if s]
    os.makedirs(a.work, exist_ok=True)
    wasm_binary = os.path.splitext(a.wasm)[0] + ".wasm"
    builds = [
        Build("native", [a.native], needs=[a.native]),
        Build("native-no-fma", [a.native], env={"GLIBC_TUNABLES": NO_FMA}, needs=[a.native]),
        Build("aarch64-qemu", ["qemu-aarch64", a.aarch64], needs=["qemu-aarch64", a.aarch64]),
        Build("wasm-node", ["node", a.wasm], env={"NODE_PATH": "/usr/share/nodejs"},
              needs=["node", a.wasm, wasm_binary]),
    ]
    for b in builds:
        why = missing(b)
        if why:
            b.missing = "missing: " + why + " (scripts/build makes build-wasm/ and build-aarch64/)"
    print("builds: %s" % ", ".join(b.name for b in builds))
    print("seeds: %s, to %s s of match time; a record of seed %s" % (" ".join(seeds), a.until, a.record_seed))
    if builds[0].missing:
        print("FAIL native: %s" % builds[0].missing)
        return 1

    args = ["--data", a.data, "--until", a.until]
    for s in seeds:
        args += ["--seed", s]
    scripted, failed = run_phase(builds, "scripts", args, a.work, a.timeout)
    if scripted[0].problem:
        print("FAIL: no reference run to compare with")
        return 1
    counts = coverage(scripted[0].output)
    print("reference: %d seeds, %d events, %d kicks, %d casts and %d mines taken" % (
        counts["seed"], counts["event"], counts["kick"], counts["cast"], counts["mine"]))
    if counts["seed"] != len(seeds) or min(counts["kick"], counts["cast"], counts["mine"], counts["event"]) == 0:
        print("FAIL: the reference run lacks seeds, events, kicks, casts or mines: nothing to compare")
        failed = True
    failed = compare_phase(scripted, "scripts") or failed

    # A record as the server writes one, replayed by every build.
    record = os.path.join(a.work, "seed%s.zfr" % a.record_seed)
    written = subprocess.run([a.native, "--data", a.data, "--until", a.until, "--seed", a.record_seed,
                              "--write-record", record], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, text=True, timeout=a.timeout)
    if written.returncode != 0:
        print("FAIL: the native build could not write a record: %s" % written.stdout.strip())
        return 1
    replayed, replay_failed = run_phase(builds, "record", ["--data", a.data, "--record", record], a.work,
                                        a.timeout)
    failed = replay_failed or failed
    if not replayed[0].problem:
        with open(replayed[0].output) as f:
            keyframes = sum(1 for line in f if line.startswith("keyframe 0 "))
        print("record: %d bytes, %d keyframes, each equal to the replay" % (os.path.getsize(record), keyframes))
        if keyframes == 0:
            print("FAIL: the record has no keyframe to check")
            failed = True
        failed = compare_phase(replayed, "record") or failed
        # The replay must see a keyframe that is not the match's.
        damaged = record + ".changed"
        changed = with_a_keyframe_changed(open(record, "rb").read())
        if changed is None:
            print("FAIL: no keyframe found in the record to change")
            failed = True
        else:
            with open(damaged, "wb") as f:
                f.write(changed)
            refused = subprocess.run([a.native, "--data", a.data, "--record", damaged], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True, timeout=a.timeout)
            said = refused.stderr.strip()
            if refused.returncode != 1 or "keyframe at" not in said or "differs" not in said:
                print("FAIL: a changed keyframe was not caught (exit %d: %s)" % (refused.returncode, said))
                failed = True
            else:
                print("ok   a changed keyframe is refused: %s" % said)
            os.remove(damaged)

    if failed:
        print("the four builds do not play the same matches; outputs in %s" % a.work)
        return 1
    for r in scripted + replayed:
        os.remove(r.output)
        os.remove(r.output + ".err")
    os.remove(record)
    print("all four builds agree to the last bit")
    return 0


if __name__ == "__main__":
    sys.exit(main())
