"""Every saver replaces a file only with a complete new one: a save that fails
part-way, or that finds no room for a new file beside the old one, leaves the
old file byte for byte and no temporary file behind. Saves run as an
unprivileged user (root passes any directory's permissions) under a file-size
limit just above the old file's size."""
import os
import pathlib
import shutil
import tempfile
import textwrap

import pytest

from index_file_bytes import save_under_size_limit

NOBODY = 65534

# Each source defines make(n), an object whose file grows with n.
HNSW_STATE = textwrap.dedent("""
    import numpy as np
    from kovra.core import HNSWState
    from kovra.kernels import KernelVariant
    def make(n):
        state = HNSWState(KernelVariant.L2, np.random.default_rng(n).standard_normal((n, 6), dtype=np.float32))
        state.build(progress=False)
        return state
""")
HNSW_INDEX = HNSW_STATE + "make_state = make\nmake = lambda n: make_state(n).index\n"
EDGE_STORE = textwrap.dedent("""
    from kovra.core import EdgeStore
    def make(n):
        return EdgeStore(n + 1, [(i, i + 1, 0.25) for i in range(n)])
""")
PATTERN_SET = textwrap.dedent("""
    from kovra.utils import SWPatternSet
    def make(n):
        return SWPatternSet.random(n, 6, 20)
""")

# (source, file name, exception class, the saver's text for a refused create)
SAVERS = [
    pytest.param(HNSW_STATE, "g.hnsw", "RuntimeError", "Permission denied (os error 13)", id="HNSWState"),
    pytest.param(HNSW_INDEX, "g.hnsw", "RuntimeError", "Permission denied (os error 13)", id="HNSWIndex"),
    pytest.param(EDGE_STORE, "g.edgestr", "OSError", "Permission denied", id="EdgeStore-edgestr"),
    pytest.param(EDGE_STORE, "g.edgelist", "OSError", "Permission denied", id="EdgeStore-edgelist"),
    pytest.param(PATTERN_SET, "set", "OSError", "Permission denied (os error 13)", id="SWPatternSet"),
]


@pytest.fixture
def reachable_dir():
    # pytest's own temporary directories are root's alone.
    if os.geteuid() != 0:
        pytest.skip("needs root, to save as an unprivileged user")
    path = pathlib.Path(tempfile.mkdtemp(prefix="kovra-save-"))
    path.chmod(0o755)
    yield path
    shutil.rmtree(path)


def old_file(source, target):
    """Saves make(5) at `target`, owned by the unprivileged user; its bytes."""
    namespace = {}
    exec(source, namespace)
    namespace["make"](5).save(str(target))
    os.chown(target, NOBODY, NOBODY)
    return target.read_bytes()


def refusal(path, directory, reason):
    return (f"cannot replace '{path}': no new file can be made beside it in the directory "
            f"'{os.path.realpath(directory)}' (the file is left untouched): {reason}")


@pytest.mark.parametrize("source, name, raises, denied", SAVERS)
@pytest.mark.parametrize("writable", [True, False], ids=["writable-dir", "closed-dir"])
def test_a_failed_save_leaves_the_old_file_whole(reachable_dir, source, name, raises, denied, writable):
    folder = reachable_dir / "d"
    folder.mkdir()
    target = folder / name
    before = old_file(source, target)
    if writable:
        os.chown(folder, NOBODY, NOBODY)
    message = save_under_size_limit(source + "obj = make(3000)\n", target, len(before) + 1, raises, NOBODY)
    if writable:
        assert "File too large" in message, message
    else:
        assert message == refusal(target, folder, denied)
    assert target.read_bytes() == before
    assert os.listdir(folder) == [name]


def test_a_link_is_refused_with_the_directory_of_the_file_it_names(reachable_dir):
    # The new file would go beside the linked file, so that directory is named.
    closed, open_ = reachable_dir / "closed", reachable_dir / "open"
    closed.mkdir()
    open_.mkdir()
    os.chown(open_, NOBODY, NOBODY)
    target = closed / "g.edgestr"
    before = old_file(EDGE_STORE, target)
    link = open_ / "link.edgestr"
    link.symlink_to(target)
    message = save_under_size_limit(EDGE_STORE + "obj = make(3000)\n", link, 1 << 30, "OSError", NOBODY)
    assert message == refusal(link, closed, "Permission denied")
    assert target.read_bytes() == before
    assert os.listdir(closed) == ["g.edgestr"] and os.listdir(open_) == ["link.edgestr"]
