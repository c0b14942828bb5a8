"""Index files written byte by byte, to feed the loaders exactly the damage a
test needs, and saves made to fail."""

import struct
import subprocess
import sys
import textwrap

import pytest

# The seventeen default settings as a file stores them.
DEFAULT_CONFIG = bytes.fromhex("10 10 20 0A D7 A3 70 3D 0A D7 3F 01 40 00 01 01 FC 80 84 1E 00 40 00 00 00 00 00 00 01 00 00")


def varint(v):
    if v <= 250:
        return bytes([v])
    if v <= 0xFFFF:
        return b"\xfb" + v.to_bytes(2, "little")
    if v <= 0xFFFFFFFF:
        return b"\xfc" + v.to_bytes(4, "little")
    return b"\xfd" + v.to_bytes(8, "little")


def ids(values):
    return varint(len(values)) + b"".join(varint(v) for v in values)


def dense(rows):
    return b"\x00" + varint(len(rows)) + b"".join(ids(r) for r in rows)


def sparse(entries):
    return b"\x01" + varint(len(entries)) + b"".join(varint(n) + ids(r) for n, r in entries)


def index_file(dataset_size, layers, entry=None, edges=(), built=True, version=(0, 0, 3), max_layers=None,
               config=DEFAULT_CONFIG):
    """layers: encoded layers (dense() / sparse()); entry: (node, level) or None; edges: (a, b, distance)."""
    out = b"".join(varint(v) for v in version) + varint(dataset_size) + varint(len(layers)) + b"".join(layers)
    out += b"\x00" if entry is None else b"\x01" + varint(entry[0]) + varint(entry[1])
    out += config + varint(len(layers) if max_layers is None else max_layers)
    out += varint(len(edges)) + b"".join(varint(a) + varint(b) + struct.pack("<f", d) for a, b, d in edges)
    return out + (b"\x01" if built else b"\x00")


# Four items: 0-1 and 2-3 linked on layer 0, node 2 alone on layer 1 (listed
# twice: the later list wins), node 1 on layer 2.
SMALL = index_file(
    4,
    [dense([[1], [0], [3], [2]]), sparse([(2, [3]), (2, [])]), sparse([(1, [])])],
    entry=(1, 2),
    edges=[(0, 1, 0.1), (2, 3, 0.5)],
)


def save_under_size_limit(make, target, limit, raises="RuntimeError", user=None):
    """Runs `make` (source that binds `obj`, the object to save) in a child
    whose files may not grow past `limit` bytes, then, as the unprivileged
    `user` when one is given, obj.save(target); the text of the `raises` the
    save raised ("" when it succeeded). Skips when the child cannot drop root."""
    script = make + textwrap.dedent(f"""
        import os, resource, signal
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, resource.RLIM_INFINITY))
        if {user!r} is not None:
            try:
                os.setgroups([])
                os.setgid({user!r})
                os.setuid({user!r})
            except PermissionError:
                print("cannot drop root")
                raise SystemExit
        try:
            obj.save({str(target)!r})
        except {raises} as e:
            print(e)
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    if out.stdout.strip() == "cannot drop root":
        pytest.skip("cannot run as an unprivileged user here")
    return out.stdout.strip()
