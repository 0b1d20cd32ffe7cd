"""What the test scripts that drive garden serve from outside share: progress lines, the failure
they stop on, and each player's own client address."""
import hashlib


def say(text):
    print(text, flush=True)


class Failed(Exception):
    pass


def expect(condition, text):
    if not condition:
        raise Failed(text)


def client_address(name):
    """An address of the player's own: the login limits per address, which every host of the database
    shares, would otherwise count the whole test as one client. (Behind HAProxy the address it
    appends, 127.0.0.1, counts, as it should.)"""
    digest = hashlib.sha256(name.encode()).digest()
    return f"10.{digest[0]}.{digest[1]}.{digest[2]}"
