// The device tables behind the MIDI API and what tests need of them: renewing the snapshot,
// adding in-process loopback pairs with chosen capabilities, injecting input into a pair, the
// log of what a pair's output sent, and the drop counters of open ports. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/midi/midi.h"

namespace platform::midi {

// Longest device name; longer port names get a stable shortened form.
inline constexpr std::size_t kMaxDeviceName = 31;

// Takes a new snapshot of the devices of all backends. Ids are dense per direction: the loopback
// pairs first (the "Vexil Loopback" pair always at id 0), then JACK, then ALSA. Open handles stay
// valid; midiOutGetID/midiInGetID answer from the new table.
void RefreshDevices();

// What a loopback pair reports and does. The cache hook, when set, answers patch caching
// (drum = true for midiOutCacheDrumPatches) and may change the array as a driver would.
struct LoopbackOptions {
    std::u16string name;
    std::uint16_t technology = MOD_MIDIPORT;
    std::uint16_t voices = 0;
    std::uint16_t notes = 0;
    std::uint32_t support = 0;
    // The pair's output also answers to MIDI_MAPPER.
    bool mapper = false;
    MMRESULT outOpenResult = MMSYSERR_NOERROR;
    MMRESULT inOpenResult = MMSYSERR_NOERROR;
    std::function<MMRESULT(std::uint32_t bankOrPatch, std::uint16_t* words, std::uint32_t flags,
                           bool drum)>
        cacheHook;
};

// Adds a pair after the existing ones and refreshes the snapshot; returns the pair's index
// (the default pair is 0).
std::size_t AddLoopbackPair(LoopbackOptions options);
// Removes every added pair (open ones are closed by their owners first) and refreshes.
void RemoveAddedLoopbackPairs();

// Delivers bytes to the pair's input as if another device had sent them (one event).
void InjectLoopbackInput(std::size_t pair, const std::uint8_t* data, std::size_t size);

// What the pair's output sent, in order, with the installed clock's time of sending.
struct LoopbackRecord {
    std::uint32_t timeMs;
    bool isLong;
    std::vector<std::uint8_t> bytes;
};
std::vector<LoopbackRecord> LoopbackLog(std::size_t pair);
void ClearLoopbackLog(std::size_t pair);

// Messages an output dropped (full queue, full cycle buffer, oversized for the cycle).
struct OutputStats {
    std::uint64_t droppedMessages = 0;
};
// Input bytes dropped by the decoder (data without status, stray or undefined status bytes,
// cut short messages), sysex bytes lost for want of a queued buffer, and events lost while
// the port was busy being reconfigured.
struct InputStats {
    std::uint64_t strayBytes = 0;
    std::uint64_t sysexBytesDropped = 0;
    std::uint64_t eventsLost = 0;
};
MMRESULT GetOutputStats(HMIDIOUT handle, OutputStats* stats);
MMRESULT GetInputStats(HMIDIIN handle, InputStats* stats);

}  // namespace platform::midi
