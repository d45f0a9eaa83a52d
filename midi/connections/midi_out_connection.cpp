/*
 * Turns automation parameter values into MIDI messages, sent at once to a port or rendered as
 * timed events. On the live path OnNotify asks the connection group for its value and offset,
 * combines them where allowed, builds an event and sends it; the track variant also picks the
 * track's channel and can hold the send back. On the envelope path segments arrive through
 * OnAddEnvelope, and RenderEnvelope sets the queue or stream into which Emit writes the thinned
 * values. Live sends run under CMidiOutConnection's lock and rendering under the decimator's, each
 * path with its own last value.
 */
#include "midi/connections/midi_out_connection.h"

#include <algorithm>
#include <cmath>

#include "audio/data/laws/gain_law.h"
#include "audio/data/laws/pan_law.h"
#include "interfaces/midi_connection_track.h"
#include "midi/connections/record_io.h"
#include "midi/connections/unit_value.h"
#include "midi/mfx/midi_event_queue.h"
#include "midi/ports/port_selection.h"
#include "model/events/event.h"
#include "model/seq/recursive_lock_hold.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/stream.h"
#include "platform/com/unknown.h"

namespace {

using Held = CRecursiveLockHold;
using platform::com::ComPtr;

// Decides which change threshold Emit applies: kinds listed here use kThreshold14, the rest
// kThreshold7.
bool Is14BitKind(CBaseMidiConnection::eMsgType kind) {
    switch (kind) {
        case CBaseMidiConnection::MSG_NRPN:
        case CBaseMidiConnection::MSG_RPN:
        case CBaseMidiConnection::MSG_SYSX14_MSB:
        case CBaseMidiConnection::MSG_SYSX14_LSB:
        case CBaseMidiConnection::MSG_WHEEL:
            return true;
        default:
            return false;
    }
}

}  // namespace

// ------------------------------------------------------------ plain output

HRESULT CMidiOutConnection::Initialize() {
    const HRESULT hr = CBaseMidiConnection::Initialize();
    if (FAILED(hr))
        return hr;
    // Starts the last value at neutral, so that it is defined before the first send.
    double neutral = 0.0;
    GetNeutralValue(&neutral);
    SetLastValue(neutral);
    return S_OK;
}

// An offset of 0.5 is neutral in the general case: value 0.25 with offset 0.75 gives 0.25 + 2 *
// 0.25 = 0.75, while 0.8 with 0.75 gives 1.3 and is clamped to 1. Controllers 7 (volume) and 10
// (pan) follow the gain and pan laws instead of this sum.
double CMidiOutConnection::CombineOffset(double value, double offset) const {
    double combined;
    if (m_msgType == MSG_CONTROLLER && m_controller == 7)
        combined = CombineFaderPositions(static_cast<float>(value), static_cast<float>(offset));
    else if (m_msgType == MSG_CONTROLLER && m_controller == 10)
        combined = PanBalanceGain(static_cast<float>(value), static_cast<float>(offset));
    else
        combined = value + 2.0 * (offset - 0.5);
    return Clamp01(combined);
}

bool CMidiOutConnection::ReadGroupValue(IParamConnectionGroup* group, bool combine, double* value,
                                        double* offset) {
    if (!group)
        return false;
    // A group that cannot tell its value leaves the notified one.
    group->GetValue(value);
    // Anything but S_OK, S_FALSE included, falls back to the neutral offset. The offset is handed
    // back even when it is not combined, because a remote track connection may send it by itself.
    if (group->GetOffsetValue(offset) != S_OK)
        *offset = 0.5;
    if (combine)
        *value = CombineOffset(*value, *offset);
    return true;
}

// The last value becomes what BuildEventOn reports as mapped, not the value passed in. When
// building fails, nothing is sent and the last value stays.
HRESULT CMidiOutConnection::SendNow(double value, std::int32_t channel) {
    CEvent event;
    double mapped = 0.0;
    const HRESULT hr = BuildEventOn(channel, value, &event, &mapped);
    if (FAILED(hr))
        return hr;
    SendToPortNow(m_port, event.GetChannel(), event, 0, 0);
    SetLastValue(mapped);
    return hr;
}

