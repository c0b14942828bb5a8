"""Shows how far the module's build has got while pip runs it.

Reads the build's verbose output on standard input and copies every line to
the log file named on the command line. On a terminal one status line is
redrawn with the compiler's step counter; elsewhere (CI logs) a line is
printed at each tenth of the steps, so the output stays short either way."""
import io
import re
import shutil
import sys
import time

STEP = re.compile(r"^\s*\[(\d+)/(\d+)\]\s*(.*)$")
PHASES = {"*** Configuring CMake": "configuring", "*** Installing project": "installing into .venv"}
REDRAWS_PER_SECOND = 10


class Progress:
    def __init__(self, out, terminal, columns=80):
        self.out, self.terminal, self.columns = out, terminal, columns
        self.started = time.monotonic()
        self.drawn_at = 0.0
        self.total = 0
        self.tenths = -1  # the last tenth of the steps printed
        self.open_line = False  # a status line waits for its end

    def say(self, text):
        self.end_line()
        print(f"build: {text}", file=self.out, flush=True)

    def step(self, done, total, what):
        seconds = time.monotonic() - self.started
        if total != self.total:  # ninja counts afresh after re-running CMake
            self.total, self.tenths = total, -1
        if self.terminal:
            now = time.monotonic()
            if done < total and now - self.drawn_at < 1.0 / REDRAWS_PER_SECOND:
                return
            self.drawn_at = now
            # A line wider than the terminal wraps, and only its last row would be redrawn.
            line = f"build: [{done}/{total}] {seconds:.0f} s  {what}"
            if len(line) >= self.columns:
                line = line[:max(self.columns - 4, 0)] + "..."
            self.out.write(f"\r\033[K{line}")
            self.out.flush()
            self.open_line = True
            return
        tenths = done * 10 // total
        if tenths > self.tenths:
            self.tenths = tenths
            print(f"build: {done} of {total} steps ({done * 100 // total}%), {seconds:.0f} s",
                  file=self.out, flush=True)

    def end_line(self):
        if self.open_line:
            self.out.write("\n")
            self.out.flush()
            self.open_line = False


def follow(lines, log, progress):
    for line in lines:
        log.write(line)
        stripped = line.strip()
        match = STEP.match(line)
        if match and 0 < int(match[1]) <= int(match[2]):  # [0/n] re-checks the source globs
            progress.step(int(match[1]), int(match[2]), match[3])
            continue
        for marker, phase in PHASES.items():
            if stripped.startswith(marker):
                progress.say(phase)
    progress.end_line()


def main(log_path):
    # The compiler's messages may hold bytes of any encoding; none may stop the build.
    lines = io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8", errors="replace")
    terminal = sys.stdout.isatty()
    columns = shutil.get_terminal_size().columns if terminal else 80
    with open(log_path, "w", encoding="utf-8", errors="replace") as log:
        follow(lines, log, Progress(sys.stdout, terminal, columns))


if __name__ == "__main__":
    main(sys.argv[1])
