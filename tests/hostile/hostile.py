#!/usr/bin/env python3
"""Hostile load against `garden serve`: the attack shapes of the hostile-load probe, one after the
other, each against a fresh garden serve on its own SQLite file, while a normal client keeps playing.

For each shape it prints the normal client's share of answered requests (a status below 500 other
than 429, within 10 s), the 90th percentile of their latency, and the server's peak and final
resident memory (the final one read a second after the attack stopped). The shapes:

  slowloris    sockets that keep an unfinished header, send one more header line every 3 s, and
               reopen whenever the server closes one
  slow-body    POSTs to the game's page that declare Content-Length: 65536 and send a byte every
               2 s, reopened likewise
  chunk-line   8 connections sending a chunked POST whose chunk line is "5;" and then 'a' without end
  name-spray   logins with 4,000-character names, as fast as 4 connections can send them
  idle-flood   sockets that open and send nothing, reopened whenever the server closes one
  login-flood  wrong passwords to one player, as fast as 4 connections can send them

Usage: hostile.py GARDEN [--seconds N] [--shapes a,b] [--sockets N] [--sources N] [--min-answered 0.95]
(--sources spreads the socket floods over that many loopback addresses, 127.0.1.1 and on; the normal
client stays on 127.0.0.1.)
Exits 1 when the normal client got less than --min-answered of its requests answered in any shape.
Python 3 standard library only.
"""

import argparse
import http.client
import os
import selectors
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from garden_serve import start_garden_serve  # noqa: E402

PLAYER = "hostile_normal"
PASSWORD = "a good password"


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class MemoryWatch(threading.Thread):
    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.peak, self.stop = pid, 0, threading.Event()

    def run(self):
        while not self.stop.is_set():
            self.peak = max(self.peak, rss_kib(self.pid))
            self.stop.wait(0.05)


def request(port, method, target, body=None, headers=None, timeout=10.0):
    """One request on a new connection: (status or None, seconds)."""
    started = time.monotonic()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        connection.request(method, target, body=body, headers=headers or {})
        response = connection.getresponse()
        response.read()
        return response.status, time.monotonic() - started, response
    except (OSError, http.client.HTTPException):
        return None, time.monotonic() - started, None
    finally:
        connection.close()


def sign_up(port):
    form = f"name={PLAYER}&password={PASSWORD.replace(' ', '+')}"
    status, _, response = request(port, "POST", "/signup", form,
                                  {"Content-Type": "application/x-www-form-urlencoded"})
    if status != 303:
        raise SystemExit(f"hostile: the normal player's sign-up got {status}, not 303")
    cookie = response.getheader("Set-Cookie", "").split(";")[0]
    return cookie


class NormalClient(threading.Thread):
    """A player who alternates a page and a game action, one request at a time, each on a new
    connection, as long as the attack lasts."""

    def __init__(self, port, cookie):
        super().__init__(daemon=True)
        self.port, self.cookie = port, cookie
        self.stop = threading.Event()
        self.results = []  # (answered, seconds)

    def run(self):
        turn = 0
        while not self.stop.is_set():
            if turn % 2 == 0:
                status, took, _ = request(self.port, "GET", "/hello")
            else:
                status, took, _ = request(self.port, "POST", "/garden/show.asp", "actid=8",
                                          {"Content-Type": "application/x-www-form-urlencoded",
                                           "Cookie": self.cookie})
            self.results.append((status is not None and status < 500 and status != 429, took))
            turn += 1
            self.stop.wait(0.1)


class SocketFlood(threading.Thread):
    """Many non-blocking sockets, each sending `opening` once, then `drip` every `every` seconds;
    a socket the server closes is opened again at once."""

    def __init__(self, port, sockets, opening, drip, every, sources):
        super().__init__(daemon=True)
        self.port, self.count, self.opening, self.drip, self.every = port, sockets, opening, drip, every
        self.sources, self.opened = sources, 0
        self.stop = threading.Event()
        self.reopened = 0

    def open_one(self, selector, due):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if self.sources > 1:
            n = self.opened % self.sources
            s.bind((f"127.0.{1 + n // 250}.{1 + n % 250}", 0))
        self.opened += 1
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", self.port))
        selector.register(s, selectors.EVENT_READ | selectors.EVENT_WRITE, {"sent": False})
        due[s] = time.monotonic() + self.every

    def close_one(self, selector, due, s):
        selector.unregister(s)
        due.pop(s, None)
        s.close()
        self.reopened += 1

    def run(self):
        selector = selectors.DefaultSelector()
        due = {}
        for _ in range(self.count):
            try:
                self.open_one(selector, due)
            except OSError:
                break
        while not self.stop.is_set():
            for key, events in selector.select(0.05):
                s, state = key.fileobj, key.data
                try:
                    if events & selectors.EVENT_READ:
                        if not s.recv(65536):
                            raise ConnectionError
                    if events & selectors.EVENT_WRITE and not state["sent"]:
                        if self.opening:
                            s.send(self.opening)
                        state["sent"] = True
                        selector.modify(s, selectors.EVENT_READ, state)
                except OSError:
                    self.close_one(selector, due, s)
                    try:
                        self.open_one(selector, due)
                    except OSError:
                        pass
            now = time.monotonic()
            if self.drip:
                for s, when in list(due.items()):
                    if when <= now:
                        due[s] = now + self.every
                        try:
                            s.send(self.drip)
                        except OSError:
                            pass
        for key in list(selector.get_map().values()):
            key.fileobj.close()
        selector.close()


