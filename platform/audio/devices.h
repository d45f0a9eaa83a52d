// The device tables behind the wave API and what tests need of them. Devices per direction, in
// this order: ALSA's "default" PCM (when it opens) and each sound card's PCMs, ALSA's "null"
// (discards output, records silence), the "Vexil Loopback" pairs (input N records what output N
// played), the "Vexil File" pair (output writes a WAVE file, input plays a chosen one) and the
// simulated pairs that tests add. Devices that do not block by themselves ("null", loopback,
// file, simulated) are paced by the installed clock, so that tests step them with a
// ManualClock. Any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/wave.h"

namespace platform::audio {

// Longest device name; longer names are cut.
inline constexpr std::size_t kMaxDeviceName = 31;

// Takes a new snapshot of the devices. Open handles stay valid.
void RefreshDevices();

// Adds a loopback pair named `name` after the existing ones; returns its index (the "Vexil
// Loopback" pair is 0). RemoveAddedLoopbackPairs drops the added ones (close them first).
std::size_t AddLoopbackPair(std::u16string name);
void RemoveAddedLoopbackPairs();

// Where the file output writes (created anew at each open, its header kept valid after every
// buffer) and what the file input plays (checked at open; its format must be the one asked
// for). Without an input file the input records silence.
void SetFileOutputPath(std::string path);
void SetFileInputPath(std::string path);

// A simulated pair: what it reports and how it misbehaves.
struct SimulatedOptions {
    std::u16string name;
    std::uint16_t maxChannels = 2;
    // Whether a format is taken (after the general checks); null takes every PCM format.
    std::function<bool(const WAVEFORMATEX&)> accepts;
    // Held by another program: opening answers MMSYSERR_ALLOCATED.
    bool busy = false;
    std::uint32_t support = 0;  // output support bits (WAVECAPS_SYNC for a synchronous device)
    std::uint32_t transferFrames = 0;  // chunk size; 0 means 10 ms of the format
    std::uint32_t lateMs = 0;  // every completion comes this much after its due time
    // The device's event is also signalled after every n-th chunk without a finished buffer.
    std::uint32_t spuriousEvery = 0;
    // False: the device never sends its open notice (no WOM_OPEN or WIM_OPEN message or event).
    bool openNotice = true;
    // When set, counts every call that reaches an open device of the pair (prepare, unprepare,
    // write or add, pause, restart, start, stop, reset, position).
    std::shared_ptr<std::atomic<std::uint32_t>> calls;
};
std::size_t AddSimulatedPair(SimulatedOptions options);
void RemoveSimulatedPairs();
// The pair's device goes away (like ALSA's -ENODEV): open devices return their queued headers
// done and empty, then answer MMSYSERR_NODRIVER to everything but close; the pair leaves the
// table at the next refresh.
void VanishSimulatedPair(std::size_t pair);

}  // namespace platform::audio
