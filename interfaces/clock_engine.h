// IClockEngine: the sequencer engine's transport side as the clock sources
// use it: whether it plays or records, the pump that writes one window's
// records into a play packet, the client of the automation transport, the
// MIDI Machine Control sends, the count-in flag and the click, and the
// engine words that the MIDI core keeps for the clocks (uses-audio flag,
// audio sample rate, the tick being played). The engine registers it at
// start-up. The pump, the automation pump and GetPlayingTick run on the play
// thread; everything else on the user-interface thread.
#pragma once

#include <cstdint>

#include "interfaces/seq_packets.h"
#include "platform/system/win_scalars.h"

class CSeq;

class IClockEngine {
public:
    virtual BOOL IsPlaying() = 0;
    virtual BOOL IsRecording() = 0;
    // The pump window in milliseconds (the pump interval, or more when the
    // output latency needs it).
    virtual std::int32_t GetPumpWindowMsec() = 0;
    // Writes the records of the packet's window (its header is already set);
    // false when a track cannot be read.
    virtual BOOL PumpPlayback(seqpkt::PlayPacket* window) = 0;

    // The client of the automation transport.
    virtual BOOL PrepareAutomationTransport(std::int32_t startTick) = 0;
    virtual void StartAutomationTransport() = 0;
    virtual void StopAutomationTransport() = 0;
    // Whether the automation transport is armed for pumping.
    virtual BOOL IsAutomationPumpArmed() = 0;
    virtual void PumpAutomationTransport() = 0;

    // MIDI Machine Control on the project's configured port.
    virtual void SendMmcLocate(CSeq* project, std::int32_t tick) = 0;
    virtual void SendMmcLocateForChase(CSeq* project, std::int32_t tick, BOOL recording) = 0;
    // The MMC stop command, when the project follows SMPTE and has an MMC port.
    virtual void SendMmcCommand(CSeq* project) = 0;

    // The engine-wide count-in flag (set by the transport when a count-in
    // starts).
    virtual BOOL IsCountingIn() = 0;
    virtual void ClearCountIn() = 0;
    // The project's click: prepared again (restart 1) or for a count-in only,
    // and switched on or off.
    virtual void StartClick(CSeq* project, BOOL restart) = 0;
    virtual void EnableClick(CSeq* project, BOOL on) = 0;

    // Words the MIDI core keeps for the clocks.
    virtual void SetUsesAudio(BOOL usesAudio) = 0;
    virtual void SetAudioRate(std::int32_t rate) = 0;
    // The tick the core's output side is playing.
    virtual std::int32_t GetPlayingTick() = 0;

protected:
    ~IClockEngine() = default;
};
