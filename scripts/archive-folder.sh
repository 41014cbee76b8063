#!/usr/bin/env bash
# Prints the folder that a TrialPlayer run's output names as the place of
# its archive (the desktop folder), read from the saved output; nothing
# when the output names none.
#   scripts/archive-folder.sh LOG
set -euo pipefail
# The launcher's message gives the folder as a URL-encoded link (a space
# reads %20). Its question "Open file://... now?" repeats the link decoded,
# where a space would cut it, so that line is not read.
link="$(sed -n '/^Open file:\/\/.* now?/!s|.*file://\([^ ]*\).*|\1|p' "$1" | tail -n 1)"
if [ -n "$link" ]; then
  printf '%b\n' "${link//%/\\x}"
fi
