/*
 * Writes live input into a stream at a position that moves by steps instead of by time.
 * StartStepRecording registers one recorder as an input observer, FeedStepRecorder gives it the
 * position, note length, velocity and advance, and StopStepRecording takes it out again. Incoming
 * events are stamped with the current tick, which stays put while keys are held, so a chord lands
 * on one tick. Letting go of the last key moves the tick and notifies the window.
 */
#include "midi/input/step_recorder.h"

#include <memory>
#include <mutex>

#include "interfaces/engine_state.h"
#include "midi/core/seq_core.h"
#include "midi/input/channel_mode.h"
#include "midi/translate/bank_select.h"
#include "model/events/event.h"
#include "model/seq/seq_services.h"
#include "model/streams/stream.h"

namespace {

// Guards g_recorder itself, while the recorder's m_lock guards its step values. FeedStepRecorder
// takes this one first and m_lock second; the input callbacks here do not take it, so
// StopStepRecording can hold it while waiting for a dispatch to end.
std::mutex g_recorderLock;
std::unique_ptr<CStepRecorder> g_recorder;

}  // namespace

CStepRecorder::CStepRecorder(CStream* target, SeqWindow notifyWindow)
    : m_stream(target), m_window(notifyWindow) {}

void CStepRecorder::SetStep(std::uint32_t tick, std::uint32_t duration, std::uint32_t velocity,
                            std::uint32_t advance) {
    // The four values change under one lock, so a message being handled never mixes an old tick
    // with a new duration.
    platform::RecursiveLockGuard hold(m_lock);
    m_tick = tick;
    m_duration = duration;
    m_velocity = velocity;
    m_advance = advance;
}

std::uint32_t CStepRecorder::GetCurrentTick() {
    platform::RecursiveLockGuard hold(m_lock);
    return m_tick;
}

std::int32_t CStepRecorder::GetHeldNotes() {
    platform::RecursiveLockGuard hold(m_lock);
    return m_held;
}

void CStepRecorder::OnShortMsg(std::uint32_t message, const MidiInputRecord*) {
    platform::RecursiveLockGuard hold(m_lock);
    if (!m_stream)
        return;
    const auto status = static_cast<std::uint8_t>(message & 0xFF);
    const auto d1 = static_cast<std::uint8_t>((message >> 8) & 0x7F);
    const auto d2 = static_cast<std::uint8_t>((message >> 16) & 0x7F);
    const std::uint8_t kind = status & 0xF0;
    const std::uint8_t channel = status & 0x0F;
    const auto tick = static_cast<std::int32_t>(m_tick);
    // Stamps the event and places it at the index the stream finds for that tick; the tick was
    // read once above, so it is the same for the whole message.
    auto insert = [&](CEvent event) {
        event.SetTick(tick);
        m_stream->InsertEvent(m_stream->FindEventIndexAfterTick(tick), event);
    };
    const bool noteOff = kind == 0x80 || (kind == CEvent::NOTE && d2 == 0);
    if (noteOff) {
        // The step completes when the last held key is let go.
        if (m_held-- == 1) {
            if (m_advance != 0)
                m_tick += m_advance;
            // Posted also when the advance is 0, so the window learns that the step ended although
            // the tick did not move.
            PostSeqNotice(m_window, kStepAdvanceMessage, 0, 0);
        }
        return;
    }
    switch (kind) {
        case CEvent::NOTE: {
            ++m_held;
            CEvent note(static_cast<std::uint8_t>(CEvent::NOTE | channel));
            note.SetKey(d1);
            // A step velocity of 0 means the velocity as played; any other value replaces it, cut
            // to seven bits.
            note.SetVelocity(m_velocity != 0 ? static_cast<std::uint8_t>(m_velocity & 0x7F) : d2);
            note.SetDuration(static_cast<std::int32_t>(m_duration));
            insert(note);
            return;
        }
        case CEvent::KEYAFT:
            insert(CEvent(status, d1, d2));
            return;
        case CEvent::CONTROL:
            // Controllers are stored one by one as they arrive, without merging parameter runs as
            // CEventObserver does.
            if (d1 != kAllNotesOff)
                insert(CEvent(status, d1, d2));
            return;
        case CEvent::PATCH: {
            CEvent patch(status, -1, d1);
            // This path does not use insert, so the tick has to be set here before the patch is
            // handed on.
            patch.SetTick(tick);
            FoldBankSelectIntoPatch(patch, m_stream, m_stream->GetEventCount(), true);
            return;
        }
        case CEvent::CHANAFT:
            insert(CEvent(status, d1));
            return;
        case CEvent::WHEEL: {
            CEvent wheel(status);
            wheel.SetWheelValue(d2 * 128 + d1);
            insert(wheel);
            return;
        }
        default:
            return;
    }
}

void CStepRecorder::OnSysx(const std::uint8_t* bytes, std::uint16_t length,
                           const MidiInPortEntry*) {
    platform::RecursiveLockGuard hold(m_lock);
    if (!m_stream || !bytes || length == 0 || length > CEvent::kMaxSysxLength)
        return;
    CEvent sysx(CEvent::SYSXDATA, bytes, length);
    const auto tick = static_cast<std::int32_t>(m_tick);
    sysx.SetTick(tick);
    m_stream->InsertEvent(m_stream->FindEventIndexAfterTick(tick), sysx);
}

bool StartStepRecording(CStream* target, SeqWindow notifyWindow) {
    std::lock_guard<std::mutex> hold(g_recorderLock);
    ISeqEngineState* engine = GetSeqEngineState();
    // Without an engine state, playback does not block the start. The lock is held from this test
    // to the assignment below, so two callers cannot both start a recorder.
    if ((engine && engine->IsPlaying()) || g_recorder)
        return false;
    auto recorder = std::make_unique<CStepRecorder>(target, notifyWindow);
    // The recorder is kept only once it is registered; on any other answer the local unique_ptr
    // deletes it and g_recorder stays null.
    if (CMidiInputMonitor::AddObserver(recorder.get()) != 1)
        return false;
    g_recorder = std::move(recorder);
    return true;
}

bool StopStepRecording() {
    std::lock_guard<std::mutex> hold(g_recorderLock);
    if (!g_recorder)
        return false;
    // Removal waits for a dispatch in progress, so the recorder can go.
    CMidiInputMonitor::RemoveObserver(g_recorder.get());
    g_recorder.reset();
    return true;
}

void FeedStepRecorder(std::uint32_t tick, std::uint32_t duration, std::uint32_t velocity,
                      std::uint32_t advance) {
    // Holding the lock during the call keeps StopStepRecording from deleting the recorder under
    // it; with no recorder the values are dropped.
    std::lock_guard<std::mutex> hold(g_recorderLock);
    if (g_recorder)
        g_recorder->SetStep(tick, duration, velocity, advance);
}
