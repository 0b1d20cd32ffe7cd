#!/usr/bin/env python3
"""Two `garden serve` processes on one database, and HAProxy in front of them
(deploy/haproxy/garden.cfg):

  - a session made on one host is good on the other; a logout on one ends it on both;
  - one player's requests fired at both hosts at once, each race on one bed or one seed: of many
    harvests of one ripe bed exactly one flower reaches the item list, of many seed collections of
    one ripe bed the flower is removed once and every request adds its three seeds, of many sowings
    with one seed exactly one bed is sown; the silver falls by exactly 1000 per charged update (a
    harvest charges whether or not it finds a ripe flower, a seed collection makes two charged
    updates, a sowing without a seed charges nothing);
  - many players through HAProxy at once: every request answered, both hosts serve, every row keeps
    its ledger.

On PostgreSQL (--engine postgres) it also restarts the database server while players play
through both hosts: the hosts recover without a restart of their own, and no request is half
applied (every row keeps its ledger).

usage: two_hosts.py GARDEN_BINARY [--engine sqlite|postgres] [--no-haproxy]
On SQLite the hosts share a fresh file in a temporary folder. On PostgreSQL they share a fresh
database of the server that GARDEN_TEST_POSTGRES names (tests/postgres/cluster.sh starts one);
without it the test is skipped (exit 77), or fails when GARDEN_REQUIRE_POSTGRES is set.
"""
import argparse
import concurrent.futures
import http.client
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from garden_serve import ServeDidNotStart, start_garden_serve  # noqa: E402
from script_checks import Failed, client_address, expect, say  # noqa: E402

STARTING_SILVER = 1_000_000
PASSWORD = "two hosts password"
RACERS = 16  # requests in each race, half at each host


class Host:
    """One `garden serve` on a free loopback port."""

    def __init__(self, garden, db, log):
        try:
            self.process, self.port = start_garden_serve(
                garden, db, log,
                ["--starting-silver", str(STARTING_SILVER), "--io-threads", "2", "--db-threads", "4",
                 "--trust-forwarded-for"], 30)
        except ServeDidNotStart as failure:
            raise Failed(str(failure)) from None

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


def call(port, method, target, form=None, cookie=None, source="127.0.0.1"):
    """(status, Set-Cookie, body) of one request on a connection of its own, from the address source."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30, source_address=(source, 0))
    try:
        headers = {}
        if form is not None and "name" in form:
            headers["X-Forwarded-For"] = client_address(form["name"])
        body = None
        if form is not None:
            body = urllib.parse.urlencode(form)
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        if cookie:
            headers["Cookie"] = cookie
        connection.request(method, target, body=body, headers=headers)
        reply = connection.getresponse()
        return reply.status, reply.getheader("Set-Cookie") or "", reply.read().decode("utf-8", "replace")
    finally:
        connection.close()


def sign_up(port, name):
    status, set_cookie, body = call(port, "POST", "/signup", {"name": name, "password": PASSWORD})
    match = re.search(r"garden_session=([0-9a-f]{32})", set_cookie)
    expect(status == 303 and match, f"the sign-up of {name} gave {status}: {body[:200]!r}")
    return f"garden_session={match.group(1)}"


def row(garden, db, name):
    """The player's row as `garden player show` prints it: {column: text or None}."""
    out = subprocess.run([garden, "player", "show", name, "--db", db], check=True, capture_output=True,
                         text=True).stdout
    columns = {}
    for line in out.splitlines():
        if line.endswith(" (null)"):
            columns[line[: -len(" (null)")]] = None
        else:
            key, _, value = line.partition(": ")
            columns[key] = value
    return columns


def set_garden(garden, db, name, text):
    subprocess.run([garden, "player", "set", name, "--hua", text, "--db", db], check=True,
                   stdout=subprocess.DEVNULL)


def garden_text(seeds, beds):
    """A garden whose tick time lies far ahead, so no growth tick interferes."""
    beds = beds + ["0;0;0"] * (25 - len(beds))
    return f"{seeds}|2099-01-01 00:00:00|" + "|".join(beds) + "|"


