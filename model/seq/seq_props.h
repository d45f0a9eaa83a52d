// The small records a project keeps beside its tracks: the shuttle's from
// and thru range (rewind and looping), the output switches and port lists,
// the record filter and the channel-to-track assignment of recording. Each
// is saved as its own chunk inside the project's.
#pragma once

#include <cstdint>

#include "foundation/persist/persist_object.h"

class CSeqShuttleProps : public CZrbPersistObject {
public:
    static constexpr std::int64_t kOneTick = 0x10000;

    CSeqShuttleProps();
    CSeqShuttleProps(const CSeqShuttleProps& other);
    CSeqShuttleProps& operator=(const CSeqShuttleProps& other);

    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;
    // Looping needs thru after from.
    void KeepThruAfterFrom();

    BOOL flag1 = 0;  // with flag3: the engine loops from..thru
    BOOL flag2 = 0;  // rewind goes on to from
    BOOL flag3 = 0;
    std::int64_t from = 0;  // UTicks
    std::int64_t thru = kOneTick;
};

class CSeqOutputProps : public CZrbPersistObject {
public:
    static constexpr std::uint32_t kListBytes = 64;

    CSeqOutputProps();
    CSeqOutputProps(const CSeqOutputProps& other);
    CSeqOutputProps& operator=(const CSeqOutputProps& other);

    // A stored list count above 64 is refused as damaged
    // (STG_E_DOCFILECORRUPT) and the record left as it was.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    // Read by the engine's start, stop and pump code without a lock: each
    // switch and number is one aligned 32-bit value.
    BOOL ChaseOnPlay = 1;            // chase events when playback starts
    BOOL ZeroControllersOnStop = 1;  // controller resets when playback stops
    BOOL SendSongPosition = 0;       // Song Position Pointer before the clock
    BOOL SendMidiClock = 0;          // clock to MidiClockPorts
    BOOL SendContinue = 0;           // Continue instead of Start away from 0
    std::int32_t SongPositionDelay = 0;  // wait after the pointer, 54 ms units
    BOOL SendMmc = 0;                // machine control under time-code sync
    std::int32_t MmcDeviceId = 0;    // 0..127
    BOOL SendMtc = 0;                // time code to MtcPorts
    std::uint32_t MtcPortCount = 0;
    std::uint32_t MidiClockPortCount = 0;
    std::uint8_t MidiClockPorts[kListBytes] = {};  // output port numbers
    std::uint8_t MtcPorts[kListBytes] = {};
};

class CSeqInputProps : public CZrbPersistObject {
public:
    CSeqInputProps();
    CSeqInputProps(const CSeqInputProps& other);
    CSeqInputProps& operator=(const CSeqInputProps& other);

    // Saves the mask and -1; loading reads both and keeps the running
    // program's record filter.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    // The process-wide record filter that new records start with.
    static std::uint32_t GetDefaultFilterMask();
    static void SetDefaultFilterMask(std::uint32_t mask);

    std::uint32_t word0 = 0;  // not saved
    std::uint32_t filterMask;
    std::int32_t word2 = -1;
};

class CSeqChan2Track : public CZrbPersistObject {
public:
    CSeqChan2Track();
    CSeqChan2Track(const CSeqChan2Track& other);
    CSeqChan2Track& operator=(const CSeqChan2Track& other);

    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    std::uint32_t word0 = 0;  // not saved
    BOOL enabled = 0;
    std::uint8_t channelTrack[16] = {};  // per MIDI channel 1-16
};
