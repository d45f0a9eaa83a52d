#!/usr/bin/env bash
# Runs the fuzz targets (tests/fuzz/<name>_fuzz.cpp) with libFuzzer, built by
# clang in the "fuzz" preset under ASan and UBSan.
#
#   tools/fuzz.sh [target|all] [seconds]
#
# target: a name such as tempo_map (default: all, one after another; set
# FUZZ_PARALLEL=n to run n at a time). seconds: the run time of each target
# (default 600). Extra libFuzzer options may be given in FUZZ_FLAGS.
#
# The checked-in corpus tests/fuzz/corpus/<name>/ is read, never written: new
# inputs go to build/fuzz/grown/<name>/ and findings to
# build/fuzz/findings/<name>/. A finding that is fixed goes into the
# checked-in corpus, so that the test command replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-all}
seconds=${2:-600}
parallel=${FUZZ_PARALLEL:-1}

bash tools/setup.sh
cmake --preset fuzz >/dev/null

if [ "$target" = all ]; then
  mapfile -t names < <(ls tests/fuzz/*_fuzz.cpp | sed 's#.*/##; s#_fuzz\.cpp$##')
else
  if [ ! -f "tests/fuzz/${target}_fuzz.cpp" ]; then
    echo "fuzz: no target $target (tests/fuzz/${target}_fuzz.cpp)" >&2
    exit 2
  fi
  names=("$target")
fi

cmake --build --preset fuzz --target "${names[@]/#/fuzz_}" -j "${FUZZ_BUILD_JOBS:-4}"

out=build/fuzz
run_one() {
  local name=$1
  local work=$out/grown/$name findings=$out/findings/$name log=$out/logs/$name.log
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  echo "fuzz: $name for ${seconds}s (log $log)"
  # Exit status 1 is a finding; it is reported below with the others.
  # shellcheck disable=SC2086
  "$out/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$findings/" ${FUZZ_FLAGS:-} \
    "$work" "tests/fuzz/corpus/$name" >"$log" 2>&1 || true
}

running=0
for name in "${names[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

echo
echo "== results (executions per second; findings) =="
status=0
for name in "${names[@]}"; do
  log=$out/logs/$name.log
  rate=$(grep -o 'exec/s: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  found=$(find "$out/findings/$name" -type f | wc -l)
  printf '%-24s %8s exec/s  %3d findings\n' "$name" "${rate:-?}" "$found"
  if [ "$found" -gt 0 ]; then status=1; fi
done
exit $status