def beds_of(text):
    parts = text.split("|")
    return int(parts[0]), parts[2:27]


def race(ports, cookie, forms):
    """Sends the forms at once, alternating between the hosts; returns the statuses."""
    start = threading.Barrier(len(forms))

    def one(i):
        start.wait()
        return call(ports[i % len(ports)], "POST", "/garden/show.asp", forms[i], cookie)[0]

    with concurrent.futures.ThreadPoolExecutor(len(forms)) as pool:
        return list(pool.map(one, range(len(forms))))


def sessions_cross_hosts(a, b):
    cookie = sign_up(a.port, "旅人")
    status, _, body = call(b.port, "GET", "/garden/purse", cookie=cookie)
    expect(status == 200 and "旅人" in body, f"the other host does not know the session: {status} {body[:200]!r}")
    status, _, _ = call(b.port, "POST", "/logout", {}, cookie)
    expect(status == 303, f"the logout on the second host gave {status}")
    status, _, _ = call(a.port, "GET", "/garden/purse", cookie=cookie)
    expect(status == 401, f"after a logout on the second host the first still takes the cookie: {status}")
    say("two hosts: a session made on one is good on the other; a logout on one ends it on both")


def contested_beds(garden, db, a, b):
    name = "争夺者"
    cookie = sign_up(a.port, name)
    ports = [a.port, b.port]
    silver = STARTING_SILVER

    # Many harvests of one ripe bed.
    set_garden(garden, db, name, garden_text(1, ["100;3;0"]))
    statuses = race(ports, cookie, [{"actid": "5", "flowerid": "0"}] * RACERS)
    expect(all(s == 200 for s in statuses), f"harvests answered {statuses}")
    after = row(garden, db, name)
    quantities = [int(q) for q in re.findall(r"\|(-?\d+);", after["w7"] or "")]
    expect(sum(quantities) == 1, f"{RACERS} harvests of one ripe bed left the item list {after['w7']!r}")
    expect(beds_of(after["hua"])[1][0] == "0;0;0", f"the harvested bed is {after['hua']!r}")
    silver -= 1000 * RACERS
    expect(int(after["银两"]) == silver, f"{RACERS} harvests charged {STARTING_SILVER - int(after['银两'])} silver")
    say(f"two hosts: {RACERS} harvests of one ripe bed at once: one flower in the item list ({after['w7']}), "
        f"{1000 * RACERS} silver")

    # Many seed collections of one ripe bed: the flower goes once, every request adds three seeds in
    # its second update, and each makes two charged updates.
    set_garden(garden, db, name, garden_text(1, ["100;3;0"]))
    before = int(after["银两"])
    statuses = race(ports, cookie, [{"actid": "6", "flowerid": "0"}] * RACERS)
    expect(all(s == 200 for s in statuses), f"seed collections answered {statuses}")
    after = row(garden, db, name)
    seeds, beds = beds_of(after["hua"])
    expect(seeds == 1 + 3 * RACERS and beds[0] == "0;0;0",
           f"{RACERS} seed collections of one bed left {after['hua']!r}")
    silver -= 2000 * RACERS
    expect(int(after["银两"]) == silver, f"{RACERS} seed collections charged {before - int(after['银两'])} silver")
    say(f"two hosts: {RACERS} seed collections of one ripe bed at once: the flower removed once, "
        f"{3 * RACERS} seeds, {2000 * RACERS} silver")

    # Many sowings into different beds with one seed.
    set_garden(garden, db, name, garden_text(1, []))
    statuses = race(ports, cookie, [{"actid": "7", "flowerid": str(i)} for i in range(RACERS)])
    expect(all(s == 200 for s in statuses), f"sowings answered {statuses}")
    after = row(garden, db, name)
    seeds, beds = beds_of(after["hua"])
    sown = [i for i, bed in enumerate(beds) if bed != "0;0;0"]
    expect(seeds == 0 and len(sown) == 1, f"{RACERS} sowings with one seed left {after['hua']!r}")
    silver -= 1000
    expect(int(after["银两"]) == silver, f"{RACERS} sowings with one seed charged {silver + 1000 - int(after['银两'])} silver")
    say(f"two hosts: {RACERS} sowings with one seed at once: bed {sown[0]} sown, 1000 silver")


