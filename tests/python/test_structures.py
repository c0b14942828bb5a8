"""PdbStructure, USAlignKernel and NormMode, and structures in every search operation."""
import gc
import pathlib
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from kovra.core import HNSWState, exact_edges, exact_nearest_neighbors
from kovra.kernels import KernelVariant, zip_kernel
from kovra.kernels.structures import NormMode, USAlignKernel
from kovra.utils import PdbStructure

DATA = pathlib.Path(__file__).resolve().parents[2] / "data" / "structures"

# Chains of 51 to 99 residues: two pairs of chains of one protein and two others.
SMALL = ["1hpv_A", "1tii_D", "1a8o", "1hpv_B", "1lcd", "1tii_E"]


def path(name):
    return str(DATA / f"{name}.pdb")


@pytest.fixture(scope="module")
def chains():
    return [PdbStructure(path(n)) for n in SMALL]


@pytest.fixture(scope="module")
def uneven():
    """Two chains of different lengths (186 and 98), so the two scores differ."""
    return PdbStructure(path("1tii_A")), PdbStructure(path("1tii_D"))


def ca_line(i, x, y, z):
    return f"ATOM  {i + 1:5d}  CA  ALA A{i + 1:4d}    {x:8.3f}{y:8.3f}{z:8.3f}  1.00  0.00           C\n"


def test_load_refusals(tmp_path):
    two = tmp_path / "two.pdb"
    two.write_text(ca_line(0, 0, 0, 0) + ca_line(1, 3.8, 0, 0))
    missing = str(tmp_path / "missing.pdb")
    with_nul = path("1a8o") + "\0x"
    cases = [
        (missing, RuntimeError, f"failed to load PDB: {missing}"),
        (str(two), RuntimeError, f"failed to load PDB: {two}"),
        (with_nul, RuntimeError, f"path contains null byte: {with_nul}"),
        (pathlib.Path(path("1a8o")), TypeError, "argument 'path': 'PosixPath' object is not an instance of 'str'"),
        (path("1a8o").encode(), TypeError, "argument 'path': 'bytes' object is not an instance of 'str'"),
    ]
    for given, exception, message in cases:
        with pytest.raises(exception) as caught:
            PdbStructure(given)
        assert str(caught.value) == message
    with pytest.raises(TypeError, match=r"PdbStructure.__new__\(\) missing 1 required positional argument: 'path'"):
        PdbStructure()


@pytest.mark.parametrize("text", ["nan", "NaN", "inf", "-inf"])
@pytest.mark.parametrize("axis", [0, 1, 2])
def test_non_finite_alpha_carbon_is_refused(tmp_path, text, axis):
    """Such a chain would score far from 0 against itself: it is refused at load like an unreadable file."""
    lines = [ca_line(i, 3.8 * i, 0.5 * (i % 2), 0) for i in range(6)]
    start = 30 + 8 * axis
    lines[3] = lines[3][:start] + f"{text:>8}" + lines[3][start + 8 :]
    entry = tmp_path / "entry.pdb"
    entry.write_text("".join(lines))
    with pytest.raises(RuntimeError) as caught:
        PdbStructure(str(entry))
    assert str(caught.value) == f"failed to load PDB: {entry}"
    # The same chain with finite numbers loads and scores 0 against itself.
    lines[3] = ca_line(3, 11.4, 0.5, 0)
    entry.write_text("".join(lines))
    finite = PdbStructure(str(entry))
    assert USAlignKernel()(finite, finite) == pytest.approx(0, abs=1e-6)


def set_field(line, axis, text):
    start = 30 + 8 * axis
    return line[:start] + f"{text:>8}" + line[start + 8 :]


