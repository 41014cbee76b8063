#!/usr/bin/env python3
"""Long sessions: each kind of script object created, used and released in a
loop through tessaly-run (offscreen display, virtual blank), at two loop
lengths, with the time per iteration and the resident memory after the first
iterations and at the end; then the bundled Stroop task with its trial count
raised, with the time per trial and the memory at trial 100 and at the last
trial.

Goals: the long loop's time per iteration within 1.5x of the short loop's,
and memory growth below 5 MB once the first iterations are done; the same for
the session's last trials against its first.

usage: bench/soak/soak.py BUILD_DIR [--short N] [--long N] [--trials N]
                          [--kinds a,b,...] [--no-session]
Builds nothing: build tessaly-run, TrialCore, Quill and the modules first.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

import sectioned

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# Iterations before the measured part of a loop: first-use costs (fonts,
# surfaces, allocator pools) are paid there.
WARM = 100
# The least time the short loop's measured part must take for its time per
# iteration to be compared.
MIN_WINDOW_S = 0.02

SECTIONS = sectioned.sections("Soak")

MAIN = """Option Explicit
Dim Display As DisplayDevice
Dim Keyboard As KeyboardDevice
Dim c As Context
Dim Pings As Long

Sub OnPing(x As Context, n As Long)
    Pings = Pings + 1
End Sub

Sub Main()
    Dim info As DisplayDeviceInfo
    Dim kinfo As KeyboardDeviceInfo
    Dim df As New DataFile
    Dim holder As New TextDisplay
    Dim t As TextDisplay
    Dim im As ImageDisplay
    Dim fb As FeedbackDisplay
    Dim sl As Slide
    Dim st As SlideState
    Dim tx As SlideText
    Dim l As List
    Dim m As InputMask
    Dim s As Summation
    Dim p As Procedure
    Dim w As Wait
    Dim e As ScriptEvent
    Dim col As RteCollection
    Dim tk As Task
    Dim kb As KeyboardDevice
    Dim im2 As SlideImage
    Dim i As Long
    Dim n As Long

    info.XRes = 640
    info.YRes = 480
    info.ColorDepth = 32
    info.DisplayIndex = 1
    Set Display = New DisplayDevice
    Display.Name = "Display"
    Display.FlippingEnabled = True
    Display.Open info
    Set Keyboard = New KeyboardDevice
    Keyboard.Name = "Keyboard"
    kinfo.CollectionMode = 1
    Keyboard.Open kinfo
    Rte.DeviceManager.Init
    Set holder.DisplayDevice = Display
    Set col = New RteCollection

    Set c = New Context
    df.Filename = "soak.txt"
    Set c.DataFile = df
    df.Open
    c.PushNewFrame
    c.SetAttrib "Experiment", "Soak"
    c.LogHeader

    n = @N@
    Debug.Print "SOAK 0 " & Rte.GetObjectCount()
    For i = 1 To n
@BODY@
        If i = @WARM@ Or i = n Then Debug.Print "SOAK " & i & " " & Rte.GetObjectCount()
    Next i

    c.PopFrame
    df.Close
    Keyboard.Close
    Display.Close
