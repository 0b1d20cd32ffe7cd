#!/usr/bin/env python3
"""The differential play-through: the same page requests, on copies of the same database, through
the Linux command line (garden page ...) and through dud.dll under Wine (play_requests.js); the
responses and the stored rows must agree byte for byte.

  differential.py prepare FOLDER GARDEN   the database, its two copies, the requests for the script
                                          host (UTF-16) and the command line's answers
  differential.py compare FOLDER GARDEN   compares what the script host wrote with them; prints one
                                          line per road and a final "N passed, N failed"

What the clock and the random draws decide is masked on both sides alike, and nothing else: the
tick time a reclaim or a sowing writes (the two builds run at different moments), and the kind of
flower a sowing draws (drawn at random). Every other garden keeps its tick time in 2099, so no
growth tick, which would draw a bed at random, comes due in either build.
"""

import os
import re
import shutil
import subprocess
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
FUTURE = "2099-01-01 00:00:00"


def garden_text(seeds, beds):
    return f"{seeds}|{FUTURE}|" + "".join(beds.get(i, "0;0;0") + "|" for i in range(25))


# name, silver, member, level, garden text (None: never reclaimed), item list
PLAYERS = [
    ("甲", 10000, "no", 0, None, None),
    ("乙", 10000, "no", 0, garden_text(2, {0: "5;1;2", 1: "7;3;1"}), None),
    ("丙", 10000, "yes", 0, garden_text(1, {0: "100;0;0", 5: "100;3;0", 6: "50;2;0"}), None),
    ("丁", 10000, "no", 1, garden_text(0, {1: "100;4;0"}), "烈焰|2;"),
    ("戊", 500, "no", 0, garden_text(3, {}), None),
    ("己", 10000, "no", 0, None, None),
    ("庚", 5000, "yes", 2, garden_text(0, {2: "60;1;3"}), None),
    ("O'Brien", 10000, "no", 0, garden_text(4, {4: "100;2;0"}), None),
]

# Requests whose response and row hold a flower kind drawn at random: (request, player, bed).
RANDOM_KIND = {"sow": ("甲", 3)}


def run(args):
    return subprocess.run(args, capture_output=True, text=True, encoding="utf-8")


def every_capital_letter():
    """Every upper-case and title-case letter of Unicode (as Python's tables know them), one after
    another: the lower-casing of the two platforms must agree on each."""
    return "".join(chr(c) for c in range(0x110000)
                   if not 0xD800 <= c <= 0xDFFF and unicodedata.category(chr(c)) in ("Lu", "Lt"))


def requests():
    with open(os.path.join(HERE, "requests.tsv"), encoding="utf-8") as f:
        listed = [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]
    return listed + [["add-every-capital-letter", "add", "-", "list=" + every_capital_letter() + "|1;", "name=x",
                      "qty=1"]]


def linux_add(garden, fields):
    args = dict(r.split("=", 1) for r in fields[3:])
    return args, run([garden, "page", "add", "--list", args["list"], "--name", args["name"], "--qty", args["qty"]])


def linux_answer(garden, db, fields):
    name, op, session, rest = fields[0], fields[1], fields[2], fields[3:]
    if op == "add":
        _, p = linux_add(garden, fields)
        out = ""
        if p.returncode == 0:
            out += "result: " + p.stdout.rstrip("\n") + "\n"
        for line in p.stderr.splitlines()[3:]:  # the three written-back values come first
            if line.startswith("add failed: error "):
                out += "failure: " + line[len("add failed: error "):] + "\n"
            else:
                out += line + "\n"
        return out
    cmd = [garden, "page", op, "--db", db]
    if session != "-":
        cmd += ["--session", session]
    for r in rest:
        kind, kv = r.split(":", 1)
        cmd += ["--" + kind, kv]
    p = run(cmd)
    out = p.stdout + "\n"
    for line in p.stderr.splitlines():
        if line.startswith("Location: "):
            out += line + "\n"
        elif line.startswith(op + " failed: error "):
            out += "failure: " + line[len(op + " failed: error "):] + "\n"
        else:
            out += "unexpected: " + line + "\n"
    return out