@pytest.mark.parametrize("name", ["1lcd_A_model2", "1a8o"])
@pytest.mark.parametrize(
    "text, kept",
    [
        ("9999.999", True),
        ("-999.999", True),
        ("99999.99", True),
        ("-9999.99", True),
        ("-9999999", True),
        ("99999999", True),  # the largest plain number the 8 columns hold
        ("1e8", False),
        ("-1e8", False),
        ("1.0000e8", False),
        ("1e15", False),
        ("-1e15", False),
        ("1e30", False),
        ("-1e30", False),
        ("1e100", False),
        ("1e300", False),
    ],
)
def test_far_alpha_carbon_is_refused_from_1e8(tmp_path, name, text, kept):
    """Far residues lift a chain's score against itself above 0 (shipped chains from 1e13): 1e8 and more is
    refused, and these two chains, as loaded, score exactly 0 against themselves in every mode."""
    lines = pathlib.Path(path(name)).read_text().splitlines(keepends=True)
    ca = [i for i, line in enumerate(lines) if line.startswith("ATOM  ")]
    placements = {
        "first residue, x": [(ca[0], 0)],
        "middle residue, y": [(ca[len(ca) // 2], 1)],
        "last residue, z": [(ca[-1], 2)],
        "every third residue, axes in turn": [(i, k % 3) for k, i in enumerate(ca[::3])],
    }
    modes = (NormMode.Min, NormMode.Query, NormMode.Target)
    kernels = [USAlignKernel(m, fast) for fast in (False, True) for m in modes]
    entry = tmp_path / "entry.pdb"
    for where, fields in placements.items():
        edited = list(lines)
        for i, axis in fields:
            edited[i] = set_field(edited[i], axis, text)
        entry.write_text("".join(edited))
        if not kept:
            with pytest.raises(RuntimeError) as caught:
                PdbStructure(str(entry))
            assert str(caught.value) == f"failed to load PDB: {entry}", where
            continue
        chain = PdbStructure(str(entry))
        assert [k(chain, chain) for k in kernels] == [0.0] * len(kernels), where


def test_chain_moved_to_the_edge_of_the_field_scores_0_against_itself(tmp_path):
    """Every coordinate near 9e7 (whole numbers then, as 8 columns hold them) is still kept."""
    lines = pathlib.Path(path("1lcd_A_model2")).read_text().splitlines(keepends=True)
    for i, line in enumerate(lines):
        if line.startswith("ATOM  "):
            for axis in range(3):
                moved = float(line[30 + 8 * axis : 38 + 8 * axis]) + 9e7
                line = set_field(line, axis, f"{moved:.0f}")
            lines[i] = line
    entry = tmp_path / "entry.pdb"
    entry.write_text("".join(lines))
    chain = PdbStructure(str(entry))
    for fast in (False, True):
        assert USAlignKernel(NormMode.Min, fast)(chain, chain) == 0.0


def test_dash_reads_standard_input():
    script = textwrap.dedent(
        f"""
        from kovra.utils import PdbStructure
        from kovra.kernels.structures import USAlignKernel
        piped, stored, other = PdbStructure("-"), PdbStructure({path("1tii_A")!r}), PdbStructure({path("1tii_D")!r})
        k = USAlignKernel()
        print(k(piped, other) == k(stored, other), k(piped, stored) < 1e-6)
        """
    )
    with open(path("1tii_A"), "rb") as stdin:
        out = subprocess.run([sys.executable, "-c", script], stdin=stdin, capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["True", "True"]


def test_kernel_arguments(uneven):
    a, b = uneven
    target_normal = USAlignKernel(norm_mode=NormMode.Target, fast=False)(a, b)
    assert USAlignKernel(NormMode.Target, False)(a, b) == target_normal
    assert USAlignKernel(NormMode.Target, np.bool_(False))(a, b) == target_normal
    assert USAlignKernel(NormMode.Target)(a, b) != target_normal  # fast by default
    assert USAlignKernel()(a, b) == USAlignKernel(NormMode.Min, True)(a, b)
    refused = [
        ({"norm_mode": 1}, "argument 'norm_mode': 'int' object is not an instance of 'NormMode'"),
        ({"norm_mode": KernelVariant.Structure}, "argument 'norm_mode': 'KernelVariant' object is not an instance of 'NormMode'"),
        ({"fast": 1}, "argument 'fast': 'int' object is not an instance of 'bool'"),
        ({"fast": None}, "argument 'fast': 'None' is not an instance of 'bool'"),
        ({"speed": True}, "USAlignKernel.__new__() got an unexpected keyword argument 'speed'"),
    ]
    for kwargs, message in refused:
        with pytest.raises(TypeError) as caught:
            USAlignKernel(**kwargs)
        assert str(caught.value) == message
    assert NormMode.Query == 1  # yet 1 is no member
    with pytest.raises(TypeError, match="argument 'norm_mode': 'int' object"):
        USAlignKernel(1)


@pytest.mark.parametrize("fast", [True, False])
def test_norm_modes_pick_the_scores(uneven, fast):
    a, b = uneven
    query, target, smaller = (USAlignKernel(m, fast)(a, b) for m in (NormMode.Query, NormMode.Target, NormMode.Min))
    assert query != target
    assert smaller == max(query, target)  # the smaller score is the larger distance
    for mode in (NormMode.Min, NormMode.Query, NormMode.Target):
        k = USAlignKernel(mode, fast)
        assert 0 <= k(a, b) <= 1
        assert k.call(a, b) == k(a, b) == k(a=a, b=b)
        assert abs(k(a, a)) < 1e-6 and abs(k(b, b)) < 1e-6


def test_call_argument_errors(uneven):
    a, _ = uneven
    k = USAlignKernel()
    for call, message in [
        (lambda: k(a, 5), "argument 'b': 'int' object is not an instance of 'PdbStructure'"),
        (lambda: k(5, 5), "argument 'a': 'int' object is not an instance of 'PdbStructure'"),
        (lambda: k.call(a, "1a8o.pdb"), "argument 'b': 'str' object is not an instance of 'PdbStructure'"),
        (lambda: k(a), "USAlignKernel.__call__() missing 1 required positional argument: 'b'"),
    ]:
        with pytest.raises(TypeError) as caught:
            call()
        assert str(caught.value) == message


@pytest.mark.parametrize("threads", [1, 4])
def test_searches_equal_a_plain_loop_over_the_kernel(chains, threads):
    k = USAlignKernel()
    n = len(chains)
    every = [(i, j, k(chains[i], chains[j])) for i in range(n) for j in range(i + 1, n)]
    assert list(exact_edges(KernelVariant.Structure, chains, 1.5, threads, False)) == every
    assert list(exact_edges(KernelVariant.Structure, chains, 0.5, threads, False)) == [e for e in every if e[2] < 0.5]
    # Both chains of each protein are each other's nearest.
    assert sorted((i, j) for i, j, d in every if d < 0.1) == [(0, 3), (1, 5)]

    queries, references = chains[:2], chains[2:]
    rows = exact_nearest_neighbors(KernelVariant.Structure, queries, references, 2, threads, False)
    for q, row in zip(queries, rows):
        expected = sorted(((p, k(q, r)) for p, r in enumerate(references)), key=lambda e: e[1])[:2]
        assert row == expected

    target = USAlignKernel(NormMode.Target, False)
    got = zip_kernel(KernelVariant.Structure, chains, chains[::-1], threads, False, norm_mode=NormMode.Target, fast=False)
    assert got == [target(x, y) for x, y in zip(chains, chains[::-1])]
    got = exact_edges(KernelVariant.Structure, chains[:3], 1.5, threads, False, NormMode.Query)
    assert [e[2] for e in got] == [USAlignKernel(NormMode.Query)(chains[i], chains[j]) for i, j in [(0, 1), (0, 2), (1, 2)]]


def test_search_arguments_refused(chains):
    for call, message in [
        (lambda: exact_edges(KernelVariant.Structure, ["MKT"]), "'str' object is not an instance of 'PdbStructure'"),
        (lambda: zip_kernel(KernelVariant.Structure, chains[:1], [None]), "'None' is not an instance of 'PdbStructure'"),
        (lambda: exact_edges(KernelVariant.Structure, chains, norm_mode=1),
         "argument 'norm_mode': 'int' object is not an instance of 'NormMode'"),
    ]:
        with pytest.raises(TypeError) as caught:
            call()
        assert str(caught.value) == message


def test_records_live_as_long_as_their_last_holder():
    t = pytest.importorskip("_frame_test")
    before = t.live_structure_records()
    a, b = t.PdbStructure(path("1a8o")), t.PdbStructure(path("1lcd"))
    with pytest.raises(RuntimeError):
        t.PdbStructure(path("missing"))
    assert t.live_structure_records() == before + 2
    held = t.StructureItems([a, b, a])
    with pytest.raises(TypeError):
        t.StructureItems([a, 5])  # the items taken before the refusal go again
    del a, b
    gc.collect()
    assert len(held) == 3
    assert t.live_structure_records() == before + 2  # both outlive their structures
    del held
    assert t.live_structure_records() == before


OUT_OF_MEMORY_SCRIPT = """
    import math, resource
    from kovra.core import exact_edges
    from kovra.kernels import KernelVariant
    from kovra.kernels.structures import USAlignKernel
    from kovra.utils import PdbStructure

    # An ideal helix of 4000 residues: its alignment tables take tens of MB.
    with open(PATH, "w") as f:
        for i in range(4000):
            x, y, z = 2.3 * math.cos(1.745 * i), 2.3 * math.sin(1.745 * i), 1.5 * i
            f.write(f"ATOM  {i % 99999 + 1:5d}  CA  ALA A{i + 1:4d}    {x:8.3f}{y:8.3f}{z:8.3f}  1.00  0.00           C\\n")
    helix, small = PdbStructure(PATH), PdbStructure(SMALL)
    k = USAlignKernel()
    with open("/proc/self/statm") as f:
        mapped = int(f.read().split()[0]) * resource.getpagesize()
    _, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (mapped + 4 * 2**20, hard))
    try:
        k(helix, helix)
        print("no failure")
    except BaseException as failure:
        print(type(failure).__name__, failure.args)
    resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
    print(k(small, small) < 1e-6)
"""


@pytest.mark.skipif(not pathlib.Path("/proc/self/statm").exists(), reason="needs /proc")
def test_an_engine_failure_raises_instead_of_passing_for_a_distance(tmp_path):
    script = f"PATH, SMALL = {str(tmp_path / 'helix.pdb')!r}, {path('1lcd')!r}\n" + textwrap.dedent(OUT_OF_MEMORY_SCRIPT)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    message = "structure alignment failed: the structure engine ran out of memory or broke an internal check"
    assert out.stdout.splitlines() == [f"InternalFailure ('{message}',)", "True"]
    assert message in out.stderr  # the diagnostic, with where it was raised


# Pairs of chains of one protein, and chains without a partner.
PARTNERS = [("1hpv_A", "1hpv_B"), ("1tii_D", "1tii_E"), ("1lzh_A", "1lzh_B"), ("1fki_A", "1fki_B")]
SINGLES = ["1a8o", "1lcd", "1ubi_A", "1ahs_A"]


def test_an_index_over_structures_finds_each_chains_other_chain():
    names = [n for pair in PARTNERS for n in pair] + SINGLES
    data = [PdbStructure(path(n)) for n in names]
    # One worker: chains inserted at the same time on two workers need not meet, so their edge can be missing.
    state = HNSWState(KernelVariant.Structure, data, proximity_threshold=0.3, m=4, m_max0=8, n_threads=1)
    state.build(progress=False)
    queries = [PdbStructure(path(n)) for n in names]  # loaded again: the index holds its own holders
    del data
    gc.collect()  # the index's items outlive the structures they came from
    rows = state.search(queries, k=3, progress=False)
    for i, row in enumerate(rows[: 2 * len(PARTNERS)]):
        partner = i ^ 1
        assert [j for j, _ in row][:2] in ([i, partner], [partner, i]), (names[i], row)
    edges = {(src, dst) for src, dst, _ in state.edges()}
    assert {(2 * p, 2 * p + 1) for p in range(len(PARTNERS))} <= edges
