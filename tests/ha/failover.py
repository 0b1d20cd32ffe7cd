#!/usr/bin/env python3
"""The game survives the loss of its database server: two `garden serve` hosts on a Patroni cluster
(tests/ha/cluster.sh) through a multi-host connection string (target_session_attrs=read-write),
players sowing, caring, harvesting and collecting seeds through both hosts, while

  1. a planned switchover (patronictl switchover) moves the primary to the synchronous standby, and
  2. the new primary's Patroni and postmaster are killed with SIGKILL, and Patroni promotes the
     synchronous standby.

Each player starts from a garden where every bed allows exactly one action: beds 0-5 ripe (to
harvest), 6-11 ripe (to collect seeds from), 12-17 growing with need 2 (to care for), 18-24 empty
(to sow, with 7 seeds), and sends those 25 actions once each, in a shuffled order, each to one of
the two hosts in turn. The ledger of what was answered is checked against the rows afterwards:

  - every request answered 200 shows in its bed (none lost);
  - every bed is in the state before or after its action, nothing else (no torn row);
  - the silver spent is exactly 1000 per charged update the beds show (a harvest, a care, a sowing one
    update each, a seed collection two), the seeds are 7 + 3 per collection - 1 per sowing and the
    item list holds one flower per harvest (none charged twice, none half applied);
  - both hosts answer 200 again after each event without a restart.

It prints, for each event, the seconds from the event to the first 200 after it (and to each host's
first), the seconds of errors, and the count of answers other than 200. During the failover a visitor
keeps visiting through a third host that reads on the standby (--db-read): visits are answered 200
while the primary is down. After the failover it checks
that sessions and accounts work (a sign-up on one host, a log-in on the other), and that `garden
player`, `garden page`, `garden init` and `garden copy` work on the multi-host string.

usage: failover.py GARDEN_BINARY [--players N] [--keep]
Starts its own cluster with tests/ha/cluster.sh and always stops it.
"""
import argparse
import concurrent.futures
import http.client
import os
import random
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from garden_serve import ServeDidNotStart, start_garden_serve  # noqa: E402
from script_checks import Failed, client_address, expect, say  # noqa: E402

STARTING_SILVER = 1_000_000
PASSWORD = "failover password"
SEEDS = 7
HARVEST, COLLECT, CARE, SOW = range(0, 6), range(6, 12), range(12, 18), range(18, 25)
ACTION_OF_BED = {**{b: "5" for b in HARVEST}, **{b: "6" for b in COLLECT}, **{b: "2" for b in CARE},
                 **{b: "7" for b in SOW}}
BEFORE = {**{b: (100, 3, 0) for b in [*HARVEST, *COLLECT]}, **{b: (50, 3, 2) for b in CARE},
          **{b: (0, 0, 0) for b in SOW}}
AFTER = {**{b: (0, 0, 0) for b in [*HARVEST, *COLLECT]}, **{b: (51, 3, 0) for b in CARE},
         **{b: (1, None, 0) for b in SOW}}  # a sown bed's kind is the seed's; any kind will do
GARDEN = f"{SEEDS}|2099-01-01 00:00:00|" + "|".join(";".join(map(str, BEFORE[b])) for b in range(25)) + "|"
THREADS = 8
PACE = 0.03  # seconds between a thread's requests: the load spreads over the whole outage
BACK_OFF = 0.25  # seconds after an answer other than 200


def call(port, method, target, form=None, cookie=None, name=None, timeout=30):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        headers = {}
        if name is not None:
            headers["X-Forwarded-For"] = client_address(name)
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


def account(port, path, name):
    status, set_cookie, body = call(port, "POST", path, {"name": name, "password": PASSWORD}, name=name)
    match = re.search(r"garden_session=([0-9a-f]{32})", set_cookie)
    expect(status == 303 and match, f"{path} of {name} gave {status}: {body[:200]!r}")
    return f"garden_session={match.group(1)}"


