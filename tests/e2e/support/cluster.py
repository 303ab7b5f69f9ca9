"""A PostgreSQL and a Redis of a test's own, in a scratch folder, on loopback
ports the test picks, stopped by their own pids. PostgreSQL will not run as
root: under root it runs as the postgres user the Debian package makes."""

import glob
import os
import secrets
import shutil
import socket
import subprocess
import time


class ClusterError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _wait(what, predicate, timeout):
    end = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > end:
            raise ClusterError("timed out waiting for " + what)
        time.sleep(0.1)


class Postgres:
    def __init__(self, folder):
        bins = sorted(glob.glob("/usr/lib/postgresql/*/bin"), key=lambda p: [int(x) for x in p.split("/")[-2].split(".") if x.isdigit()])
        if not bins:
            raise ClusterError("PostgreSQL is not installed (scripts/install-packages installs it)")
        self.bin = bins[-1]
        self.folder = folder
        self.port = free_port()
        self.proc = None
        self.password_file = os.path.join(folder, "db-password")
        self._as_pg = ["runuser", "-u", "postgres", "--"] if os.geteuid() == 0 else []
        os.makedirs(folder, exist_ok=True)
        if self._as_pg:
            shutil.chown(folder, "postgres")
        with open(self.password_file, "w") as f:
            f.write(secrets.token_urlsafe(18) + "\n")
        os.chmod(self.password_file, 0o600)
        pw_copy = os.path.join(folder, "initdb-password")
        shutil.copy(self.password_file, pw_copy)
        if self._as_pg:
            shutil.chown(pw_copy, "postgres")
        with open(os.path.join(folder, "initdb.log"), "w") as log:
            subprocess.run(self._as_pg + [os.path.join(self.bin, "initdb"), "-D", os.path.join(folder, "pg"),
                                          "-U", "zelvik", "--pwfile=" + pw_copy, "--auth=scram-sha-256",
                                          "-E", "UTF8", "--locale=C"], stdout=log, stderr=subprocess.STDOUT,
                           check=True)
        os.remove(pw_copy)
        self.start()
        subprocess.run([os.path.join(self.bin, "createdb"), "-h", "127.0.0.1", "-p", str(self.port), "-U", "zelvik",
                        "zelvik"], env=self._env(), check=True)

    def _env(self):
        env = dict(os.environ)
        with open(self.password_file) as f:
            env["PGPASSWORD"] = f.read().strip()
        return env

    def start(self):
        # fsync off: a test's database need not survive the machine.
        self.proc = subprocess.Popen(self._as_pg + [os.path.join(self.bin, "postgres"), "-D",
                                                    os.path.join(self.folder, "pg"), "-p", str(self.port), "-k",
                                                    self.folder, "-c", "listen_addresses=127.0.0.1", "-c",
                                                    "fsync=off", "-c", "max_connections=200"],
                                     stdout=open(os.path.join(self.folder, "postgres.log"), "a"),
                                     stderr=subprocess.STDOUT)
        _wait("PostgreSQL", lambda: subprocess.run([os.path.join(self.bin, "pg_isready"), "-q", "-h", "127.0.0.1",
                                                    "-p", str(self.port)]).returncode == 0, 60)

    @property
    def url(self):
        return "postgresql://zelvik@127.0.0.1:%d/zelvik" % self.port

    def server_args(self):
        return ["--db", self.url, "--db-password-file", self.password_file]

    def rows(self, sql):
        """Every row of a query, each a list of text fields."""
        out = subprocess.run([os.path.join(self.bin, "psql"), "-h", "127.0.0.1", "-p", str(self.port), "-U",
                              "zelvik", "-d", "zelvik", "-tA", "-F", "\t", "-c", sql], env=self._env(),
                             capture_output=True, text=True)
        if out.returncode != 0:
            raise ClusterError("psql: %s: %s" % (sql, out.stderr.strip()))
        return [line.split("\t") for line in out.stdout.splitlines() if line]

    def value(self, sql):
        rows = self.rows(sql)
        return rows[0][0] if rows else ""

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Redis:
    def __init__(self, folder):
        self.program = shutil.which("redis-server")
        if not self.program:
            raise ClusterError("redis-server is not installed (scripts/install-packages installs it)")
        self.folder = folder
        self.port = free_port()
        self.proc = None
        os.makedirs(folder, exist_ok=True)
        self.start()

    def start(self):
        """On the same port again after stop()."""
        self.proc = subprocess.Popen([self.program, "--port", str(self.port), "--bind", "127.0.0.1", "--save", "",
                                      "--appendonly", "no", "--dir", self.folder],
                                     stdout=open(os.path.join(self.folder, "redis.log"), "a"),
                                     stderr=subprocess.STDOUT)

        def answers():
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1) as s:
                    s.sendall(b"PING\r\n")
                    return s.recv(16).startswith(b"+PONG")
            except OSError:
                return False
        _wait("Redis", answers, 30)

    @property
    def url(self):
        return "redis://127.0.0.1:%d" % self.port

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=30)
