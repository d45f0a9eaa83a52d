#!/usr/bin/env bash
# Sets the machine up, then builds and runs every test in three
# configurations:
#   release  - all tests, benchmarks built (not run);
#   asan     - AddressSanitizer + UndefinedBehaviorSanitizer over the tests of
#              the platform layer, the foundation and every library that reads
#              persisted data (model, files, audio data, automation);
#   tsan     - ThreadSanitizer over the concurrency stress tests (suites
#              named *Stress*).
# Prints the build and test durations of each step at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/jack_service.sh

bash tools/setup.sh

jobs=$(nproc)
# Test folders whose executables also run under ASan/UBSan, and those that
# hold stress tests for TSan. Keep these lists in step with tests/.
asan_targets=(vexil_platform_system_tests vexil_platform_com_tests vexil_foundation_tests vexil_model_tests
              vexil_files_tests vexil_resources_tests vexil_audio_data_tests vexil_Automation_tests)
tsan_targets=(vexil_platform_system_tests vexil_platform_com_tests vexil_foundation_tests vexil_model_tests
              vexil_Automation_tests)

# Only targets that exist in this tree.
existing() {
  local preset=$1; shift
  local list
  list=$(cmake --build --preset "$preset" --target help 2>/dev/null | sed -n 's/^\([A-Za-z0-9_]*\): .*/\1/p')
  for t in "$@"; do
    if grep -qx "$t" <<<"$list"; then echo "$t"; fi
  done
}

declare -a report=()
step() {
  local label=$1; shift
  local t0=$SECONDS
  "$@"
  report+=("$(printf '%-28s %5ds' "$label" $((SECONDS - t0)))")
}

export CTEST_OUTPUT_ON_FAILURE=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

step "configure release" cmake --preset release
step "build release" cmake --build --preset release
jack_start
step "test release" ctest --preset release -j "$jobs"

step "configure asan" cmake --preset asan
mapfile -t at < <(existing asan "${asan_targets[@]}")
step "build asan" cmake --build --preset asan --target "${at[@]}"
asan_regex=$(IFS='|'; echo "${at[*]}")
step "test asan" ctest --preset asan -j "$jobs" -L "$(sed 's/vexil_\([A-Za-z0-9_]*\)_tests/^\1$/g' <<<"$asan_regex")"

step "configure tsan" cmake --preset tsan
mapfile -t tt < <(existing tsan "${tsan_targets[@]}")
step "build tsan" cmake --build --preset tsan --target "${tt[@]}"
tsan_labels=$(IFS='|'; echo "${tt[*]}" | sed 's/vexil_\([A-Za-z0-9_]*\)_tests/^\1$/g')
step "test tsan" ctest --preset tsan -j "$jobs" -L "$tsan_labels" -R 'Stress' --no-tests=ignore

echo
echo "== durations =="
printf '%s\n' "${report[@]}"
echo "total                        $(printf '%5ds' "$SECONDS")"
