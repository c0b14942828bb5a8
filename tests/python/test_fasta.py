"""read_fasta: records in file order, trimming, and its errors."""
import pathlib

import pytest

from kovra.utils import read_fasta


def test_records(tmp_path):
    path = tmp_path / "mixed.fa"
    path.write_bytes(
        b"\xef\xbb\xbf; junk before the first header\nXX\n"
        b">a\r\nAC \r\n\r\n  DE\r\n"
        b"> b c\n\n"
        b">\n"
        b"  >d>e\t\ngg\n;x\n"
    )
    assert read_fasta(str(path)) == [("a", "ACDE"), (" b c", ""), ("", ""), ("d>e", "gg;x")]


@pytest.mark.parametrize("content", [b"", b"\n\n  \n", b"ACDE\n"])
def test_nothing_to_read(tmp_path, content):
    path = tmp_path / "empty.fa"
    path.write_bytes(content)
    assert read_fasta(str(path)) == []


def test_errors(tmp_path):
    bad = tmp_path / "bad.fa"
    bad.write_bytes(b">a\nAC\xff\n")
    cases = [
        (str(bad), "stream did not contain valid UTF-8"),
        (str(tmp_path / "missing.fa"), "No such file or directory (os error 2)"),
        (str(tmp_path), "Is a directory (os error 21)"),
    ]
    for path, message in cases:
        with pytest.raises(OSError) as caught:
            read_fasta(path)
        assert str(caught.value) == message
    with pytest.raises(TypeError, match="argument 'path'"):
        read_fasta(pathlib.Path(bad))
    assert read_fasta.__text_signature__ == "(path)"
