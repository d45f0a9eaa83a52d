// CAutomationLink: the sequencer engine's hold on the automation library's
// transport. Before each playback the transport is prepared with the current
// project's automation document, loop and times; the play thread pumps it
// while it is armed; playback stop stops it and gives the document its record
// mode back. The armed flag is cleared by the project while it ends an edit.
// Threads: prepare, start and stop on the user-interface thread, the pump on
// the play thread (the engine keeps them apart); the armed flag from any.
#pragma once

#include <atomic>
#include <cstdint>

#include "interfaces/automation.h"
#include "platform/com/unknown.h"

// What a prepare needs of the current project, gathered by the engine.
struct AutomationPrepareArgs {
    IAutomationDoc* document = nullptr;  // null: no project, audio or automation document
    bool loop = false;                   // both loop switches of the project on
    std::int64_t loopStart = 0;          // reference times (100 ns)
    std::int64_t loopEnd = 0;
    std::int64_t position = 0;           // the project's now
    std::int64_t preroll = 0;
    std::int64_t buffer = 0;
    bool recordEnabled = true;           // the engine records automation
};

// The pre-roll: the MIDI effects' look-ahead in whole quarter notes at the
// project's slowest tempo, plus two pump windows; the audio device's buffers
// instead when they last longer. 100-ns units.
std::int64_t AutomationPrerollTime(std::int32_t lookAheadTicks, float slowestBpm,
                                   std::uint32_t pumpWindowMs, std::int32_t audioBufferCount,
                                   std::int32_t audioBufferMs);
// The buffer length: one pump window or one audio buffer, whichever is longer.
std::int64_t AutomationBufferTime(std::uint32_t pumpWindowMs, std::int32_t audioBufferMs);

class CAutomationLink {
public:
    // The transport to drive (null releases it); a new one starts armed.
    void SetTransport(IAutomationTransport* transport);
    bool HasTransport() const { return m_transport.Get() != nullptr; }

    // True when every step succeeded; the document is kept until Stop.
    bool Prepare(const AutomationPrepareArgs& args);
    // After a relocation: the transport is pre-rolled at the new position;
    // a transport that refuses that (E_INVALIDARG) is prepared again in full.
    bool RePreroll(const AutomationPrepareArgs& args);
    bool Start();
    // The transport's stop; on S_OK the document gets its record mode back
    // and is let go.
    bool Stop();
    // While armed, the transport's PumpData; true without doing anything
    // while disarmed, false without a transport.
    bool Pump();
    std::int32_t GetRecordedCount();

    void SetArmed(bool armed) { m_armed.store(armed); }
    bool IsArmed() const { return m_armed.load(); }

private:
    platform::com::ComPtr<IAutomationTransport> m_transport;
    platform::com::ComPtr<IAutomationDoc> m_document;
    AUTOMATION_RECORDMODE m_savedRecordMode = AUTOMATION_RECORDMODE_DISABLED;
    std::atomic<bool> m_armed{true};
};
