"""The pools of the variant-taking calls: a pool the system cannot serve fails
with InternalFailure and the interpreter goes on, and no sequence of calls
leaves more threads behind than the process-wide pool runs on. Each case runs
in a process of its own, under the limits it sets."""
import os
import subprocess
import sys
import textwrap

import pytest

PRELUDE = """
import os, resource
import numpy as np
from kovra.core import exact_edges, exact_nearest_neighbors
from kovra.kernels import KernelVariant, zip_kernel

X = np.random.default_rng(0).random((3000, 8), dtype=np.float32)

def threads():
    return len(os.listdir("/proc/self/task"))

def calls(n):
    # Every variant-taking call on a pool of n threads; what they found.
    edges = exact_edges(KernelVariant.L1, X, 1.0, n_threads=n, progress=False)
    rows = exact_nearest_neighbors(KernelVariant.L1, X[:50], X, 5, threads=n, progress=False)
    distances = zip_kernel(KernelVariant.L1, X, X[::-1], n_threads=n, progress=False)
    return len(edges), rows[-1], sum(distances)

def attempt(n):
    try:
        calls(n)
        return "built"
    except BaseException as failure:
        return f"{type(failure).__name__}: {failure}"
"""


def run(script):
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    out = subprocess.run([sys.executable, "-c", PRELUDE + textwrap.dedent(script)], capture_output=True, text=True,
                         env=env, timeout=120)
    assert out.returncode == 0, out.stderr
    return out


REFUSED = "InternalFailure: failed to build thread pool: "


def test_pool_refused_for_want_of_address_space():
    out = run(
        """
        expected = calls(2)
        vm = int(next(l for l in open("/proc/self/status") if l.startswith("VmSize:")).split()[1]) * 1024
        # Room for the work, not for two hundred thread stacks.
        resource.setrlimit(resource.RLIMIT_AS, (vm + (256 << 20), resource.RLIM_INFINITY))
        print(attempt(200))
        print(attempt(200))
        print(calls(2) == expected)
        """
    )
    refused, again, same = out.stdout.splitlines()
    assert refused.startswith(REFUSED) and again.startswith(REFUSED)
    assert same == "True"
    assert "failed to build thread pool: " in out.stderr


def test_pool_refused_for_want_of_threads():
    out = run(
        """
        expected = calls(1)
        if os.geteuid() == 0:
            # The thread limit does not bind root.
            try:
                os.setgid(65534)
                os.setuid(65534)
            except PermissionError:
                print("cannot drop root")
                raise SystemExit
        hard = resource.getrlimit(resource.RLIMIT_NPROC)[1]
        resource.setrlimit(resource.RLIMIT_NPROC, (0, hard))
        print(attempt(1))
        print(attempt(2))
        print(attempt(64))
        print(calls(1) == expected)
        resource.setrlimit(resource.RLIMIT_NPROC, (hard, hard))
        print(calls(4) == expected)
        """
    )
    if out.stdout.strip() == "cannot drop root":
        pytest.skip("cannot run as an unprivileged user here")
    one, two, wide, same_alone, same_after = out.stdout.splitlines()
    assert one == "built"
    assert two.startswith(REFUSED) and wide.startswith(REFUSED)
    assert same_alone == same_after == "True"


def test_calls_leave_only_the_process_wide_pools_threads():
    out = run(
        """
        before = threads()
        for n in (64, 200, 3, 1, 0, 200, 2):
            calls(n)
            print(threads() - before)
        """
    )
    residents = len(os.sched_getaffinity(0)) - 1
    extra = [int(line) for line in out.stdout.split()]
    assert all(0 <= e <= residents for e in extra), extra
