#!/usr/bin/env bash
# The test command's budget warnings: a step over its share warns, one within
# it does not, shares follow the core count, and a failing step still fails.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
fails=0 passes=0
check() {  # check NAME CONDITION-STATUS
  if [ "$2" -eq 0 ]; then echo "ok   $1"; passes=$((passes + 1)); else echo "FAIL $1"; fails=$((fails + 1)); fi
}

run() {  # a fresh shell per case, as the test command sources the file once
  VEXIL_CI_BUDGET=$1 VEXIL_CI_CORES=$2 bash -c "source '$here/tools/ci_budget.sh'; $3"
}

out=$(run 100 2 'budget_step "slow step" 0 sleep 1')
# A one-second sleep spans one or two whole-second ticks of the shell's clock, more under load.
grep -Eq '^ci-budget: warning: step "slow step" took [1-9][0-9]* s, over its share of 0 s' <<<"$out"
check "a step over a lowered share prints the warning line" $?

out=$(run 100 2 'budget_step "quick step" 50 true')
! grep -q 'warning' <<<"$out"
check "a step within its share prints no warning" $?

out=$(run 1800 2 'budget_share_seconds 50'); [ "$out" = 900 ]
check "half the budget on 2 cores is 900 s" $?
out=$(run 1800 8 'budget_share_seconds 50'); [ "$out" = 225 ]
check "on 8 cores the share is a quarter of that" $?
out=$(run 1800 1 'budget_share_seconds 50'); [ "$out" = 900 ]
check "a single core counts as two" $?

run 100 2 'budget_step "failing step" 50 false' >/dev/null
[ $? -eq 1 ]
check "a failing step keeps its status" $?

out=$(run 100 2 'budget_step "a" 10 true; budget_step "b" 20 true; budget_report')
grep -q '^a .*share *10s (10%)' <<<"$out" && grep -q '^b .*share *20s (20%)' <<<"$out" \
  && grep -q '^total' <<<"$out"
check "the report lists every step with its share" $?

echo "$passes of $((passes + fails)) checks passed"
[ "$fails" -eq 0 ]
