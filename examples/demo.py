"""From molecules to a leakage-free split: Morgan fingerprints of the example
molecules, every pair closer than a Tanimoto distance threshold, Leiden
clusters of that graph, and a train/test split that never cuts an edge."""
import argparse
import pathlib
import time

from rdkit import Chem, RDLogger
from rdkit.Chem import rdFingerprintGenerator

from kovra.core import CsrGraph, INWeightType, exact_edges, find_communities, partition
from kovra.kernels import KernelVariant
from kovra.utils import BitFingerprint

DATA = pathlib.Path(__file__).resolve().parent.parent / "data" / "nci_first_5k.smi"


def read_molecules(path):
    RDLogger.DisableLog("rdApp.*")
    molecules = []
    for line in path.read_text().splitlines():
        if not line.strip():
            continue
        mol = Chem.MolFromSmiles(line.split()[0])
        if mol is not None:
            molecules.append(mol)
    return molecules


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--seed", type=int, default=42, help="seed of the train/test split")
    parser.add_argument("--threshold", type=float, default=0.6, help="Tanimoto distance below which pairs link")
    parser.add_argument("--test-ratio", type=float, default=0.2)
    args = parser.parse_args()

    start = time.perf_counter()
    molecules = read_molecules(DATA)
    generator = rdFingerprintGenerator.GetMorganGenerator(radius=2, fpSize=2048)
    fingerprints = [BitFingerprint(generator.GetFingerprint(mol)) for mol in molecules]

    edges = exact_edges(KernelVariant.TanimotoBit, fingerprints, args.threshold)
    graph = CsrGraph(edges, INWeightType.SimilarityComplement)
    clusters = find_communities(graph)
    train, test = partition(clusters, graph, test_ratio=args.test_ratio, seed=args.seed, post_filtering=True)

    side = {i: "train" for i in train}
    side.update({i: "test" for i in test})
    crossing = sum(1 for src, dst, _ in edges if {side.get(src), side.get(dst)} == {"train", "test"})
    dropped = len(molecules) - len(train) - len(test)

    print(f"items:              {len(molecules):,} molecules ({DATA.name})")
    print(f"edges:              {len(edges):,} pairs with Tanimoto distance < {args.threshold}")
    print(f"clusters:           {max(clusters) + 1:,} Leiden communities")
    print(f"train / test:       {len(train):,} / {len(test):,} (seed {args.seed}; {dropped:,} train points "
          "next to a test cluster left out)")
    print(f"edges across split: {crossing}")
    print(f"time:               {time.perf_counter() - start:.1f} s")
    return 0 if crossing == 0 else 1


if __name__ == "__main__":
    raise SystemExit(main())