def prepare(folder, garden):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "linux"))
    os.makedirs(os.path.join(folder, "windows"))
    os.makedirs(os.path.join(folder, "linux-utf16"))
    initial = os.path.join(folder, "initial.db")
    steps = [[garden, "init", "--db", initial]]
    for name, silver, member, level, hua, items in PLAYERS:
        steps.append([garden, "player", "add", name, "--silver", str(silver), "--member", member, "--level",
                      str(level), "--db", initial])
        if hua is not None:
            setting = [garden, "player", "set", name, "--hua", hua]
            setting += ["--w7", items] if items is not None else []
            steps.append(setting + ["--db", initial])
    for step in steps:
        p = run(step)
        if p.returncode != 0:
            sys.exit(f"differential.py: {' '.join(step)} failed: {p.stderr}")
    for copy in ("linux.db", "windows.db"):
        shutil.copy(initial, os.path.join(folder, copy))
    with open(os.path.join(folder, "requests.txt"), "w", encoding="utf-16") as f:
        for fields in requests():
            f.write("\t".join(fields) + "\r\n")
    # What the command line wrote back into add's three variables, for add_write_back.vbs: the
    # arguments, the three values, the result and the failure's number and description (or "").
    with open(os.path.join(folder, "add_write_back.txt"), "w", encoding="utf-16") as f:
        for fields in requests():
            if fields[1] != "add" or fields[0] == "add-more-than-25-kinds":  # that one needs Response.End
                continue
            args, p = linux_add(garden, fields)
            written = p.stderr.splitlines()[:3]
            failure = [line for line in p.stderr.splitlines() if line.startswith("add failed: error ")]
            number, description = "", ""
            if failure:
                m = re.match(r"add failed: error (-?\d+) \(0x[0-9A-F]+\): (.*)", failure[0])
                number, description = m.group(1), m.group(2)
            result = p.stdout.rstrip("\n") if p.returncode == 0 else ""
            f.write("\t".join([fields[0], args["list"], args["name"], args["qty"], *written, result, number,
                               description]) + "\r\n")
    linux_db = os.path.join(folder, "linux.db")
    for fields in requests():
        answer = linux_answer(garden, linux_db, fields)
        with open(os.path.join(folder, "linux", fields[0] + ".txt"), "w", encoding="utf-8") as f:
            f.write(answer)
        # The same for the script host, which reads UTF-16.
        with open(os.path.join(folder, "linux-utf16", fields[0] + ".txt"), "w", encoding="utf-16") as f:
            f.write(answer)


TIME = re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d")


def mask_time(text):
    return TIME.sub(lambda m: m.group(0) if m.group(0) == FUTURE else "<now>", text)


def mask_answer(request, text):
    text = mask_time(text)
    if request in RANDOM_KIND:
        bed = RANDOM_KIND[request][1]
        # Only a kind the rules allow (0 to 4) is masked; anything else stays and shows.
        text = re.sub(rf"parent\.go\({bed},(\d+),[0-4],", rf"parent.go({bed},\1,<kind>,", text)
    return text


def mask_row(player, row):
    row = mask_time(row)
    for request, (who, bed) in RANDOM_KIND.items():
        if who == player:
            def mask_bed(m):
                pieces = m.group(1).split("|")
                growth, kind, need = pieces[2 + bed].split(";")
                if kind in ("0", "1", "2", "3", "4"):
                    pieces[2 + bed] = f"{growth};<kind>;{need}"
                return "hua: " + "|".join(pieces)
            row = re.sub(r"hua: (.*)", mask_bed, row)
    return row


def row_of(garden, db, player):
    p = run([garden, "player", "show", player, "--db", db])
    return p.stdout + p.stderr


def compare(folder, garden):
    passed = failed = 0

    def verdict(ok, what, detail=""):
        nonlocal passed, failed
        if ok:
            passed += 1
            print(f"  same     {what}")
        else:
            failed += 1
            print(f"  DIFFERS  {what}{detail}")

    for fields in requests():
        name = fields[0]
        with open(os.path.join(folder, "linux", name + ".txt"), encoding="utf-8") as f:
            linux = f.read()
        path = os.path.join(folder, "windows", name + ".txt")
        if not os.path.exists(path):
            verdict(False, f"response of {name}", ": the script host wrote nothing")
            continue
        with open(path, encoding="utf-16") as f:
            windows = f.read()
        a, b = mask_answer(name, linux), mask_answer(name, windows)
        verdict(a == b, f"response of {name}", f"\n    linux:   {a!r}\n    windows: {b!r}")
    for player, *_ in PLAYERS:
        a = mask_row(player, row_of(garden, os.path.join(folder, "linux.db"), player))
        b = mask_row(player, row_of(garden, os.path.join(folder, "windows.db"), player))
        verdict(a == b, f"stored row of {player}", f"\n    linux:   {a!r}\n    windows: {b!r}")
    print(f"{passed} passed, {failed} failed")
    return failed


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("prepare", "compare"):
        sys.exit("usage: differential.py prepare|compare FOLDER GARDEN-BINARY")
    if sys.argv[1] == "prepare":
        prepare(sys.argv[2], sys.argv[3])
    else:
        sys.exit(1 if compare(sys.argv[2], sys.argv[3]) else 0)
