"""Starting `garden serve` for the tests that drive it as a separate process."""

import re
import subprocess
import time


class ServeDidNotStart(Exception):
    pass


def start_garden_serve(garden, db, log, extra_args, seconds):
    """Starts `garden serve --db DB` on a free loopback port, its errors going to the file `log`.

    Gives (process, port) once the server has said where it listens; ends the process and raises
    ServeDidNotStart when it has not within `seconds`."""
    process = subprocess.Popen(
        [garden, "serve", "--db", db, "--listen", "127.0.0.1:0", "--quiet", *extra_args],
        stdout=subprocess.PIPE, stderr=log, text=True)
    deadline = time.monotonic() + seconds
    line = ""
    while time.monotonic() < deadline:
        line = process.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if match:
            return process, int(match.group(1))
        if not line and process.poll() is not None:
            break
    process.kill()
    process.wait()
    process.stdout.close()
    raise ServeDidNotStart(f"garden serve did not say where it listens (last line: {line!r}); see {log.name}")
