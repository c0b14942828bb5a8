"""The build's progress display: every line of the build reaches the log, and
the screen gets a short account of the compiler's steps."""
import importlib.util
import io
import pathlib
import subprocess
import sys

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]


def progress_module():
    script = importlib.util.spec_from_file_location("build_progress", REPO / "scripts" / "build_progress.py")
    module = importlib.util.module_from_spec(script)
    script.loader.exec_module(module)
    return module


def build_output(steps):
    yield "Processing /work/kovra\n"
    yield "  *** Configuring CMake...\n"
    yield "  -- Configuring done (1.5s)\n"
    yield "  [0/2] Re-checking globbed directories...\n"
    yield "  [1/1] Re-running CMake...\n"  # ninja then counts afresh
    for step in range(1, steps + 1):
        yield f"  [{step}/{steps}] Building CXX object CMakeFiles/kovra_engine.dir/src/core/hnsw/part_{step}.cpp.o\n"
        yield "  src/part.cpp:1: warning: unused variable\n"
    yield "  *** Installing project into wheel...\n"
    yield "Successfully installed kovra-0.0.3\n"


@pytest.mark.parametrize("terminal", [False, True], ids=["log file", "terminal"])
def test_every_line_is_logged_and_the_screen_shows_the_step_counter(tmp_path, terminal):
    module = progress_module()
    lines = list(build_output(181))
    screen = io.StringIO()
    with open(tmp_path / "build.log", "w") as log:
        module.follow(iter(lines), log, module.Progress(screen, terminal))
    assert (tmp_path / "build.log").read_text() == "".join(lines)
    shown = screen.getvalue()
    assert "warning" not in shown and "[0/2]" not in shown
    assert shown.startswith("build: configuring\n") and shown.endswith("build: installing into .venv\n")
    if terminal:  # one status line, redrawn in place, never wider than the terminal, ended before the next message
        assert shown.count("\n") == 3 and "\r\033[Kbuild: [1/1] " in shown
        assert "\r\033[Kbuild: [181/181] " in shown  # the last step is always drawn
        drawn = shown.split("\n")[1].split("\r\033[K")[1:]
        assert drawn and all(len(line) < 80 for line in drawn)
    else:  # a line at each tenth of the steps, the count started afresh
        counted = [line for line in shown.splitlines() if " steps (" in line]
        assert [line.split(" steps")[0] for line in counted] == ["build: 1 of 1"] + [
            f"build: {n} of 181" for n in (1, 19, 37, 55, 73, 91, 109, 127, 145, 163, 181)]


def test_bytes_of_any_encoding_and_odd_counters_pass(tmp_path):
    # Under a UTF-8 locale (as PYTHONIOENCODING sets) a stray byte would stop a text read of standard input.
    output = b"  *** Configuring CMake...\n  [3/0] odd\n  src/a.cpp: \xff\xfe warning\n  [1/2] a.cpp.o\n"
    result = subprocess.run([sys.executable, str(REPO / "scripts" / "build_progress.py"), str(tmp_path / "log")],
                            input=output, capture_output=True, env={"PYTHONIOENCODING": "utf-8"})
    assert result.returncode == 0, result.stderr
    assert result.stdout.decode() == "build: configuring\nbuild: 1 of 2 steps (50%), 0 s\n"
    assert (tmp_path / "log").read_text().count("\n") == 4
