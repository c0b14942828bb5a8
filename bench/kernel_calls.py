"""The cost of one kernel call from Python: TanimotoBit on two 2048-bit
fingerprints against RDKit's DataStructs.TanimotoSimilarity, and L2 on two
16-element float32 arrays against math.dist on two tuples."""
import math
import timeit

import numpy as np
from rdkit import Chem, DataStructs
from rdkit.Chem import rdFingerprintGenerator

from common import ROWS, header
from kovra.kernels.molecules import TanimotoBit
from kovra.kernels.vectors import L2
from kovra.utils import BitFingerprint


def per_call(stmt, namespace, number=200_000):
    return min(timeit.repeat(stmt, globals=namespace, number=number, repeat=5)) / number


def main():
    header("single kernel calls from Python")
    generator = rdFingerprintGenerator.GetMorganGenerator(radius=2, fpSize=2048)
    fp_a = generator.GetFingerprint(Chem.MolFromSmiles("CC(=O)Oc1ccccc1C(=O)O"))
    fp_b = generator.GetFingerprint(Chem.MolFromSmiles("CN1C=NC2=C1C(=O)N(C(=O)N2C)C"))
    namespace = {
        "kernel": TanimotoBit(), "a": BitFingerprint(fp_a), "b": BitFingerprint(fp_b),
        "DataStructs": DataStructs, "fa": fp_a, "fb": fp_b,
    }
    ours = per_call("kernel(a, b)", namespace)
    peer = per_call("DataStructs.TanimotoSimilarity(fa, fb)", namespace)
    ROWS.append(("TanimotoBit()(a, b) call, 2048 bits", "rdkit", ours / peer, 1.0))
    print(f"{'TanimotoBit()(a, b), 2048 bits':<40} kovra {ours * 1e9:7.1f} ns   rdkit {peer * 1e9:7.1f} ns"
          f"   ratio {ours / peer:5.2f} (target <= 1.0)")

    rng = np.random.default_rng(3)
    x, y = rng.random(16, dtype=np.float32), rng.random(16, dtype=np.float32)
    namespace = {"kernel": L2(), "x": x, "y": y, "math": math, "tx": tuple(x.tolist()), "ty": tuple(y.tolist())}
    ours = per_call("kernel(x, y)", namespace)
    peer = per_call("math.dist(tx, ty)", namespace)
    ROWS.append(("L2()(x, y) call, 16 float32", "math.dist", ours / peer, 1.5))
    print(f"{'L2()(x, y), 16 float32':<40} kovra {ours * 1e9:7.1f} ns   math.dist {peer * 1e9:7.1f} ns"
          f"   ratio {ours / peer:5.2f} (target <= 1.5)")


if __name__ == "__main__":
    main()