HRESULT CMidiOutConnection::OnNotify(double value) {
    Held held(m_lock);
    if (m_suspended)
        return S_OK;
    ComPtr<IParamConnectionGroup> group;
    if (GetConnectionGroup(group.GetAddressOf()) != S_OK || !group)
        return S_FALSE;
    double offset = 0.5;
    ReadGroupValue(group.Get(), IsOffsetable() == S_OK, &value, &offset);
    return SendNow(value, m_channel);
}

HRESULT CMidiOutConnection::OnReset() {
    Held held(m_lock);
    double neutral = 0.0;
    GetNeutralValue(&neutral);
    // Takes the lock a second time on the same thread, which works only because it is recursive.
    return OnNotify(neutral);
}

// ------------------------------------------------------------ track output

HRESULT CTrackMidiOutConnection::Initialize() {
    // Goes straight to the base and past CMidiOutConnection::Initialize, so the last value is not
    // set to neutral here.
    return CBaseMidiConnection::Initialize();
}

// The track's own channel wins over the bound one, except for a remote connection or a track
// answering -1. Bound to 3 on a track set to 9 gives 9; a track at -1 gives 3; a result outside
// 0..15 gives 0.
std::int32_t CTrackMidiOutConnection::SendChannel() {
    std::int32_t channel = m_channel;
    if (m_track && !m_remote) {
        const std::int32_t own = m_track->GetMidiChannel();
        if (own != -1)
            channel = own;
    }
    return channel >= 0 && channel <= 15 ? channel : 0;
}

bool CTrackMidiOutConnection::IsLiveSendHeld() {
    return m_track && (m_track->IsMidiSendInhibited() || m_track->IsStripPlayable() ||
                       m_track->GetStripStatusFlags() != 0);
}

// Sends `value` now on the port and the track's channel, unless the
// connection is suspended or the track holds its live sends back. The
// caller holds the connection's lock.
HRESULT CTrackMidiOutConnection::SendLiveValue(double value) {
    if (m_suspended || IsLiveSendHeld())
        return S_OK;
    if (!m_track)
        return SendNow(value, m_channel);
    const std::int32_t channel = SendChannel();
    CEvent event;
    double mapped = 0.0;
    const HRESULT hr = BuildEventOn(channel, value, &event, &mapped);
    if (FAILED(hr))
        return hr;
    // Outside the active project the event is still built and the last value still moves; only the
    // send is left out.
    if (m_track->IsInActiveProject())
        SendToPortNow(m_port, channel, event, 0, 0);
    SetLastValue(mapped);
    return hr;
}

HRESULT CTrackMidiOutConnection::OnNotify(double value) {
    // The lock is named with its class because the envelope decimator brings an m_lock of its own;
    // RenderEnvelope takes that other one.
    Held held(CMidiOutConnection::m_lock);
    ComPtr<IParamConnectionGroup> group;
    if (GetConnectionGroup(group.GetAddressOf()) != S_OK || !group)
        return S_FALSE;
    double offset = 0.5;
    ReadGroupValue(group.Get(), !m_remote && IsOffsetable() == S_OK, &value, &offset);
    // A remote connection never mixes value and offset: it sends the group's value, or the offset
    // in its place when the group's notify mode is nonzero.
    if (m_remote) {
        std::int32_t offsetMode = 0;
        if (SUCCEEDED(group->GetNotifyMode(&offsetMode)) && offsetMode)
            value = offset;
    }
    return SendLiveValue(value);
}

namespace {

bool IsParameterValue(double value) {
    return value >= 0.0 && value <= 1.0;  // false for NaN too
}

}  // namespace

// Sends exactly the given value without asking the group, so neither the parameter nor its offset
// plays a part.
HRESULT CTrackMidiOutConnection::SendValue(double value) {
    if (!IsParameterValue(value))
        return E_INVALIDARG;
    Held held(CMidiOutConnection::m_lock);
    return SendLiveValue(value);
}

