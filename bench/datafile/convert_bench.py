#!/usr/bin/env python3
"""Text data log conversion: tessaly-convert (binary data file and export)
against copying the same bytes with cp, with the converter's peak memory at
two log sizes, so that memory can be seen not to grow with the log.

The converter makes its files durable (fsync of each file and of the folder
before the rename), which cp does not; so a second peer is cp followed by
sync of the copy, the same promise for the same bytes. A third is the
machine's floor for this conversion: reading the log once and writing as
many bytes as the binary file and the export hold into two files, synced
with their folder, with no work on the bytes at all. The converter's own
processor time (user + system) is given beside its wall time.

usage: bench/datafile/convert_bench.py BUILD_DIR [--trials N] [--runs N]
Builds nothing: run `cmake --build BUILD_DIR --target tessaly-convert` first.
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

LEVELS = ["Session", "Block", "Trial", "SubTrial"] + ["LogLevel%d" % i for i in range(5, 11)]


def write_log(path, trials, trials_per_block=100):
    """A log as a run writes it: UTF-16LE with CRLF, tab-indented frames."""
    lines = ["*** Header Start ***", "VersionPersist: 1"]
    lines += ["LevelName: " + n for n in LEVELS]
    lines += ["Experiment: Stroop", "Subject: 7", "Session: 2", "Display.RefreshRate: 60.000",
              "*** Header End ***"]
    with open(path, "wb") as out:
        out.write(b"\xff\xfe")
        out.write(("\r\n".join(lines) + "\r\n").encode("utf-16-le"))
        onset = 10000
        for t in range(1, trials + 1):
            rt = 300 + (t * 37) % 700
            word = ("red", "green", "blue", "yellow")[t % 4]
            attrs = [
                ("Procedure", "TrialProc"), ("Running", "TrialList"), ("TrialList", str(t % 48 + 1)),
                ("TrialList.Cycle", str(t // 48 + 1)), ("TrialList.Sample", str(t)),
                ("Word", word), ("Colour", ("red", "green")[t % 2]), ("CorrectKey", "j" if t % 2 else "f"),
                ("Fixation.OnsetTime", str(onset)), ("Fixation.OnsetDelay", str(t % 3)),
                ("Fixation.DurationError", "0"), ("Stim.OnsetTime", str(onset + 500)),
                ("Stim.OnsetDelay", str(t % 2)), ("Stim.DurationError", "-999999"),
                ("Stim.RT", str(rt)), ("Stim.RTTime", str(onset + 500 + rt)), ("Stim.ACC", str(t % 5 != 0 and 1 or 0)),
                ("Stim.RESP", "j"), ("Stim.CRESP", "j" if t % 2 else "f"), ("Feedback.OnsetTime", str(onset + 1600)),
            ]
            onset += 2500
            frame = ["\t\tLevel: 3", "\t\t*** LogFrame Start ***"]
            frame += ["\t\t%s: %s" % a for a in attrs]
            frame.append("\t\t*** LogFrame End ***")
            if t % trials_per_block == 0 or t == trials:
                frame += ["\tLevel: 2", "\t*** LogFrame Start ***", "\tProcedure: BlockProc",
                          "\tBlockList: %d" % ((t - 1) // trials_per_block + 1), "\t*** LogFrame End ***"]
            out.write(("\r\n".join(frame) + "\r\n").encode("utf-16-le"))
        tail = ["Level: 1", "*** LogFrame Start ***", "Experiment: Stroop", "Subject: 7", "Session: 2",
                "Display.RefreshRate: 60.000", "*** LogFrame End ***"]
        out.write(("\r\n".join(tail) + "\r\n").encode("utf-16-le"))


def timed(cmd):
    """Wall time and peak resident memory (KiB) of one program. The memory
    comes from /usr/bin/time: the rusage of a child forked from Python counts
    the Python pages it had before exec."""
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("needs /usr/bin/time (Debian package time) for peak memory")
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M %U+%S"] + cmd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(cmd), proc.stderr))
    rss, cpu = proc.stderr.strip().splitlines()[-1].split()
    return elapsed, int(rss), sum(float(x) for x in cpu.split("+"))


def floor(log, binary, export):
    """Reading the log once and writing binary + export bytes into two new
    files in 1 MiB pieces, then syncing both and the folder: what any
    conversion must cost on this machine, timed in this process (so without
    even a program's start)."""
    piece = 1 << 20
    start = time.perf_counter()
    outs = [os.open(log + s, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644) for s in (".a", ".b")]
    left = [binary, export]
    with open(log, "rb", buffering=0) as f:
        while True:
            data = f.read(piece)
            if not data:
                break
            for i, fd in enumerate(outs):
                n = min(left[i], len(data))
                if n > 0:
                    os.write(fd, data[:n])
                    left[i] -= n
    for fd in outs:
        os.fsync(fd)
        os.close(fd)
    folder = os.open(os.path.dirname(log), os.O_RDONLY)
    os.fsync(folder)
    os.close(folder)
    elapsed = time.perf_counter() - start
    os.remove(log + ".a")
    os.remove(log + ".b")
    return elapsed


def measure(convert, folder, trials, runs):
    log = os.path.join(folder, "run-%d.txt" % trials)
    write_log(log, trials)
    size = os.path.getsize(log)
    best_convert, best_cpu, best_copy, best_synced, best_floor, peak = None, None, None, None, None, 0
    outputs = [log[:-4] + ".tsdx3", log[:-4] + "-Export.txt"]
    for _ in range(runs):
        # Each program writes new files: cp's copy never exists beforehand,
        # so neither do the converter's (replacing a large file costs its
        # freeing on top).
        for name in outputs:
            if os.path.exists(name):
                os.remove(name)
        t, rss, cpu = timed([convert, "-q", "-e", log])
        best_convert = t if best_convert is None else min(best_convert, t)
        best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
        peak = max(peak, rss)
        t, _, _ = timed(["cp", log, log + ".copy"])
        best_copy = t if best_copy is None else min(best_copy, t)
        os.remove(log + ".copy")
        t, _, _ = timed(["sh", "-c", 'cp "$1" "$1.copy" && sync "$1.copy"', "sh", log])
        best_synced = t if best_synced is None else min(best_synced, t)
        os.remove(log + ".copy")
        binary = os.path.getsize(outputs[0])
        export = os.path.getsize(outputs[1])
        t = floor(log, binary, export)
        best_floor = t if best_floor is None else min(best_floor, t)
    return size, binary, export, best_convert, best_cpu, best_copy, best_synced, best_floor, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--trials", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    convert = os.path.join(args.build, "bin", "tessaly-convert")
    if not os.access(convert, os.X_OK):
        sys.exit("build tessaly-convert first: " + convert)
    folder = tempfile.mkdtemp(prefix="convert_bench_")
    try:
        rows = []
        for trials in (args.trials // 100, args.trials // 10, args.trials):
            rows.append((trials,) + measure(convert, folder, trials, args.runs))
        print("%8s %8s %9s %9s %9s %9s %7s %10s %8s %8s %9s" %
              ("trials", "log MB", "tsdx3 MB", "export MB", "convert s", "cpu s", "cp s", "cp+sync s",
               "floor s", "cp/conv", "peak MiB"))
        for trials, size, binary, export, conv, cpu, copy, synced, floor, peak in rows:
            print("%8d %8.1f %9.1f %9.1f %9.3f %9.3f %7.3f %10.3f %8.3f %8.2f %9.1f" %
                  (trials, size / 1e6, binary / 1e6, export / 1e6, conv, cpu, copy, synced, floor, copy / conv,
                   peak / 1024))
        large = rows[-1]
        print("at %d trials: cp/convert %.2f, (cp+sync)/convert %.2f (goal: at least 0.5); "
              "floor/convert %.2f, cp/floor %.2f" %
              (large[0], large[6] / large[4], large[7] / large[4], large[8] / large[4], large[6] / large[8]))
        small, large = rows[0], rows[-1]
        print("peak memory at %d trials / at %d trials: %.2f (%.0f bytes per added trial record)" %
              (large[0], small[0], large[-1] / small[-1], (large[-1] - small[-1]) * 1024.0 / (large[0] - small[0])))
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
