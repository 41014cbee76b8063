#!/usr/bin/env bash
# Makes the questionnaire's two media files in the folder given (default:
# the current one): tone.wav, a 0.3 s 880 Hz tone (44.1 kHz, mono, 16-bit),
# and movie.mp4, a 3 s test picture at 30 frames per second (320 x 240,
# H.264) with a 440 Hz sound track (AAC, 48 kHz stereo). Both come from
# ffmpeg's own generators, so the example ships no media of its own.
set -euo pipefail
out="${1:-.}"
mkdir -p "$out"
ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=880:sample_rate=44100:duration=0.3 \
  -ac 1 -c:a pcm_s16le "$out/tone.wav"
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=30:duration=3 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2 -shortest "$out/movie.mp4"
