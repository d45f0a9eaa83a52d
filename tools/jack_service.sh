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

# jackd keeps the machine's servers in a registry of a few slots. A server killed before it
# could leave keeps its slot, and once every slot is held no server starts ("Too many servers
# already active"). A server started under a gone server's name takes that slot over and gives
# it back when it stops, so each name left in shared memory without a running server is started
# and stopped once. A name a running server holds is left alone.
jack_free_stale_slots() {
  local name pid
  for name in $(ls /dev/shm 2>/dev/null | sed -n 's/^jack_sem\.[0-9]*_\([^_]*\)_.*/\1/p' | sort -u); do
    if pgrep -f -- "jackd.* -n $name( |\$)" >/dev/null 2>&1; then
      continue
    fi
    jackd --no-realtime -n "$name" -d dummy -r 48000 >/dev/null 2>&1 &
    pid=$!
    sleep 0.5
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

jack_start() {
  if ! command -v jackd >/dev/null 2>&1; then
    echo "jack: jackd not found; the JACK tests will skip"
    return 0
  fi
  local name="vexil-test-$$-$RANDOM"
  local log attempt i
  log=$(mktemp)
  trap jack_stop EXIT
  export JACK_DEFAULT_SERVER="$name"
  export VEXIL_JACK_SYNC=1
  for attempt in 1 2; do
    jackd -S --no-realtime -n "$name" -d dummy -r 48000 -p 64 >"$log" 2>&1 &
    VEXIL_JACK_PID=$!
    # Ready once a client can connect: jack_lsp is such a probe client.
    for i in $(seq 1 100); do
      if JACK_NO_START_SERVER=1 jack_lsp >/dev/null 2>&1; then
        echo "jack: server $name is up"
        rm -f "$log"
        return 0
      fi
      if ! kill -0 "$VEXIL_JACK_PID" 2>/dev/null; then
        break
      fi
      sleep 0.1
    done
    jack_stop
    if [ "$attempt" = 1 ] && grep -q "Too many servers" "$log"; then
      echo "jack: the server registry is full; freeing the slots of servers that are gone"
      jack_free_stale_slots
    else
      break
    fi
  done
  rm -f "$log"
  echo "jack: server $name did not come up; the JACK tests will skip"
  unset VEXIL_JACK_SYNC
}
