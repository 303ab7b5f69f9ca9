#!/usr/bin/env python3
"""The Debian package: cpack builds it from this build tree, dpkg -x unpacks
it into a scratch root. Its files are exactly the programs, the content, the
desktop entry, the icons, the man pages (and the server's unit and the web
pages when the server is built); every dependency dpkg-shlibdeps finds for its programs is in its
control file; the unpacked match runner plays from its own tree, the unpacked server
takes its own web pages; and lintian
finds no error and no warning.

Usage: package_test.py --build DIR --cpack CPACK --source DIR --web DIR --programs NAME:SECTION:FOLDER,...
Exit code 0 when all is well, 1 on a failure, 77 when the Debian tools are missing."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile


class Failure(Exception):
    pass


def run(cmd, cwd=None, timeout=900):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout)
    if r.returncode != 0:
        raise Failure("%s failed (%d):\n%s%s" % (" ".join(cmd), r.returncode, r.stdout[-3000:], r.stderr[-3000:]))
    return r.stdout


def files_under(root):
    found = set()
    for d, _, names in os.walk(root):
        for n in names:
            found.add(os.path.relpath(os.path.join(d, n), root))
    return found


def dependencies(field):
    """'a (>= 1), b | c' -> {'a (>= 1)', 'b | c'}, spaces normalised."""
    return {re.sub(r"\s+", " ", d.strip()) for d in field.split(",") if d.strip()}


def build_package(args, work):
    out = os.path.join(work, "out")
    run([args.cpack, "--config", os.path.join(args.build, "CPackConfig.cmake"), "-G", "DEB", "-B", out])
    debs = [f for f in os.listdir(out) if f.endswith(".deb")]
    if len(debs) != 1:
        raise Failure("cpack made %d .deb files: %s" % (len(debs), debs))
    return os.path.join(out, debs[0])


def expected_files(args, programs):
    want = set()
    for name, section, folder in programs:
        want.add("usr/%s/%s" % (folder, name))
        want.add("usr/share/man/man%s/%s.%s.gz" % (section, name, section))
    # What Debian asks of every package: the copyright and the changelog.
    want.add("usr/share/doc/zelvikfootball/copyright")
    want.add("usr/share/doc/zelvikfootball/changelog.gz")
    for f in files_under(os.path.join(args.source, "Data")):
        want.add("usr/share/zelvikfootball/Data/" + f)
    want.add("usr/share/applications/zelvikfootball.desktop")
    # The video decoder, which the game loads when its intro first opens.
    want.add("usr/lib/zelvikfootball/modules/zelvikfootball-video.so")
    icons = os.listdir(os.path.join(args.source, "packaging", "icons"))
    for icon in icons:
        size = re.match(r"zelvikfootball-(\d+)\.png$", icon).group(1)
        want.add("usr/share/icons/hicolor/%sx%s/apps/zelvikfootball.png" % (size, size))
    if "zelvikfootball-server" in [p[0] for p in programs]:
        want.add("usr/lib/systemd/system/zelvikfootball-server.service")
        for f in files_under(args.web):
            want.add("usr/share/zelvikfootball/web/" + f)
    return want


def check_files(root, want):
    have = files_under(root)
    missing = sorted(want - have)
    extra = sorted(have - want)
    if missing or extra:
        raise Failure("package files differ from the expected list:\n  missing: %s\n  unexpected: %s"
                      % (missing[:20], extra[:20]))
    for f in have:
        if f.endswith(".gz") and "/man/" in f:
            text = subprocess.run(["gzip", "-dc", os.path.join(root, f)], stdout=subprocess.PIPE).stdout
            if b".SH NAME" not in text or b".SH DESCRIPTION" not in text:
                raise Failure("%s is not a man page with a name and a description" % f)
    desktop = open(os.path.join(root, "usr/share/applications/zelvikfootball.desktop")).read()
    for line in ("[Desktop Entry]", "Type=Application", "Exec=zelvikfootball", "Icon=zelvikfootball"):
        if line not in desktop.splitlines():
            raise Failure("the desktop entry lacks %r" % line)
    unit = os.path.join(root, "usr/lib/systemd/system/zelvikfootball-server.service")
    if os.path.exists(unit):
        text = open(unit).read()
        if "ExecStart=/usr/games/zelvikfootball-server" not in text:
            raise Failure("the server's unit does not start /usr/games/zelvikfootball-server")
        # The pages and paths it names are in the package.
        for page, section in re.findall(r"man:([\w-]+)\((\d)\)", text):
            if "usr/share/man/man%s/%s.%s.gz" % (section, page, section) not in have:
                raise Failure("the unit names man:%s(%s), which the package lacks" % (page, section))
        for path in re.findall(r"(/usr/share/zelvikfootball/\S*)", text):
            if not os.path.exists(os.path.join(root, path.lstrip("/"))):
                raise Failure("the unit names %s, which the package lacks" % path)
    print("ok: %d files, exactly the expected ones" % len(have), flush=True)


def check_dependencies(deb, root, programs, work):
    control = dependencies(run(["dpkg-deb", "-f", deb, "Depends"]))
    # dpkg-shlibdeps wants a source package's control file beside it.
    os.makedirs(os.path.join(work, "debian"))
    with open(os.path.join(work, "debian", "control"), "w") as f:
        f.write("Source: zelvikfootball\n\nPackage: zelvikfootball\nArchitecture: any\n")
    exes = [os.path.join(root, "usr", folder, name) for name, _, folder in programs]
    exes.append(os.path.join(root, "usr/lib/zelvikfootball/modules/zelvikfootball-video.so"))
    out = run(["dpkg-shlibdeps", "-O"] + exes, cwd=work)
    m = re.search(r"^shlibs:Depends=(.*)$", out, re.M)
    if not m:
        raise Failure("dpkg-shlibdeps printed no dependencies: %r" % out)
    needed = dependencies(m.group(1))
    if len(needed) < 5:
        raise Failure("dpkg-shlibdeps found only %s for programs that link SDL, OpenGL and OpenAL" % needed)
    missing = sorted(needed - control)
    if missing:
        raise Failure("dependencies of the programs missing from the control file: %s\n(control: %s)"
                      % (missing, sorted(control)))
    # FFmpeg comes in through the video module only: its runtime must still be a dependency.
    for lib in ("libavcodec", "libavformat", "libswscale"):
        if not any(d.startswith(lib) for d in control):
            raise Failure("the package does not depend on %s, which the video module links" % lib)
    # Loaded at run time without being linked: invisible to dpkg-shlibdeps.
    for runtime in ("fonts-liberation", "libgl1"):
        if runtime not in control:
            raise Failure("the package does not depend on %s, which the game loads at run time" % runtime)
    print("ok: all %d dependencies dpkg-shlibdeps finds are in the control file" % len(needed), flush=True)


def check_runs_from_its_tree(root, work):
    """The programs find their content relative to themselves, so the unpacked tree plays."""
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere)
    r = subprocess.run([os.path.join(root, "usr/games/zelvikfootball-sim"), "--until", "1"], cwd=elsewhere,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    if r.returncode != 0 or not r.stdout.strip():
        raise Failure("the unpacked zelvikfootball-sim: exit %d\n%s" % (r.returncode, r.stderr))
    print("ok: the unpacked match runner reads the unpacked content", flush=True)
    server = os.path.join(root, "usr/games/zelvikfootball-server")
    if os.path.exists(server):
        # Its default web root, as its help shows it: the unpacked pages.
        r = subprocess.run([server, "--help"], cwd=elsewhere, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, timeout=60)
        pages = os.path.realpath(os.path.join(root, "usr/share/zelvikfootball/web"))
        m = re.search(r"--web-root DIR .*\(default: (.*)\)$", r.stdout, re.M)
        if r.returncode != 0 or not m or m.group(1) != pages:
            raise Failure("the unpacked server's web root is %s, not %s" % (m and m.group(1), pages))
        print("ok: the unpacked server's web root is the unpacked pages", flush=True)


def check_lintian(deb):
    """Debian's own checker finds no error and no warning in the package."""
    r = subprocess.run(["lintian", "--fail-on", "error,warning", "--no-tag-display-limit", deb],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=600)
    tags = [l for l in r.stdout.splitlines() if re.match(r"^[EW]: ", l)]
    if r.returncode != 0 or tags:
        raise Failure("lintian (exit %d):\n%s%s" % (r.returncode, r.stdout[-3000:], r.stderr[-2000:]))
    print("ok: lintian finds no error and no warning", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--cpack", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--web", required=True)
    ap.add_argument("--programs", required=True)
    args = ap.parse_args()
    for tool in ("dpkg-deb", "dpkg-shlibdeps", "file", "lintian"):
        if not shutil.which(tool):
            print("%s is missing: skipped" % tool)
            return 77
    programs = [tuple(p.split(":")) for p in args.programs.split(",") if p]
    work = tempfile.mkdtemp(prefix="zf-package-")
    try:
        deb = build_package(args, work)
        print("ok: built %s" % os.path.basename(deb), flush=True)
        root = os.path.join(work, "root")
        run(["dpkg", "-x", deb, root])
        check_files(root, expected_files(args, programs))
        check_dependencies(deb, root, programs, work)
        check_runs_from_its_tree(root, work)
        check_lintian(deb)
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        print("0 passed, 1 failed")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
