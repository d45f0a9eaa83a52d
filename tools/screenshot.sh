#!/usr/bin/env bash
# Takes the README's picture of the main window: builds the optimised program, starts it on a
# virtual X display (Xvfb) with a fresh settings folder and a small MIDI song open, and saves the
# window as docs/screenshots/main-window.png once it has painted (the program's own
# --window-picture switch; the program closes itself afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target vexil

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A two-track song, written as CSV and turned into a Standard MIDI File.
cat >"$work/song.csv" <<'CSV'
0, 0, Header, 1, 2, 480
1, 0, Start_track
1, 0, Title_t, "Melody"
1, 0, Note_on_c, 0, 60, 100
1, 480, Note_off_c, 0, 60, 0
1, 480, Note_on_c, 0, 64, 100
1, 960, Note_off_c, 0, 64, 0
1, 960, Note_on_c, 0, 67, 100
1, 1920, Note_off_c, 0, 67, 0
1, 1920, End_track
2, 0, Start_track
2, 0, Title_t, "Bass"
2, 0, Note_on_c, 1, 36, 100
2, 1920, Note_off_c, 1, 36, 0
2, 1920, End_track
0, 0, End_of_file
CSV
csvmidi "$work/song.csv" "$work/song.mid"

mkdir -p docs/screenshots "$work/home"
VEXIL_HOME="$work/home" QT_QPA_PLATFORM=xcb \
  xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" \
  ./build/release/vexil --quiet --window-picture "$PWD/docs/screenshots/main-window.png" "$work/song.mid"
echo "screenshot: docs/screenshots/main-window.png"
