#!/usr/bin/env python3
"""A login-name spray from one address, and what it does to the host's memory.

Starts `garden serve` on a fresh SQLite file, reads its resident memory, sends POST /login with a
new 4,000-character name each time from several keep-alive connections for the given seconds,
then reads the memory again after a pause. Prints the status counts, the requests per second and
the resident memory before, at its peak and after (MiB).

    bench/name_spray.py build/release/garden [--seconds 60] [--connections 8] [--settle 15]
                        [--name-length 4000]
"""
import argparse
import multiprocessing
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def spray(port, seconds, worker, counts, name_length):
    deadline = time.monotonic() + seconds
    sent = 0
    local = {}
    sock = None
    buffer = b""
    while time.monotonic() < deadline:
        if sock is None:
            sock = socket.create_connection(("127.0.0.1", port))
            buffer = b""
        name = f"{worker}x{sent}".ljust(name_length, "a")
        body = f"name={name}&password=wrong+guess".encode()
        request = (b"POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                   b"Content-Type: application/x-www-form-urlencoded\r\n"
                   b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
        try:
            sock.sendall(request)
            while b"\r\n\r\n" not in buffer:
                chunk = sock.recv(65536)
                if not chunk:
                    raise ConnectionError("closed")
                buffer += chunk
            head, _, rest = buffer.partition(b"\r\n\r\n")
            status = int(head.split(b" ", 2)[1])
            length = int(re.search(rb"(?i)content-length:\s*(\d+)", head).group(1))
            while len(rest) < length:
                chunk = sock.recv(65536)
                if not chunk:
                    raise ConnectionError("closed")
                rest += chunk
            buffer = rest[length:]
            local[status] = local.get(status, 0) + 1
            if re.search(rb"(?i)connection:\s*close", head):
                sock.close()
                sock = None
        except (OSError, ConnectionError):
            local["error"] = local.get("error", 0) + 1
            if sock:
                sock.close()
            sock = None
        sent += 1
    for key, value in local.items():
        counts.put((key, value))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("garden")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--connections", type=int, default=8)
    parser.add_argument("--name-length", type=int, default=4000, help="characters in each name")
    parser.add_argument("--settle", type=float, default=15, help="seconds to wait after the spray")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="garden-spray-")
    server = subprocess.Popen([args.garden, "serve", "--db", os.path.join(folder, "g.db"), "--listen",
                               "127.0.0.1:0", "--quiet"], stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    port = int(re.search(r":(\d+)/", line).group(1))
    time.sleep(1)
    before = rss_mib(server.pid)

    counts = multiprocessing.Queue()
    workers = [multiprocessing.Process(target=spray, args=(port, args.seconds, w, counts, args.name_length))
               for w in range(args.connections)]
    started = time.monotonic()
    for w in workers:
        w.start()
    peak = before
    while any(w.is_alive() for w in workers):
        peak = max(peak, rss_mib(server.pid))
        print(f"\r{time.monotonic() - started:5.0f} s  RSS {rss_mib(server.pid):7.1f} MiB", end="",
              file=sys.stderr, flush=True)
        time.sleep(0.5)
    elapsed = time.monotonic() - started
    totals = {}
    while not counts.empty():
        key, value = counts.get()
        totals[key] = totals.get(key, 0) + value
    end_of_spray = rss_mib(server.pid)
    time.sleep(args.settle)
    after = rss_mib(server.pid)
    server.terminate()
    server.wait()
    shutil.rmtree(folder, ignore_errors=True)
    answered = sum(v for k, v in totals.items() if k != "error")
    print(file=sys.stderr)
    print(f"requests: {answered} answered in {elapsed:.0f} s ({answered / elapsed:.0f}/s); by status: "
          + ", ".join(f"{k}: {v}" for k, v in sorted(totals.items(), key=str)))
    print(f"RSS MiB: before {before:.1f}, peak {peak:.1f}, end of spray {end_of_spray:.1f}, "
          f"{args.settle:.0f} s after {after:.1f}")


if __name__ == "__main__":
    main()
