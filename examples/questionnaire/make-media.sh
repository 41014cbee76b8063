#!/usr/bin/env bash
# Makes the media files of the questionnaire and of the guide's examples in
# the folder given (default: the current one): tone.wav, a 0.3 s 880 Hz tone
# (44.1 kHz, mono, 16-bit), movie.mp4, a 3 s test picture at 30 frames per
# second (320 x 240, H.264) with a 440 Hz sound track (AAC, 48 kHz stereo),
# and picture.png (below). All come from ffmpeg's own generators, so the
# examples ship no media of their own.
set -euo pipefail
out="${1:-.}"
mkdir -p "$out"
ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=880:sample_rate=44100:duration=0.3 \
  -ac 1 -c:a pcm_s16le "$out/tone.wav"
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=30:duration=3 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2 -shortest "$out/movie.mp4"
# picture.png, for the guide's examples: 160 x 120, white, with a red
# rectangle at the top left and a black one at the bottom right, so that a
# mirrored or colour-keyed drawing shows.
ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=white:size=160x120:duration=1 \
  -vf "drawbox=x=0:y=0:w=60:h=40:color=red:t=fill,drawbox=x=100:y=80:w=60:h=40:color=black:t=fill" \
  -frames:v 1 "$out/picture.png"