// Moves the parameter only if kind and number match the binding: bound to controller 7, a call for
// controller 10 returns S_FALSE and changes nothing. For kinds without a number here, any number
// matches.
HRESULT CTrackMidiOutConnection::SetTargetValue(std::int32_t kind, std::uint32_t number,
                                                double value) {
    if (!IsParameterValue(value))
        return E_INVALIDARG;
    // Declared outside the locked block so that the reference outlives the lock and Notify can be
    // called after it is released.
    ComPtr<IParamConnectionGroup> group;
    {
        Held held(CMidiOutConnection::m_lock);
        if (kind != m_msgType)
            return S_FALSE;
        std::uint32_t bound = 0;
        switch (m_msgType) {
            case MSG_CONTROLLER: bound = m_controller; break;
            case MSG_NRPN: bound = m_nrpn; break;
            case MSG_RPN: bound = m_rpn; break;
            case MSG_NOTE:
            case MSG_NOTE_TOGGLE: bound = m_note; break;
            default: bound = number; break;  // the kind alone names the message
        }
        if (bound != number)
            return S_FALSE;
        if (GetConnectionGroup(group.GetAddressOf()) != S_OK || !group)
            return E_FAIL;
    }
    // Outside the connection's lock: the group tells the parameter's other
    // connections, which take their own locks to send; this one sends the
    // group's new value itself.
    const HRESULT hr = group->Notify(this, value, TRUE);
    if (FAILED(hr))
        return hr;
    // Its result is dropped: once the group has accepted the value the call succeeds, even if
    // nothing could be sent.
    OnNotify(value);
    return S_OK;
}

HRESULT CTrackMidiOutConnection::OnAddEnvelope(std::uint32_t count, _MP_ENVELOPE_SEGMENT* segments,
                                               std::int64_t, std::int64_t) {
    // Segments that arrive while suspended are dropped, not kept for later, and the caller still
    // gets S_OK.
    if (!m_suspended)
        AddEnvelope(count, segments);
    return S_OK;
}

HRESULT CTrackMidiOutConnection::OnFlushEnvelope(std::int64_t start, std::int64_t end) {
    FlushEnvelope(start, end);
    return S_OK;
}

HRESULT CTrackMidiOutConnection::OnPunchIn(std::int64_t start, PUNCH_TYPE) {
    // The range kept here is what Emit checks with Holds, so that no rendered events come out
    // inside it.
    m_range.PunchIn(start);
    return S_OK;
}

HRESULT CTrackMidiOutConnection::OnPunchOut(std::int64_t end, PUNCH_TYPE) {
    m_range.PunchOut(this, end);
    return S_OK;
}

HRESULT CTrackMidiOutConnection::OnEndRecord() {
    m_range.EndRecording();
    return S_OK;
}

HRESULT CTrackMidiOutConnection::RenderEnvelope(CMidiEventQueue* queue, CStream* stream,
                                                std::int32_t from, std::int32_t to,
                                                std::int32_t tickOffset) {
    if (m_suspended)
        return S_FALSE;
    if (!queue && !stream)
        return E_FAIL;
    // Held across the whole render, since queue, stream and tick offset are passed to Emit through
    // members; a second render in between would redirect the first one's events.
    CRecursiveLockHold held(CEnvelopeSegmentDecimator::m_lock);
    m_queue = queue;
    m_stream = stream;
    m_tickOffset = tickOffset;
    Render(from, to);
    return S_OK;
}

