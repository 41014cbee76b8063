#!/usr/bin/python3
"""Runs each speed program under Quill, Lua 5.4 and Python 3, checks that the three print the same
checksum line, and prints the best-of-N wall and CPU times (the three run in turn, N rounds) with the ratios
Quill/Lua and Quill/Python.

Usage: compare.py BIN_DIR [--runs N] [--only NAME,...]
BIN_DIR holds `quill` and `quill_bench_host`."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# Programs in table order; True where the Quill program needs the Counter module (the bench host).
PROGRAMS = [
    ("fib", False),
    ("loops", False),
    ("sieve", False),
    ("strings", False),
    ("methods", True),
    ("properties", True),
    ("nbody", False),
    ("spectral", False),
    ("fannkuch", False),
    ("matmul", False),
    ("recursion", False),
    ("strscan", False),
    ("tak", False),
    ("strbuild", False),
]


def timed(command):
    """Runs the command once; answers (wall seconds, CPU seconds, stdout, exit status)."""
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=errors)
        out = process.stdout.read().decode("utf-8", "replace")  # to the end first: a full pipe would block
        process.stdout.close()
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        code = os.waitstatus_to_exitcode(status)
        process.returncode = code
        if code != 0:
            errors.seek(0)
            err = errors.read().decode("utf-8", "replace")
            sys.stderr.write("%s failed (%d):\n%s%s" % (" ".join(command), code, out, err))
    return wall, usage.ru_utime + usage.ru_stime, out.strip(), code


def best(commands, runs):
    """Runs the commands in turn, `runs` rounds (so a change in the machine's load reaches all of them
    alike); answers for each (best wall, best CPU, its output line), or None where one failed."""
    walls = [[] for _ in commands]
    cpus = [[] for _ in commands]
    outputs = [set() for _ in commands]
    failed = [False for _ in commands]
    for _ in range(runs):
        for i, command in enumerate(commands):
            if failed[i]:
                continue
            wall, cpu, out, code = timed(command)
            if code != 0:
                failed[i] = True
                continue
            walls[i].append(wall)
            cpus[i].append(cpu)
            outputs[i].add(out)
    results = []
    for i, command in enumerate(commands):
        if failed[i]:
            results.append(None)
        elif len(outputs[i]) != 1:
            sys.stderr.write("%s printed different lines from run to run: %s\n" % (" ".join(command), outputs[i]))
            results.append(None)
        else:
            results.append((min(walls[i]), min(cpus[i]), outputs[i].pop()))
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    only = set(filter(None, args.only.split(",")))

    quill = os.path.join(args.bin_dir, "quill")
    host = os.path.join(args.bin_dir, "quill_bench_host")
    needs_host = any(m and (not only or n in only) for n, m in PROGRAMS)
    for tool in ((quill, host) if needs_host else (quill,)) + ("/usr/bin/lua5.4", "/usr/bin/python3"):
        if not os.access(tool, os.X_OK):
            sys.exit("compare.py: %s is missing" % tool)

    print("best of %d; times in seconds (wall / CPU); ratio > 1 means Quill is slower" % args.runs)
    header = "%-11s %15s %15s %15s %13s %13s  %s" % (
        "program", "quill", "lua5.4", "python3", "quill/lua", "quill/python", "checksum")
    print(header)
    print("-" * len(header))
    failed = False
    for name, needs_module in PROGRAMS:
        if only and name not in only:
            continue
        path = lambda ext: os.path.join(HERE, name + ext)
        quill_command = [host, path(".bas")] if needs_module else [quill, "run", path(".bas")]
        results = best([quill_command, ["/usr/bin/lua5.4", path(".lua")], ["/usr/bin/python3", path(".py")]],
                       args.runs)
        if any(r is None for r in results):
            print("%-11s failed" % name)
            failed = True
            continue
        q, l, p = results
        agree = q[2] == l[2] == p[2]
        if not agree:
            failed = True
        cell = lambda r: "%6.3f / %6.3f" % (r[0], r[1])
        ratio = lambda a, b: "%5.2f / %5.2f" % (a[0] / b[0], a[1] / max(b[1], 1e-9))
        print("%-11s %15s %15s %15s %13s %13s  %s" % (
            name, cell(q), cell(l), cell(p), ratio(q, l), ratio(q, p),
            q[2] if agree else "DIFFER: quill %r, lua %r, python %r" % (q[2], l[2], p[2])))
        sys.stdout.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
