"""Starting `garden serve` for the tests that drive it as a separate process."""

import os
import re
import selectors
import subprocess
import time


class ServeDidNotStart(Exception):
    pass


def start_garden_serve(garden, db, log, extra_args, seconds):
    """Starts `garden serve --db DB` on a free loopback port, its errors going to the file `log`.

    The server binds port 0, so the system picks a port that is free and no other process can take
    it between the choice and the bind; the server then says where it listens on its standard
    output, and that is where the port is read from. Gives (process, port) once it has said so;
    ends the process and raises ServeDidNotStart when it has not within `seconds`, also when it
    hangs without a word (its output is read only when there is something to read)."""
    process = subprocess.Popen(
        [garden, "serve", "--db", db, "--listen", "127.0.0.1:0", "--quiet", *extra_args],
        stdout=subprocess.PIPE, stderr=log, bufsize=0)
    deadline = time.monotonic() + seconds
    said = b""
    with selectors.DefaultSelector() as selector:
        selector.register(process.stdout, selectors.EVENT_READ)
        while True:
            match = re.search(rb"http://127\.0\.0\.1:(\d+)/", said)
            if match:
                return process, int(match.group(1))
            left = deadline - time.monotonic()
            if left <= 0 or not selector.select(left):
                break
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                break
            said += chunk
    process.kill()
    process.wait()
    process.stdout.close()
    last = said.decode("utf-8", "replace").strip().splitlines()[-1:] or [""]
    raise ServeDidNotStart(f"garden serve did not say where it listens (last line: {last[0]!r}); see {log.name}")
