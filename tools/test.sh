#!/usr/bin/env bash
# Sets the machine up, then builds and runs every test:
#   asan  - AddressSanitizer + UndefinedBehaviorSanitizer: every library, test
#           executable and benchmark is built; every test runs, including the
#           replay of the fuzz corpora;
#   tsan  - ThreadSanitizer over the concurrency stress tests (suites named
#           *Stress*): each test executable is built from its stress-test
#           sources only, with the libraries it needs.
# The optimised build belongs to the run command (tools/run.sh).
# Prints the duration of each step and the compiler cache's hit rate at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/jack_service.sh

bash tools/setup.sh

jobs=$(nproc)
# The test executables of a configured build.
test_targets() {
  cmake --build --preset "$1" --target help 2>/dev/null | sed -n 's/^\(vexil_[A-Za-z0-9_]*_tests\): .*/\1/p'
}

declare -a report=()
step() {
  local label=$1; shift
  local t0=$SECONDS
  "$@"
  report+=("$(printf '%-28s %5ds' "$label" $((SECONDS - t0)))")
}

# Cache keys use paths relative to the checkout, so every clone and worktree
# shares one compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR=1

have_ccache=0
if command -v ccache >/dev/null; then
  have_ccache=1
  ccache --zero-stats >/dev/null
fi

export CTEST_OUTPUT_ON_FAILURE=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export QT_QPA_PLATFORM=offscreen

step "configure asan" cmake --preset asan
step "build asan" cmake --build --preset asan
jack_start
step "test asan" ctest --preset asan -j "$jobs"

step "configure tsan" cmake --preset tsan
mapfile -t tt < <(test_targets tsan)
step "build tsan" cmake --build --preset tsan --target "${tt[@]}"
step "test tsan" ctest --preset tsan -j "$jobs" -R 'Stress' --no-tests=error

echo
echo "== durations =="
printf '%s\n' "${report[@]}"
echo "total                        $(printf '%5ds' "$SECONDS")"
if [ "$have_ccache" = 1 ]; then
  echo
  echo "== compiler cache =="
  ccache --show-stats | grep -Ei 'hits|misses|cacheable' || true
fi
