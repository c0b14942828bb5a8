"""Runs every benchmark and prints one table of ratios (kovra's time over the
peer's, lower is better, unless the row says otherwise)."""
import datetime
import os
import platform

import alignments
import common
import edge_files
import exact_search
import exact_speed
import graph_components
import hnsw_core
import kernel_calls
import leiden
import protspam
import structures

BENCHMARKS = [edge_files, graph_components, leiden, kernel_calls, exact_search, exact_speed, alignments, protspam,
              structures, hnsw_core]


def main():
    for module in BENCHMARKS:
        module.main()
        print()
    cores = os.cpu_count()
    print(f"Summary, {datetime.date.today()}, {platform.machine()}, {cores} logical cores")
    print(f"{'comparison':<62} {'peer':<10} {'ratio':>13}  target   (two ratios: at 1 thread / at {cores})")
    for title, peer, ratio, target in common.ROWS:
        target_text = "" if target is None else (str(target) if isinstance(target, str) else f"<= {target}")
        ratio_text = " / ".join(f"{r:.2f}" for r in ratio) if isinstance(ratio, tuple) else f"{ratio:.2f}"
        print(f"{title:<62} {peer:<10} {ratio_text:>13}  {target_text}")


if __name__ == "__main__":
    main()
