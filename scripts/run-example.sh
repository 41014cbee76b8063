#!/usr/bin/env bash
# A bundled experiment end to end: installs what is missing, builds the
# launcher with the host library, every module and the tools, packs the
# task into a paradigm with tessaly-pack and runs it with TrialPlayer. The
# archive of its data (the text data log, the binary data file and the
# export) lands in the desktop folder.
#
#   scripts/run-example.sh            the Stroop task (examples/stroop/),
#                                     headless: offscreen display, automatic
#                                     responses in place of a participant
#   scripts/run-example.sh --window   in a window (SDL2), real keyboard and
#                                     mouse input; the launcher's pages and
#                                     messages in windows; Ctrl+Alt+Shift
#                                     aborts
#   scripts/run-example.sh [--window] questionnaire
#                                     the questionnaire study
#                                     (examples/questionnaire/): a consent
#                                     slide, a choice, a slider, four tone
#                                     and word trials (f and j) and a movie
#
# Setting TESSALY_EXAMPLE_TRIALS (1..24) runs fewer Stroop trials per block.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=headless
example=stroop
for arg in "$@"; do
  case "$arg" in
    --window) mode=window ;;
    stroop | questionnaire) example="$arg" ;;
    *) echo "usage: scripts/run-example.sh [--window] [stroop|questionnaire]" >&2; exit 64 ;;
  esac
done

scripts/setup.sh
# The job count comes from the environment when given there; paths under the
# checkout hash as relative ones, so a fresh clone reuses the compiler cache.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DTESSALY_TESTS=ON >/dev/null
cmake --build build -j"$jobs" --target TrialPlayer tessaly-pack tessaly-convert TrialCore Quill \
  BaseKit TickKit DesignKit KeysKit VisualKit PointerKit ToneKit TessalyDialogs

bin="$PWD/build/bin"
work="$PWD/build/example"
rm -rf "$work"
mkdir -p "$work/src"

# The task as packed: unattended runs switch automatic responses on; a
# shorter Stroop run keeps its two blocks with fewer trials in each.
sed_args=()
if [ "$mode" = headless ]; then
  sed_args+=(-e 's/^Const AutoResponse As Boolean = False$/Const AutoResponse As Boolean = True/')
fi
if [ "$example" = stroop ]; then
  name=Stroop
  if [ -n "${TESSALY_EXAMPLE_TRIALS:-}" ]; then
    if ! [[ "$TESSALY_EXAMPLE_TRIALS" =~ ^[0-9]+$ ]] || ((TESSALY_EXAMPLE_TRIALS < 1 || TESSALY_EXAMPLE_TRIALS > 24)); then
      echo "run-example: TESSALY_EXAMPLE_TRIALS must be a number from 1 to 24" >&2
      exit 64
    fi
    sed_args+=(-e "s/^Const TrialsPerBlock As Long = 24\$/Const TrialsPerBlock As Long = $TESSALY_EXAMPLE_TRIALS/")
  fi
  echo '{"properties":[],"files":[]}' >"$work/src/manifest.json"
else
  name=Questionnaire
  # Its tone and movie are made here, beside the script, and listed in its
  # manifest: tessaly-pack copies them into the paradigm.
  examples/questionnaire/make-media.sh "$work/src"
  cp examples/questionnaire/manifest.json "$work/src/manifest.json"
fi
paradigm="$work/$name"
mkdir -p "$paradigm"
sed "${sed_args[@]}" -e '' "examples/$example/$example.qzs" >"$work/src/$example.qzs"
"$bin/tessaly-pack" --script "$work/src/$example.qzs" --manifest "$work/src/manifest.json" --out "$paradigm"

# The run is the packed paradigm's own command, which builds nothing
# (scripts/run-paradigm.sh: headless, or --window). Headless, it keeps
# pictures of what was shown, archived with the data, whatever else the
# display presented before them (blank screens while it opens, in either
# blank mode): for the Stroop task the frames on screen at the first four
# stimulus onsets (the instructions, the first trial's fixation and word,
# and its feedback); for the questionnaire the frame at every onset.
window_arg=()
if [ "$mode" = window ]; then
  window_arg=(--window)
else
  if [ "$example" = stroop ]; then frames=onsets:1-4; else frames=onsets; fi
  export TESSALY_DISPLAY_FRAMES="${TESSALY_DISPLAY_FRAMES:-$frames}"
  # No sound card needed: whatever the task plays is written to a WAV file
  # in the run's time (TESSALY_SOUND_OUTPUT=default plays it aloud).
  export TESSALY_SOUND_OUTPUT="${TESSALY_SOUND_OUTPUT:-file:$work/sound.wav}"
fi
log="$work/run.log"
status=0
TESSALY_BIN="$bin" scripts/run-paradigm.sh "${window_arg[@]}" "$paradigm" 2>&1 | tee "$log" || status=$?
# 3: stopped with the abort keys; what it logged was still archived.
if [ "$status" != 0 ] && [ "$status" != 3 ]; then
  echo "run-example: TrialPlayer failed (exit status $status); the data stays in $paradigm" >&2
  exit "$status"
fi

# The launcher names the folder it archived into; the newest archive of this
# task there is this run's.
folder="$(scripts/archive-folder.sh "$log")"
archive=""
if [ -n "$folder" ]; then
  archive="$(ls -t "$folder"/"$name"-1-1-*.zip 2>/dev/null | head -n 1 || true)"
fi
if [ -n "$archive" ] && [ -f "$archive" ]; then
  echo
  if [ "$status" = 3 ]; then
    echo "The run was stopped before its end; the trials it logged are archived."
  fi
  echo "Data archive: $archive"
  unzip -l "$archive"
  if [ "$mode" = headless ] && [ "$TESSALY_DISPLAY_FRAMES" != off ]; then
    if [ "$example" = stroop ]; then
      echo "Frame images (instructions, the first trial's fixation and word, its feedback): the PNG files"
    else
      echo "Frame images (the frame at every onset: the slides, each fixation and word, the movie): the PNG files"
    fi
    echo "under ${TESSALY_DISPLAY_FRAMES_FOLDER:-frames}/ in the archive"
  fi
  exit "$status"
else
  echo "run-example: no archive was found; see $log" >&2
  exit 1
fi
