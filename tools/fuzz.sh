#!/usr/bin/env bash
# Runs the fuzz targets (tests/fuzz/<name>_fuzz.cpp) with libFuzzer, built by
# clang in the "fuzz" preset under ASan and UBSan.
#
#   tools/fuzz.sh [targets|all] [seconds]
#   tools/fuzz.sh merge [targets|all]
#
# targets: a name such as tempo_map, or several joined by commas (default:
# all, one after another; set FUZZ_PARALLEL=n to run n at a time). seconds:
# the run time of each target (default 600). Extra libFuzzer options may be
# given in FUZZ_FLAGS.
#
# A run reads the checked-in corpus tests/fuzz/corpus/<name>/ and never writes
# it: new inputs go to build/fuzz/grown/<name>/ and findings to
# build/fuzz/findings/<name>/. A finding that is fixed goes into the
# checked-in corpus, so that the test command replays it from then on.
#
# "merge" moves into the checked-in corpus only those grown inputs that reach
# code the corpus does not reach yet (libFuzzer's corpus merge), leaving out
# inputs over FUZZ_MERGE_MAX_BYTES (default 65536) and keeping at most the
# FUZZ_MERGE_MAX_FILES (default 150) smallest new ones, so that the corpus
# and its replay in the test command stay small; it prints the count and size
# each corpus gained.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=run
if [ "${1:-}" = merge ]; then
  mode=merge
  shift
fi
target=${1:-all}
seconds=${2:-600}
parallel=${FUZZ_PARALLEL:-1}

# FUZZ_BUILD=0 runs the targets as built, without configuring or building
# (for runs while another build of the same tree is going on).
build=${FUZZ_BUILD:-1}
if [ "$build" != 0 ]; then
  bash tools/setup.sh
  cmake --preset fuzz >/dev/null
fi

if [ "$target" = all ]; then
  mapfile -t names < <(ls tests/fuzz/*_fuzz.cpp | sed 's#.*/##; s#_fuzz\.cpp$##')
else
  IFS=, read -r -a names <<<"$target"
  for name in "${names[@]}"; do
    if [ ! -f "tests/fuzz/${name}_fuzz.cpp" ]; then
      echo "fuzz: no target $name (tests/fuzz/${name}_fuzz.cpp)" >&2
      exit 2
    fi
  done
fi

if [ "$build" != 0 ]; then
  cmake --build --preset fuzz --target "${names[@]/#/fuzz_}" -j "${FUZZ_BUILD_JOBS:-4}"
fi

out=build/fuzz

if [ "$mode" = merge ]; then
  max_bytes=${FUZZ_MERGE_MAX_BYTES:-65536}
  max_files=${FUZZ_MERGE_MAX_FILES:-150}
  for name in "${names[@]}"; do
    grown=$out/grown/$name corpus=tests/fuzz/corpus/$name
    if [ ! -d "$grown" ] || [ -z "$(ls -A "$grown")" ]; then
      continue
    fi
    # Only inputs of at most max_bytes are offered to the merge.
    offer=$out/merge-offer/$name
    rm -rf "$offer"
    mkdir -p "$offer"
    find "$grown" -maxdepth 1 -type f -size -$((max_bytes + 1))c -exec cp {} "$offer/" \;
    before_files=$(find "$corpus" -type f | wc -l)
    before_bytes=$(du -sb "$corpus" | cut -f1)
    find "$corpus" -type f | sort >"$out/merge-offer/$name.before"
    "$out/fuzz_$name" -merge=1 "$corpus" "$offer" >"$out/logs/$name.merge.log" 2>&1 || {
      echo "fuzz: merge of $name failed (log $out/logs/$name.merge.log)" >&2
      exit 1
    }
    # Past max_files new inputs, the largest go again (libFuzzer's merge
    # takes the smallest inputs first, so those cover the most per byte).
    find "$corpus" -type f | sort | comm -13 "$out/merge-offer/$name.before" - |
      xargs -r stat -c '%s %n' | sort -n | tail -n +$((max_files + 1)) | cut -d' ' -f2- |
      xargs -r rm -f
    after_files=$(find "$corpus" -type f | wc -l)
    after_bytes=$(du -sb "$corpus" | cut -f1)
    printf '%-28s +%4d inputs  +%7d bytes\n' "$name" \
      $((after_files - before_files)) $((after_bytes - before_bytes))
  done
  exit 0
fi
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
