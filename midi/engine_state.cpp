#include "midi/engine_state.h"

#include "interfaces/seq_core.h"
#include "model/seq/seq.h"

HRESULT CEngineState::SetCurrentSeq(CSeq* seq, std::int32_t) {
    m_currentSeq.store(seq, std::memory_order_release);
    return S_OK;
}

BOOL CEngineState::SelectAudioClockForResync() {
    if (m_audioClockAvailable.load())
        m_transportClock.store(kClockAudio);
    m_clockResync[0].store(true);
    m_clockResync[1].store(true);
    return m_transportClock.load() == kClockAudio ? 1 : 0;
}

BOOL CEngineState::TakeClockResyncRequests() {
    const bool first = m_clockResync[0].exchange(false);
    const bool second = m_clockResync[1].exchange(false);
    return (first || second) ? 1 : 0;
}

void CEngineState::SetCoreLoop(BOOL enabled, std::int32_t from, std::int32_t thru) {
    if (ISeqCore* core = m_core.load())
        core->SetLoopRange(enabled ? 1 : 0, from, thru);
}

IEditedProject* CEngineState::GetCurrentProject() {
    return GetCurrentSeq();
}

void CEngineState::ResumeTransport() {
    if (GetCurrentSeq() != nullptr)
        m_transportRunning.store(true);
}

void CEngineState::StopPlayback(std::int32_t) {
    m_transportRunning.store(false);
    SetPlaying(0);
}

void CEngineState::StartPlayback(std::int32_t, std::int32_t) {
    if (GetCurrentSeq() == nullptr)
        return;
    m_transportRunning.store(true);
    SetPlaying(1);
}

HRESULT CEngineState::ReattachProject(IEditedProject* project) {
    if (project == nullptr)
        return E_POINTER;
    // The transport plays projects only; the pausers re-attach the current one.
    if (project != GetCurrentProject())
        return E_INVALIDARG;
    return SetCurrentSeq(GetCurrentSeq(), 1);
}
