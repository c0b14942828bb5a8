"""Shows how far the module's build has got while pip runs it.

Reads the build's verbose output on standard input and copies every line to
the log file named on the command line. On a terminal one status line is
redrawn with the compiler's step counter; elsewhere (CI logs) a line is
printed at each tenth of the steps, so the output stays short either way."""
import re
import sys
import time

STEP = re.compile(r"^\s*\[(\d+)/(\d+)\]\s*(.*)$")
PHASES = {"*** Configuring CMake": "configuring", "*** Installing project": "installing into .venv"}
REDRAWS_PER_SECOND = 10


class Progress:
    def __init__(self, out, terminal):
        self.out, self.terminal = out, terminal
        self.started = time.monotonic()
        self.drawn_at = 0.0
        self.tenths = -1  # the last tenth of the steps printed
        self.open_line = False  # a status line waits for its end

    def say(self, text):
        self.end_line()
        print(f"build: {text}", file=self.out, flush=True)

    def step(self, done, total, what):
        seconds = time.monotonic() - self.started
        if self.terminal:
            now = time.monotonic()
            if done < total and now - self.drawn_at < 1.0 / REDRAWS_PER_SECOND:
                return
            self.drawn_at = now
            width = 100
            what = what if len(what) <= width else "..." + what[-(width - 3):]
            self.out.write(f"\r\033[Kbuild: [{done}/{total}] {seconds:.0f} s  {what}")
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
        if match and int(match[1]) > 0:  # [0/n] re-checks the source globs
            progress.step(int(match[1]), int(match[2]), match[3])
            continue
        for marker, phase in PHASES.items():
            if stripped.startswith(marker):
                progress.say(phase)
    progress.end_line()


def main(log_path):
    with open(log_path, "w", encoding="utf-8", errors="replace") as log:
        follow(sys.stdin, log, Progress(sys.stdout, sys.stdout.isatty()))


if __name__ == "__main__":
    main(sys.argv[1])
