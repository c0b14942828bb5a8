"""Every saver replaces a file only with a complete new one: a save that fails
part-way, that finds no room for a new file beside the old one, or whose new
file may not take the old one's place, leaves the old file byte for byte and
no temporary file behind; through a link to an absent file, a save makes that
file only once it is complete. Saves run as an unprivileged user (root passes
any directory's permissions) under a file-size limit just above the old
file's size."""
import errno
import os
import pathlib
import shutil
import subprocess
import sys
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


def old_file(source, target, owner=NOBODY):
    """Saves make(5) at `target`, owned by `owner`; its bytes."""
    namespace = {}
    exec(source, namespace)
    namespace["make"](5).save(str(target))
    os.chown(target, owner, owner)
    return target.read_bytes()


def refusal(path, directory, reason):
    return (f"cannot replace '{path}': no new file can be made beside it in the directory "
            f"'{os.path.realpath(directory)}' (the file is left untouched): {reason}")


def refused_swap(path, directory, reason):
    return (f"cannot replace '{path}': the new file made beside it in the directory "
            f"'{os.path.realpath(directory)}' could not take its place (the file is left untouched): {reason}")


def saver_text(denied, code):
    """The saver's text for the system error `code`, shaped like its `denied`."""
    text = os.strerror(code)
    return f"{text} (os error {code})" if denied.endswith(f"(os error {errno.EACCES})") else text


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


@pytest.mark.parametrize("source, name, raises, denied", SAVERS)
@pytest.mark.parametrize("limit", [1000, 1 << 30], ids=["file-size-limit", "no-limit"])
def test_a_save_through_a_dangling_link_makes_the_file_it_names(tmp_path, source, name, raises, denied, limit):
    # The link's text is relative to the link's own directory, not to ours.
    links, files = tmp_path / "links", tmp_path / "files"
    links.mkdir()
    files.mkdir()
    link = links / ("link-" + name)
    link.symlink_to(pathlib.Path("..", "files", name))
    reference = tmp_path / ("reference-" + name)
    make = source + f"obj = make(3000)\nobj.save({str(reference)!r})\n"
    message = save_under_size_limit(make, link, limit, raises)
    assert link.is_symlink() and os.readlink(link) == os.path.join("..", "files", name)
    assert os.listdir(links) == [link.name]
    if limit == 1000:
        assert "File too large" in message, message
        assert os.listdir(files) == []
    else:
        assert message == ""
        assert os.listdir(files) == [name]
        assert link.read_bytes() == reference.read_bytes()


@pytest.mark.parametrize("source, name, raises, denied", SAVERS)
def test_a_sticky_directory_keeps_another_users_file(reachable_dir, source, name, raises, denied):
    # Anyone may make a file here, but only its owner may replace root's.
    folder = reachable_dir / "shared"
    folder.mkdir()
    folder.chmod(0o1777)
    target = folder / name
    before = old_file(source, target, owner=0)
    target.chmod(0o666)
    message = save_under_size_limit(source + "obj = make(3000)\n", target, 1 << 30, raises, NOBODY)
    assert message == refused_swap(target, folder, saver_text(denied, errno.EPERM))
    assert target.read_bytes() == before
    assert os.listdir(folder) == [name]


def save_onto_a_mount_point(make, target, raises):
    """Runs `make` and then obj.save(target) in a private mount namespace
    where `target` is bind-mounted onto itself; the text of the `raises` the
    save raised ("" when it succeeded). Skips when mounts are refused."""
    if shutil.which("unshare") is None:
        pytest.skip("no unshare(1) to make a private mount namespace")
    script = make + textwrap.dedent(f"""
        try:
            obj.save({str(target)!r})
        except {raises} as e:
            print(e)
    """)
    shell = 'mount --bind "$1" "$1" || exit 90; exec "$2" -c "$3"'
    out = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", shell, "sh", str(target),
                          sys.executable, script], capture_output=True, text=True, timeout=60)
    if out.returncode == 90 or "unshare failed" in out.stderr:
        pytest.skip(f"this machine refuses bind mounts: {out.stderr.strip()}")
    assert out.returncode == 0, out.stderr
    return out.stdout.strip()


@pytest.mark.parametrize("source, name, raises, denied", SAVERS)
def test_a_mounted_file_is_kept(tmp_path, source, name, raises, denied):
    # A mount point cannot be renamed over, though its directory takes new files.
    target = tmp_path / name
    before = old_file(source, target, owner=os.geteuid())
    message = save_onto_a_mount_point(source + "obj = make(3000)\n", target, raises)
    assert message == refused_swap(target, tmp_path, saver_text(denied, errno.EBUSY))
    assert target.read_bytes() == before
    assert os.listdir(tmp_path) == [name]
