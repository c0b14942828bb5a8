import subprocess
import sys
import textwrap
import weakref

import pytest

import kovra

ALL = {
    "kovra": ["core", "utils", "kernels"],
    "kovra.kernels": ["KernelVariant", "molecules", "alignments", "structures", "protspam", "vectors", "zip_kernel"],
    "kovra.core": [
        "HNSWState", "HNSWConfig", "HNSWIndex", "exact_edges", "exact_nearest_neighbors", "CsrGraph", "LeidenObjective", "INWeightType",
        "find_communities", "EdgeStore", "EdgeStoreIter",
        "partition", "find_components",
    ],
    "kovra.utils": ["BitFingerprint", "RealFingerprint", "Vector", "PdbStructure", "read_fasta", "largest_cluster", "SWPattern",
                    "SWPatternSet", "SWSequence", "SWWord"],
    "kovra.kernels.molecules": ["TanimotoBit", "TanimotoReal"],
    "kovra.kernels.vectors": ["Cosine", "L1", "L2"],
    "kovra.kernels.alignments": [
        "GlobalAligner", "LocalAligner", "ScoringMatrix", "GlobalIdentityMode", "VectorizationStrategy",
        "DatatypeWidth", "CoverageMode", "LocalIdentityMode",
    ],
    "kovra.kernels.structures": ["USAlignKernel", "NormMode"],
    "kovra.kernels.protspam": ["ProtSpamKernel", "ProtSpamDistance"],
}


def test_tree_names_and_all_lists():
    for name, expected in ALL.items():
        module = sys.modules[name]
        assert module.__name__ == name
        assert module.__all__ == expected
        assert module.__doc__ == ""
        assert not hasattr(module, "__file__") or name == "kovra"
    for name in ["kovra.kernels.molecules", "kovra.kernels.vectors"]:
        assert sys.modules[name].__doc__ == ""


def test_dotted_imports_resolve_through_sys_modules():
    import kovra.kernels.vectors
    from kovra.kernels.alignments import ScoringMatrix
    from kovra.core import LeidenObjective

    assert kovra.kernels.vectors is kovra.kernels.vectors
    assert ScoringMatrix.__module__ == "kovra.kernels.alignments"
    assert LeidenObjective.__module__ == "kovra.core"
    assert LeidenObjective.__qualname__ == "LeidenObjective"


def test_star_import_binds_submodules():
    namespace = {}
    exec("from kovra.kernels import *", namespace)
    for name in ["KernelVariant", "molecules", "alignments", "structures", "protspam", "vectors"]:
        assert name in namespace


def test_second_import_reuses_submodules():
    script = textwrap.dedent(
        """
        import sys
        import kovra
        first = kovra
        parts = (kovra.core, kovra.utils, kovra.kernels, kovra.kernels.KernelVariant)
        for key in [k for k in sys.modules if k == "kovra" or k.startswith("kovra.")]:
            del sys.modules[key]
        import kovra
        assert kovra is not first
        assert (kovra.core, kovra.utils, kovra.kernels, kovra.kernels.KernelVariant) == parts
        assert all(a is b for a, b in zip(parts, (kovra.core, kovra.utils, kovra.kernels, kovra.kernels.KernelVariant)))
        assert sys.modules["kovra.kernels.vectors"] is kovra.kernels.vectors
        assert kovra.__all__ == ["core", "utils", "kernels"]
        print("ok")
        """
    )
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "ok"


def test_second_interpreter_refuses_import():
    script = textwrap.dedent(
        """
        import _interpreters
        import kovra
        interp = _interpreters.create()
        failure = _interpreters.run_string(interp, "import kovra")
        print(failure.type.__name__ if failure else "imported")
        from kovra.kernels import KernelVariant
        print(int(KernelVariant.L2))
        """
    )
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["ImportError", "8"]


def test_classes_are_closed():
    from kovra.kernels import KernelVariant

    with pytest.raises(TypeError):
        type("Sub", (KernelVariant,), {})
    with pytest.raises(TypeError):
        KernelVariant()
    member = KernelVariant.L1
    with pytest.raises(AttributeError):
        member.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(member)


def test_docstrings():
    from kovra.core import INWeightType
    from kovra.kernels import KernelVariant
    from kovra.kernels.alignments import ScoringMatrix

    assert KernelVariant.__doc__ is None
    assert ScoringMatrix.__doc__ is None
    assert "Distance" in INWeightType.__doc__


def test_only_export_is_the_init_function():
    import shutil

    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm not available")
    out = subprocess.run([nm, "-D", "--defined-only", kovra.__file__], capture_output=True, text=True, check=True)
    symbols = [line.split()[-1] for line in out.stdout.splitlines() if line.strip()]
    assert symbols == ["PyInit_kovra"]


def test_version_text_matches_the_package_metadata():
    import pathlib
    import tomllib

    pyproject = pathlib.Path(__file__).resolve().parents[2] / "pyproject.toml"
    assert tomllib.loads(pyproject.read_text())["project"]["version"] == "0.0.3"
    assert not hasattr(kovra, "__version__")
