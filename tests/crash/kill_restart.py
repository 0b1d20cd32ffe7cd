#!/usr/bin/env python3
"""Crash test of the garden host on SQLite: kills `garden serve` with SIGKILL while players are
reclaiming, sowing, caring, harvesting and collecting seeds over real HTTP, restarts it on the same
database each time, and then checks what survived:

  - PRAGMA integrity_check is ok;
  - every garden is well formed, or null for a player who never reclaimed;
  - every account has its player row and every player row its account;
  - the ledger holds for every player: the silver spent is 1000 x the charged updates the final row
    shows (a seed collection is two updates of 1000 in one transaction, so a half-applied one shows
    as a bed emptied without its three seeds);
  - the online backups `garden backup` took while the load ran pass the same checks, and the last one,
    restored with `garden restore` into a new file, serves and logs an existing player in.

Each player's actions are chosen from the stored row at every start, so that each one changes the row
in a way the final row still shows:
  seeded players  start with 5 seeds, beds 0-14 ripe and beds 15-24 growing with need 2 (tick time far
                  ahead, so no growth tick interferes); a ripe bed is harvested or its seeds collected,
                  an empty bed sown, a bed with need 2 cared for (code 2)
  new players     start with no garden: they reclaim (3 seeds, 25 empty beds) and sow

usage: kill_restart.py GARDEN_BINARY [--kills N] [--seed S] [--keep]
"""
import argparse
import concurrent.futures
import hashlib
import http.client
import os
import random
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from garden_serve import ServeDidNotStart, start_garden_serve  # noqa: E402

STARTING_SILVER = 1_000_000
SEEDED_SEEDS = 5
RIPE_BEDS = range(0, 15)
CARE_BEDS = range(15, 25)
PASSWORD = "crash test password"


def say(text):
    print(text, flush=True)


def die(text):
    print(f"kill_restart: {text}", file=sys.stderr, flush=True)
    sys.exit(1)


def seeded_garden(rng):
    beds = [f"100;{rng.randrange(5)};0" for _ in RIPE_BEDS] + [f"50;{rng.randrange(5)};2" for _ in CARE_BEDS]
    return f"{SEEDED_SEEDS}|2099-01-01 00:00:00|" + "|".join(beds) + "|"


def split_garden(text):
    """(seeds, [(growth, kind, need) or None for an unreadable bed]) of a well-formed garden, else None."""
    if text is None or "|" not in text:
        return None
    parts = text.split("|")
    if len(parts) != 28 or parts[27] != "":
        return None
    beds = []
    for bed in parts[2:27]:
        fields = bed.split(";")
        try:
            beds.append(tuple(int(f) for f in fields) if len(fields) == 3 else None)
        except ValueError:
            beds.append(None)
    try:
        seeds = int(parts[0])
    except ValueError:
        seeds = None
    return seeds, beds


class Server:
    def __init__(self, garden, db, log):
        self.garden, self.db, self.log = garden, db, log
        self.process = None
        self.port = None

    def start(self):
        try:
            self.process, self.port = start_garden_serve(
                self.garden, self.db, self.log,
                ["--starting-silver", str(STARTING_SILVER), "--io-threads", "2", "--db-threads", "2",
                 "--trust-forwarded-for"], 20)
        except ServeDidNotStart as failure:
            die(str(failure))

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()
        self.process.stdout.close()


def client_address(name):
    """An address of the player's own: the login limits per address are kept in the database, so
    they outlive the kills and would otherwise count the whole test as one client."""
    digest = hashlib.sha256(name.encode()).digest()
    return f"10.{digest[0]}.{digest[1]}.{digest[2]}"


def request(connection, method, target, body=None, cookie=None, name=None):
    headers = {}
    if name is not None:
        headers["X-Forwarded-For"] = client_address(name)
    if body is not None:
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    if cookie:
        headers["Cookie"] = cookie
    connection.request(method, target, body=body, headers=headers)
    reply = connection.getresponse()
    data = reply.read()
    return reply.status, reply.getheader("Set-Cookie") or "", data


def session_of(set_cookie):
    match = re.search(r"garden_session=([0-9a-f]+)", set_cookie)
    return f"garden_session={match.group(1)}" if match else None


def account(port, path, name):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        body = urllib.parse.urlencode({"name": name, "password": PASSWORD})
        status, set_cookie, data = request(connection, "POST", path, body, name=name)
        cookie = session_of(set_cookie)
        if status != 303 or not cookie:
            die(f"{path} of {name} gave {status} without a session: {data[:200]!r}")
        return cookie
    finally:
        connection.close()


