#!/usr/bin/env python3
"""Movies at 1080p: decoding and frame delivery of the FFmpeg player's decode
work (movie_decode_bench) in frames per second against `ffmpeg -f null -` on
the same file (goal: at least 0.8 of it), and a 1080p60 movie played by a
MovieDisplay through tessaly-run on a 1920x1080 offscreen display at 60 Hz in
real time (the simulated vertical blank), with its displayed and dropped
frames (goal: none dropped on 4 cores).

usage: bench/movies/movie_bench.py BUILD_DIR [--seconds N]
Builds nothing: configure with -DTESSALY_BENCH=ON and build movie_decode_bench,
tessaly-run, TrialCore, Quill and the modules first.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

SECTIONS = (
    "A benchmark script.\r\n"
    "********** !CLOCK INFO BEGIN! **********\r\n<ClockInfo>\r\n"
    "  <Description>Tessaly Primary Realtime Clock</Description>\r\n  <ClockIndex>0</ClockIndex>\r\n"
    "  <ClockGuid>{10343DBD-55BE-45c7-AA62-A5239F6918AB}</ClockGuid>\r\n</ClockInfo>\r\n"
    "********** !CLOCK INFO END! **********\r\n"
    "********** !EXPERIMENT DATA SECTIONS BEGIN! **********\r\n<DataSections>\r\n  <DataSection>\r\n"
    "    <ExperimentObject>\r\n      <Name>Bench</Name>\r\n    </ExperimentObject>\r\n  </DataSection>\r\n"
    "</DataSections>\r\n********** !EXPERIMENT DATA SECTIONS END! **********\r\n"
    "********** !EXPERIMENT DESIGN SCRIPT BEGIN! **********\r\n{design}"
    "********** !EXPERIMENT DESIGN SCRIPT END! **********\r\n")

DESIGN = """Sub Main()
    Dim info As DisplayDeviceInfo
    info.XRes = 1920
    info.YRes = 1080
    info.ColorDepth = 32
    info.DisplayIndex = 1
    Dim d As New DisplayDevice
    d.Name = "Display"
    d.FlippingEnabled = True
    d.Open info
    Rte.DeviceManager.Init
    Dim mv As New MovieDisplay
    mv.Name = "Movie"
    Set mv.DisplayDevice = d
    mv.Filename = "{movie}"
    mv.StopAfter = False
    mv.Load
    mv.Duration = {duration}
    mv.Run
    Print "Movie " & mv.FramesDisplayed & " " & mv.FramesDropped & " " & mv.Frames.Count
End Sub
"""


def make_movie(path, seconds):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=s=1920x1080:r=60", "-t", str(seconds), "-c:v", "libx264", "-preset", "veryfast",
                    "-pix_fmt", "yuv420p", path], check=True)


def ffmpeg_fps(path, frames):
    start = time.monotonic()
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-f", "null", "-"], check=True)
    return frames / (time.monotonic() - start)


def ours_fps(build, path):
    env = dict(os.environ, MOVIE_BENCH_FILE=path)
    out = subprocess.run([os.path.join(build, "bin", "movie_decode_bench")], env=env, check=True,
                         capture_output=True, text=True).stdout
    match = re.search(r"fps=([0-9.]+)([kM]?)/s", out)
    if not match:
        sys.exit("movie_decode_bench gave no rate:\n" + out)
    scale = {"": 1, "k": 1e3, "M": 1e6}[match.group(2)]
    return float(match.group(1)) * scale


def play(build, path, seconds, folder):
    script = os.path.join(folder, "play.qzs")
    design = DESIGN.replace("{movie}", path).replace("{duration}", str(int(seconds * 1000 + 500)))
    with open(script, "w", newline="") as f:
        f.write(SECTIONS.replace("{design}", design.replace("\n", "\r\n")))
    env = dict(os.environ, TESSALY_DISPLAY_BLANK="simulated")
    out = subprocess.run([os.path.join(build, "bin", "tessaly-run"), script], env=env, capture_output=True,
                         text=True).stdout
    match = re.search(r"Movie (\d+) (\d+) (\d+)", out)
    if not match:
        sys.exit("the movie did not play:\n" + out)
    return tuple(int(g) for g in match.groups())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=int, default=10)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    with tempfile.TemporaryDirectory() as folder:
        movie = os.path.join(folder, "1080p60.mp4")
        make_movie(movie, args.seconds)
        frames = args.seconds * 60
        theirs = ffmpeg_fps(movie, frames)
        ours = ours_fps(build, movie)
        print(f"decode 1080p60 H.264: ours {ours:.1f} fps, ffmpeg -f null {theirs:.1f} fps, "
              f"ratio {ours / theirs:.2f} (goal >= 0.80)")
        displayed, dropped, collected = play(build, movie, args.seconds, folder)
        print(f"play 1080p60 at 60 Hz: {displayed} displayed, {dropped} dropped of {collected} collected, "
              f"{frames} in the file (goal 0 dropped)")


if __name__ == "__main__":
    main()