End Sub
********** !EXPERIMENT DESIGN SCRIPT END! **********
"""

# One iteration of each loop: what a script that builds or logs per trial does.
KINDS = {
    "text-named": """
        Set t = New TextDisplay
        t.Name = "T" & i
        Set t.DisplayDevice = Display
        t.Text = "hello " & i
        Set t = Nothing""",
    "text-unnamed": """
        Set t = New TextDisplay
        Set t.DisplayDevice = Display
        t.Text = "hello " & i
        Set t = Nothing""",
    "image-named": """
        Set im = New ImageDisplay
        im.Name = "I" & i
        Set im.DisplayDevice = Display
        Set im = Nothing""",
    "feedback-named": """
        Set fb = New FeedbackDisplay
        fb.Name = "F" & i
        Set st = New SlideState
        st.Name = "Default"
        fb.States.Add st, "Default"
        fb.DisplayName = "Display"
        Set st = Nothing
        Set fb = Nothing""",
    "slide-named": """
        Set sl = New Slide
        sl.Name = "S" & i
        Set st = New SlideState
        st.Name = "Default"
        sl.States.Add st, "Default"
        sl.DisplayName = "Display"
        Set tx = New SlideText
        tx.Name = "X" & i
        st.Objects.Add tx, "Text1"
        tx.Text = "word " & i
        Set tx = Nothing
        Set st = Nothing
        Set sl = Nothing""",
    "list": """
        Set l = New List
        l.AddAttrib "Stim"
        l.AddLevel 1
        l.SetAttrib 1, "Stim", "red" & i
        Set l = Nothing""",
    "list-named": """
        Set l = New List
        l.Name = "L" & i
        l.AddAttrib "Stim"
        l.AddLevel 1
        l.SetAttrib 1, "Stim", "red" & i
        Set l = Nothing""",
    "mask": """
        holder.InputMasks.Reset
        Set m = Keyboard.CreateInputMask("abc", "a", 1000, 1, qzEndResponseActionTerminate, True, "", "")
        holder.InputMasks.Add m
        Set m = Nothing""",
    "summation": """
        Set s = New Summation
        s.AddObservation i
        Set s = Nothing""",
    "procedure-named": """
        Set p = New Procedure
        p.Name = "P" & i
        Set p = Nothing""",
    "wait-named": """
        Set w = New Wait
        w.Name = "W" & i
        w.Duration = 0
        Set w = Nothing""",
    "event": """
        Set e = CreateScriptEvent("E" & i, holder)
        e.Fire i
        Set e = Nothing""",
    "collection-keys": """
        col.Add holder, "K" & i
        col.Remove "K" & i""",
    "text-run": """
        Set t = New TextDisplay
        t.Name = "R" & i
        Set t.DisplayDevice = Display
        t.Text = "word " & i
        t.OnsetSync = 1
        t.Duration = 0
        t.Run
        Set t = Nothing""",
    "slide-image": """
        Set sl = New Slide
        sl.Name = "S" & i
        Set st = New SlideState
        st.Name = "Default"
        sl.States.Add st, "Default"
        sl.DisplayName = "Display"
        Set im2 = New SlideImage
        im2.Name = "M" & i
        st.Objects.Add im2, "Image1"
        Set im2 = Nothing
        Set st = Nothing
        Set sl = Nothing""",
    "response": """
        Keyboard.InsertResponse "a"
        Sleep 1""",
    "task": """
        Set e = CreateScriptEvent("Soak")
        Set tk = CreateScriptTask("Script.Soak", 0, "OnPing", "(custom)", CStr(i), "Long", True)
        e.Fire i
        Set e = Nothing
        Set tk = Nothing""",
    "device-named": """
        Set kb = New KeyboardDevice
        kb.Name = "K" & i
        Set kb = Nothing""",
    "datafile-names": """
        c.PushNewFrame
        c.SetAttrib "Stim" & i, "text"
        c.Log
        c.PopFrame""",
    "datafile-log": """
        c.PushNewFrame
        c.SetAttrib "Stim", "text " & i
        c.SetAttrib "Trial", i
        c.Log
        c.PopFrame""",
}


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


# A loop that keeps what it releases can take the machine's memory within
# minutes: such a run is stopped above this resident size and reported failed.
RSS_CAP_KIB = 2 * 1024 * 1024


def watch_rss(proc):
    while proc.poll() is None:
        if rss_kib(proc.pid) > RSS_CAP_KIB:
            print("  stopped: resident memory above %d MB" % (RSS_CAP_KIB // 1024), file=sys.stderr)
            proc.kill()
            return
        time.sleep(0.2)


def run_marked(build, script, folder, env):
    """Runs the script; at each "SOAK i" line of its debug output the wall
    time and the resident memory. Returns {i: (seconds, KiB, extra)} and the
    exit status."""
    marks = {}
    proc = subprocess.Popen([os.path.join(build, "bin", "tessaly-run"), script], cwd=folder, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
    tail = []
    watch = threading.Thread(target=watch_rss, args=(proc,), daemon=True)
    watch.start()
    for line in proc.stdout:
        now = time.monotonic()
        match = re.match(r"SOAK (\d+)(?: (\S+))?", line)
        if match:
            marks[int(match.group(1))] = (now, rss_kib(proc.pid), match.group(2))
        else:
            tail = (tail + [line.rstrip()])[-5:]
    status = proc.wait()
    if status != 0:
        print("  run failed (%d): %s" % (status, " | ".join(tail)), file=sys.stderr)
    return marks, status


def soak_loop(build, kind, n, env):
    with tempfile.TemporaryDirectory(prefix="soak-") as folder:
        script = os.path.join(folder, "soak.qzs")
        body = KINDS[kind].strip("\n")
        text = MAIN.replace("@BODY@", body).replace("@N@", str(n)).replace("@WARM@", str(WARM))
        with open(script, "w") as out:
            out.write(SECTIONS + text)
        marks, status = run_marked(build, script, folder, env)
    if status != 0 or WARM not in marks or n not in marks:
        return None
    (t1, m1, o1), (t2, m2, o2) = marks[WARM], marks[n]
    return {"us": (t2 - t1) * 1e6 / (n - WARM), "window": t2 - t1, "rss_start": m1, "rss_end": m2,
            "objects": (o1, o2)}


def soak_session(build, trials, env):
    """The Stroop task with its trial list's weights raised so that each of
    its two blocks runs trials / 2 trials, automatic responses on."""
    with open(os.path.join(ROOT, "examples", "stroop", "stroop.qzs")) as f:
        text = f.read()
    per_block = trials // 2
    text = text.replace("Const AutoResponse As Boolean = False", "Const AutoResponse As Boolean = True")
    text = re.sub(r"Const TrialsPerBlock As Long = \d+", "Const TrialsPerBlock As Long = %d" % per_block, text)
    # 24 levels by weight per cycle: enough cycles of weight for a block.
    factor = -(-per_block // 24)
    text = re.sub(r"<Level>(\d)&#9;TrialProc", lambda m: "<Level>%d&#9;TrialProc" % (int(m.group(1)) * factor),
                  text)
    windows = sorted({100, 200, trials - 100, trials})
    marker = "    TrialCount = TrialCount + 1\n"
    check = " Or ".join("TrialCount = %d" % w for w in windows)
    text = text.replace(marker, marker + "    If %s Then Debug.Print \"SOAK \" & TrialCount\n" % check, 1)
    with tempfile.TemporaryDirectory(prefix="soak-session-") as folder:
        script = os.path.join(folder, "stroop.qzs")
        with open(script, "w") as out:
            out.write(text)
        marks, status = run_marked(build, script, folder, env)
    if status != 0 or any(w not in marks for w in windows):
        return None
    first = (marks[200][0] - marks[100][0]) * 1e6 / 100
    last = (marks[trials][0] - marks[trials - 100][0]) * 1e6 / 100
    return {"first_us": first, "last_us": last, "rss_100": marks[100][1], "rss_last": marks[trials][1]}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--short", type=int, default=1000)
    parser.add_argument("--long", type=int, default=20000)
    parser.add_argument("--trials", type=int, default=10000)
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--no-session", action="store_true")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)

    env = dict(os.environ, TESSALY_DISPLAY_BACKEND="offscreen", TESSALY_DISPLAY_BLANK="virtual")
    env.pop("TESSALY_DISPLAY_FRAMES", None)
    failed = False
    print("%-16s %12s %12s %7s %10s %10s %9s %6s" %
          ("loop", "us/it short", "us/it long", "ratio", "RSS@%d" % WARM, "RSS end", "growth", "goal"))
    for kind in args.kinds.split(","):
        short = soak_loop(args.build, kind, args.short, env)
        long = soak_loop(args.build, kind, args.long, env)
        if not short or not long:
            print("%-16s failed to run" % kind)
            failed = True
            continue
        ratio = long["us"] / short["us"] if short["us"] > 0 else float("inf")
        growth = (long["rss_end"] - long["rss_start"]) / 1024.0
        # A short loop measured over a few milliseconds is within the pipe's
        # and the scheduler's jitter: its ratio says nothing.
        timed = short["window"] >= MIN_WINDOW_S
        ok = (ratio <= 1.5 or not timed) and growth < 5.0
        failed |= not ok
        print("%-16s %12.1f %12.1f %7s %8.1f MB %8.1f MB %6.1f MB %6s   objects %s -> %s" %
              (kind, short["us"], long["us"], "%.2f" % ratio if timed else "(short)",
               long["rss_start"] / 1024.0, long["rss_end"] / 1024.0, growth, "met" if ok else "MISSED",
               long["objects"][0], long["objects"][1]))
    if not args.no_session:
        session = soak_session(args.build, args.trials, env)
        if not session:
            print("session failed to run")
            failed = True
        else:
            ratio = session["last_us"] / session["first_us"] if session["first_us"] > 0 else float("inf")
            growth = (session["rss_last"] - session["rss_100"]) / 1024.0
            ok = ratio <= 1.5 and growth < 5.0
            failed |= not ok
            print("session of %d trials: %.0f us per trial at trial 100, %.0f at trial %d (ratio %.2f); "
                  "RSS %.1f MB at trial 100, %.1f MB at trial %d (growth %.1f MB): %s" %
                  (args.trials, session["first_us"], session["last_us"], args.trials, ratio,
                   session["rss_100"] / 1024.0, session["rss_last"] / 1024.0, args.trials, growth,
                   "met" if ok else "MISSED"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