def start_haproxy(a, b, folder):
    """HAProxy in front of the two hosts, on a front port that nothing else can take.

    HAProxy 2.6 refuses to bind port 0 ("invalid port '0'"), and a port found free and let go
    before HAProxy binds it can be taken by another process meanwhile. So this script binds and
    listens on port 0 itself and hands the listening socket to HAProxy as an inherited descriptor
    (its address form fd@N in the config's bind line): the port is held from the moment it is
    chosen. The hosts' own ports come from garden serve, which binds port 0 and says which it got."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(128)
    front = listener.getsockname()[1]
    # The shipped file with this run's addresses, and its log lines on standard output (a test
    # machine may have no /dev/log).
    shipped = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "deploy", "haproxy", "garden.cfg")
    with open(shipped, encoding="utf-8") as f:
        text = f.read()
    for line, replacement in (("bind 0.0.0.0:80", f"bind fd@{listener.fileno()}"),
                              ("server a 127.0.0.1:8080", f"server a 127.0.0.1:{a.port}"),
                              ("server b 127.0.0.1:8081", f"server b 127.0.0.1:{b.port}"),
                              ("log /dev/log local0", "log stdout format raw local0")):
        text, found = re.subn(rf"^(\s*){re.escape(line)}$", lambda m: m.group(1) + replacement, text,
                              flags=re.MULTILINE)
        expect(found == 1, f"{shipped} has no line '{line}' to set for the test")
    config = os.path.join(folder, "haproxy.cfg")
    with open(config, "w", encoding="utf-8") as f:
        f.write(text)
    log = open(os.path.join(folder, "haproxy.log"), "w")
    try:
        process = subprocess.Popen(["haproxy", "-db", "-f", config], stdout=log, stderr=log,
                                   pass_fds=[listener.fileno()])
    finally:
        listener.close()  # HAProxy holds its own copy: the port is free again once HAProxy ends
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        try:
            if call(front, "GET", "/healthz")[0] == 200:
                return process, front
        except OSError:
            pass
        if process.poll() is not None:
            break
        time.sleep(0.1)
    process.kill()
    process.wait()
    raise Failed(f"HAProxy did not answer on port {front}; see {log.name}")


def operations_pages_stay_inside(front, folder):
    """/metrics and /hello through HAProxy: answered for this machine (127.0.0.1), refused for an
    address outside the private networks (127.0.0.2 stands for one: it is no address the file lets
    in); the other pages are answered for both. Every request is a line of HAProxy's log."""
    for target in ("/metrics", "/hello"):
        expect(call(front, "GET", target)[0] == 200, f"{target} through HAProxy from 127.0.0.1 was refused")
        status = call(front, "GET", target, source="127.0.0.2")[0]
        expect(status == 403, f"{target} through HAProxy from outside gave {status}, not 403")
    status = call(front, "GET", "/healthz", source="127.0.0.2")[0]
    expect(status == 200, f"/healthz through HAProxy from outside gave {status}")
    deadline = time.monotonic() + 5
    logged = ""
    while time.monotonic() < deadline and '"GET /hello HTTP/1.1"' not in logged:
        with open(os.path.join(folder, "haproxy.log"), encoding="utf-8", errors="replace") as f:
            logged = f.read()
        time.sleep(0.05)
    expect('"GET /hello HTTP/1.1"' in logged and "127.0.0.2" in logged,
           "HAProxy's log has no line with the request and the client's address")
    say("operations pages: refused from outside, logged")


