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
      [--trials 12] [--conditions unloaded,loaded] [--stim-display-lead 30%]
      [--keep-log path/prefix]

A build without the onset log (an older one) is measured from the data
file's integer milliseconds instead; the table says which.

Groups: "paced" onsets are the fixations and words, whose targets lie ahead
of them (the objects before them release early); "after response" onsets are
the feedback and the first fixation after the instructions, whose target is
the response that ended the object before them, so they can come no earlier
than the next blank. A missed frame is a whole refresh of delay.

"After a response: ready within X us" is how long a feedback needs from the
response to a frame ready for a blank: each feedback's phase (the time from
its target to the next blank, on the grid of the paced onsets) against
whether it came at that blank or a refresh later. Made at X us and more,
pushed below; the share pushed is the share of feedback onsets that missed
their first blank. Most of X is the display's lead (a stimulus's drawing must
start DisplayFrameThresholdStimDisplay, 30% of a refresh by default, before
its blank), which --stim-display-lead sets for the run; the rest is the run's
own work between the response and the drawing.
"""
import argparse
import math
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


def prepare_script(folder, trials, stim_display_lead=None):
    with open(os.path.join(ROOT, "examples/stroop/stroop.qzs"), encoding="utf-8") as f:
        text = f.read()
    text = text.replace("Const AutoResponse As Boolean = False", "Const AutoResponse As Boolean = True")
    text = re.sub(r"Const TrialsPerBlock As Long = \d+", f"Const TrialsPerBlock As Long = {trials}", text)
    if stim_display_lead:
        # The display's own setting: how long before its blank a stimulus's
        # drawing must start (a share of the refresh).
        setting = f'    c.SetAttrib "Display.DisplayFrameThresholdStimDisplay", "{stim_display_lead}"\n'
        marker = "    Set Display = New DisplayDevice\n"
        if marker not in text:
            raise SystemExit("the Stroop script has no display to set the lead for")
        text = text.replace(marker, setting + marker, 1)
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


def read_onset_rows(path):
    """(name, target, onset, delay) in microseconds per line of the onset log."""
    out = []
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) >= 4:
                out.append((parts[0], int(parts[1]), int(parts[2]), int(parts[3])))
    return out or None


def response_readiness(rows):
    """How long a feedback needs from its response to a frame ready for a blank.

    A feedback's target is the moment the response ended the stimulus before
    it. The blanks lie on the grid of the last paced onset before it (paced
    onsets come exactly at their blank), a refresh apart; the feedback's
    phase is the time from its target to the next of them. A feedback shown
    at that blank made it; one shown a refresh (or more) later was pushed.
    Returns the phases made and pushed."""
    anchor = None
    previous = None
    made, pushed = [], []
    for name, target, onset, _ in rows:
        if name == "Feedback" and anchor is not None:
            blank = anchor + math.ceil((target - anchor) / PERIOD_US) * PERIOD_US
            phase = blank - target
            (made if onset - blank < PERIOD_US / 2 else pushed).append(phase)
        elif name in ("Fixation", "Stimulus") and previous != "Instructions":
            anchor = onset
        previous = name
    return made, pushed


def describe_readiness(rows):
    if not rows:
        return "no onset log"
    made, pushed = response_readiness(rows)
    total = len(made) + len(pushed)
    if total == 0:
        return "no feedback"
    if not made:
        return f"no feedback made its first blank; {len(pushed)}/{total} (100%) missed it"
    # The smallest phase that made it bounds the time needed from above;
    # the largest pushed below it from below. A feedback pushed with more
    # time than that was held up by something else (a stall of the
    # machine): counted, but it says nothing of the time needed.
    ready = min(made)
    short = [p for p in pushed if p < ready]
    stalled = len(pushed) - len(short)
    below = f"pushed at <= {max(short):.0f} us" if short else "none pushed below it"
    return (f"ready within {ready:.0f} us (made at >= {ready:.0f} us, {below}, {stalled} pushed by a stall); "
            f"{len(pushed)}/{total} feedback onsets ({100.0 * len(pushed) / total:.0f}%) missed their first blank")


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


def run_once(binary, trials, label, stim_display_lead=None, keep_log=None):
    work = tempfile.mkdtemp(prefix="stroop-onset-")
    try:
        script = prepare_script(work, trials, stim_display_lead)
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
        rows = read_onset_rows(log)
        if keep_log and os.path.exists(log):
            shutil.copyfile(log, f"{keep_log}.{label}.tsv")
        onsets = [(name, delay) for name, _, _, delay in rows] if rows else None
        source = "onset log (us)"
        if onsets is None:
            onsets = read_export(work)
            source = "data file (ms x 1000)"
        return onsets, rows, source, cpu / wall, wall
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(ROOT, "build/bin"))
    parser.add_argument("--trials", type=int, default=12)
    parser.add_argument("--conditions", default="unloaded,loaded")
    parser.add_argument("--stim-display-lead", default=None,
                        help="the display's DisplayFrameThresholdStimDisplay for the run (a percentage, "
                             "\"30%%\" by default): how far before its blank a stimulus's drawing must start")
    parser.add_argument("--keep-log", default=None,
                        help="keep each condition's onset log as KEEP_LOG.<condition>.tsv")
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    cores = len(os.sched_getaffinity(0))
    lead = f", stimulus lead {args.stim_display_lead}" if args.stim_display_lead else ""
    print(f"Stroop onset benchmark: {args.bin}, {args.trials} trials per block, {cores} processors{lead}")
    for condition in args.conditions.split(","):
        load = start_load(cores) if condition == "loaded" else []
        try:
            time.sleep(0.5 if load else 0)
            onsets, rows, source, cpu, wall = run_once(args.bin, args.trials, condition, args.stim_display_lead,
                                                          args.keep_log)
            floor = sleep_floor(args.bin)
        finally:
            stop_load(load)
        paced, after, first = groups(onsets, source.startswith("onset log"))
        print(f"\n[{condition}] from the {source}; run {wall:.1f} s, {cpu:.2f} CPU-s per s")
        print(f"  paced onsets (us):          {describe(paced)}")
        print(f"  after a response (us):      {describe(after)}")
        print(f"  first fixation (us):        {first}")
        print(f"  after a response:           {describe_readiness(rows)}")
        print(f"  bare clock_nanosleep floor: {floor}")


if __name__ == "__main__":
    main()