def plan(row):
    """The actions (actid, flowerid) for a player, from the stored row, in an order that works."""
    garden = row["hua"]
    if garden is None:
        return [("8", "0")]
    parsed = split_garden(garden)
    if parsed is None:
        return []
    seeds, beds = parsed
    actions = []
    for number, bed in enumerate(beds):
        if bed is None:
            continue
        growth, _, need = bed
        if growth >= 100:
            actions.append((random.choice("56"), str(number)))
            actions.append(("7", str(number)))
        elif growth == 0:
            actions.append(("7", str(number)))
        elif growth == 50 and need == 2:
            actions.append(("2", str(number)))
    random.shuffle(actions)
    # A bed is sown only after its flower has gone: keep each ripe bed's pair in order.
    first = {}
    ordered = []
    for act, bed in actions:
        if act in "56":
            first[bed] = True
    pending_sow = {bed for bed in first}
    for act, bed in actions:
        if act == "7" and bed in pending_sow:
            continue
        ordered.append((act, bed))
        if act in "56":
            ordered.append(("7", bed))
    return ordered


def read_rows(db):
    connection = sqlite3.connect(db, timeout=30)
    connection.row_factory = sqlite3.Row
    try:
        return {r["姓名"]: dict(r) for r in connection.execute("SELECT * FROM 用户")}
    finally:
        connection.close()


