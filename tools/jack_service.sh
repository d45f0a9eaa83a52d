#!/usr/bin/env bash
# A private JACK server for the tests: the dummy backend at 48 kHz with 64-frame periods,
# without real-time scheduling, under a name of its own so that it never meets another
# server on the machine. It runs synchronously (-S): each cycle waits for every client, so
# that on a loaded machine a late cycle delays the tests' MIDI instead of repeating or losing
# it (an asynchronous server leaves a client's previous buffer in place when the client
# misses a cycle); VEXIL_JACK_SYNC=1 tells the tests so. Source this file, then call jack_start before the tests; the
# server stops when the shell exits. Without jackd the tests that need it skip.

jack_stop() {
  if [ -n "${VEXIL_JACK_PID:-}" ]; then
    kill "$VEXIL_JACK_PID" 2>/dev/null || true
    wait "$VEXIL_JACK_PID" 2>/dev/null || true
    VEXIL_JACK_PID=
  fi
}

jack_start() {
  if ! command -v jackd >/dev/null 2>&1; then
    echo "jack: jackd not found; the JACK tests will skip"
    return 0
  fi
  local name="vexil-test-$$-$RANDOM"
  jackd -S --no-realtime -n "$name" -d dummy -r 48000 -p 64 >/dev/null 2>&1 &
  VEXIL_JACK_PID=$!
  trap jack_stop EXIT
  export JACK_DEFAULT_SERVER="$name"
  export VEXIL_JACK_SYNC=1
  # Ready once a client can connect: jack_lsp is such a probe client.
  local i
  for i in $(seq 1 100); do
    if JACK_NO_START_SERVER=1 jack_lsp >/dev/null 2>&1; then
      echo "jack: server $name is up"
      return 0
    fi
    if ! kill -0 "$VEXIL_JACK_PID" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  echo "jack: server $name did not come up; the JACK tests will skip"
  unset VEXIL_JACK_SYNC
  jack_stop
}
