#!/usr/bin/env python3
"""The WebAssembly match core: its size (raw and gzipped, the .wasm and its
.js loader) and the speed of scripted 1200 s network matches under node
against the native build, in the same run. Aims: under 150 KB gzipped, node
within 3x of native. Prints the figures; exits 1 when an aim is missed.

  bench/matchcore/bench_matchcore.py [--native build/bin/zelvikfootball-matchcore]
      [--wasm build-wasm/bin/zelvikfootball-matchcore.js] [--seeds 1,2,3] [--runs 3]"""

import argparse
import gzip
import os
import subprocess
import sys
import time

AIM_GZIP_BYTES = 150 * 1024
AIM_RATIO = 3.0


def timed(command, env):
    """Wall time of a run, and its output; a run that fails stops the bench."""
    start = time.perf_counter()
    p = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    seconds = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(command), p.returncode, p.stderr.strip()))
    return seconds, p.stdout


def main():
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--native", default=os.path.join(root, "build/bin/zelvikfootball-matchcore"))
    ap.add_argument("--wasm", default=os.path.join(root, "build-wasm/bin/zelvikfootball-matchcore.js"))
    ap.add_argument("--data", default=os.path.join(root, "Data"))
    ap.add_argument("--seeds", default="1,2,3")
    ap.add_argument("--until", default="1200")
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()
    wasm = os.path.splitext(a.wasm)[0] + ".wasm"
    for f in (a.native, a.wasm, wasm):
        if not os.path.isfile(f):
            sys.exit("%s not found: build it first (scripts/build)" % f)

    total_gzip = 0
    for f in (wasm, a.wasm):
        raw = open(f, "rb").read()
        packed = len(gzip.compress(raw, 9))
        total_gzip += packed
        print("%-34s %8d bytes raw, %7d gzipped" % (os.path.basename(f), len(raw), packed))
    print("%-34s %7d bytes gzipped (aim under %d)" % ("module and loader", total_gzip, AIM_GZIP_BYTES))

    env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
    args = ["--data", a.data, "--digest", "--until", a.until]
    for s in a.seeds.split(","):
        args += ["--seed", s]
    runs = {"native": [a.native] + args, "node": ["node", a.wasm] + args,
            "node start": ["node", a.wasm, "--data", a.data, "--digest", "--until", "0.5", "--seed", "1"]}
    best = {}
    outputs = {}
    for _ in range(a.runs):  # interleaved, so that both see the same machine
        for name, command in runs.items():
            seconds, out = timed(command, env)
            best[name] = min(best.get(name, seconds), seconds)
            outputs[name] = out
    matches = len(a.seeds.split(","))
    print("%d network matches of %s s, best of %d runs:" % (matches, a.until, a.runs))
    for name in ("native", "node", "node start"):
        print("  %-10s %7.3f s" % (name, best[name]))
    ratio = best["node"] / best["native"]
    net = (best["node"] - best["node start"]) / best["native"]
    print("node / native: %.2fx (%.2fx without node's start and the module's compile; aim within %.0fx)" % (
        ratio, net, AIM_RATIO))
    if outputs["native"] != outputs["node"]:
        print("note: the digests differ, the two builds did not play the same matches")
    ok = total_gzip < AIM_GZIP_BYTES and ratio <= AIM_RATIO
    print("aims met" if ok else "AIM MISSED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
