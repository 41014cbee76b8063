#!/usr/bin/env python3
"""The same times every run on the virtual blank, however busy the machine.

Runs a loop of text trials (a fixation and a word per trial, each trial
logged to a data file, some frames written as images) through tessaly-run on
the offscreen display with TESSALY_DISPLAY_BLANK=virtual, again and again,
pinned to one processor beside a load, and compares what every run printed
for every trial: its onset and target (from the first onset, as virtual time
starts at a whole second that may differ), its onset delay and its duration
error. Every run must read what the first read, and no flip may end as
timing-suspect.

The load, on the run's processor (taskset) but for the memory filler:
  busy  busy loops;
  full  busy loops, a process that fills memory (down to --free-mb of
        available memory, given back when others need it, and killed first
        by the system when memory runs out) and re-touches it, and a disk
        kept flushing (a file written and synced over and over beside the
        run's folder).

usage: bench/soak/virtual_time.py BUILD_DIR [--runs 20] [--trials 300]
           [--load none|busy|full] [--cpu 0] [--busy 3] [--free-mb 6144]
           [--frames onsets:every:25]
Builds nothing: build tessaly-run, TrialCore, Quill, BaseKit, TickKit and
VisualKit first. Exit status 0 when every run read the same times.
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

import sectioned

SECTIONS = sectioned.sections("Repeat")

# Fixations released early so that each word is drawn before its blank;
# every seventh word drawn late (a script that dawdles), every eleventh
# fixation not released early at all: onset delays of 0 and more, as a real
# task has.
DESIGN = """Option Explicit
Sub Main()
    Dim info As DisplayDeviceInfo
    Dim d As New DisplayDevice
    Dim c As New Context
    Dim df As New DataFile
    Dim fix As New TextDisplay
    Dim word As New TextDisplay
    Dim i As Long
    Dim first As Long
    info.XRes = 640
    info.YRes = 480
    info.ColorDepth = 32
    info.DisplayIndex = 1
    d.Name = "Display"
    d.FlippingEnabled = True
    d.Open info
    Rte.DeviceManager.Init
    df.Filename = "repeat.txt"
    Set c.DataFile = df
    df.Open
    c.PushNewFrame
    c.SetAttrib "Experiment", "Repeat"
    c.LogHeader
    fix.Name = "Fixation"
    Set fix.DisplayDevice = d
    fix.Text = "+"
    fix.Duration = 250
    fix.OnsetSync = 1
    word.Name = "Word"
    Set word.DisplayDevice = d
    word.Duration = 400
    word.PreRelease = 100
    word.OnsetSync = 1
    For i = 1 To @TRIALS@
        If i Mod 11 = 0 Then fix.PreRelease = 0 Else fix.PreRelease = 100
        fix.Run
        word.Text = "word " & i
        If i Mod 7 = 0 Then Sleep 120
        word.Run
        If i = 1 Then first = fix.OnsetTime
        c.SetAttrib "Trial", i
        c.SetAttrib "Fixation.OnsetDelay", fix.OnsetDelay
        c.SetAttrib "Word.OnsetDelay", word.OnsetDelay
        c.Log
        Print "T " & i & " " & (fix.OnsetTime - first) & " " & (fix.TargetOnsetTime - first) & " " & fix.OnsetDelay & " " & fix.DurationError & " " & (word.OnsetTime - first) & " " & (word.TargetOnsetTime - first) & " " & word.OnsetDelay & " " & word.DurationError
    Next
    c.PopFrame
    df.Close
    d.Close
End Sub
********** !EXPERIMENT DESIGN SCRIPT END! **********
"""

FILLER = r"""
import mmap, os, sys, time
floor = int(sys.argv[1]) * 1024 * 1024
chunk = 64 * 1024 * 1024
try:
    with open("/proc/self/oom_score_adj", "w") as f:
        f.write("1000")
except OSError:
    pass
def available():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * 1024
    return 0
held = []
pattern = b"\x5a" * chunk
while True:
    # Down to the floor at once, then held there: given back when others
    # take memory, taken again when they let go.
    while available() > floor + chunk:
        m = mmap.mmap(-1, chunk, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS | getattr(mmap, "MAP_POPULATE", 0))
        held.append(m)
    # Every page written again: what is held stays resident, and the
    # system keeps reclaiming the rest (the run's own pages among them).
    # Others' needs are looked at between chunks.
    for m in list(held):
        while available() < floor and held:
            held.pop().close()
        if m.closed:
            continue
        m.seek(0)
        m.write(pattern)
    time.sleep(0.05)
