#!/usr/bin/env python3
"""The same scripted network matches (spin, offset centres of mass, kicks,
casts, mines; several seeds) played by four builds of zelvikfootball-matchcore:
native x86-64, the same binary with glibc's FMA code paths off, aarch64 under
qemu-aarch64, and WebAssembly under node. Every line (every piece's state as
64-bit patterns at every event, action and half second) must be the same in
all four. A build that is missing, fails or differs fails the test."""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import time

NO_FMA = "glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4"
STATE_FIELDS = ["t", "x", "y", "z", "vx", "vy", "vz", "spin", "angle", "qx", "qy", "qz", "qw"]


class Build:
    def __init__(self, name, command, env=None, needs=()):
        self.name = name
        self.command = command
        self.env = env
        self.needs = needs  # files and programs that must be there
        self.output = None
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


def start(build, args, work):
    build.output = os.path.join(work, build.name + ".txt")
    env = dict(os.environ)
    env.update(build.env or {})
    build.started = time.monotonic()
    build.out = open(build.output, "w")
    build.err = open(build.output + ".err", "w")
    build.proc = subprocess.Popen(build.command + args, stdout=build.out, stderr=build.err,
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
    seed = "?"
    n = 0
    with open(reference.output) as fa, open(other.output) as fb:
        while True:
            a, b = fa.readline(), fb.readline()
            if not a and not b:
                return n, None
            n += 1
            if a.startswith("seed "):
                seed = a.split()[1]
            if a != b:
                if not b:
                    return n, "seed %s, line %d: %s ends early" % (seed, n, other.name)
                if not a:
                    return n, "seed %s, line %d: %s has more lines" % (seed, n, other.name)
                return n, "seed %s, line %d: %s\n    %s: %s\n    %s: %s" % (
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


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--native", required=True)
    ap.add_argument("--aarch64", required=True)
    ap.add_argument("--wasm", required=True, help="the .js loader next to its .wasm")
    ap.add_argument("--data", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--seeds", default="1,2,3,4")
    ap.add_argument("--until", default="600")
    ap.add_argument("--timeout", type=float, default=240.0)
    a = ap.parse_args()

    seeds = [s for s in a.seeds.split(",") if s]
    args = ["--data", a.data, "--until", a.until]
    for s in seeds:
        args += ["--seed", s]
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
        b.problem = missing(b)
        if b.problem:
            b.problem = "missing: " + b.problem + " (scripts/build makes build-wasm/ and build-aarch64/)"
    running = [b for b in builds if not b.problem]
    for b in running:
        start(b, args, a.work)
    wait_all(running, a.timeout)

    print("builds: %s" % ", ".join(b.name for b in builds))
    print("seeds: %s, to %s s of match time" % (" ".join(seeds), a.until))
    failed = False
    for b in builds:
        if b.problem:
            print("FAIL %s: %s" % (b.name, b.problem))
            failed = True
    reference = builds[0]
    if reference.problem:
        print("FAIL: no reference run to compare with")
        return 1

    counts = coverage(reference.output)
    print("reference: %d seeds, %d events, %d kicks, %d casts and %d mines taken" % (
        counts["seed"], counts["event"], counts["kick"], counts["cast"], counts["mine"]))
    if counts["seed"] != len(seeds) or min(counts["kick"], counts["cast"], counts["mine"], counts["event"]) == 0:
        print("FAIL: the reference run lacks seeds, events, kicks, casts or mines: nothing to compare")
        failed = True

    for b in builds[1:]:
        if b.problem:
            continue
        n, diff = compare(reference, b)
        if diff:
            print("FAIL %s (%.1f s) differs from %s after %d lines: %s" % (b.name, b.seconds, reference.name, n, diff))
            failed = True
        else:
            print("ok   %s (%.1f s): %d lines, the same to the last bit" % (b.name, b.seconds, n))
    if failed:
        print("the four builds do not play the same matches; outputs in %s" % a.work)
        return 1
    for b in builds:
        os.remove(b.output)
        os.remove(b.output + ".err")
    print("all four builds agree to the last bit")
    return 0


if __name__ == "__main__":
    sys.exit(main())
