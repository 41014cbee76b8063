#!/usr/bin/env python3
"""The export's cost in its columns: tessaly-convert on a log whose trial
frames carry 100,000 differently named attributes (100,000 columns of the
export), with the export (-e) against without it (the binary data file
alone, the named peer), as a ratio measured in one run. An export that costs
in proportion to what it writes adds about as much as the binary file; one
that searches every format's names for every column grows with the square of
the columns.

usage: bench/datafile/export_columns_bench.py BUILD_DIR [--columns N] [--trials N] [--runs N]
Builds nothing: run `cmake --build BUILD_DIR --target tessaly-convert` first.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile

LEVELS = ["Session", "Block", "Trial", "SubTrial"] + ["LogLevel%d" % i for i in range(5, 11)]


def write_log(path, columns, trials):
    """Trials that share one format of `columns` attributes, as a script
    logging a very wide questionnaire writes them."""
    head = ["*** Header Start ***", "VersionPersist: 1"] + ["LevelName: " + n for n in LEVELS]
    head += ["Experiment: Wide", "Subject: 1", "Session: 1", "*** Header End ***"]
    with open(path, "wb") as out:
        out.write(b"\xff\xfe")
        out.write(("\r\n".join(head) + "\r\n").encode("utf-16-le"))
        for t in range(1, trials + 1):
            frame = ["\t\tLevel: 3", "\t\t*** LogFrame Start ***"]
            frame += ["\t\tItem%06d.Answer: %d" % (c, (c * 7 + t) % 5) for c in range(columns)]
            frame.append("\t\t*** LogFrame End ***")
            out.write(("\r\n".join(frame) + "\r\n").encode("utf-16-le"))
        block = ["\tLevel: 2", "\t*** LogFrame Start ***", "\tProcedure: BlockProc", "\tBlockList: 1",
                 "\t*** LogFrame End ***"]
        out.write(("\r\n".join(block) + "\r\n").encode("utf-16-le"))
        tail = ["Level: 1", "*** LogFrame Start ***", "Experiment: Wide", "Subject: 1", "Session: 1",
                "*** LogFrame End ***"]
        out.write(("\r\n".join(tail) + "\r\n").encode("utf-16-le"))


def best_of(cmd, runs):
    """The least processor time (user + system) of the program over the
    runs: on a shared machine its wall time says more about the neighbours."""
    best = None
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if proc.returncode != 0:
            sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(cmd), proc.stderr))
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        best = cpu if best is None else min(best, cpu)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--columns", type=int, default=100000)
    parser.add_argument("--trials", type=int, default=1)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    convert = os.path.join(args.build, "bin", "tessaly-convert")
    if not os.access(convert, os.X_OK):
        sys.exit("build tessaly-convert first: " + convert)
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "Wide-1-1.txt")
        write_log(log, args.columns, args.trials)
        binary = best_of([convert, "-q", log], args.runs)
        both = best_of([convert, "-q", "-e", log], args.runs)
        export_size = os.path.getsize(os.path.join(folder, "Wide-1-1-Export.txt"))
    print("log of %d trials x %d columns" % (args.trials, args.columns))
    print("binary data file alone:     %8.3f s of processor time" % binary)
    print("binary file and the export: %8.3f s (export %.1f MB)" % (both, export_size / 1e6))
    print("ratio (with export / binary alone): %.2f" % (both / binary))


if __name__ == "__main__":
    main()
