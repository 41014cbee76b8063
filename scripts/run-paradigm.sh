#!/usr/bin/env bash
# Runs a packed paradigm with TrialPlayer from build/bin, headless (the
# default: offscreen display, vertical blanks in virtual time, dialogs
# answered with their defaults, frame images of the first four onsets, sound
# into PARADIGM-sound.wav, recordings of silence) or in a window. It builds
# nothing: build first (scripts/run-example.sh, or cmake --build build).
# Settings already in the environment are kept.
#   scripts/run-paradigm.sh [--window] PARADIGM
# Exit status: TrialPlayer's (0 archived, 3 stopped and archived, 1 not).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${TESSALY_BIN:-$here/build/bin}"

mode=headless
paradigm=""
for arg in "$@"; do
  case "$arg" in
    --window) mode=window ;;
    -h | --help)
      sed -n '2,9s/^# \{0,1\}//p' "$0"
      exit 0
      ;;
    -*)
      echo "run-paradigm: unknown option $arg" >&2
      exit 64
      ;;
    *)
      if [ -n "$paradigm" ]; then
        echo "run-paradigm: one paradigm at a time" >&2
        exit 64
      fi
      paradigm="$arg"
      ;;
  esac
done
if [ -z "$paradigm" ]; then
  echo "usage: scripts/run-paradigm.sh [--window] PARADIGM" >&2
  exit 64
fi
if [ ! -d "$paradigm" ]; then
  echo "run-paradigm: $paradigm is not a folder" >&2
  exit 64
fi
# TrialPlayer works inside the paradigm folder: every path handed to it is
# made absolute here first, so that a relative one still names the place it
# named from where the command was given (a sound file written inside the
# paradigm folder would land in the data archive).
paradigm="$(cd "$paradigm" && pwd -P)"
if [[ "${TESSALY_SOUND_OUTPUT:-}" == file:* ]]; then
  sound_file="${TESSALY_SOUND_OUTPUT#file:}"
  if [ -n "$sound_file" ] && [[ "$sound_file" != /* ]]; then
    export TESSALY_SOUND_OUTPUT="file:$(pwd -P)/$sound_file"
  fi
fi
if [ ! -x "$bin/TrialPlayer" ]; then
  echo "run-paradigm: $bin/TrialPlayer is not built (scripts/run-example.sh builds it)" >&2
  exit 1
fi

if [ "$mode" = headless ]; then
  export TESSALY_DISPLAY_BACKEND=offscreen
  # Pictures of what was shown, archived with the data (off: none).
  export TESSALY_DISPLAY_FRAMES="${TESSALY_DISPLAY_FRAMES:-onsets:1-4}"
  # The offscreen display's blanks in virtual time: every trial's timing is
  # exact and the same every run, however busy the machine
  # (TESSALY_DISPLAY_BLANK=simulated paces them in real time instead).
  export TESSALY_DISPLAY_BLANK="${TESSALY_DISPLAY_BLANK:-virtual}"
  # No one reads the pages: each dialog takes its default answer, and says
  # so, even where a desktop would show it.
  export TESSALY_DIALOGS="${TESSALY_DIALOGS:-scripted}"
  # No sound card needed: whatever the task plays is written to a WAV file
  # beside the paradigm folder, in the run's time (TESSALY_SOUND_OUTPUT=default
  # plays it aloud).
  export TESSALY_SOUND_OUTPUT="${TESSALY_SOUND_OUTPUT:-file:${paradigm%/}-sound.wav}"
  # No microphone needed either, and no participant speaks: every recording
  # holds silence of its length (TESSALY_SOUND_INPUT=tone:440 a tone, and
  # TESSALY_SOUND_INPUT= set empty records from the machine's input).
  export TESSALY_SOUND_INPUT="${TESSALY_SOUND_INPUT-silence}"
else
  export TESSALY_DISPLAY_BACKEND=window
fi
exec "$bin/TrialPlayer" "$paradigm"
