"""The cost of one kernel call from Python: TanimotoBit on two 2048-bit
fingerprints against RDKit's DataStructs.TanimotoSimilarity, and L2 on two
16-element float32 arrays against math.dist on two tuples. Each side runs in
a process of its own; RDKit's process makes the fingerprints and hands their
bits over."""
import timeit

from common import span

TITLE = "Single kernel calls from Python"
SMILES = ["CC(=O)Oc1ccccc1C(=O)O", "CN1C=NC2=C1C(=O)N(C(=O)N2C)C"]
N_BITS = 2048


def per_call(stmt, namespace, number=200_000):
    return min(timeit.repeat(stmt, globals=namespace, number=number, repeat=5)) / number


def rdkit_side():
    from rdkit import Chem, DataStructs
    from rdkit.Chem import rdFingerprintGenerator

    generator = rdFingerprintGenerator.GetMorganGenerator(radius=2, fpSize=N_BITS)
    fa, fb = (generator.GetFingerprint(Chem.MolFromSmiles(s)) for s in SMILES)
    seconds = per_call("DataStructs.TanimotoSimilarity(fa, fb)", {"DataStructs": DataStructs, "fa": fa, "fb": fb})
    return {"seconds": seconds, "bits": [list(fa.GetOnBits()), list(fb.GetOnBits())],
            "value": DataStructs.TanimotoSimilarity(fa, fb)}


def kovra_tanimoto(bits):
    import numpy as np

    from kovra.kernels.molecules import TanimotoBit
    from kovra.utils import BitFingerprint

    a, b = (np.zeros(N_BITS, dtype=bool) for _ in bits)
    a[bits[0]], b[bits[1]] = True, True
    namespace = {"kernel": TanimotoBit(), "a": BitFingerprint.from_np(a), "b": BitFingerprint.from_np(b)}
    return {"seconds": per_call("kernel(a, b)", namespace), "value": namespace["kernel"](namespace["a"], namespace["b"])}


def l2_data():
    import numpy as np

    rng = np.random.default_rng(3)
    return rng.random(16, dtype=np.float32), rng.random(16, dtype=np.float32)


def kovra_l2():
    from kovra.kernels.vectors import L2

    x, y = l2_data()
    return {"seconds": per_call("kernel(x, y)", {"kernel": L2(), "x": x, "y": y})}


def math_dist():
    import math

    x, y = l2_data()
    return {"seconds": per_call("math.dist(tx, ty)", {"math": math, "tx": tuple(x.tolist()), "ty": tuple(y.tolist())})}


def run(bench):
    peer = bench.measure(rdkit_side)
    ours = bench.measure(kovra_tanimoto, peer["bits"])
    bench.row(f"TanimotoBit()(a, b) call, {N_BITS} bits", "rdkit", ours["seconds"] / peer["seconds"], "<= 1.0")
    bench.note(f"TanimotoBit call: kovra {span(ours['seconds'])} (distance {ours['value']:.4f}), "
               f"rdkit {span(peer['seconds'])} (similarity {peer['value']:.4f})")
    ours, peer = bench.measure(kovra_l2), bench.measure(math_dist)
    bench.row("L2()(x, y) call, 16 float32", "math.dist", ours["seconds"] / peer["seconds"], "<= 1.5")
    bench.note(f"L2 call: kovra {span(ours['seconds'])}, math.dist {span(peer['seconds'])}")
