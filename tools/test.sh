#!/usr/bin/env bash
# Sets the machine up, then builds and runs every test:
#   asan  - AddressSanitizer + UndefinedBehaviorSanitizer: every library, test
#           executable and benchmark is built (the benchmarks linked into the
#           one executable vexil_benchmarks, which a test starts to list them,
#           none run); every test runs, including the replay of the fuzz corpora
#           (every fuzz target in the one executable fuzz_replay);
#   tsan  - ThreadSanitizer over the concurrency stress tests (suites named
#           *Stress*): each test executable is built from its stress-test
#           sources only, with the libraries it needs.
# The optimised build belongs to the run command (tools/run.sh).
# Prints the duration of each step against its share of the time budget
# (tools/ci_budget.sh: a warning line for a step over its share) and the
# compiler cache's hit rate at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/jack_service.sh
source tools/ci_budget.sh

budget_step "setup" 2 bash tools/setup.sh

jobs=$(nproc)
# The test executables of a configured build. Ninja's "help" target lists
# only a few primary targets, so its full target list is asked instead.
test_targets() {
  local pattern='s/^\(vexil_[A-Za-z0-9_]*_tests\): .*/\1/p'
  if [ -f "build/$1/build.ninja" ] && command -v ninja >/dev/null; then
    ninja -C "build/$1" -t targets all 2>/dev/null | sed -n "$pattern"
  else
    cmake --build --preset "$1" --target help 2>/dev/null | sed -n "$pattern"
  fi
}

# Cache keys use paths relative to the checkout, so every clone and worktree
# shares one compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR=1
# The ASan build's test executables use precompiled headers, which ccache
# caches only when told to ignore the header's defines and time stamps
# (the build sets this for those compiles too; nothing here uses __DATE__ or
# __TIME__).
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

have_ccache=0
if command -v ccache >/dev/null; then
  have_ccache=1
  ccache --zero-stats >/dev/null
fi

export CTEST_OUTPUT_ON_FAILURE=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan.supp
export QT_QPA_PLATFORM=offscreen

# Shares of the budget, in percent, from the cold 2-core measurement
# (docs/architecture.md, "Building and testing").
budget_step "configure asan" 1 cmake --preset asan
budget_step "build asan" 48 cmake --build --preset asan
jack_start
# One CTest job more than there are cores: about a quarter of the ASan tests'
# time is waiting (real time on JACK, offline graph runs, the wave profiler),
# and the extra job fills it with work. On two cores the whole step took 389 s
# at -j3 against 595 s at -j2.
budget_step "test asan" 19 ctest --preset asan -j "$((jobs + 1))"

budget_step "configure tsan" 1 cmake --preset tsan
mapfile -t tt < <(test_targets tsan)
if [ "${#tt[@]}" -gt 0 ]; then
  budget_step "build tsan" 25 cmake --build --preset tsan --target "${tt[@]}"
else
  budget_step "build tsan" 25 cmake --build --preset tsan
fi
# One stress test at a time: each spins up more threads than a small machine
# has cores, and two of them side by side on two cores starved each other
# for minutes (the mix schedule's workers and the sync modes' timers). Being
# serial, the step's share does not shrink on machines with more cores.
VEXIL_CI_CORES=2 budget_step "test tsan" 4 ctest --preset tsan -j 1 -R 'Stress' --no-tests=error

echo
budget_report
if [ "$have_ccache" = 1 ]; then
  echo
  echo "== compiler cache =="
  ccache --show-stats | grep -Ei 'hits|misses|cacheable' || true
fi