"""

FLUSHER = r"""
import os, sys
path = sys.argv[1]
block = os.urandom(1024 * 1024)
while True:
    with open(path, "wb") as f:
        for _ in range(256):
            f.write(block)
        f.flush()
        os.fsync(f.fileno())
    os.unlink(path)
"""


def start_load(kind, cpu, busy, free_mb, folder):
    procs = []
    if kind == "none":
        return procs
    pin = ["taskset", "-c", str(cpu)]
    for _ in range(busy):
        procs.append(subprocess.Popen(pin + [sys.executable, "-c", "while True: pass"]))
    if kind == "full":
        # Filling memory is slow where the first touch of a page is (a
        # virtual machine): the filler takes any processor.
        procs.append(subprocess.Popen([sys.executable, "-c", FILLER, str(free_mb)]))
        procs.append(subprocess.Popen(pin + [sys.executable, "-c", FLUSHER, os.path.join(folder, "flush.bin")]))
    return procs


def stop_load(procs):
    for p in procs:
        p.terminate()
    for p in procs:
        try:
            p.wait(timeout=20)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def run_once(binary, script, folder, cpu, frames, timeout):
    env = dict(os.environ, TESSALY_DISPLAY_BACKEND="offscreen", TESSALY_DISPLAY_BLANK="virtual",
               TESSALY_DISPLAY_FRAMES=frames, TESSALY_DISPLAY_FRAMES_FOLDER=os.path.join(folder, "frames"))
    command = ["taskset", "-c", str(cpu), os.path.join(binary, "tessaly-run"), script]
    started = time.monotonic()
    run = subprocess.run(command, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         timeout=timeout)
    seconds = time.monotonic() - started
    text = run.stdout.decode("utf-8", "replace")
    rows = [tuple(int(x) for x in line.split()[1:]) for line in text.splitlines()
            if line.startswith("T ") and len(line.split()) == 10]
    suspect = sum(1 for line in text.splitlines() if "timing-suspect" in line)
    return run.returncode, rows, suspect, seconds, text


def main():
    # Stopped from outside, the load is still taken down.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--trials", type=int, default=300)
    parser.add_argument("--load", choices=["none", "busy", "full"], default="full")
    parser.add_argument("--cpu", type=int, default=0)
    parser.add_argument("--busy", type=int, default=3)
    parser.add_argument("--free-mb", type=int, default=6144)
    parser.add_argument("--frames", default="onsets:every:25")
    parser.add_argument("--timeout", type=int, default=1800, help="seconds one run may take at most")
    args = parser.parse_args()
    binary = os.path.join(os.path.abspath(args.build), "bin")
    if not os.path.exists(os.path.join(binary, "tessaly-run")):
        raise SystemExit(f"no {binary}/tessaly-run: build it first")

    with tempfile.TemporaryDirectory(prefix="tessaly-virtual-time-") as work:
        script = os.path.join(work, "repeat.qzs")
        with open(script, "w", encoding="utf-8", newline="\r\n") as f:
            f.write(SECTIONS + DESIGN.replace("@TRIALS@", str(args.trials)))
        load = start_load(args.load, args.cpu, args.busy, args.free_mb, work)
        reference = None
        failures = 0
        try:
            for n in range(1, args.runs + 1):
                folder = os.path.join(work, f"run{n}")
                os.mkdir(folder)
                rc, rows, suspect, seconds, text = run_once(binary, script, folder, args.cpu, args.frames,
                                                            args.timeout)
                delays = [r[3] for r in rows] + [r[7] for r in rows]
                problems = []
                if rc != 0:
                    problems.append(f"exit status {rc}")
                if len(rows) != args.trials:
                    problems.append(f"{len(rows)} of {args.trials} trials printed")
                if suspect:
                    problems.append(f"{suspect} flips timing-suspect")
                if reference is None:
                    reference = rows
                elif rows != reference:
                    differ = [i + 1 for i, (a, b) in enumerate(zip(rows, reference)) if a != b]
                    problems.append(f"{len(differ)} trials read other times than run 1 (first: trial "
                                    f"{differ[0] if differ else len(reference) + 1})")
                worst = max(delays) if delays else 0
                print(f"run {n}: {seconds:.1f} s, {len(rows)} trials, onset delays 0..{worst} ms, "
                      f"{sum(1 for d in delays if d)} nonzero" + ("; " + "; ".join(problems) if problems else ""),
                      flush=True)
                if problems:
                    failures += 1
                    if failures == 1:
                        sys.stdout.write(text[-4000:])
        finally:
            stop_load(load)
    print(f"{args.runs - failures} of {args.runs} runs read the same times as the first "
          f"({args.trials} trials, load {args.load})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