def show_asp_count(port):
    metrics = call(port, "GET", "/metrics")[2]
    return sum(int(n) for n in re.findall(r'garden_http_requests_total\{page="show\.asp",status="200"\} (\d+)', metrics))


def many_players(garden, db, front, a, b, players=24):
    names = [f"众{i}" for i in range(players)]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        cookies = dict(zip(names, pool.map(lambda n: sign_up(front, n), names)))
    before = show_asp_count(a.port), show_asp_count(b.port)

    def play(name):
        statuses = []
        connection = http.client.HTTPConnection("127.0.0.1", front, timeout=30)
        try:
            for form in [{"actid": "8"}] + [{"actid": "7", "flowerid": str(i)} for i in range(3)]:
                connection.request("POST", "/garden/show.asp", body=urllib.parse.urlencode(form),
                                   headers={"Content-Type": "application/x-www-form-urlencoded",
                                            "Cookie": cookies[name]})
                reply = connection.getresponse()
                reply.read()
                statuses.append(reply.status)
        finally:
            connection.close()
        return statuses

    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(players) as pool:
        results = list(pool.map(play, names))
    took = time.monotonic() - started
    expect(all(s == 200 for statuses in results for s in statuses), f"requests through HAProxy answered {results}")
    served = show_asp_count(a.port) - before[0], show_asp_count(b.port) - before[1]
    expect(min(served) > 0, f"HAProxy sent the game's requests to one host only: {served}")
    for name in names:
        r = row(garden, db, name)
        seeds, beds = beds_of(r["hua"])
        sown = sum(1 for bed in beds if bed != "0;0;0")
        expect(seeds == 0 and sown == 3 and int(r["银两"]) == STARTING_SILVER - 4000,
               f"{name}: after a reclaim and three sowings {r}")
    say(f"through HAProxy: {players} players x 4 requests at once in {took:.2f} s, hosts served {served[0]} and "
        f"{served[1]} of them; every row keeps its ledger")


SKIPPED = 77


