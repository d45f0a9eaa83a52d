// MIDI Machine Control sent to external machines (tape and video decks, other
// recorders) while a project follows time code: reset, set-up, locate, play,
// record strobe and exit, pause and stop, as universal real-time system
// exclusive messages (sub-ID 06). The transport decides when; this builds and
// sends. Every send first checks that the project follows time code (clock
// source 2) and has MMC switched on in its output record.
// Threads: the user-interface and play threads; one sender is used at a time
// (the transport serialises its calls), and the minimum gap between two
// messages is a busy wait on the calling thread.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CSeq;

// One message under construction: F0 7F <device> 06 <commands> F7, never
// more than 64 bytes (what does not fit is dropped).
class CMmcMessage {
public:
    static constexpr std::int32_t kMaxBytes = 64;
    static constexpr std::uint8_t kAllCall = 0x7F;

    // device: kAllCall, or 0..126; any other value addresses all devices.
    explicit CMmcMessage(std::int32_t device);
    void Append(std::uint8_t byte);
    // The command bytes of a 5-byte standard time.
    void AppendTime(const std::uint8_t time[5]);
    // Closes the message with F7 (once).
    void Finish();
    const std::uint8_t* Bytes() const { return m_bytes; }
    std::int32_t Size() const { return m_count; }

private:
    std::uint8_t m_bytes[kMaxBytes] = {};
    std::int32_t m_count = 0;
    bool m_finished = false;
};

struct MmcOptions {
    // Minimum milliseconds between two messages.
    std::int32_t delayMsec = 100;
    // Tenths of a second taken off locate targets.
    std::int32_t preRoll = 20;
    // Output port number, -1 for every open output.
    std::int32_t port = -1;
    // Punches are handed to the machine as events instead of strobed live.
    bool useEvent = true;

    // "MMCDelayMsecs", "MMCPreRoll" (default "ChaseDelay", itself 20),
    // "MMCPort" (below -1 is -1) and "MMCUseEvent" of the engine options.
    static MmcOptions FromSeqOptions();
};

// The standard time of a tick (hours | rate bits, minutes, seconds, frames,
// subframes) in the project's time-code format. With preRoll, (p + 9) / 10
// whole seconds come off (never below 00:00:00) and the frames become 0.
void MmcStandardTime(CSeq* seq, std::int32_t tick, std::int32_t preRoll, std::uint8_t out[5]);

class CMmcOutput {
public:
    explicit CMmcOutput(const MmcOptions& options) : m_options(options) {}

    const MmcOptions& Options() const { return m_options; }
    void SetOptions(const MmcOptions& options) { m_options = options; }

    // True when the project follows time code and sends MMC.
    static bool IsMmcProject(CSeq* seq);

    // Once per sender: MMC RESET.
    void SendReset(CSeq* seq);
    // ASSIGN SYSTEM MASTER to all; then, for a single device, the register
    // write and the time-code command addressed to it.
    void SendSetup(CSeq* seq);
    void SendLocate(CSeq* seq, std::int32_t tick);
    // in = out = 0 arms events 1 and 2 as they are; otherwise writes the two
    // punch times and ties them to RECORD STROBE and RECORD EXIT.
    void SendPunchEvents(CSeq* seq, std::int32_t in, std::int32_t out);
    void SendPlay(CSeq* seq);
    void SendRecord(CSeq* seq, BOOL on, BOOL force);
    void SendPause(CSeq* seq);
    void SendStop(CSeq* seq);
    // Brings the machine's record state in line with the transport's
    // recording flag, the punch range and the project's position.
    void UpdatePunch(CSeq* seq);

    BOOL GetRecordStrobe() const { return m_strobe ? 1 : 0; }
    bool IsResetSent() const { return m_resetSent; }

private:
    void Send(CMmcMessage& message);

    MmcOptions m_options;
    std::uint32_t m_lastSend = 0;
    bool m_sentBefore = false;
    bool m_strobe = false;
    bool m_resetSent = false;
};

// The engine's sender; its options are read from the engine options on first
// use.
CMmcOutput& MmcOutput();
