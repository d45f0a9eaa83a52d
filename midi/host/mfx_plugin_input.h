// MIDI that MIDI-effect plug-ins and soft synths send back into the host
// through their input callback: short messages collected in one engine-wide
// queue until the input thread takes them. Plug-ins call in from the play,
// input and audio threads; a short lock guards the queue.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"

class CMidiDataQueue;

// Most messages held until the input thread takes them; later ones are
// refused rather than letting the queue grow without bound.
inline constexpr std::int32_t kMaxPendingMfxInput = 4096;

// Queues a short message (status, data 1 and data 2 in the low three bytes,
// the top byte kept with it) at a time in ticks. E_INVALIDARG for bytes that
// are no short message, E_OUTOFMEMORY when the queue is full or cannot grow.
HRESULT QueueMfxPluginInput(std::uint32_t message, std::uint32_t time);
// Appends the queued messages to `into` in time order and empties the queue;
// the number moved. Messages that `into` cannot take stay queued.
std::int32_t TakeMfxPluginInput(CMidiDataQueue& into);
