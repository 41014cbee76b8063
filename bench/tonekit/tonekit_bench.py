#!/usr/bin/env python3
"""ToneKit's benchmark figures in one run:
- the FFmpeg presenter decoding whole files (MP3, FLAC, Ogg Vorbis made by
  ffmpeg here) against `ffmpeg -i FILE -f null -` on the same file, as a
  ratio of speeds (goal: at least 0.8);
- a sound started at chosen periods of the virtual sound clock: samples off
  the requested start (goal 0);
- an FFmpeg sound loaded again and again as the process's only FFmpeg user,
  against the same loads while another FFmpeg sound stays: the ratio of
  their times (goal: near 1, the libraries loaded once per run);
- sounds started at random moments on a JACK dummy server of 64-frame
  periods: samples from the request until the mixer takes the sound's first
  period (goal: at most one period).

usage: bench/tonekit/tonekit_bench.py BUILD_DIR [--seconds N] [--starts N]
Builds nothing: configure with -DTESSALY_BENCH=ON and build tonekit_bench.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

CODECS = [("mp3", ["-c:a", "libmp3lame", "-b:a", "192k"]), ("flac", ["-c:a", "flac"]),
          ("ogg", ["-c:a", "libvorbis", "-q:a", "5"])]


def make(path, seconds, codec):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"sine=frequency=440:sample_rate=48000:duration={seconds},aformat=channel_layouts=stereo",
                    *codec, path], check=True)


def ffmpeg_seconds(path):
    start = time.monotonic()
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-f", "null", "-"], check=True)
    return time.monotonic() - start


def bench(build, *args):
    out = subprocess.run([os.path.join(build, "bin", "tonekit_bench"), *args], check=False, capture_output=True,
                         text=True).stdout
    if "error" in out:
        sys.exit("tonekit_bench: " + out)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=int, default=600)
    parser.add_argument("--starts", type=int, default=200)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    with tempfile.TemporaryDirectory() as folder:
        for name, codec in CODECS:
            path = os.path.join(folder, "tone." + name)
            make(path, args.seconds, codec)
            theirs = min(ffmpeg_seconds(path) for _ in range(3))
            ours = min(float(re.search(r"seconds=([0-9.]+)", bench(build, "decode", path, "48000")).group(1))
                       for _ in range(3))
            print(f"decode {args.seconds} s {name}: ours {ours:.3f} s, ffmpeg -f null {theirs:.3f} s, "
                  f"ratio {theirs / ours:.2f} (goal >= 0.80)")
        path = os.path.join(folder, "short.wav")
        make(path, 1, ["-c:a", "pcm_s16le"])
        reload = bench(build, "reload", path, "50")
        m = re.search(r"reload count=(\d+) alone=([0-9.]+) kept=([0-9.]+) libraryloads=(\d+)", reload)
        print(f"reload of the only FFmpeg sound ({m.group(1)} loads): {float(m.group(2)):.3f} s, with another "
              f"kept {float(m.group(3)):.3f} s, ratio {float(m.group(2)) / float(m.group(3)):.2f} (goal near 1); "
              f"the libraries loaded {m.group(4)} times for them")
    virtual = bench(build, "virtual")
    worst = re.search(r"virtual worst=(-?\d+)", virtual).group(1)
    print(f"start on the virtual clock: worst {worst} samples off the requested start (goal 0)")
    jack = bench(build, "jack", str(args.starts))
    m = re.search(r"jack starts=(\d+) period=(\d+) mean=([0-9.]+) median=([0-9.]+) p95=([0-9.]+) worst=([0-9.]+)",
                  jack)
    print(f"start on a JACK dummy server ({m.group(1)} starts, {m.group(2)}-frame periods): samples until the "
          f"mixer takes the sound: mean {m.group(3)}, median {m.group(4)}, 95% {m.group(5)}, worst {m.group(6)} "
          f"(goal <= {m.group(2)})")


if __name__ == "__main__":
    main()
