#!/usr/bin/env bash
# Sets the machine up, builds the program and runs it with its default
# configuration. Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target vexil
exec ./build/release/vexil "$@"
