#!/usr/bin/env python3
"""Onset precision of the bundled Stroop task in real time.

Runs examples/stroop/stroop.qzs through tessaly-run on the offscreen display
with its simulated vertical blank (real time, 60 Hz), unloaded and then with
as many busy loops as the processors this process may use (stress-ng --cpu
when it is installed), and reports the onset-delay distribution in
microseconds from the run's onset log (TESSALY_ONSET_LOG), the frames missed,
the processor time the run took per second of its wall time, and, measured
in the same condition, the lateness of a bare clock_nanosleep (the machine's
floor, from build/bin/sleep_tail_bench when built with -DTESSALY_BENCH=ON).

  taskset -c 2-7 bench/timing/stroop_onset_bench.py [--bin build/bin]
      [--trials 12] [--conditions unloaded,loaded]

A build without the onset log (an older one) is measured from the data
file's integer milliseconds instead; the table says which.

Groups: "paced" onsets are the fixations and words, whose targets lie ahead
of them (the objects before them release early); "after response" onsets are
the feedback and the first fixation after the instructions, whose target is
the response that ended the object before them, so they can come no earlier
than the next blank. A missed frame is a whole refresh of delay.
"""
import argparse
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PERIOD_US = 1e6 / 60.0


def prepare_script(folder, trials):
    with open(os.path.join(ROOT, "examples/stroop/stroop.qzs"), encoding="utf-8") as f:
        text = f.read()
    text = text.replace("Const AutoResponse As Boolean = False", "Const AutoResponse As Boolean = True")
    text = re.sub(r"Const TrialsPerBlock As Long = \d+", f"Const TrialsPerBlock As Long = {trials}", text)
    path = os.path.join(folder, "stroop.qzs")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def start_load(count):
    if shutil.which("stress-ng"):
        return [subprocess.Popen(["stress-ng", "--cpu", str(count), "--quiet"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]


def stop_load(procs):
    for p in procs:
        p.terminate()
    for p in procs:
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def read_export(folder):
    path = os.path.join(folder, "Stroop-1-1-Export.txt")
    raw = open(path, "rb").read()
    text = raw.decode("utf-16") if raw[:2] in (b"\xff\xfe", b"\xfe\xff") else raw.decode("utf-8")
    rows = [line.split("\t") for line in text.splitlines() if line]
    head = rows[0]
    out = []
    for r in rows[1:]:
        if len(r) != len(head):
            continue
        get = dict(zip(head, r))
        for name in ("Fixation", "Stimulus", "Feedback"):
            value = get.get(name + ".OnsetDelay", "")
            if value.lstrip("-").isdigit():
                out.append((name, int(value) * 1000))
    return out


def read_onset_log(path):
    out = []
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) >= 4:
                out.append((parts[0], int(parts[3])))
    return out or None


def groups(onsets, from_log):
    paced, after, first = [], [], None
    # The data file has no row for the instructions: its first fixation
    # follows them.
    previous = None if from_log else "Instructions"
    for name, delay in onsets:
        if name == "Instructions":
            previous = name
            continue
        if name == "Feedback" or (name == "Fixation" and previous == "Instructions"):
            after.append(delay)
            if first is None and name == "Fixation":
                first = delay
        else:
            paced.append(delay)
        previous = name
    return paced, after, first


def describe(values):
    if not values:
        return "n=0"
    s = sorted(values)
    p = lambda q: s[min(len(s) - 1, int(q * len(s)))]
    sd = statistics.pstdev(s) if len(s) > 1 else 0.0
    missed = sum(int(v // PERIOD_US) for v in s if v > 0)
    return (f"n={len(s)} p50={p(0.5)} p99={p(0.99)} max={s[-1]} sd={sd:.0f} "
            f"missed={missed}")


def sleep_floor(binary):
    tool = os.path.join(binary, "sleep_tail_bench")
    if not os.path.exists(tool):
        return "sleep_tail_bench not built"
    out = subprocess.run([tool, "5", "1000", "11"], capture_output=True, text=True)
    return out.stdout.strip()


def run_once(binary, trials, label):
    work = tempfile.mkdtemp(prefix="stroop-onset-")
    try:
        script = prepare_script(work, trials)
        log = os.path.join(work, "onsets.tsv")
        env = dict(os.environ, TESSALY_DISPLAY_BACKEND="offscreen", TESSALY_DISPLAY_BLANK="simulated",
                   TESSALY_ONSET_LOG=log)
        env.pop("TESSALY_DISPLAY_FRAMES", None)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        run = subprocess.run([os.path.join(binary, "tessaly-run"), script], cwd=work, env=env,
                             capture_output=True, text=True)
        wall = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if run.returncode != 0:
            print(run.stdout[-2000:], run.stderr[-2000:])
            raise SystemExit(f"{label}: tessaly-run failed with {run.returncode}")
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        onsets = read_onset_log(log)
        source = "onset log (us)"
        if onsets is None:
            onsets = read_export(work)
            source = "data file (ms x 1000)"
        return onsets, source, cpu / wall, wall
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(ROOT, "build/bin"))
    parser.add_argument("--trials", type=int, default=12)
    parser.add_argument("--conditions", default="unloaded,loaded")
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    cores = len(os.sched_getaffinity(0))
    print(f"Stroop onset benchmark: {args.bin}, {args.trials} trials per block, {cores} processors")
    for condition in args.conditions.split(","):
        load = start_load(cores) if condition == "loaded" else []
        try:
            time.sleep(0.5 if load else 0)
            onsets, source, cpu, wall = run_once(args.bin, args.trials, condition)
            floor = sleep_floor(args.bin)
        finally:
            stop_load(load)
        paced, after, first = groups(onsets, source.startswith("onset log"))
        print(f"\n[{condition}] from the {source}; run {wall:.1f} s, {cpu:.2f} CPU-s per s")
        print(f"  paced onsets (us):          {describe(paced)}")
        print(f"  after a response (us):      {describe(after)}")
        print(f"  first fixation (us):        {first}")
        print(f"  bare clock_nanosleep floor: {floor}")


if __name__ == "__main__":
    main()
