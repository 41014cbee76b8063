#!/usr/bin/env python3
"""Zip throughput and peak memory: the launcher's zip writer against Python's
zipfile at the same deflate level (8), on generated data files.

usage: bench/zip_bench.py BUILD_DIR [--mb-per-file N] [--files N]
Builds nothing: run `cmake --build BUILD_DIR --target launcher_zip_bench` first.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

PY_WRITER = r"""
import sys, zipfile, os
with zipfile.ZipFile(sys.argv[1], "w", compression=zipfile.ZIP_DEFLATED, compresslevel=8) as z:
    for f in sys.argv[2:]:
        z.write(f, os.path.basename(f))
print([l for l in open("/proc/self/status") if l.startswith("VmHWM:")][0].strip())
"""


def make_data_file(path, size, seed):
    # Rows like a tab-separated trial log: compressible, but not trivially.
    rnd = random.Random(seed)
    with open(path, "w") as out:
        written = 0
        trial = 0
        while written < size:
            trial += 1
            row = "%d\t%d\t%s\t%d\t%.3f\t%d\n" % (
                trial, rnd.randint(1, 4), rnd.choice(["red", "green", "blue", "yellow"]),
                rnd.randint(200, 1500), rnd.random() * 1000, rnd.randint(0, 1))
            out.write(row)
            written += len(row)


def run(command):
    """Runs a command; gives (seconds, peak resident KiB it reports for itself).

    The peak comes from the program's own VmHWM: the rusage of a child counts
    the memory of the forking parent too."""
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed: %s" % " ".join(command))
    peak = [int(l.split()[1]) for l in done.stdout.splitlines() if l.startswith("VmHWM:")]
    return elapsed, peak[0] if peak else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--mb-per-file", type=int, default=20)
    parser.add_argument("--files", type=int, default=5)
    args = parser.parse_args()
    tool = os.path.join(args.build, "bin", "launcher_zip_bench")
    if not os.path.exists(tool):
        sys.exit("build launcher_zip_bench first")

    with tempfile.TemporaryDirectory() as tmp:
        files = []
        for i in range(args.files):
            path = os.path.join(tmp, "Colours-%d-1.tsdx3" % (i + 1))
            make_data_file(path, args.mb_per_file << 20, i)
            files.append(path)
        total = sum(os.path.getsize(f) for f in files) / float(1 << 20)

        ours, our_rss = run([tool, os.path.join(tmp, "ours.zip")] + files)
        py, py_rss = run([sys.executable, "-c", PY_WRITER, os.path.join(tmp, "py.zip")] + files)
        print("data: %d files, %.0f MiB" % (len(files), total))
        print("launcher writer: %6.2f s  %7.1f MiB/s  peak %6.1f MiB  archive %.1f MiB"
              % (ours, total / ours, our_rss / 1024.0, os.path.getsize(os.path.join(tmp, "ours.zip")) / 1048576.0))
        print("python zipfile:  %6.2f s  %7.1f MiB/s  peak %6.1f MiB  archive %.1f MiB"
              % (py, total / py, py_rss / 1024.0, os.path.getsize(os.path.join(tmp, "py.zip")) / 1048576.0))
        print("time ratio launcher/python: %.2f" % (ours / py))

        # Peak memory must not grow with the file's size.
        small = os.path.join(tmp, "small.tsdx3")
        big = os.path.join(tmp, "big.tsdx3")
        with open(small, "wb") as f:
            f.write(os.urandom(4 << 20))
        with open(big, "wb") as f:
            for _ in range(64):
                f.write(os.urandom(4 << 20))
        _, rss_small = run([tool, os.path.join(tmp, "s.zip"), small])
        _, rss_big = run([tool, os.path.join(tmp, "b.zip"), big])
        print("peak memory, 4 MiB file: %.1f MiB; 256 MiB file: %.1f MiB" % (rss_small / 1024.0, rss_big / 1024.0))


if __name__ == "__main__":
    main()