void CTrackMidiOutConnection::Emit(double value, std::int32_t tick, BOOL force) {
    ComPtr<IParamConnectionGroup> group;
    if (GetConnectionGroup(group.GetAddressOf()) != S_OK || !group)
        return;
    std::int32_t offsetMode = 0;
    if (FAILED(group->GetNotifyMode(&offsetMode)))
        offsetMode = 0;
    if (!m_remote) {
        if (IsOffsetable() == S_OK) {
            double offset = 0.5;
            if (group->GetOffsetValue(&offset) != S_OK)
                offset = 0.5;
            value = CombineOffset(value, offset);
        }
    } else if (offsetMode) {
        return;
    }
    // Tested before the force flag, so even a forced value is silent here. The value is still
    // remembered, and later changes are measured from it.
    if (m_range.Holds(tick)) {
        m_lastRendered = value;
        return;
    }
    // Squeezes the range evenly from both ends: with a dead zone of 0.1, 0 becomes 0.1, 0.5 stays
    // 0.5 and 1 becomes 0.9.
    if (m_deadZone != 0.0)
        value = Clamp01((1.0 - 2.0 * m_deadZone) * value + m_deadZone);
    const double threshold = Is14BitKind(m_msgType) ? kThreshold14 : kThreshold7;
    // Written as a negated comparison so that a NaN value counts as no change and is dropped
    // unless forced.
    if (!(std::fabs(value - m_lastRendered) >= threshold) && !force)
        return;
    m_lastRendered = value;
    CEvent event;
    if (FAILED(BuildEventOn(SendChannel(), value, &event, nullptr)))
        return;
    // Must come before AddToStream, which compares this shifted tick with the one in the stream.
    event.SetTick(tick + m_tickOffset);
    if (m_queue)
        m_queue->PushSeqEvent(event, static_cast<std::uint8_t>(m_port));
    if (m_stream)
        AddToStream(event);
}

// Replaces the stream's last event when it has the same kind byte and tick and, for controllers,
// RPN and NRPN, the same number. Only the last event is looked at: controller 7, then 10, then 7
// again at one tick keeps all three.
void CTrackMidiOutConnection::AddToStream(const CEvent& event) {
    const std::int32_t count = m_stream->GetEventCount();
    if (count > 0) {
        std::int32_t lastTick = 0;
        const CEvent* last = m_stream->GetEventAndTick(count - 1, &lastTick);
        if (last && last->GetKindByte() == event.GetKindByte() && lastTick == event.GetTick()) {
            const std::uint8_t kind = event.GetKind();
            const bool numbered =
                kind == CEvent::CONTROL || kind == CEvent::RPN || kind == CEvent::NRPN;
            if (!numbered || last->GetControlNumber() == event.GetControlNumber())
                m_stream->DeleteEvents(count - 1, 1);
        }
    }
    // The count is read afresh because the deletion above may have lowered it by one.
    AddEventAtItsTime(m_stream, m_stream->GetEventCount(), event);
}

HRESULT CTrackMidiOutConnection::Save(CFile* file) {
    const HRESULT hr = CBaseMidiConnection::Save(file);
    if (FAILED(hr))
        return hr;
    midi_record::RecordWriter w;
    try {
        // Load reads these four fields in the same order and widths, so a change here must be made
        // there too.
        w.F64(m_reserved);
        w.U32(static_cast<std::uint32_t>(m_range.IsRecording()));
        w.I32(m_tickOffset);
        w.U32(static_cast<std::uint32_t>(m_builtIn));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const HRESULT written =
        file->Write(w.Data().data(), static_cast<std::uint32_t>(w.Data().size()));
    return FAILED(written) ? written : hr;
}

HRESULT CTrackMidiOutConnection::Load(CFile* file, std::int32_t reserved, std::int32_t* result) {
    const HRESULT hr = CBaseMidiConnection::Load(file, reserved, result);
    if (FAILED(hr))
        return hr;
    std::int32_t tail = 0;
    midi_record::RecordReader r(file, &tail);
    m_reserved = r.F64();
    m_range.SetRecording(static_cast<BOOL>(r.U32()));
    m_tickOffset = r.I32();
    m_builtIn = static_cast<BOOL>(r.U32());
    // Checked once after all four reads, so a failed load may already have changed these fields.
    // The caller's result is written only on failure and may be null.
    if (tail != 0) {
        if (result)
            *result = tail;
        return E_FAIL;
    }
    return hr;
}

// ------------------------------------------------------------ factories

HRESULT CreateMidiOutConnection(CMidiOutConnection** out, IUnknown* document, IUnknown* outer) {
    // The type of the out pointer selects the class that the shared template creates.
    return NewParamConnection(out, document, outer);
}

HRESULT CreateTrackMidiOutConnection(CTrackMidiOutConnection** out, IUnknown* document,
                                     IUnknown* outer) {
    return NewParamConnection(out, document, outer);
}
