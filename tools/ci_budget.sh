#!/usr/bin/env bash
# The test command's time budget, step by step. Source this file.
#
# The whole test command must finish within VEXIL_CI_BUDGET seconds (default
# 1800, half an hour) on a cold 2-core machine, far inside CI's limit. Each
# step owns a share of that budget in percent; on a machine with more cores
# the share shrinks in proportion (the steps are parallel work). A step that
# overruns its share prints a warning line, so that growth shows in every log
# before it ever makes a run too slow to land. A warm compiler cache makes the
# build steps far faster than the budget assumes: their warnings mean most on
# a cold run, the test steps' on any run.
#
#   budget_step LABEL SHARE COMMAND...  runs COMMAND and times it; the step's
#                                       status is COMMAND's status
#   budget_report                       prints every step's time and share

: "${VEXIL_CI_BUDGET:=1800}"
# The measurement's core count; the budget is stated for 2 cores.
: "${VEXIL_CI_CORES:=$(nproc)}"

declare -a _budget_rows=()

# Seconds of the budget that SHARE percent stand for on this machine.
budget_share_seconds() {
  local share=$1 cores=$VEXIL_CI_CORES
  [ "$cores" -ge 2 ] 2>/dev/null || cores=2
  echo $(( VEXIL_CI_BUDGET * share * 2 / (100 * cores) ))
}

budget_step() {
  local label=$1 share=$2; shift 2
  local t0=$SECONDS status=0
  "$@" || status=$?
  local took=$((SECONDS - t0))
  local allowed
  allowed=$(budget_share_seconds "$share")
  _budget_rows+=("$(printf '%-20s %6ds   share %5ds (%d%%)' "$label" "$took" "$allowed" "$share")")
  if [ "$took" -gt "$allowed" ]; then
    echo "ci-budget: warning: step \"$label\" took ${took} s, over its share of ${allowed} s" \
         "(${share}% of ${VEXIL_CI_BUDGET} s on 2 cores, scaled to ${VEXIL_CI_CORES} cores)"
  fi
  return "$status"
}

budget_report() {
  echo "== durations =="
  printf '%s\n' "${_budget_rows[@]}"
  printf '%-20s %6ds   budget %4ds on 2 cores\n' "total" "$SECONDS" "$VEXIL_CI_BUDGET"
}
