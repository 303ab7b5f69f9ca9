#!/usr/bin/env python3
"""A STAND-IN for the game server's web side, for the browser test's canned
data the real server never gives (a name with markup, long rankings and
histories, lost and broken records, a running match): it serves a web root
as the server does (every page address gets index.html, the same CSP)
and answers the JSON API with canned data shaped as the server's. Match 1
is the record given; match 2 has lost its record; match 3's record is not a
record. Prints "port N" once it listens."""

import argparse
import http.server
import json
import os
import re
import sys
import urllib.parse

CSP = ("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
       "img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'")
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
         ".mjs": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8",
         ".wasm": "application/wasm", ".json": "application/json"}
PAGES = re.compile(r"^/(ranking|player/[^/]+|match/[^/]+|watch/[^/]+)?/?$")
# A name a real server would refuse: the pages must show it as text.
ODD = "<img src=x id=injected>"
PLAYERS = [{"id": i + 1, "name": ("host" if i == 0 else "guest" if i == 1 else ODD if i == 2 else "player%02d" % i),
            "rating": 1900.0 - 13.5 * i, "deviation": 60.0 + i, "played": 40 - i // 2} for i in range(60)]


def ranked():
    rows = sorted(PLAYERS, key=lambda p: (-p["rating"], p["id"]))
    return [dict(p, place=n + 1) for n, p in enumerate(rows)]


class Handler(http.server.BaseHTTPRequestHandler):
    root = ""
    record = b""

    def log_message(self, *args):
        pass

    def send(self, status, body, ctype, gzipped=False):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        if gzipped:
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Content-Security-Policy", CSP)
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def json(self, value, status=200):
        self.send(status, json.dumps(value).encode(), "application/json")

    def error(self, status, why):
        self.json({"status": status, "error": why}, status)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if path.startswith("/api/"):
            return self.api(path, query)
        if PAGES.match(url.path):
            path = "/index.html"
        file = os.path.normpath(os.path.join(self.root, path.lstrip("/")))
        if not file.startswith(self.root + os.sep) or not os.path.isfile(file):
            return self.error(404, "no such file")
        # As the server does: NAME.gz beside NAME to a browser that takes gzip.
        gzipped = "gzip" in self.headers.get("Accept-Encoding", "") and os.path.isfile(file + ".gz")
        with open(file + ".gz" if gzipped else file, "rb") as f:
            self.send(200, f.read(), TYPES.get(os.path.splitext(file)[1], "application/octet-stream"), gzipped)

    def api(self, path, query):
        limit = int(query.get("limit", "50"))
        if path == "/api/ranking":
            rows = ranked()
            if "after" in query:
                rating, pid = query["after"].split(":")
                key = (-float(rating), int(pid))
                rows = [r for r in rows if (-r["rating"], r["id"]) > key]
            page = rows[:limit]
            nxt = "%r:%d" % (page[-1]["rating"], page[-1]["id"]) if len(page) == limit else None
            return self.json({"rows": page, "next": nxt})
        if path == "/api/matches/live":
            return self.json({"matches": [{"id": 7, "host": "player05", "guest": ODD, "hostScore": 2,
                                           "guestScore": 1, "time": 312.5, "spectators": 1}], "watchDelay": 3})
        m = re.match(r"^/api/players/([^/]+)(/matches)?$", path)
        if m:
            p = next((p for p in PLAYERS if p["name"] == m.group(1)), None)
            if p is None:
                return self.error(404, "no player named " + m.group(1))
            if m.group(2):
                before = int(query.get("before", "1000"))
                ids = [i for i in range(30, 0, -1) if i < before][:limit]
                rows = [{"id": i, "opponent": "guest" if i % 2 else ODD, "ownScore": i % 3, "opponentScore": 1,
                         "result": ["lost", "drawn", "won"][i % 3], "rated": True, "endedMs": 1797240000000 + i,
                         "ratingBefore": 1500 + i, "ratingAfter": 1500 + i + (i % 3 - 1) * 8,
                         "record": "/api/records/%d" % i if i <= 3 else None} for i in ids]
                return self.json({"player": p["name"], "matches": rows,
                                  "next": rows[-1]["id"] if len(rows) == limit else None})
            points = [{"match": i, "rating": 1500 + 25 * (i % 7) + 4 * i, "endedMs": 1797240000000 + i}
                      for i in range(1, 31)]
            return self.json(dict(p, won=10, lost=8, drawn=2, ratings=points))
        m = re.match(r"^/api/records/(\d+)(/file)?$", path)
        if m and m.group(1) in ("1", "2", "3"):
            n = m.group(1)
            if m.group(2):
                if n == "2":
                    return self.error(404, "the record is no longer kept")
                return self.send(200, self.record if n == "1" else b"ZFREC\0\r\n not a record at all",
                                 "application/octet-stream")
            info = {"id": int(n), "host": "host", "guest": "guest", "hostScore": 1, "guestScore": 2,
                    "outcome": "finished", "endReason": "time", "rated": True, "startedMs": 1797240000000,
                    "endedMs": 1797240090000, "record": None}
            if n != "2":
                info["record"] = {"url": "/api/records/%s/file" % n, "bytes": len(self.record)}
            return self.json(info)
        if m:
            return self.error(404, "no match " + m.group(1))
        return self.error(404, "no such address")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--record", required=True)
    a = ap.parse_args()
    Handler.root = os.path.realpath(a.root)
    with open(a.record, "rb") as f:
        Handler.record = f.read()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