def drive(port, players, cookies, queues, stop, counts, lock):
    """Sends each player's queued actions in turn on one keep-alive connection until stopped."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        while not stop.is_set():
            busy = False
            for name in players:
                if stop.is_set() or not queues[name]:
                    continue
                busy = True
                act, bed = queues[name].pop(0)
                body = urllib.parse.urlencode({"actid": act, "flowerid": bed})
                with lock:
                    counts["sent"] += 1
                try:
                    status, _, data = request(connection, "POST", "/garden/show.asp", body, cookies[name])
                except (OSError, http.client.HTTPException):
                    with lock:
                        counts["cut"] += 1
                    return
                with lock:
                    counts["answered"] += 1
                    if status != 200:
                        counts["anomalies"].append(f"{name} actid={act} bed={bed}: status {status}: {data[:120]!r}")
                # Paced, so that the players' actions spread over all the server's lifetimes and
                # every kill lands in the middle of them.
                time.sleep(random.uniform(0, 0.01))
            if not busy:
                time.sleep(0.01)
    finally:
        connection.close()


def check(db, seeded, created):
    problems = []
    connection = sqlite3.connect(db)
    integrity = connection.execute("PRAGMA integrity_check").fetchall()
    if integrity != [("ok",)]:
        problems.append(f"integrity_check: {integrity}")
    accounts = {r[0] for r in connection.execute("SELECT 姓名 FROM garden_accounts")}
    connection.close()
    rows = read_rows(db)
    for name in sorted(set(accounts) ^ set(rows)):
        problems.append(f"{name}: {'an account without a player row' if name in accounts else 'a player row without an account'}")
    for name in sorted(created):
        if name not in rows:
            continue
        row = rows[name]
        silver, garden = row["银两"], row["hua"]
        if garden is None:
            if name in seeded:
                problems.append(f"{name}: the seeded garden is gone")
            elif silver != STARTING_SILVER:
                problems.append(f"{name}: no garden yet {STARTING_SILVER - silver} silver spent")
            continue
        parsed = split_garden(garden)
        if parsed is None:
            problems.append(f"{name}: the garden is not well formed: {garden!r}")
            continue
        seeds, beds = parsed
        if any(b is None for b in beds):
            problems.append(f"{name}: an unreadable bed in {garden!r}")
            continue
        if name in seeded:
            ripe = sum(1 for b in RIPE_BEDS if beds[b][0] >= 100)
            empty = sum(1 for b in RIPE_BEDS if beds[b] == (0, 0, 0))
            sown = sum(1 for b in RIPE_BEDS if beds[b][0] == 1)
            # A growth tick (when a run outlasts two minutes) may give a sown or cared-for flower a need.
            cared = sum(1 for b in CARE_BEDS if beds[b][0] == 51)
            waiting = sum(1 for b in CARE_BEDS if beds[b][0] == 50 and beds[b][2] == 2)
            harvested = sum(int(q) for q in re.findall(r"\|(-?\d+);", row["w7"] or ""))
            collected = empty + sown - harvested
            if ripe + empty + sown != len(RIPE_BEDS) or cared + waiting != len(CARE_BEDS) or collected < 0:
                problems.append(f"{name}: beds in states no action leads to: {garden!r}, items {row['w7']!r}")
                continue
            charges = 2 * collected + harvested + sown + cared
            expected_seeds = SEEDED_SEEDS + 3 * collected - sown
        else:
            sown = sum(1 for b in beds if b[0] == 1)
            empty = sum(1 for b in beds if b == (0, 0, 0))
            if sown + empty != 25:
                problems.append(f"{name}: beds in states no action leads to: {garden!r}")
                continue
            charges = 1 + sown
            expected_seeds = 3 - sown
        if seeds != expected_seeds:
            problems.append(f"{name}: {seeds} seeds, the actions the garden shows leave {expected_seeds}: {garden!r}")
        if STARTING_SILVER - silver != 1000 * charges:
            problems.append(f"{name}: {STARTING_SILVER - silver} silver spent for {charges} charged updates: {garden!r}")
    return problems, rows


def check_catches_half_collection(db, seeded, created, rows):
    """The check itself must see a seed collection cut in half: on a copy of the database, one
    player gets only the first update (a ripe flower removed, 1000 silver taken) or, when no ripe
    flower is left, only the second one (three seeds added, 1000 silver taken), and the check must
    name that player."""
    name = next(n for n in sorted(seeded) if split_garden(rows[n]["hua"]))
    parts = rows[name]["hua"].split("|")
    ripe = [i for i in range(2, 17) if int(parts[i].split(";")[0]) >= 100]
    if ripe:
        parts[ripe[0]] = "0;0;0"
        half = "the first update alone"
    else:
        parts[0] = str(int(parts[0]) + 3)
        half = "the second update alone"
    copy = db + ".half"
    source = sqlite3.connect(db)
    target = sqlite3.connect(copy)
    source.backup(target)
    source.close()
    target.execute("UPDATE 用户 SET 银两=银两-1000, hua=? WHERE 姓名=?", ("|".join(parts), name))
    target.commit()
    target.close()
    problems, _ = check(copy, seeded, created)
    if not any(p.startswith(name + ":") for p in problems):
        die(f"the check does not see a seed collection cut in half ({half}) for {name}: {problems}")
    say(f"crash test: the check sees a seed collection cut in half, {half}: {problems[0][:100]}")


def check_restored_backup(garden, backup, folder, log_path, name):
    """Restores the backup into a new file, starts a host on it and logs an existing player in."""
    restored = os.path.join(folder, "restored.db")
    done = subprocess.run([garden, "restore", "--from", backup, "--db", restored],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        return [f"garden restore failed: {done.stdout}"]
    with open(log_path, "w") as log:
        host = Server(garden, restored, log)
        host.start()
        try:
            connection = http.client.HTTPConnection("127.0.0.1", host.port, timeout=30)
            body = urllib.parse.urlencode({"name": name, "password": PASSWORD})
            status, set_cookie, _ = request(connection, "POST", "/login", body)
            connection.close()
        finally:
            host.kill()
    if status != 303 or not session_of(set_cookie):
        return [f"the restored backup did not log {name} in: status {status}"]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("garden", help="the garden binary")
    parser.add_argument("--kills", type=int, default=8)
    parser.add_argument("--players", type=int, default=24)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--keep", action="store_true", help="keep the database folder")
    args = parser.parse_args()
    if not os.access(args.garden, os.X_OK):
        die(f"{args.garden} is not an executable garden binary: build it first (cmake --build --preset release)")
    random.seed(args.seed)
    folder = tempfile.mkdtemp(prefix="garden-crash-")
    db = os.path.join(folder, "garden.db")
    log = open(os.path.join(folder, "serve.log"), "w")
    say(f"crash test: seed {args.seed}, {args.players} players, {args.kills} kills, database {db}")
    subprocess.run([args.garden, "init", "--db", db], check=True, stdout=subprocess.DEVNULL)

    server = Server(args.garden, db, log)
    names = [f"园丁{i}" for i in range(args.players)]
    seeded = set(names[: args.players * 3 // 4])
    created = set()

    # Sign everyone up, then stop the server and give three in four of them a planted garden.
    server.start()
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        list(pool.map(lambda n: account(server.port, "/signup", n), names))
    created.update(names)
    server.kill()
    for name in sorted(seeded):
        subprocess.run([args.garden, "player", "set", name, "--hua", seeded_garden(random), "--db", db],
                       check=True, stdout=subprocess.DEVNULL)

    counts = {"sent": 0, "answered": 0, "cut": 0, "anomalies": []}
    backups = []
    lock = threading.Lock()
    started = time.monotonic()
    for lifetime in range(1, args.kills + 1):
        rows = read_rows(db)
        queues = {name: plan(rows[name]) for name in names if name in rows}
        server.start()
        if lifetime == 1:
            # One login each: the sessions live in the database and outlive every kill (and a name
            # gets 5 logins, then one every 12 s, however often the host restarts).
            with concurrent.futures.ThreadPoolExecutor(4) as pool:
                cookies = dict(zip(names, pool.map(lambda n: account(server.port, "/login", n), names)))
        # A player who signs up while the load runs: the sign-up itself may be cut by the kill.
        newcomer = f"新人{lifetime}"
        stop = threading.Event()
        workers = [threading.Thread(target=drive, args=(server.port, names[w::4], cookies, queues, stop, counts, lock))
                   for w in range(4)]

        def sign_up_newcomer():
            try:
                connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
                body = urllib.parse.urlencode({"name": newcomer, "password": PASSWORD})
                with lock:
                    counts["sent"] += 1
                status, _, _ = request(connection, "POST", "/signup", body, name=newcomer)
                with lock:
                    counts["answered"] += 1
                    if status != 303:
                        counts["anomalies"].append(f"sign-up of {newcomer}: status {status}")
            except (OSError, http.client.HTTPException):
                with lock:
                    counts["cut"] += 1

        workers.append(threading.Thread(target=sign_up_newcomer))
        created.add(newcomer)
        for w in workers:
            w.start()
        left = sum(len(q) for q in queues.values())
        delay = random.uniform(0.05, 0.4)
        if lifetime % 3 == 1:
            # An online backup in the middle of the load: a snapshot of one moment, checked at the end.
            time.sleep(delay / 2)
            backup = os.path.join(folder, f"backup{lifetime}.db")
            taken = subprocess.run([args.garden, "backup", "--db", db, "--to", backup],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if taken.returncode != 0:
                counts["anomalies"].append(f"garden backup under load failed: {taken.stdout}")
            else:
                backups.append(backup)
                say(f"  {taken.stdout.strip().splitlines()[-1]}")
            time.sleep(delay / 2)
        else:
            time.sleep(delay)
        server.kill()
        stop.set()
        for w in workers:
            w.join()
        say(f"  kill {lifetime}/{args.kills} after {delay:.2f}s of load ({left} actions were queued); "
            f"so far {counts['sent']} requests sent, {counts['answered']} answered, {counts['cut']} cut by a kill")

    # One more start: the host comes up on what the kills left, answers, and then the rows are checked.
    server.start()
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
    status, _, _ = request(connection, "GET", "/healthz")
    connection.close()
    server.kill()
    if status != 200:
        counts["anomalies"].append(f"/healthz after the last restart gave {status}")
    log.close()

    problems, rows = check(db, seeded, created)
    problems += counts["anomalies"]
    for backup in backups:
        problems += [f"backup {os.path.basename(backup)}: {p}" for p in check(backup, seeded, created)[0]]
    if backups:
        problems += check_restored_backup(args.garden, backups[-1], folder, log_path=os.path.join(folder, "restored.log"),
                                          name=names[0])
    spent = sum(STARTING_SILVER - r["银两"] for r in rows.values())
    say(f"crash test: {args.kills} kills, {counts['sent']} requests sent, {counts['answered']} answered, "
        f"{counts['cut']} cut by a kill, {len(rows)} players, {spent} silver spent in all, "
        f"{time.monotonic() - started:.1f}s")
    if problems:
        for p in problems:
            print(f"  PROBLEM {p}", file=sys.stderr)
        die(f"{len(problems)} problem(s) after the kills (seed {args.seed}; rerun with --seed {args.seed} --keep "
            f"to look at the database {db})")
    say(f"crash test: integrity ok, every garden well formed, every ledger holds, in the database and in "
        f"{len(backups)} backup(s) taken under load; the restored backup serves")
    check_catches_half_collection(db, seeded, created, rows)
    if not args.keep:
        import shutil
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