def fresh_postgres_database():
    """(connection string, dropper) of a new database on the test server, or an exit code."""
    server = os.environ.get("GARDEN_TEST_POSTGRES")
    if not server:
        if os.environ.get("GARDEN_REQUIRE_POSTGRES"):
            print("two_hosts: GARDEN_TEST_POSTGRES is not set, and GARDEN_REQUIRE_POSTGRES says a server is "
                  "required: run the tests through tools/dev test, which starts one", file=sys.stderr)
            return None, 1
        print("two_hosts: skipped on PostgreSQL: GARDEN_TEST_POSTGRES names no server", flush=True)
        return None, SKIPPED
    name = f"two_hosts_{os.getpid()}"
    subprocess.run(["psql", "-q", "-v", "ON_ERROR_STOP=1", server, "-c", f"CREATE DATABASE {name}"], check=True)
    parsed = urllib.parse.urlsplit(server)
    # urlunsplit would drop the "//" of an empty host ("postgresql:///garden?host=/folder").
    connection = f"{parsed.scheme}://{parsed.netloc}/{name}" + (f"?{parsed.query}" if parsed.query else "")

    def drop():
        subprocess.run(["psql", "-q", server, "-c", f"DROP DATABASE IF EXISTS {name} WITH (FORCE)"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    return (connection, drop), 0


def restart_postgres_under_load(garden, db, a, b, players=12):
    """Players play through both hosts while the server restarts; afterwards every request is
    answered again and every row shows whole requests only."""
    server = os.environ["GARDEN_TEST_POSTGRES"]
    folder = urllib.parse.parse_qs(urllib.parse.urlsplit(server).query)["host"][0]
    names = [f"重启{i}" for i in range(players)]
    cookies = {name: sign_up(a.port if i % 2 else b.port, name) for i, name in enumerate(names)}
    for name in names:
        call(a.port, "POST", "/garden/show.asp", {"actid": "8"}, cookies[name])
    stop = threading.Event()
    statuses = {}
    lock = threading.Lock()

    def play(i, name):
        bed = 0
        port = (a.port, b.port)[i % 2]
        while not stop.is_set() and bed < 25:
            try:
                status = call(port, "POST", "/garden/show.asp", {"actid": "7", "flowerid": str(bed)}, cookies[name])[0]
            except OSError:
                status = "cut"
            with lock:
                statuses[status] = statuses.get(status, 0) + 1
            bed += 1
            time.sleep(0.02)

    threads = [threading.Thread(target=play, args=(i, n)) for i, n in enumerate(names)]
    for t in threads:
        t.start()
    time.sleep(0.3)
    owner = ["runuser", "-u", "garden-test", "--"] if os.getuid() == 0 else []
    subprocess.run(owner + ["/usr/lib/postgresql/15/bin/pg_ctl", "-D", os.path.join(folder, "data"), "-m", "fast",
                            "-w", "restart", "-l", os.path.join(folder, "server.log")],
                   check=True, stdout=subprocess.DEVNULL)
    time.sleep(0.5)
    stop.set()
    for t in threads:
        t.join()
    # Answered again by both hosts, without restarting them.
    for port in (a.port, b.port):
        deadline = time.monotonic() + 10
        while call(port, "GET", "/healthz")[0] != 200:
            expect(time.monotonic() < deadline, f"the host on port {port} did not recover from the restart")
            time.sleep(0.1)
        status = call(port, "POST", "/garden/show.asp", {"actid": "7", "flowerid": "24"}, cookies[names[0]])[0]
        expect(status == 200, f"after the restart the host on port {port} answers {status}")
    for name in names:
        r = row(garden, db, name)
        seeds, beds = beds_of(r["hua"])
        sown = sum(1 for bed in beds if bed != "0;0;0")
        # A reclaim gives three seeds; each sowing takes one and 1000 silver; no seed, no charge.
        expect(seeds == 3 - sown and int(r["银两"]) == STARTING_SILVER - 1000 * (1 + sown),
               f"{name}: {sown} beds sown, {seeds} seeds, {r['银两']} silver: a request half applied")
    say(f"PostgreSQL restarted under load: answers {statuses}; both hosts recovered; every row whole")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("garden", help="the garden binary")
    parser.add_argument("--engine", choices=["sqlite", "postgres"], default="sqlite")
    parser.add_argument("--no-haproxy", action="store_true", help="skip the part behind HAProxy")
    args = parser.parse_args()
    if not os.access(args.garden, os.X_OK):
        print(f"two_hosts: {args.garden} is not an executable garden binary: build it first", file=sys.stderr)
        return 2
    if not args.no_haproxy and shutil.which("haproxy") is None:
        print("two_hosts: haproxy is not installed (apt-get install haproxy), or pass --no-haproxy", file=sys.stderr)
        return 2
    folder = tempfile.mkdtemp(prefix="garden-two-hosts-")
    drop = None
    if args.engine == "postgres":
        fresh, code = fresh_postgres_database()
        if fresh is None:
            return code
        db, drop = fresh
    else:
        db = os.path.join(folder, "garden.db")
    log = open(os.path.join(folder, "serve.log"), "w")
    say(f"two hosts on {db}; logs in {folder}")
    subprocess.run([args.garden, "init", "--db", db], check=True, stdout=subprocess.DEVNULL)
    hosts = []
    haproxy = None
    try:
        hosts = [Host(args.garden, db, log), Host(args.garden, db, log)]
        sessions_cross_hosts(*hosts)
        contested_beds(args.garden, db, *hosts)
        if not args.no_haproxy:
            haproxy, front = start_haproxy(*hosts, folder)
            many_players(args.garden, db, front, *hosts)
            operations_pages_stay_inside(front, folder)
        if args.engine == "postgres":
            restart_postgres_under_load(args.garden, db, *hosts)
    except Failed as failure:
        print(f"two_hosts: FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        if haproxy:
            haproxy.terminate()
            haproxy.wait()
        for host in hosts:
            host.stop()
        if drop:
            drop()
    say("two hosts: all passed")
    shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
