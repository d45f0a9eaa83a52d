/*
 * Turns a continuous parameter into two states, with m_last as the value that live notifications
 * and rendering share. OnNotify stores it after the track has updated its routing. RenderEnvelope
 * sets the queue and runs the decimator, whose values come back through Emit; Emit compares each
 * with m_last and queues a record when the state differs. Values in a recorded range update m_last
 * without a record.
 */
#include "midi/connections/two_state_param_connection.h"

#include "interfaces/midi_connection_track.h"
#include "interfaces/stream_project.h"
#include "midi/connections/param_info.h"
#include "midi/mfx/midi_event_queue.h"
#include "model/seq/active_seq.h"
#include "model/seq/base_seq_cont.h"
#include "model/seq/recursive_lock_hold.h"
#include "platform/com/unknown.h"

namespace {

// Exactly 0.5 is off.
bool IsOn(double value) {
    return value > 0.5;
}

// The active project's automation document, null without one.
platform::com::ComPtr<IAutomationDoc> ActiveAutomationDoc() {
    platform::com::ComPtr<IAutomationDoc> doc;
    // dynamic_cast gives null both for no active project and for one of another type, so the
    // document stays null.
    auto* project = dynamic_cast<IStreamProject*>(GetActiveSeq());
    if (project && FAILED(project->GetAutomationDoc(doc.GetAddressOf())))
        doc = nullptr;
    return doc;
}

}  // namespace

HRESULT CTwoStateParamConnection::GetParamInfo(_MP_PARAMINFO* pInfo) {
    return FillConnectionParamInfo(this, pInfo, MPT_BOOL, u'%');
}

HRESULT CTwoStateParamConnection::OnNotify(double value) {
    if (!m_track)
        return S_OK;
    const platform::com::ComPtr<IAutomationDoc> doc = ActiveAutomationDoc();
    // S_FALSE also counts as a different document: the value is dropped, yet the caller gets S_OK.
    if (!doc || IsEqualDoc(doc.Get()) != S_OK)
        return S_OK;
    m_track->UpdateTrackRouting();
    m_last = value;
    return S_OK;
}

HRESULT CTwoStateParamConnection::OnAddEnvelope(std::uint32_t count, _MP_ENVELOPE_SEGMENT* segments,
                                                std::int64_t, std::int64_t) {
    AddEnvelope(count, segments);
    return S_OK;
}

HRESULT CTwoStateParamConnection::OnFlushEnvelope(std::int64_t start, std::int64_t end) {
    FlushEnvelope(start, end);
    return S_OK;
}

HRESULT CTwoStateParamConnection::OnPunchIn(std::int64_t start, PUNCH_TYPE) {
    m_range.PunchIn(start);
    return S_OK;
}

HRESULT CTwoStateParamConnection::OnPunchOut(std::int64_t end, PUNCH_TYPE) {
    // PunchOut calls back into OnNotify with the current value, so the routing can be updated
    // before this returns.
    m_range.PunchOut(this, end);
    return S_OK;
}

HRESULT CTwoStateParamConnection::OnEndRecord() {
    m_range.EndRecording();
    return S_OK;
}

HRESULT CTwoStateParamConnection::RenderEnvelope(CMidiEventQueue* queue, std::int32_t from,
                                                 std::int32_t to) {
    // Held across both steps so that Emit writes to the queue set by this call.
    CRecursiveLockHold held(CEnvelopeSegmentDecimator::m_lock);
    m_queue = queue;
    Render(from, to);
    return S_OK;
}

void CTwoStateParamConnection::Emit(double value, std::int32_t tick, BOOL) {
    if (m_range.Holds(tick)) {
        // Later values are compared with this one: after a held 0.8, a 0.9 past the range adds
        // nothing, while 0.2 adds an off record.
        m_last = value;
        return;
    }
    // With m_last at 0.2, a 0.4 stops here and 0.7 goes on as on. Without a queue m_last is kept,
    // so the change is still due at a later render.
    if (IsOn(value) == IsOn(m_last) || !m_queue)
        return;
    m_last = value;
    m_queue->AddTwoState(IsOn(value), tick, m_track ? m_track->GetTrackNumber() : 0);
}

HRESULT CreateTwoStateParamConnection(CTwoStateParamConnection** out, IUnknown* document,
                                      IUnknown* outer) {
    return NewParamConnection(out, document, outer);
}
