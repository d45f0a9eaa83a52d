// Buffer tokens: the 32-bit handles that MIDI-effect buffer factories hand
// out in place of addresses. Tokens come from one process-wide counter, so a
// token of one factory never names a buffer of another. Any thread.
#pragma once

#include "interfaces/mfx_queues.h"

// A token never issued before in this process, never 0 (the counter skips 0
// when it wraps after 2^32 - 1 tokens).
MfxBuffer NextMfxBufferToken();
