#!/usr/bin/env python3
"""scripts/packages.txt holds what the build, the tests and the scripts use, and
nothing else: every package in it is installed and supplies a header or a
library that this build tree compiles or links with, or a program that the
repository's scripts, tests and build files run. A package that stands for
others (build-essential, libboost-dev) counts through the packages it depends
on. The few whose use no build line shows are listed below with their reason.

Usage: packages_test.py --source DIR --build DIR
Exit code 0 when all is well, 1 on a failure, 77 without dpkg or ninja."""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys

# Used without any header, library or program name that the build shows.
IMPLICIT = {
    "fonts-liberation": "at run time: the face the game's \"Arial\" resolves to",
    "libgl1-mesa-dri": "at run time: Mesa's software renderer behind the GL tests under Xvfb",
    "libclang-rt-14-dev": "libFuzzer's runtime, which clang's -fsanitize=fuzzer links by itself",
    "postgresql": "the server tests' own PostgreSQL: initdb and postgres, which Debian keeps under /usr/lib/postgresql",
}
TEXT_SUFFIXES = (".sh", ".py", ".txt", ".cmake", ".cpp", ".h", ".service")


class Failure(Exception):
    pass


def owners():
    """Path -> package, from dpkg's file lists."""
    owner = {}
    for listing in glob.glob("/var/lib/dpkg/info/*.list"):
        pkg = os.path.basename(listing)[:-5].split(":")[0]
        with open(listing, errors="replace") as f:
            for line in f:
                owner[line.rstrip("\n")] = pkg
    return owner


def installed_files(pkg):
    r = subprocess.run(["dpkg", "-L", pkg], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return [p for p in r.stdout.splitlines() if p.startswith("/")] if r.returncode == 0 else None


def direct_dependencies(pkg):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Pre-Depends}, ${Depends}", pkg], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    return [re.split(r"[\s(:]", alt.strip())[0] for dep in r.stdout.split(",") for alt in dep.split("|")[:1]
            if alt.strip()]


def used_files(build):
    """Headers the objects were compiled with and libraries on the link lines."""
    deps = subprocess.run(["ninja", "-C", build, "-t", "deps"], stdout=subprocess.PIPE, text=True).stdout
    files = {line.strip() for line in deps.splitlines() if line.startswith("    /")}
    commands = subprocess.run(["ninja", "-C", build, "-t", "commands"], stdout=subprocess.PIPE, text=True).stdout
    libdirs = ["/usr/lib/x86_64-linux-gnu", "/usr/lib", "/lib/x86_64-linux-gnu"]
    for word in set(commands.split()):
        if re.match(r"^/usr/.*\.(so|a)(\.[0-9.]+)?$", word):
            files.add(word)
            # A versioned library stands for its development link too.
            files.add(re.sub(r"\.so\.[0-9.]+$", ".so", word))
        elif word.startswith("-l"):
            files.update(os.path.join(d, "lib%s.%s" % (word[2:], ext)) for d in libdirs for ext in ("so", "a"))
    if len(files) < 50:
        raise Failure("the build tree shows only %d headers and libraries: is it built?" % len(files))
    return files


def repository_words(source, build):
    """Every word of the scripts, tests, tools and build files, and the programs CMake found."""
    words = set()
    paths = [os.path.join(source, p) for p in (".ci/run", "CMakeLists.txt")]
    paths += glob.glob(os.path.join(source, "scripts", "*"))
    for top in ("tests", "tools", "bench", "packaging", "cmake"):
        for d, _, names in os.walk(os.path.join(source, top)):
            paths += [os.path.join(d, n) for n in names if n.endswith(TEXT_SUFFIXES) or n == "CMakeLists.txt"]
    # Not the list itself, nor this test, which names packages to explain them.
    skip = {os.path.realpath(__file__), os.path.realpath(os.path.join(source, "scripts", "packages.txt"))}
    paths = [p for p in paths if os.path.realpath(p) not in skip]
    for p in paths:
        if os.path.isfile(p):
            with open(p, errors="replace") as f:
                words.update(re.findall(r"[A-Za-z0-9_.+-]+", f.read()))
    with open(os.path.join(build, "CMakeCache.txt"), errors="replace") as f:
        for m in re.finditer(r"^[A-Z_]+(?:EXECUTABLE|COMPILER|PROGRAM|COMMAND):FILEPATH=(.+)$", f.read(), re.M):
            words.add(os.path.basename(os.path.realpath(m.group(1))))
            words.add(os.path.basename(m.group(1)))
    return words


def justification(pkg, files, used, words):
    for path in files:
        if path in used:
            return "supplies " + path
        if re.match(r"^/usr/s?bin/", path) and os.path.basename(path) in words:
            return "supplies the program " + os.path.basename(path)
    return None


def check(source, build):
    listed = [p for p in open(os.path.join(source, "scripts", "packages.txt")).read().split()]
    doubles = sorted({p for p in listed if listed.count(p) > 1})
    if doubles:
        raise Failure("listed twice: %s" % doubles)
    used = used_files(build)
    owner = owners()
    used_pkgs = {owner[f] for f in used if f in owner}
    words = repository_words(source, build)
    problems = []
    for pkg in listed:
        files = installed_files(pkg)
        if files is None:
            problems.append("%s is not installed (scripts/setup installs the list)" % pkg)
            continue
        why = justification(pkg, files, used, words)
        if why is None:
            # A package that stands for others: python3, pkg-config, build-essential.
            for dep in direct_dependencies(pkg):
                why = justification(dep, installed_files(dep) or [], used, words)
                if why:
                    why = "through %s, which %s" % (dep, why)
                    break
        if why is None and pkg in IMPLICIT:
            why = IMPLICIT[pkg]
        if why is None:
            problems.append("%s: nothing in the build, the tests or the scripts uses it" % pkg)
            continue
        print("%-22s %s" % (pkg, why))
    # The other way round: what the build compiles and links with comes from the list.
    closure = set(listed)
    frontier = list(listed)
    while frontier:
        for dep in direct_dependencies(frontier.pop()):
            if dep not in closure:
                closure.add(dep)
                frontier.append(dep)
    for pkg in sorted(used_pkgs - closure):
        example = sorted(f for f in used if owner.get(f) == pkg)[0]
        problems.append("%s supplies %s to the build but nothing in the list brings it" % (pkg, example))
    if problems:
        raise Failure("\n  ".join(["scripts/packages.txt is not exact:"] + problems))
    fonts = subprocess.run(["fc-match", "-f", "%{file}", "Arial"], stdout=subprocess.PIPE, text=True).stdout
    if owner.get(fonts) != "fonts-liberation" and owner.get(os.path.realpath(fonts)) != "fonts-liberation":
        raise Failure("\"Arial\" resolves to %r, not to a face of fonts-liberation" % fonts)
    print("ok: %d packages, each used" % len(listed), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    args = ap.parse_args()
    for tool in ("dpkg", "dpkg-query", "ninja", "fc-match"):
        if not shutil.which(tool):
            print("%s is missing: skipped" % tool)
            return 77
    try:
        check(os.path.abspath(args.source), os.path.abspath(args.build))
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        print("0 passed, 1 failed")
        return 1
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