class Cluster:
    def __init__(self):
        out = subprocess.run([os.path.join(HERE, "cluster.sh"), "start"], check=True, capture_output=True,
                             text=True)
        sys.stderr.write(out.stderr)
        self.folder, self.write, self.read = out.stdout.strip().splitlines()[:3]
        self.nodes = sorted(int(m) for m in re.findall(r"node(\d+)", " ".join(os.listdir(self.folder))))
        ports = re.findall(r"127\.0\.0\.1:(\d+)", self.write)
        self.pg_ports = {n: int(p) for n, p in zip(self.nodes, ports)}
        self.rest_ports = {n: p + 10 for n, p in self.pg_ports.items()}

    def stop(self, keep_logs_in=None):
        if keep_logs_in:
            for n in self.nodes:
                log = os.path.join(self.folder, f"node{n}", "patroni.log")
                if os.path.exists(log):
                    subprocess.run(["cp", log, os.path.join(keep_logs_in, f"patroni-node{n}.log")], check=False)
        subprocess.run([os.path.join(HERE, "cluster.sh"), "stop", self.folder], check=False)

    def answering(self, path):
        """The node whose Patroni REST API answers 200 to GET path, or None."""
        for n, port in self.rest_ports.items():
            try:
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=1)
                connection.request("GET", path)
                if connection.getresponse().status == 200:
                    return n
            except OSError:
                pass
            finally:
                connection.close()
        return None

    def wait_for(self, path, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            node = self.answering(path)
            if node is not None:
                return node
            time.sleep(0.2)
        raise Failed(f"no node answered {path} within {seconds} s: {self.status()}")

    def status(self):
        return subprocess.run([os.path.join(HERE, "cluster.sh"), "status", self.folder], capture_output=True,
                              text=True).stdout

    def psql(self, sql):
        return subprocess.run(["psql", "-q", "-At", "-F", "\t", "-v", "ON_ERROR_STOP=1", self.write, "-c", sql], check=True,
                              capture_output=True, text=True).stdout

    def kill_node(self, n):
        """SIGKILL of the node's Patroni and postmaster (the postmaster's children then end)."""
        with open(os.path.join(self.folder, f"node{n}", "patroni.pid")) as f:
            patroni = int(f.read())
        with open(os.path.join(self.folder, f"node{n}", "data", "postmaster.pid")) as f:
            postmaster = int(f.readline())
        os.kill(patroni, signal.SIGKILL)
        os.kill(postmaster, signal.SIGKILL)

    def switchover(self, leader, candidate):
        subprocess.run(["patronictl", "-c", os.path.join(self.folder, "node1", "patroni.yml"), "switchover",
                        "--leader", f"node{leader}", "--candidate", f"node{candidate}", "--force"],
                       check=True, stdout=subprocess.DEVNULL)


class Host:
    def __init__(self, garden, db, log, extra=()):
        try:
            self.process, self.port = start_garden_serve(
                garden, db, log,
                ["--starting-silver", str(STARTING_SILVER), "--io-threads", "2", "--db-threads", "4",
                 "--trust-forwarded-for", *extra], 30)
        except ServeDidNotStart as failure:
            raise Failed(str(failure)) from None
        # The host logs each failed request on its standard output: read it all the time, or a
        # full pipe would stop the host.
        self.drain = threading.Thread(target=self.copy_output, args=(log,))
        self.drain.start()

    def copy_output(self, log):
        for line in iter(self.process.stdout.readline, b""):
            log.write(line.decode("utf-8", "replace"))
            log.flush()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.drain.join()
        self.process.stdout.close()


def parse_garden(text):
    parts = (text or "").split("|")
    if len(parts) != 28 or parts[27] != "":
        return None
    try:
        return int(parts[0]), [tuple(int(x) for x in bed.split(";")) for bed in parts[2:27]]
    except ValueError:
        return None


class Load:
    """Players acting through both hosts; a ledger of every answer."""

    def __init__(self, hosts, cookies):
        self.hosts = hosts
        self.cookies = cookies
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.answered = []  # (name, bed) answered 200
        self.slowest = 0.0  # seconds of the slowest answer
        self.events = []  # (monotonic time, host index, status or "cut")
        names = list(cookies)
        random.shuffle(names)
        self.queues = [[] for _ in range(THREADS)]
        for i, name in enumerate(names):
            beds = list(range(25))
            random.shuffle(beds)
            self.queues[i % THREADS].extend((name, bed) for bed in beds)

    def run(self, t):
        count = 0
        for name, bed in self.queues[t]:
            if self.stop.is_set():
                return
            h = (t + count) % 2
            count += 1
            sent = time.monotonic()
            try:
                status = call(self.hosts[h].port, "POST", "/garden/show.asp",
                              {"actid": ACTION_OF_BED[bed], "flowerid": str(bed)}, self.cookies[name],
                              timeout=40)[0]
            except (OSError, http.client.HTTPException):
                status = "cut"
            with self.lock:
                self.events.append((time.monotonic(), h, status))
                self.slowest = max(self.slowest, time.monotonic() - sent)
                if status == 200:
                    self.answered.append((name, bed))
            # A player who met an error waits a little before the next action, as a person would.
            time.sleep(PACE if status == 200 else BACK_OFF)

    def start(self):
        self.threads = [threading.Thread(target=self.run, args=(t,)) for t in range(THREADS)]
        for thread in self.threads:
            thread.start()

    def finish(self):
        self.stop.set()
        for thread in self.threads:
            thread.join()

    def first_200_after(self, moment, host=None):
        with self.lock:
            times = [t for t, h, s in self.events if t >= moment and s == 200 and (host is None or h == host)]
        return min(times) if times else None

    def back_after(self, moment, host, needs_error):
        """Whether the host answers again: a 200 after its last error since the moment (and, with
        needs_error, it met one)."""
        with self.lock:
            mine = [(t, s) for t, h, s in self.events if t >= moment and h == host]
        errors = [t for t, s in mine if s != 200]
        if needs_error and not errors:
            return False
        since = errors[-1] if errors else moment
        return any(t > since and s == 200 for t, s in mine)

    def wait_until_back(self, moment, needs_error, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if all(self.back_after(moment, h, needs_error) for h in (0, 1)):
                return
            expect(any(t.is_alive() for t in self.threads), "the players ran out of actions before the hosts "
                   "answered again: give the test more players")
            time.sleep(0.05)
        raise Failed(f"the hosts did not both answer 200 again within {seconds} s of the event")


def check_ledger(cluster, names, answered):
    rows = {}
    for line in cluster.psql("SELECT 姓名, 银两, hua, coalesce(w7, '') FROM 用户 WHERE 姓名 LIKE '" +
                             names[0].split("-")[0] + "-%'").splitlines():
        name, silver, hua, w7 = line.split("\t")
        rows[name] = (int(silver), hua, w7)
    problems = []
    done = {}
    for name, bed in answered:
        done.setdefault(name, set()).add(bed)
    for name in names:
        silver, hua, w7 = rows[name]
        parsed = parse_garden(hua)
        if parsed is None:
            problems.append(f"{name}: the garden is not well formed: {hua!r}")
            continue
        seeds, beds = parsed
        applied = set()
        for b, bed in enumerate(beds):
            after = AFTER[b]
            if bed == BEFORE[b]:
                continue
            if bed[0] == after[0] and bed[2] == after[2] and (after[1] is None or bed[1] == after[1]):
                applied.add(b)
            else:
                problems.append(f"{name}: bed {b} is {bed}, neither before nor after its action: {hua!r}")
        for b in sorted(done.get(name, set()) - applied):
            problems.append(f"{name}: the action on bed {b} was answered 200 but is not in the row: {hua!r}")
        harvested = len(applied & set(HARVEST))
        collected = len(applied & set(COLLECT))
        cared = len(applied & set(CARE))
        sown = len(applied & set(SOW))
        charges = harvested + 2 * collected + cared + sown
        if STARTING_SILVER - silver != 1000 * charges:
            problems.append(f"{name}: {STARTING_SILVER - silver} silver spent for {charges} charged updates: {hua!r}")
        if seeds != SEEDS + 3 * collected - sown:
            problems.append(f"{name}: {seeds} seeds after {collected} collections and {sown} sowings: {hua!r}")
        flowers = sum(int(q) for q in re.findall(r"\|(-?\d+);", "|" + w7))
        if flowers != harvested:
            problems.append(f"{name}: {flowers} flowers in the item list after {harvested} harvests: {w7!r}")
    return problems


class Visits:
    """A visitor visiting a garden through a host with --db-read, the visit page and its request page in
    turn; a ledger of every answer."""

    def __init__(self, host, cookie, owner):
        self.host, self.cookie = host, cookie
        self.targets = [f"/garden/visit?toname={owner}", f"/garden/look.asp?toname={owner}"]
        self.stop = threading.Event()
        self.events = []  # (monotonic time, status or "cut")
        self.thread = threading.Thread(target=self.run)

    def run(self):
        count = 0
        while not self.stop.is_set():
            target = self.targets[count % 2]
            count += 1
            try:
                status = call(self.host.port, "GET", target, cookie=self.cookie, timeout=40)[0]
            except (OSError, http.client.HTTPException):
                status = "cut"
            self.events.append((time.monotonic(), status))
            time.sleep(PACE if status == 200 else BACK_OFF)

    def start(self):
        self.thread.start()

    def finish(self):
        self.stop.set()
        self.thread.join()


def visits_while_down(visits, failures, label):
    """The visits between the players' first and last error (the primary down): some answered 200."""
    if not failures:
        raise Failed(f"{label}: the players met no error, so the primary was never seen down")
    down_from, down_to = min(t for t, _, _ in failures), max(t for t, _, _ in failures)
    during = [s for t, s in visits.events if down_from <= t <= down_to]
    answered = sum(1 for s in during if s == 200)
    others = {}
    for s in during:
        if s != 200:
            others[s] = others.get(s, 0) + 1
    expect(answered > 0, f"{label}: no visit through --db-read was answered 200 in the {down_to - down_from:.1f} s "
           f"the primary was down; the answers: {others}")
    say(f"{label}: visits through --db-read while the primary was down ({down_to - down_from:.1f} s): "
        f"{answered} answered 200, {sum(others.values())} other {others}; in all {len(visits.events)} visits, "
        f"{sum(1 for _, s in visits.events if s == 200)} answered 200")


def play_through(cluster, hosts, label, players, event, needs_error, visits=None):
    prefix = "".join(word[0] for word in label.split()) if " " in label else label
    names = [f"{prefix}-{i}" for i in range(players)]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        cookies = dict(zip(names, pool.map(lambda n: account(hosts[0].port, "/signup", n), names)))
    cluster.psql(f"UPDATE 用户 SET hua = '{GARDEN}' WHERE 姓名 LIKE '{prefix}-%'")
    load = Load(hosts, cookies)
    load.start()
    if visits:
        visits.start()
    try:
        time.sleep(2)
        moment = time.monotonic()
        event()
        # A failover fails every host's requests for a while; a switchover's requests may only
        # wait (in PgBouncer's queue): after it, each host's first 200 after its last error counts.
        load.wait_until_back(time.monotonic() if not needs_error else moment, needs_error, 60)
        time.sleep(1.5)  # both hosts keep serving
    finally:
        load.finish()
        if visits:
            visits.finish()
    after = [(t, h, s) for t, h, s in load.events if t >= moment]
    failures = [(t, h, s) for t, h, s in after if s != 200]
    if visits:
        visits_while_down(visits, failures, label)
    counted = {}
    for _, _, s in failures:
        counted[s] = counted.get(s, 0) + 1
    expect(any(t < moment and s == 200 for t, _, s in load.events), f"{label}: no request was answered before the event")
    # Each host is back at its first 200 after its last error; after that it answers nothing else.
    back = []
    for h in (0, 1):
        last_error = max((t for t, host, _ in failures if host == h), default=moment)
        later = [(t, s) for t, host, s in after if host == h and t > last_error]
        expect(later and all(s == 200 for _, s in later),
               f"{label}: host {'ab'[h]} after its last error ({last_error - moment:.1f} s after the event) answered "
               f"{[s for _, s in later][:20]}; the answers after the event: "
               f"{[(round(t - moment, 1), 'ab'[host], s) for t, host, s in after if s != 200][-30:]}")
        back.append(later[0][0] - moment if last_error > moment else None)
    first_error = min((t for t, _, _ in failures), default=moment)
    errors_span = max((t for t, _, _ in failures), default=moment) - first_error
    errors = (f"first error {first_error - moment:.1f} s after the event, errors for {errors_span:.1f} s"
              if failures else "no error")

    def shown(seconds, host):
        return f"host {host} met no error" if seconds is None else f"host {host} back {seconds:.1f} s after the event"

    problems = check_ledger(cluster, names, load.answered)
    expect(not problems, f"{label}: the rows do not keep the ledger:\n  " + "\n  ".join(problems[:20]))
    say(f"{label}: {len(load.events)} requests, {len(load.answered)} answered 200 and every one in the rows, "
        f"no row torn or charged twice; {errors}; {shown(back[0], 'a')} and {shown(back[1], 'b')}; "
        f"the slowest answer took {load.slowest:.1f} s; "
        f"answers other than 200: {sum(counted.values())} {counted}")
    return back, counted


def garden_connections(cluster, node):
    """How many connections the garden hosts hold on that node."""
    out = subprocess.run(["psql", "-q", "-At", "-h", "127.0.0.1", "-p", str(cluster.pg_ports[node]), "-U", "postgres",
                          "-d", "garden", "-c", "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'garden'"],
                         check=True, capture_output=True, text=True).stdout
    return int(out)


def visits_from_the_standby(cluster, writer, reader):
    """A visit through the host with --db-read runs on the standby and shows a sowing once the standby
    has replayed it; the seconds that took are the visit's staleness."""
    standby = cluster.answering("/replica")
    expect(standby is not None, f"no standby: {cluster.status()}")
    owner = account(writer.port, "/signup", "standby-owner")
    visitor = account(reader.port, "/signup", "standby-visitor")
    cluster.psql(f"UPDATE 用户 SET hua = '{GARDEN}' WHERE 姓名 = 'standby-owner'")
    before = garden_connections(cluster, standby)
    lags = []
    for bed in SOW:
        status = call(writer.port, "POST", "/garden/show.asp", {"actid": "7", "flowerid": str(bed)}, owner)[0]
        expect(status == 200, f"a sowing for the visit test gave {status}")
        answered = time.monotonic()
        while True:
            status, _, body = call(reader.port, "GET", "/garden/look.asp?toname=standby-owner", cookie=visitor)
            expect(status == 200, f"a visit through --db-read gave {status}: {body[:200]!r}")
            if f"parent.go({bed},1," in body:
                lags.append(time.monotonic() - answered)
                break
            expect(time.monotonic() - answered < 10, f"the visit did not show the sowing of bed {bed} within 10 s")
    expect(garden_connections(cluster, standby) > before,
           "the visits made no connection to the standby: they did not read there")
    say(f"visits from the standby (node{standby}): every sowing shown; from the 200 of the sowing to a visit "
        f"showing it: at most {max(lags) * 1000:.0f} ms, median {sorted(lags)[len(lags) // 2] * 1000:.0f} ms "
        f"(each including one visit's round trip)")


def as_owner():
    """PgBouncer, as PostgreSQL, refuses to run as root: as root it runs as the test cluster's user."""
    return ["runuser", "-u", "garden-test", "--"] if os.getuid() == 0 else []


def free_port(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) != 0


class Proxies:
    """HAProxy with the shipped Patroni file (deploy/haproxy/patroni.cfg), this run's nodes in it, and
    PgBouncer in transaction mode in front of its primary address."""

    def __init__(self, cluster, folder):
        self.processes = []
        try:
            self.start(cluster, folder)
        except BaseException:
            self.stop()
            raise

    def start(self, cluster, folder):
        self.folder = os.path.join(folder, "proxies")
        os.mkdir(self.folder)
        os.chmod(folder, 0o755)  # PgBouncer's user reads its files here
        listeners = []
        for _ in range(2):
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.bind(("127.0.0.1", 0))
            listener.listen(128)
            listeners.append(listener)
        self.primary_port, self.standby_port = (l.getsockname()[1] for l in listeners)
        shipped = os.path.join(HERE, "..", "..", "deploy", "haproxy", "patroni.cfg")
        with open(shipped, encoding="utf-8") as f:
            text = f.read()
        replacements = [("bind 0.0.0.0:5000", f"bind fd@{listeners[0].fileno()}", 1),
                        ("bind 0.0.0.0:5001", f"bind fd@{listeners[1].fileno()}", 1),
                        ("log /dev/log local0", "log stdout format raw local0", 1)]
        for n, address in ((1, "10.0.0.11"), (2, "10.0.0.12")):
            replacements.append((f"server node{n} {address}:5432 check port 8008",
                                 f"server node{n} 127.0.0.1:{cluster.pg_ports[n]} check port {cluster.rest_ports[n]}", 3))
        for line, replacement, count in replacements:
            text, found = re.subn(rf"^(\s*){re.escape(line)}$", lambda m: m.group(1) + replacement, text,
                                  flags=re.MULTILINE)
            expect(found == count, f"{shipped} has not {count} line(s) '{line}' to set for the test")
        config = os.path.join(self.folder, "haproxy.cfg")
        with open(config, "w", encoding="utf-8") as f:
            f.write(text)
        log = open(os.path.join(self.folder, "haproxy.log"), "w")
        try:
            self.processes.append(subprocess.Popen(["haproxy", "-db", "-f", config], stdout=log, stderr=log,
                                                   pass_fds=[l.fileno() for l in listeners]))
        finally:
            for listener in listeners:
                listener.close()

        self.pgbouncer_port = cluster.pg_ports[1] + 19  # in the cluster's range of ports
        expect(free_port(self.pgbouncer_port), f"port {self.pgbouncer_port} for PgBouncer is taken")
        with open(os.path.join(self.folder, "pgbouncer.ini"), "w") as f:
            f.write(f"""[databases]
garden = host=127.0.0.1 port={self.primary_port} dbname=garden user=postgres
[pgbouncer]
listen_addr = 127.0.0.1
listen_port = {self.pgbouncer_port}
unix_socket_dir =
auth_type = trust
auth_file = {self.folder}/users.txt
pool_mode = transaction
max_client_conn = 1000
default_pool_size = 20
server_connect_timeout = 2
# After a failed server connection PgBouncer waits this long before the next (15 s by default), and
# fails every query meanwhile; a quarter second is one HAProxy check while the primary moves.
server_login_retry = 0.25
logfile = {self.folder}/pgbouncer.log
""")
        with open(os.path.join(self.folder, "users.txt"), "w") as f:
            f.write('"postgres" ""\n')
        if os.getuid() == 0:
            subprocess.run(["chown", "-R", "garden-test", self.folder], check=True)
        self.processes.append(subprocess.Popen(as_owner() + ["pgbouncer", os.path.join(self.folder, "pgbouncer.ini")],
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.write = (f"postgresql://postgres@127.0.0.1:{self.pgbouncer_port}/garden"
                      "?garden_pooling=transaction&connect_timeout=2")
        self.read = f"postgresql://postgres@127.0.0.1:{self.standby_port}/garden?connect_timeout=2"
        deadline = time.monotonic() + 20
        while subprocess.run(["psql", "-At", self.write.replace("garden_pooling=transaction&", ""), "-c",
                              "SELECT pg_is_in_recovery()"], capture_output=True, text=True).stdout.strip() != "f":
            expect(time.monotonic() < deadline, f"PgBouncer and HAProxy did not lead to the primary; see {self.folder}")
            time.sleep(0.2)

    def stop(self):
        for process in self.processes:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def sessions_and_accounts(hosts):
    cookie = account(hosts[0].port, "/signup", "after-failover")
    status, _, body = call(hosts[1].port, "GET", "/garden/purse", cookie=cookie)
    expect(status == 200 and "after-failover" in body, f"the other host does not know the new session: {status}")
    cookie = account(hosts[1].port, "/login", "after-failover")
    status, _, _ = call(hosts[0].port, "POST", "/garden/show.asp", {"actid": "8"}, cookie)
    expect(status == 200, f"a reclaim after the failover gave {status}")
    say("after the failover: a sign-up on one host, a log-in on the other and a reclaim work")


def commands_on_multi_host(garden, cluster, folder):
    def run(*args):
        out = subprocess.run([garden, *args], capture_output=True, text=True)
        expect(out.returncode == 0, f"garden {' '.join(args[:2])} on the multi-host string: {out.stderr.strip()}")
        return out.stdout

    run("init", "--db", cluster.write)
    run("player", "add", "命令行", "--silver", "5000", "--db", cluster.write)
    run("page", "dud", "--session", "命令行", "--form", "actid=8", "--db", cluster.write)
    shown = run("player", "show", "命令行", "--db", cluster.write)
    expect("银两: 4000" in shown, f"garden player show after a reclaim through garden page: {shown!r}")
    copy = os.path.join(folder, "copy.db")
    run("copy", "--from", cluster.write, "--to", copy)
    shown = run("player", "show", "命令行", "--db", copy)
    expect("银两: 4000" in shown, f"the copy's row: {shown!r}")
    say("garden init, player, page and copy work on the multi-host string")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("garden", help="the garden binary")
    parser.add_argument("--players", type=int, default=64, help="players in each part (25 actions each)")
    parser.add_argument("--keep", action="store_true", help="keep the folder of the logs")
    args = parser.parse_args()
    if not os.access(args.garden, os.X_OK):
        print(f"failover: {args.garden} is not an executable garden binary: build it first", file=sys.stderr)
        return 2
    random.seed(os.getpid())
    folder = tempfile.mkdtemp(prefix="garden-failover-")
    started = time.monotonic()
    cluster = Cluster()
    hosts = []
    proxies = None
    try:
        say(f"cluster up in {time.monotonic() - started:.1f} s: {cluster.write}")
        subprocess.run([args.garden, "init", "--db", cluster.write], check=True, stdout=subprocess.DEVNULL)
        log = open(os.path.join(folder, "serve.log"), "w")
        hosts = [Host(args.garden, cluster.write, log), Host(args.garden, cluster.write, log)]

        leader = cluster.wait_for("/primary", 10)
        standby = cluster.wait_for("/sync", 10)
        reader = Host(args.garden, cluster.write, log, ["--db-read", cluster.read])
        hosts.append(reader)
        visits_from_the_standby(cluster, hosts[0], reader)
        play_through(cluster, hosts[:2], "switchover", args.players, lambda: cluster.switchover(leader, standby), False)
        expect(cluster.answering("/primary") == standby, f"the switchover did not move the leader: {cluster.status()}")
        # The old primary comes back as the synchronous standby before the next event.
        cluster.wait_for("/sync", 60)

        proxies = Proxies(cluster, folder)
        pooled = [Host(args.garden, proxies.write, log, ["--db-read", proxies.read]),
                  Host(args.garden, proxies.write, log)]
        hosts.extend(pooled)
        play_through(cluster, pooled, "switchover through PgBouncer and HAProxy", args.players,
                     lambda: cluster.switchover(standby, leader), False)
        expect(cluster.answering("/primary") == leader, f"the switchover did not move the leader back: {cluster.status()}")
        status = call(pooled[0].port, "GET", "/garden/look.asp?toname=standby-owner",
                      cookie=account(pooled[0].port, "/login", "standby-visitor"))[0]
        expect(status == 200, f"a visit through HAProxy's standby address gave {status}")
        cluster.wait_for("/sync", 60)

        visits = Visits(reader, account(reader.port, "/login", "standby-visitor"), "standby-owner")
        play_through(cluster, hosts[:2], "failover", args.players, lambda: cluster.kill_node(leader), True, visits)
        expect(cluster.answering("/primary") == standby, f"the failover did not promote node{standby}: {cluster.status()}")
        sessions_and_accounts(hosts[:2])
        status = call(reader.port, "GET", "/garden/look.asp?toname=standby-owner",
                      cookie=account(reader.port, "/login", "standby-visitor"))[0]
        expect(status == 200, f"a visit through --db-read after the failover gave {status}")
        commands_on_multi_host(args.garden, cluster, folder)
        for host in hosts:
            expect(host.process.poll() is None, "a garden host ended during the test")
    except Failed as failure:
        print(f"failover: FAILED: {failure}\n  logs in {folder}", file=sys.stderr)
        args.keep = True
        return 1
    finally:
        try:
            for host in hosts:
                host.stop()
            if proxies:
                proxies.stop()
        finally:
            cluster.stop(folder if args.keep else None)
        if not args.keep:
            subprocess.run(["rm", "-rf", folder], check=False)
    say(f"failover: all passed in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