class Repeater(threading.Thread):
    """`workers` threads each running `work(port)` again and again as long as the attack lasts."""

    def __init__(self, port, work, workers):
        super().__init__(daemon=True)
        self.port, self.work, self.workers = port, work, workers
        self.stop = threading.Event()

    def run(self):
        def loop():
            while not self.stop.is_set():
                try:
                    self.work(self.port, self.stop)
                except OSError:
                    self.stop.wait(0.01)

        threads = [threading.Thread(target=loop, daemon=True) for _ in range(self.workers)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()


def chunk_line_flood(port, stop):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(b"POST /hello HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5;")
        block = b"a" * (256 * 1024)
        while not stop.is_set():
            s.sendall(block)


def form_flood(form):
    def work(port, stop):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        try:
            while not stop.is_set():
                connection.request("POST", "/login", body=form,
                                   headers={"Content-Type": "application/x-www-form-urlencoded"})
                connection.getresponse().read()
        except (http.client.HTTPException, OSError):
            pass
        finally:
            connection.close()
    return work


def make_attack(shape, port, sockets, sources):
    if shape == "slowloris":
        return SocketFlood(port, sockets, b"GET /hello HTTP/1.1\r\nHost: x\r\n", b"X-a: b\r\n", 3.0, sources)
    if shape == "slow-body":
        head = (b"POST /garden/show.asp HTTP/1.1\r\nHost: x\r\n"
                b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 65536\r\n\r\na")
        return SocketFlood(port, sockets, head, b"a", 2.0, sources)
    if shape == "idle-flood":
        return SocketFlood(port, sockets, b"", b"", 3600.0, sources)
    if shape == "chunk-line":
        return Repeater(port, chunk_line_flood, 8)
    if shape == "name-spray":
        return Repeater(port, form_flood("name=" + "n" * 4000 + "&password=x"), 4)
    if shape == "login-flood":
        return Repeater(port, form_flood(f"name={PLAYER}&password=wrong"), 4)
    raise SystemExit(f"hostile: no attack shape {shape!r}")


SHAPES = ["slowloris", "slow-body", "chunk-line", "name-spray", "idle-flood", "login-flood"]


def percentile(values, share):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def run_shape(garden, shape, seconds, sockets, sources, serve_args, workdir):
    db = os.path.join(workdir, f"{shape}.db")
    with open(os.path.join(workdir, f"{shape}.log"), "w") as log:
        process, port = start_garden_serve(garden, db, log, serve_args, 30)
        try:
            cookie = sign_up(port)
            watch = MemoryWatch(process.pid)
            watch.start()
            attack = make_attack(shape, port, sockets, sources)
            attack.start()
            time.sleep(min(1.0, seconds / 4))  # the attack takes hold before the player comes
            player = NormalClient(port, cookie)
            player.start()
            time.sleep(seconds)
            player.stop.set()
            attack.stop.set()
            player.join()
            attack.join(timeout=15)
            time.sleep(1.0)
            final = rss_kib(process.pid)
            watch.stop.set()
            watch.join()
            alive = process.poll() is None
        finally:
            process.terminate()
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            process.stdout.close()
    answered = [took for ok, took in player.results if ok]
    return {
        "shape": shape,
        "requests": len(player.results),
        "answered": len(answered),
        "share": len(answered) / len(player.results) if player.results else 0.0,
        "p90_ms": percentile(answered, 0.9) * 1000,
        "peak_mib": watch.peak / 1024,
        "final_mib": final / 1024,
        "alive": alive,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("garden", help="the garden binary")
    parser.add_argument("--seconds", type=float, default=10, help="how long each shape runs (default 10)")
    parser.add_argument("--shapes", default=",".join(SHAPES), help="comma-separated shapes (default all)")
    parser.add_argument("--sockets", type=int, default=700,
                        help="sockets of the socket floods (default 700, over the cap of 500 given the server)")
    parser.add_argument("--sources", type=int, default=1,
                        help="loopback addresses the socket floods come from (default 1: 127.0.0.1)")
    parser.add_argument("--max-connections", type=int, default=500, help="the server's --max-connections")
    parser.add_argument("--min-answered", type=float, default=0.0,
                        help="fail when the normal client gets less than this share answered (e.g. 0.95)")
    args = parser.parse_args()
    shapes = [s for s in args.shapes.split(",") if s]
    for shape in shapes:
        if shape not in SHAPES:
            parser.error(f"no attack shape {shape!r}; the shapes are {', '.join(SHAPES)}")
    serve_args = ["--max-connections", str(args.max_connections)]
    print(f"{'shape':<12} {'answered':>14} {'share':>7} {'p90 ms':>8} {'peak MiB':>9} {'final MiB':>9}", flush=True)
    failed = []
    with tempfile.TemporaryDirectory(prefix="garden-hostile-") as workdir:
        for shape in shapes:
            r = run_shape(args.garden, shape, args.seconds, args.sockets, args.sources, serve_args, workdir)
            print(f"{r['shape']:<12} {r['answered']:>6} of {r['requests']:<5} {r['share'] * 100:>6.1f}% "
                  f"{r['p90_ms']:>8.0f} {r['peak_mib']:>9.1f} {r['final_mib']:>9.1f}"
                  f"{'' if r['alive'] else '  (the server died)'}", flush=True)
            if r["share"] < args.min_answered or not r["alive"]:
                failed.append(shape)
    if failed:
        print(f"hostile: the normal client got less than {args.min_answered * 100:.0f}% answered under: "
              f"{', '.join(failed)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
