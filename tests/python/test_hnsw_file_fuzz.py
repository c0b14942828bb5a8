"""Thousands of damaged index files, loaded by both classes in a child process
under an address-space limit: every load either refuses with RuntimeError or
gives an object that works; nothing crashes, hangs or allocates much."""
import json
import subprocess
import sys
import textwrap

import numpy as np

from kovra.core import HNSWState
from kovra.kernels import KernelVariant

MUTANTS = 3000

CHILD = textwrap.dedent(r"""
    import json, random, resource, sys
    import numpy as np
    from kovra.core import HNSWIndex, HNSWState
    from kovra.kernels import KernelVariant

    base_path, data_path, mutant_path, seed, count = sys.argv[1:6]
    base = open(base_path, "rb").read()
    data = np.load(data_path)
    rng = random.Random(int(seed))
    MARKERS = [0, 1, 2, 250, 251, 252, 253, 254, 255]

    def mutate(b):
        b = bytearray(b)
        kind = rng.randrange(6)
        if kind == 0:
            return bytes(b[:rng.randrange(len(b))])
        for _ in range(rng.randrange(1, 4)):
            at = rng.randrange(len(b))
            if kind == 1:
                b[at] = rng.randrange(256)
            elif kind == 2:
                b[at] = rng.choice(MARKERS)
            elif kind == 3:
                b.insert(at, rng.choice(MARKERS))
            elif kind == 4:
                del b[at]
            else:
                # A huge count or id: a wide marker and its payload.
                b[at:at + 1] = bytes([253]) + rng.randbytes(8)
        return bytes(b)

    def use_index(index):
        str(index), repr(index), index.entry_point, index.proximity_edges, index.config
        if index.dataset_size <= 1000:
            index.layers

    def use_state(state):
        if state.is_built:
            state.search(data[:3], k=3, threads=1, progress=False)
        state.edges()
        index = state.index
        use_index(index)
        if state.config.n_threads == 0:
            for layer in range(len(index.layers)):
                state.get_layer(layer, directed=layer % 2 == 0, progress=False)

    # Warm the pools up, then cap the address space near what is in use.
    warm = HNSWState.load(KernelVariant.L2, base_path, data)
    use_state(warm)
    in_use = int(next(l for l in open("/proc/self/status") if l.startswith("VmSize:")).split()[1]) * 1024
    limit = in_use + (512 << 20)
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    outcome = {"refused": 0, "loaded": 0, "unexpected": []}
    for i in range(int(count)):
        mutant = mutate(base)
        with open(mutant_path, "wb") as f:
            f.write(mutant)
        for load, use in ((HNSWIndex.load, use_index),
                          (lambda p: HNSWState.load(KernelVariant.L2, p, data), use_state)):
            try:
                loaded = load(mutant_path)
            except RuntimeError:
                outcome["refused"] += 1
                continue
            except BaseException as e:
                outcome["unexpected"].append([i, "load", type(e).__name__, str(e)[:200], mutant.hex()])
                continue
            outcome["loaded"] += 1
            try:
                use(loaded)
            except BaseException as e:
                outcome["unexpected"].append([i, "use", type(e).__name__, str(e)[:200], mutant.hex()])
    print(json.dumps(outcome))
""")


def test_damaged_files_are_refused_or_usable(tmp_path):
    data = np.random.default_rng(1).standard_normal((40, 4), dtype=np.float32)
    state = HNSWState(KernelVariant.L2, data, m=4, m_max=4, m_max0=8, m_l=0.6, proximity_threshold=1.0)
    state.build(progress=False)
    base, data_path, mutant = tmp_path / "base.hnsw", tmp_path / "data.npy", tmp_path / "mutant.hnsw"
    state.save(str(base))
    np.save(data_path, data)
    run = subprocess.run([sys.executable, "-c", CHILD, str(base), str(data_path), str(mutant), "20240611",
                          str(MUTANTS)], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, f"child failed ({run.returncode}) on {mutant.read_bytes().hex()}:\n{run.stderr}"
    outcome = json.loads(run.stdout)
    assert outcome["unexpected"] == []
    assert outcome["refused"] > MUTANTS and outcome["loaded"] > 0
