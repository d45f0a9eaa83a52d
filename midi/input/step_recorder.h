// Step recording: while the transport is stopped, notes and other events
// played on a keyboard enter a stream at the current step; releasing the
// last held key moves the step on and posts 0x8064 to the notify window.
// CStepRecorder is a MIDI input observer: messages arrive on the input
// thread, SetStep on the user-interface thread; its lock guards both.
#pragma once

#include <cstdint>

#include "interfaces/seq_core.h"
#include "model/input/midi_input_monitor.h"
#include "platform/system/sync.h"

class CStream;

// Posted to the notify window when a step completes (wParam 0, lParam 0).
inline constexpr std::uint32_t kStepAdvanceMessage = 0x8064;

class CStepRecorder final : public CMidiInputMonitor::CObserver {
public:
    CStepRecorder(CStream* target, SeqWindow notifyWindow);

    // The step position, the entered notes' duration, a fixed velocity (0:
    // as played) and the advance per completed step (0: the step stays).
    void SetStep(std::uint32_t tick, std::uint32_t duration, std::uint32_t velocity,
                 std::uint32_t advance);

    void OnShortMsg(std::uint32_t message, const MidiInputRecord* input) override;
    void OnSysx(const std::uint8_t* bytes, std::uint16_t length,
                const MidiInPortEntry* port) override;

    std::uint32_t GetCurrentTick();
    std::int32_t GetHeldNotes();

private:
    platform::RecursiveLock m_lock;
    std::uint32_t m_tick = 0;
    CStream* m_stream;
    SeqWindow m_window;
    std::uint32_t m_duration = 0;
    std::uint32_t m_velocity = 0;
    std::uint32_t m_advance = 0;
    std::int32_t m_held = 0;
};

// The engine's one step recorder. Start is refused while playing or while
// one exists, and when the input monitor does not take it.
bool StartStepRecording(CStream* target, SeqWindow notifyWindow);
// Whether one existed.
bool StopStepRecording();
// The step values to the recorder, when one exists.
void FeedStepRecorder(std::uint32_t tick, std::uint32_t duration, std::uint32_t velocity,
                      std::uint32_t advance);
