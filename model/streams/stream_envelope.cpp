// CStream: the envelope side. The stream's SHAPE events are the envelope of
// one parameter; its envelope connection (made on first use) lets the
// automation engine read segments of it and record passes into it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "foundation/threads/recursive_lock.h"
#include "interfaces/stream_project.h"
#include "interfaces/stream_track.h"
#include "interfaces/time_convert.h"
#include "model/automation/param_connection_envelope.h"
#include "model/events/shape_event.h"
#include "model/seq/active_seq.h"
#include "model/seq/recursive_lock_hold.h"
#include "interfaces/engine_state.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/seq_services.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/time_math.h"
#include "platform/com/task_mem.h"

using platform::com::ComPtr;
using vexil_time::SaturatingAdd;

namespace {

// Clip-level parameters (the clip's own volume, pan and mute).
constexpr GUID kClipParameter = platform::com::guidOf("27C8CB6B-388A-11D4-9CD2-0050DAC9CAC1");

// Markers travel as ordinary doubles through OnNotify and the recorded points, so the comparison
// is exact: a parameter value equal to either constant would be taken for a marker.
bool IsMarker(double value) {
    return value == CStream::kPassStart || value == CStream::kPassEnd;
}

// A time of `seconds` in seconds form, bound to the converter.
CXTime SecondsTime(ITimeConvert* converter, double seconds) {
    // The raw 64 bits of the time hold the double itself, hence bit_cast and not a numeric
    // conversion, which would store a different pattern.
    CXTime t;
    t.SetConverter(converter);
    t.SetRawValue(std::bit_cast<std::uint64_t>(seconds));
    return t;
}

// Reference times count units of 100 ns, so 15,000,000 becomes 1.5 seconds before the converter
// sees it.
CXTime RefTimeToTime(ITimeConvert* converter, std::int64_t refTime) {
    return SecondsTime(converter, static_cast<double>(refTime) * 1e-7);
}

// The result is absolute ticks. Event searches want ticks relative to the stream's offset, so
// callers subtract that offset themselves.
std::int64_t UTicksOfRefTime(ITimeConvert* converter, std::int64_t refTime) {
    return RefTimeToTime(converter, refTime).GetTicks64();
}

std::int64_t RefTimeOfUTicks(ITimeConvert* converter, std::int64_t uticks) {
    return CXTime(converter, uticks).GetRefTime();
}

// Rounds to the nearest sample: at 48,000 Hz a time of 2,083 gives 9.9984, hence sample 10. The
// product is formed in double, so long times do not overflow an integer.
std::int64_t SampleOf(std::int64_t refTime, std::int32_t rate) {
    return std::llround(static_cast<double>(refTime) * rate / 1e7);
}

// The value a shape leaves in force after its end.
double HeldValue(const CShapeEvent& shape) {
    // A jump holds its start value, so its stored end value is not consulted.
    return shape.IsJump() ? shape.GetStartValue() : shape.GetEndValue();
}

}  // namespace

// --- the edit lock ----------------------------------------------------------------

CStreamEditLock::CStreamEditLock(CStream* stream) {
    // A null stream takes no lock. Otherwise the constructor enters one lock or a sorted set of
    // them, and counts the edit in each locked stream so that NotifyEventStored can tell that it
    // runs inside an edit.
    if (!stream)
        return;
    // Every stream that shares the events reads them for the engine under
    // its own lock; take them all, in address order. A stream alone with its
    // events, the usual case, needs no list.
    const CStreamImp* data = stream->m_data;
    const int owners = data ? data->GetOwners().GetCount() : 0;
    if (owners <= 1) {
        m_single = stream;
        // The lock is recursive, so edits nest on one thread, as when OnEndRecord calls WritePass.
        // The depth is changed only while the lock is held.
        stream->m_lock.Enter();
        ++stream->m_editDepth;
        return;
    }
    // An owner of the events may have no stream; such owners are skipped.
    for (int i = 0; i < owners; ++i)
        if (CStream* s = data->GetOwners().GetAt(i)->GetOwnerStream())
            m_streams.push_back(s);
    // The stream being edited is added when the owner list did not yield it, so its own lock is
    // held in either case.
    if (std::find(m_streams.begin(), m_streams.end(), stream) == m_streams.end())
        m_streams.push_back(stream);
    // One common order keeps two threads that edit overlapping sets from each waiting for a lock
    // the other holds.
    std::sort(m_streams.begin(), m_streams.end());
    for (CStream* s : m_streams) {
        s->m_lock.Enter();
        ++s->m_editDepth;
    }
}

// Works in two phases: first leave the locks and note which streams have a re-binding waiting,
// then re-bind those streams with this edit's locks gone.
CStreamEditLock::~CStreamEditLock() {
    // Leaves one stream's lock; true when its outermost edit ended with a
    // re-binding waiting.
    auto leave = [](CStream* s) {
        // The request survives inner edits: going from depth 2 to 1 leaves the flag set, and the
        // step from 1 to 0 picks it up. Flag and depth must both be read before the lock is left.
        const bool rebind = --s->m_editDepth == 0 && s->m_rebindPending;
        if (rebind)
            s->m_rebindPending = false;
        s->m_lock.Leave();
        return rebind;
    };
    // The connection talks to the automation document, whose threads call
    // back into streams under the document's lock: never from inside ours.
    if (m_single) {
        if (leave(m_single))
            m_single->RebindEnvelope();
        return;
    }
    // Re-binding waits until the whole set is unlocked. Doing it inside the loop would call the
    // automation document while other streams of the set are still locked.
    std::vector<CStream*> rebind;
    for (auto it = m_streams.rbegin(); it != m_streams.rend(); ++it)
        if (leave(*it))
            rebind.push_back(*it);
    for (CStream* s : rebind)
        s->RebindEnvelope();
}

// --- connection -------------------------------------------------------------------

IParamConnectionEnvelope* CStream::GetEnvelopeConnection() {
    // Returns the connection with a reference added for the caller, creating it on first use. The
    // result is null when there is no track, project or automation document, or when creation
    // fails, so callers must test it.
    if (!m_envelope) {
        IStreamProject* project = m_track ? m_track->GetStreamProject() : nullptr;
        ComPtr<IAutomationDoc> doc;
        if (!project || FAILED(project->GetAutomationDoc(doc.GetAddressOf())) || !doc)
            return nullptr;
        CParamConnectionEnvelope* made = nullptr;
        if (FAILED(CParamConnectionEnvelope::Create(&made, doc.Get(),
                                                    static_cast<CPCEDescendent*>(this), nullptr)))
            return nullptr;
        CRecursiveLockHold held(m_lock);
        // The reference that Create returned becomes the stream's own; DropEnvelope gives it back.
        m_envelope = made;
    }
    // This second reference belongs to the caller. Callers here take it with ComPtr::Attach, which
    // does not add another.
    m_envelope->AddRef();
    return m_envelope;
}

// Tears the connection down in stages: take the pointer out of the stream, wait for calls under
// way, leave the group, then release. Changing that order could let a callback reach a stream that
// is going away.
void CStream::DropEnvelope() {
    CParamConnectionEnvelope* envelope = nullptr;
    {
        // Swapping the pointer out under the lock means that of two concurrent callers only one
        // gets it; the other finds null and returns.
        CRecursiveLockHold held(m_lock);
        envelope = std::exchange(m_envelope, nullptr);
        if (envelope)
            envelope->SetOwner(nullptr);
    }
    if (!envelope)
        return;
    // Calls that reached the stream before the owner was cleared finish
    // first (they may need the stream's lock, so it is not held here).
    envelope->DetachOwner();
    ComPtr<IParamConnectionGroup> group;
    if (envelope->GetConnectionGroup(group.GetAddressOf()) == S_OK && group)
        group->Unadvise(envelope);
    group = nullptr;
    envelope->Release();
}

// Takes the connection out of its group but keeps the object and its settings, unlike
// DropEnvelope. S_FALSE means there was no connection.
HRESULT CStream::ReleaseEnvelopeConnection() {
    if (!m_envelope)
        return S_FALSE;
    ComPtr<IParamConnectionGroup> group;
    const HRESULT hr = m_envelope->GetConnectionGroup(group.GetAddressOf());
    if (hr != S_OK || !group)
        return hr;
    return group->Unadvise(m_envelope);
}

HRESULT CStream::SetEnvelopeTarget(const GUID& containerKind, std::int32_t containerNum,
                                   const GUID& containerGuid, const GUID& parameterType,
                                   std::uint32_t parameterNum, const GUID& category,
                                   const GUID& categoryClass, bool bind) {
    // A detached stream is refused without an error: S_FALSE passes a SUCCEEDED test although
    // nothing was set.
    if (m_kind == kDetached)
        return S_FALSE;
    // The container kinds that are accepted. An unlisted kind fails before a connection is
    // created, so a refused call leaves the stream as it was.
    static const GUID kKinds[] = {CONTAINER_TRACK, CONTAINER_CLIP, CONTAINER_BUS,
                                  platform::com::guidOf("B7BDD964-001C-11D4-8544-009027DC745A"),
                                  platform::com::guidOf("B7BDD965-001C-11D4-8544-009027DC745A")};
    if (std::find(std::begin(kKinds), std::end(kKinds), containerKind) == std::end(kKinds))
        return E_FAIL;
    ComPtr<IParamConnectionEnvelope> conn;
    conn.Attach(GetEnvelopeConnection());
    // GetEnvelopeConnection returns null for several reasons, a missing track among them, so this
    // code does not prove that memory ran out.
    if (!conn)
        return E_OUTOFMEMORY;
    // The attributes are set between Lock(TRUE) and Lock(FALSE) as one change. From here on a
    // return must not skip the unlock.
    if (FAILED(conn->Lock(TRUE)))
        return E_FAIL;
    // The setters take pointers to non-const values, so the const arguments are copied to locals
    // first.
    GUID type = CONNTYPE_ENVELOPE, kind = containerKind, id = containerGuid, cat = category,
         cls = categoryClass, param = parameterType;
    conn->SetConnectionType(&type);
    // For a clip envelope the GUID of this stream's own clip replaces the one the caller passed.
    if (containerKind == CONTAINER_CLIP)
        GetClipGuid(&id);
    conn->SetContainerAttributes(&kind, containerNum, &id);
    conn->SetCategoryAttributes(&cat, &cls);
    conn->SetParameterAttributes(&param, parameterNum);
    conn->Lock(FALSE);
    static const GUID kNoDefault[] = {platform::com::guidOf("0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88"),
                                      platform::com::guidOf("33381FE0-87FB-4F44-9C17-3A604E6E2A53")};
    // These two parameter types get neither a neutral value nor an initial offset. The others get
    // both from the same default, the offset only where the connection reports that it can be
    // offset.
    if (parameterType != kNoDefault[0] && parameterType != kNoDefault[1]) {
        double value = 0.0;
        if (SUCCEEDED(GetParamDefaultValue(parameterType, parameterNum, &value))) {
            conn->SetNeutralValue(value);
            if (conn->IsOffsetable() == S_OK)
                conn->SetInitialOffset(value);
        }
    }
    // Without bind the target is merely stored, and joining a group is left to a later call such
    // as RebindEnvelope.
    return bind ? conn->BindToConnectionGroup() : S_OK;
}

HRESULT CStream::CopyEnvelopeSettings(CStream* source) {
    // It is enough that one side has a connection: the missing one is created below, so the source
    // may also gain a connection by being copied from.
    if (!source || (!m_envelope && !source->m_envelope))
        return S_OK;
    ComPtr<IParamConnectionEnvelope> mine, theirs;
    mine.Attach(GetEnvelopeConnection());
    theirs.Attach(source->GetEnvelopeConnection());
    if (!mine || !theirs)
        return E_OUTOFMEMORY;
    HRESULT hr = mine->Lock(TRUE);
    if (SUCCEEDED(hr)) {
        GUID type = GUID_NULL;
        // The result is chained: after the first failure the later attributes are not copied,
        // while those already set stay set.
        if (SUCCEEDED(hr = theirs->GetConnectionType(&type)))
            hr = mine->SetConnectionType(&type);
        GUID kind = GUID_NULL, id = GUID_NULL;
        INT number = kNoContainer;
        if (SUCCEEDED(hr) && SUCCEEDED(hr = theirs->GetContainerAttributes(&kind, &number, &id))) {
            if (kind == CONTAINER_TRACK) {
                // A track envelope follows this stream's track and not the source's. The source's
                // number serves only when this stream has no track.
                hr = mine->SetContainerAttributes(&kind, m_track ? m_track->GetTrackId() : number,
                                                  &id);
            } else if (kind == CONTAINER_CLIP) {
                // The clip GUID is likewise this stream's own, so the copy refers to this clip. A
                // bus, below, is shared and keeps the source's number and id.
                GetClipGuid(&id);
                hr = mine->SetContainerAttributes(&kind, kNoContainer, &id);
            } else if (kind == CONTAINER_BUS) {
                hr = mine->SetContainerAttributes(&kind, number, &id);
            }
        }
        GUID category = GUID_NULL, clsid = GUID_NULL;
        if (SUCCEEDED(hr) && SUCCEEDED(hr = theirs->GetCategoryAttributes(&category, &clsid)))
            hr = mine->SetCategoryAttributes(&category, &clsid);
        GUID param = GUID_NULL;
        std::uint32_t number2 = 0;
        if (SUCCEEDED(hr) && SUCCEEDED(hr = theirs->GetParameterAttributes(&param, &number2)))
            hr = mine->SetParameterAttributes(&param, number2);
    }
    mine->Lock(FALSE);
    return hr;
}

// True for an automation stream whose target is set and is something other than a clip, for
// example a track or a bus.
bool CStream::HasContainerEnvelope() {
    if (!m_envelope || GetStreamClass() != kClassAutomation)
        return false;
    GUID kind = GUID_NULL;
    m_envelope->GetContainerAttributes(&kind, nullptr, nullptr);
    return kind != CONTAINER_CLIP && kind != GUID_NULL;
}

// GUID_NULL doubles as "no parameter": it is returned without a connection, for streams that are
// not automation, and for a target not yet set. HasEnvelopeGuid relies on that.
GUID CStream::EnvelopeParameterType() {
    GUID type = GUID_NULL;
    if (!m_envelope || GetStreamClass() != kClassAutomation)
        return type;
    std::uint32_t number = 0;
    m_envelope->GetParameterAttributes(&type, &number);
    return type;
}

bool CStream::IsEnvelopeOfParamType() { return EnvelopeParameterType() == kClipParameter; }

bool CStream::HasEnvelopeGuid() { return EnvelopeParameterType() != GUID_NULL; }

void CStream::NotifyEventStored(std::int32_t index) {
    // Only a shape stored at index 0 makes the stream an envelope that must be bound; later shapes
    // do not ask for another binding.
    if (index == 0 && m_data && m_data->GetCount() > 0 &&
        m_data->GetEventPtr(0)->GetKind() == CEvent::SHAPE) {
        if (m_kind == kDetached)
            return;
        // The connection talks to the automation document: from inside an
        // edit that waits until the edit's locks are gone.
        if (m_editDepth > 0)
            m_rebindPending = true;
        else
            RebindEnvelope();
    }
    if (index == 0 && !GetSeqBeingLoaded()) {
        const CXTime start = GetStart();
        SetStart(start);
    }
    MarkEventsChanged();
}

// Chooses between a track and a clip as the container, depending on how many streams use the clip,
// and then joins the matching group. It must run outside the stream's edit locks, which is why
// NotifyEventStored may postpone it.
void CStream::RebindEnvelope() {
    if (!m_track)
        return;
    ComPtr<IParamConnectionEnvelope> conn;
    conn.Attach(GetEnvelopeConnection());
    if (!conn)
        return;
    GUID type = GUID_NULL;
    conn->GetConnectionType(&type);
    // A hidden connection is left as it is. The test comes first, so in that case Lock is not
    // called and no unlock is owed.
    if (type == CONNTYPE_HIDDEN || FAILED(conn->Lock(TRUE)))
        return;
    GUID envelopeType = CONNTYPE_ENVELOPE;
    conn->SetConnectionType(&envelopeType);
    GUID clipGuid = GUID_NULL;
    GetClipGuid(&clipGuid);
    IStreamProject* project = m_track->GetStreamProject();
    const std::int32_t trackId = m_track->GetTrackId();
    // Counts the streams of this clip on this track. With a count of 1 the envelope belongs to the
    // track; from 2 on it belongs to the clip. Without a project the count is 0 and the track is
    // chosen.
    const std::int32_t sameClip = project ? project->CountStreamsOfClip(trackId, clipGuid) : 0;
    if (sameClip < 2) {
        GUID kind = GUID_NULL, id = GUID_NULL;
        // The present id is read first because the setter writes kind, number and id together;
        // passing it back keeps it.
        conn->GetContainerAttributes(&kind, nullptr, &id);
        if (!m_track->IsSpecialTrack()) {
            GUID track = CONTAINER_TRACK;
            conn->SetContainerAttributes(&track, trackId, &id);
        }
    } else {
        GUID clip = CONTAINER_CLIP;
        conn->SetContainerAttributes(&clip, kNoContainer, &clipGuid);
    }
    conn->Lock(FALSE);
    // Streams of a sequence that is neither active nor loading get their attributes but do not
    // join a group.
    if (GetActiveSeq() == GetGrandParent() || GetSeqBeingLoaded())
        conn->BindToConnectionGroup();
}

// --- reading the envelope ------------------------------------------------------------

void CStream::ShapeSpan(std::int32_t index, std::int64_t* start, std::int64_t* end) {
    // Events are stored relative to the stream's absolute offset. With an offset of 1,000 ticks, a
    // shape from 200 to 500 spans 1,200 to 1,500. The event at index must be a shape, since the
    // pointer is not tested. The sums saturate, so a shape with an extreme end does not wrap
    // round.
    const CXTime origin(GetAbsOffset());
    const std::int64_t base = origin.GetTicks64();
    const CShapeEvent* shape = std::as_const(*m_data).GetEventPtr(index)->GetShape();
    *start = SaturatingAdd(base, shape->GetStart().GetTicks64(&origin));
    *end = SaturatingAdd(base, shape->GetEndTime().GetTicks64(&origin));
}

// On entry *time is the asked reference time; on return it may be the time from which the value
// holds. The result tells the cases apart: S_OK for a value at that time, S_FALSE for a time
// before the first shape, 2 for a stream that does not begin with a shape.
HRESULT CStream::GetValueAt(std::int64_t* time, double* value) {
    if (!time || !value)
        return E_POINTER;
    CRecursiveLockHold held(m_lock);
    ITimeConvert* converter = GetConverter();
    const std::int32_t n = GetEventCount();
    if (n == 0 || !std::as_const(*m_data).GetEventPtr(0)->GetShape()) {
        *value = 0.0;
        *time = kOneDay;
        return 2;
    }
    const std::int64_t origin = OffsetUTicks();
    const std::int64_t t = UTicksOfRefTime(converter, *time);
    // The event before the first one that starts after t is the last that starts at or before it.
    // With starts 0, 480 and 960 and t = 500, the search gives 2, so i is 1. Events that are not
    // shapes are then stepped over backwards.
    std::int32_t i = m_data->FindFirstAfter(GetAbsOffset(), t - origin) - 1;
    while (i >= 0 && !std::as_const(*m_data).GetEventPtr(i)->GetShape())
        --i;
    std::int64_t s = 0, e = 0;
    // Before the first shape its start value is reported along with the time it begins, and
    // S_FALSE marks that it is not yet in force.
    if (i < 0) {
        const CShapeEvent& first = *std::as_const(*m_data).GetEventPtr(0)->GetShape();
        ShapeSpan(0, &s, &e);
        *value = first.GetStartValue();
        *time = RefTimeOfUTicks(converter, s);
        return S_FALSE;
    }
    const CShapeEvent& shape = *std::as_const(*m_data).GetEventPtr(i)->GetShape();
    ShapeSpan(i, &s, &e);
    // A shape of no length has no curve to interpolate, so it is treated as a jump.
    if (shape.IsJump() || s == e) {
        *value = shape.GetStartValue();
        *time = RefTimeOfUTicks(converter, s);
        return S_OK;
    }
    // Inside a curve the value belongs to the asked moment, so *time stays unchanged. The curve is
    // evaluated in ticks relative to the stream's offset.
    if (t < e) {
        double v = shape.GetStartValue();
        shape.GetRawValueAt(&v, CXTime(converter, t - origin));
        *value = v;
        return S_OK;
    }
    *value = HeldValue(shape);
    *time = RefTimeOfUTicks(converter, e);
    return S_OK;
}

// Appends the segments that overlap the window after the first `filled` entries. On entry *count
// is the capacity of the array, on success the number of entries used. If memory runs out, both
// the array and *count stay as they were.
HRESULT CStream::GetEnvelope(std::int64_t start, std::int64_t end, std::uint32_t* count,
                             _MP_ENVELOPE_SEGMENT** segments, std::uint32_t filled) {
    if (!count || !segments)
        return E_POINTER;
    CRecursiveLockHold held(m_lock);
    // A request that starts before the end of the previous one means the reader went back;
    // consecutive windows leave the flag alone.
    if (start < m_lastRequestEnd)
        m_restart = 1;
    m_lastRequestEnd = end;
    const std::int32_t n = GetEventCount();
    ITimeConvert* converter = GetConverter();
    std::int32_t first = 0, last = 0;
    std::int64_t lo = 0, hi = 0;
    if (n > 0) {
        const CXTime origin(GetAbsOffset());
        const std::int64_t base = origin.GetTicks64();
        lo = UTicksOfRefTime(converter, start);
        hi = UTicksOfRefTime(converter, end);
        // From the last shape starting before the window to the first one
        // starting at or after its end.
        first = std::max(m_data->FindFirstAtOrAfter(origin, lo - base) - 1, 0);
        last = m_data->FindFirstAtOrAfter(origin, hi - base);
    }
    // An upper bound: the loop may skip events that are not shapes, lie outside the window or
    // shrink to nothing, but it cannot write more than this.
    const std::uint32_t room = filled + static_cast<std::uint32_t>(std::max(last - first, 0));
    if (last > first && *count < room) {
        // The array belongs to the caller and is replaced here, so the old and new blocks must
        // both use the COM task allocator. The entries already filled are copied before the old
        // block is freed.
        auto* grown =
            static_cast<_MP_ENVELOPE_SEGMENT*>(CoTaskMemAlloc(room * sizeof(_MP_ENVELOPE_SEGMENT)));
        if (!grown)
            return E_OUTOFMEMORY;
        if (*segments) {
            if (filled)
                std::memcpy(grown, *segments, filled * sizeof(_MP_ENVELOPE_SEGMENT));
            CoTaskMemFree(*segments);
        }
        *segments = grown;
    }
    std::uint32_t used = filled;
    const std::int32_t rate = converter ? converter->GetSampleRate() : 0;
    // One sample in 100 ns units, rounded: 208 at 48,000 Hz. Zero stands for an unknown rate, in
    // which case ends are not trimmed below.
    const std::int64_t oneSample = rate > 0 ? std::llround(1e7 / rate) : 0;
    std::int64_t s = 0, e = 0;
    for (std::int32_t k = first; k < last; ++k) {
        const CShapeEvent* shape = std::as_const(*m_data).GetEventPtr(k)->GetShape();
        if (!shape)
            continue;
        ShapeSpan(k, &s, &e);
        // Overlapping [lo, hi): a jump at the window's start counts.
        if (!(s < hi && (e > lo || s >= lo)))
            continue;
        _MP_ENVELOPE_SEGMENT& seg = (*segments)[used];
        seg.rtStart = RefTimeOfUTicks(converter, s);
        seg.rtEnd = RefTimeOfUTicks(converter, e);
        seg.valStart = static_cast<float>(shape->GetStartValue());
        seg.valEnd = static_cast<float>(HeldValue(*shape));
        seg.iCurve = static_cast<_MP_CURVE_TYPE>(shape->GetCurveKind());
        seg.flags = 0;
        // The neighbour is sought among all events up to n, not up to last, because the shape that
        // follows the window may still share a sample with its final segment.
        if (k + 1 < n && rate > 0) {
            std::int64_t ns = 0, ne = 0;
            if (std::as_const(*m_data).GetEventPtr(k + 1)->GetShape()) {
                ShapeSpan(k + 1, &ns, &ne);
                // The next segment owns the sample they share.
                if (SampleOf(RefTimeOfUTicks(converter, ns), rate) == SampleOf(seg.rtEnd, rate)) {
                    // At 48,000 Hz, an end at 10,000,000 falls on sample 48,000. If the next shape
                    // starts on that sample, this end becomes 9,999,792.
                    seg.rtEnd -= oneSample;
                    // A segment that shrinks below zero length is dropped: used is not advanced,
                    // so the next one overwrites its slot. A zero-length shape followed by another
                    // on the same sample goes this way.
                    if (seg.rtEnd < seg.rtStart)
                        continue;
                }
            }
        }
        ++used;
    }
    *count = used;
    m_restart = 0;
    return S_OK;
}

// --- recording ------------------------------------------------------------------------

std::int64_t CStream::NowRefTime() {
    IStreamProject* project = m_track ? m_track->GetStreamProject() : nullptr;
    return project ? project->GetNowRefTime() : 0;
}

// Fetches the group under the stream's lock but asks for its value after leaving it, because the
// group calls streams under its own lock. Without a group the value is 0.
double CStream::EnvelopeGroupValue() {
    ComPtr<IParamConnectionGroup> group;
    {
        CRecursiveLockHold held(m_lock);
        if (m_envelope)
            m_envelope->GetConnectionGroup(group.GetAddressOf());
    }
    double value = 0.0;
    if (group)
        group->GetCurrentValue(&value);
    return value;
}

// Drops a value that repeats the last point exactly in time and value. Markers are exempt, since
// each one delimits a pass. Callers hold the stream's lock.
void CStream::AddPoint(std::int64_t time, double value) {
    if (!m_points.empty() && !IsMarker(value) && m_points.back().time == time &&
        m_points.back().value == value)
        return;
    m_points.push_back({time, value});
}

HRESULT CStream::OnAdvise(IParamConnection*) {
    CRecursiveLockHold held(m_lock);
    m_pendingPunch = 0;
    m_restart = 1;
    return S_OK;
}

HRESULT CStream::OnUnadvise(IParamConnection*) {
    return S_OK;
}

HRESULT CStream::OnReset() {
    CRecursiveLockHold held(m_lock);
    m_lastRequestEnd = 0;
    m_restart = 1;
    return S_OK;
}

// Adds a parameter change or a pass marker to the recorded points. The events stay untouched until
// OnEndRecord writes them.
HRESULT CStream::OnNotify(double value) {
    // Markers take the group's value: asked before the stream's lock, since
    // the group calls streams under its own.
    const double current = IsMarker(value) ? EnvelopeGroupValue() : 0.0;
    CRecursiveLockHold held(m_lock);
    // The record state runs from 0 (idle) through 1 (set up by OnInitRecord) to 2 (punched in);
    // points are taken here only in state 2.
    if (m_recordState != 2)
        return S_OK;
    const std::int64_t now = NowRefTime();
    const double nowSeconds = static_cast<double>(now) * 1e-7;
    const std::int32_t rate = GetConverter() ? GetConverter()->GetSampleRate() : 0;
    const double sample = rate > 0 ? 1.0 / rate : 0.0;
    // Both ends of the punch window are inclusive. OnInitRecord sets both to INT64_MAX, so until a
    // punch-in lowers the first one no ordinary time passes.
    if (now < m_punchInTime || now > m_punchOutTime)
        return S_OK;
    // Time moving back means a loop only while a pass is open; after an end marker there is
    // nothing to close. The starting value of -1 keeps the first notification from looking like a
    // wrap.
    if (nowSeconds < m_lastRecordedTime &&
        (m_points.empty() || m_points.back().value != kPassEnd)) {
        // The transport wrapped: the pass ends at the loop's end and a new
        // one begins at its start.
        std::int64_t loopStart = 0, loopEnd = 0;
        IStreamProject* project = m_track ? m_track->GetStreamProject() : nullptr;
        if (project && SUCCEEDED(project->GetLoopRefTimes(&loopStart, &loopEnd))) {
            AddPoint(loopEnd, kPassEnd);
            AddPoint(loopStart, kPassStart);
        }
    }
    // Strictly after: a second value at the very same time is kept (or
    // dropped as a duplicate by AddPoint).
    const bool justAfter =
        nowSeconds > m_lastRecordedTime && nowSeconds < m_lastRecordedTime + sample;
    // A marker that comes within a sample of the last value takes that value back, so that the
    // group's current value can stand in its place.
    if (value < 0 && justAfter && !m_points.empty()) {
        const std::size_t n = m_points.size();
        // The pass holds nothing but its start marker and one value. A new start marker removes
        // both, as it opens the pass afresh; an end marker removes the value and keeps the start.
        if (n >= 2 && m_points[n - 2].value == kPassStart) {
            m_points.resize(value == kPassStart ? n - 2 : n - 1);
        } else if (m_points.back().value == kPassEnd) {
            // The last point already ends a pass: that marker and the value before it go, and the
            // new marker is not recorded.
            m_points.resize(n >= 2 ? n - 2 : 0);
            return S_OK;
        } else {
            m_points.pop_back();
        }
    }
    // The order matters to OnEndRecord: a start marker comes before its value and an end marker
    // after it, so both values lie inside the stretch.
    if (value == kPassStart) {
        AddPoint(now, kPassStart);
        AddPoint(now, current);
    } else if (value == kPassEnd) {
        AddPoint(now, current);
        AddPoint(now, kPassEnd);
    } else if (!justAfter) {
        // Ordinary values less than a sample after the last one are dropped: at 48,000 Hz that is
        // about 20.8 microseconds. Only the values stored here move the recorded time, so the
        // interval is measured from the last of them.
        AddPoint(now, value);
        m_lastRecordedTime = nowSeconds;
    }
    return S_OK;
}

// Prepares a recording and leaves the state at 1; values are not taken until OnPunchIn. S_FALSE
// means that this envelope does not take part.
HRESULT CStream::OnInitRecord() {
    GUID type = GUID_NULL, kind = GUID_NULL;
    {
        CRecursiveLockHold held(m_lock);
        if (!m_envelope)
            return S_FALSE;
        m_envelope->GetConnectionType(&type);
        m_envelope->GetContainerAttributes(&kind, nullptr, nullptr);
    }
    // A connection the engine keeps for itself records nothing; a targeted
    // envelope of a track or bus does.
    if (type == CONNTYPE_HIDDEN || (kind != CONTAINER_TRACK && kind != CONTAINER_BUS))
        return S_FALSE;
    // Touch is the fallback when the document cannot be reached. The document is asked between the
    // two locked sections, not under the stream's lock.
    AUTOMATION_RECORDMODE mode = AUTOMATION_RECORDMODE_TOUCH;
    IStreamProject* project = m_track ? m_track->GetStreamProject() : nullptr;
    ComPtr<IAutomationDoc> doc;
    if (project && SUCCEEDED(project->GetAutomationDoc(doc.GetAddressOf())) && doc)
        doc->GetRecordMode(&mode);
    bool replay = false;
    {
        CRecursiveLockHold held(m_lock);
        m_recordState = 0;
        m_points.clear();
        m_points.reserve(1000);
        m_punchInTime = m_punchOutTime = INT64_MAX;
        // With -1, a first value at time 0 is neither earlier than the last one nor within a
        // sample of it, so it is stored.
        m_lastRecordedTime = -1.0;
        m_punchedOut = 0;
        m_recordMode = mode;
        m_recordState = 1;
        // An immediate punch-in that arrived before the recording was set up was only remembered.
        // It is replayed after the lock is released, because OnPunchIn ends up asking the group
        // for its value.
        if (m_pendingPunch) {
            --m_pendingPunch;
            replay = true;
        }
    }
    if (replay)
        OnPunchIn(0, PUNCH_NOW);
    return S_OK;
}

// Opens the punch window and moves the state from 1 to 2. An immediate punch also records a start
// marker; a timed one in touch or autopunch mode merely sets where the window begins.
HRESULT CStream::OnPunchIn(std::int64_t start, PUNCH_TYPE punch) {
    const bool now = (punch & PUNCH_NOW) != 0;
    bool marker = false;
    {
        CRecursiveLockHold held(m_lock);
        if (now) {
            // Remembered before the state is checked, so that a punch arriving too early is not
            // lost: OnInitRecord replays it.
            m_pendingPunch = 1;
            start = 0;
        }
        if (m_recordState != 1)
            return S_OK;
        // Until its first punch-out, overwrite mode reacts only to punches that carry
        // PUNCH_OVERWRITE. After that punch-out it takes the same paths as touch.
        if (m_recordMode == AUTOMATION_RECORDMODE_OVERWRITE && !m_punchedOut) {
            if (!(punch & PUNCH_OVERWRITE))
                return S_OK;
            m_punchInTime = now ? NowRefTime() : start;
            marker = true;
        } else if (!now) {
            m_punchInTime = start;
        } else {
            // Autopunch keeps the punch-in time it was given, so an immediate punch does not widen
            // the window. In the other cases the window opens from time 0.
            if (m_recordMode != AUTOMATION_RECORDMODE_AUTOPUNCH)
                m_punchInTime = 0;
            marker = true;
        }
        m_recordState = 2;
    }
    // Sent after the lock is left, since OnNotify asks the group first, and after the state has
    // become 2, since OnNotify would otherwise ignore the marker.
    if (marker)
        OnNotify(kPassStart);
    return S_OK;
}

HRESULT CStream::OnPunchOut(std::int64_t end, PUNCH_TYPE punch) {
    const bool now = (punch & PUNCH_NOW) != 0;
    const double current = EnvelopeGroupValue();
    CRecursiveLockHold held(m_lock);
    if (now) {
        // An immediate punch-out counts only if an immediate punch-in is still open.
        if (!m_pendingPunch)
            return S_OK;
        m_pendingPunch = 0;
    }
    if (m_recordState != 2)
        return S_OK;
    if (m_recordMode == AUTOMATION_RECORDMODE_OVERWRITE && !m_punchedOut) {
        if (!(punch & PUNCH_OVERWRITE))
            return S_OK;
        m_punchOutTime = end;
        // The closing value and marker are stored directly, without the window test of the
        // immediate case below.
        AddPoint(NowRefTime(), current);
        AddPoint(NowRefTime(), kPassEnd);
        m_punchedOut = 1;
        // If an immediate punch is still held, recording goes on after the overwrite pass, now by
        // the touch rules because m_punchedOut is set.
        m_recordState = m_pendingPunch ? 2 : 1;
    } else if (now) {
        if (m_recordMode != AUTOMATION_RECORDMODE_AUTOPUNCH)
            m_punchOutTime = kOneDay;
        const std::int64_t at = NowRefTime();
        if (at >= m_punchInTime && at <= m_punchOutTime) {
            AddPoint(at, current);
            AddPoint(at, kPassEnd);
        }
        m_recordState = 1;
    } else {
        // A timed punch-out records no end marker, so the stretch may stay open; OnEndRecord then
        // picks its end.
        m_punchOutTime = end;
        m_recordState = 1;
    }
    return S_OK;
}

// Turns the recorded points into events: it splits them into passes, chooses by mode which ranges
// to replace, and has WritePass write them. S_FALSE means nothing was recorded.
HRESULT CStream::OnEndRecord() {
    const double current = EnvelopeGroupValue();
    std::int64_t loopStart = 0, loopEnd = 0;
    IStreamProject* project = m_track ? m_track->GetStreamProject() : nullptr;
    if (project)
        project->GetLoopRefTimes(&loopStart, &loopEnd);
    const std::int64_t now = NowRefTime();
    // The group and the project were asked beforehand, without a lock. From here events change, so
    // the streams that share them are locked too, not just this one.
    CStreamEditLock edit(this);
    if (m_recordState == 0)
        return S_FALSE;
    // An immediate punch that is still open when recording stops is closed here with the group's
    // value.
    if (m_pendingPunch && m_recordState == 2 && now >= m_punchInTime && now <= m_punchOutTime) {
        AddPoint(now, current);
        AddPoint(now, kPassEnd);
    }
    m_pendingPunch = 0;
    m_recordState = 0;
    if (m_points.empty()) {
        m_points.clear();
        return S_FALSE;
    }
    if (m_recordMode < AUTOMATION_RECORDMODE_TOUCH ||
        m_recordMode > AUTOMATION_RECORDMODE_AUTOPUNCH)
        return E_UNEXPECTED;

    // Passes: a pass ends where time goes back before its first point.
    struct Pass {
        std::int32_t first;
        std::int32_t count;
    };
    std::vector<Pass> passes;
    const std::int32_t n = static_cast<std::int32_t>(m_points.size());
    for (std::int32_t i = 0; i < n; ++i) {
        // The comparison is with the first point of the pass, not with the previous point. Times
        // 10, 20, 30, 5, 8 give two passes, of three and two points; 10, 20, 15 stay one pass.
        if (passes.empty() || m_points[static_cast<std::size_t>(i)].time <
                                  m_points[static_cast<std::size_t>(passes.back().first)].time)
            passes.push_back({i, 0});
        ++passes.back().count;
    }
    ITimeConvert* converter = GetConverter();
    auto at = [&](std::int64_t refTime) { return RefTimeToTime(converter, refTime); };
    auto point = [&](std::int32_t i) { return m_points[static_cast<std::size_t>(i)]; };
    std::int32_t mode = m_recordMode;
    for (std::size_t p = 0; p < passes.size(); ++p) {
        const Pass pass = passes[p];
        const std::int32_t passEnd = pass.first + pass.count;
        if (mode == AUTOMATION_RECORDMODE_AUTOPUNCH) {
            // Autopunch keeps only the last pass; earlier times round the loop are discarded.
            if (p + 1 != passes.size())
                continue;
            std::int64_t stop = m_punchOutTime;
            // A single pass stopped before the punch-out replaces the envelope only up to the
            // stopping point. After a loop the whole punch range is replaced.
            if (passes.size() == 1 && now < m_punchOutTime)
                stop = now;
            WritePass(pass.first, pass.count, at(m_punchInTime), at(stop));
        } else if (mode == AUTOMATION_RECORDMODE_OVERWRITE) {
            // In overwrite mode the first pass replaces everything from its first point to its
            // last, gaps included. The later passes are handled as touch, hence the local copy of
            // the mode.
            WritePass(pass.first, pass.count, at(point(pass.first).time),
                      at(point(passEnd - 1).time));
            mode = AUTOMATION_RECORDMODE_TOUCH;
        } else {
            // Touch replaces only the stretches that end markers delimit. Points at 10 (start), 14
            // (end), 20 (start) and 25 (end) rewrite 10 to 14 and 20 to 25 and leave 14 to 20
            // alone.
            std::int32_t k = pass.first;
            while (k < passEnd) {
                std::int32_t j = k;
                while (j < passEnd && point(j).value != kPassEnd)
                    ++j;
                const bool closed = j < passEnd;
                const std::int32_t stop = closed ? j : passEnd - 1;
                std::int64_t from = point(k).time;
                // In a later pass, a stretch without a start marker carries on from before the
                // wrap, so it reaches back to the loop's start.
                if (p > 0 && point(k).value != kPassStart)
                    from = loopStart;
                // An open stretch ends at the last point in the first pass, but at the loop's end
                // in a later one.
                std::int64_t to = closed ? point(j).time
                                         : (p == 0 ? point(passEnd - 1).time : loopEnd);
                WritePass(k, stop - k + 1, at(from), at(to));
                k = stop + 1;
            }
        }
    }
    Resort();
    m_points.clear();
    return S_OK;
}

// Replaces the range from start to end with `count` recorded points: clear, insert the points as
// jumps, add a closing value, then let SimplifyShapes reduce the run. A range that was cleared
// stays cleared even if no point is written.
HRESULT CStream::WritePass(std::int32_t first, std::int32_t count, const CXTime& start,
                           const CXTime& end) {
    CStreamEditLock edit(this);
    ITimeConvert* converter = GetConverter();
    // Taken before clearing, to tell below whether the new shapes reach past the former last
    // index.
    const std::int32_t lastBefore = GetEventCount() - 1;
    std::int32_t p = ClearEnvelopeRange(start, end);
    if (OffsetUTicks() != 0) {
        // Recorded times are absolute: so are the stream's from here on.
        ShiftAllEvents(OffsetUTicks());
        SetOffset(CXTime(converter, std::int64_t{0}));
        CXTime contentEnd;
        GetContentEnd(&contentEnd, 0, false);
        // One tick is added so that a shape starting exactly at the content's end still lies
        // within the stream.
        SetLength(CXTime(converter, SaturatingAdd(contentEnd.GetTicks64(), 1)), 0);
    }
    const std::int64_t lo = start.GetTicks64();
    const std::int64_t hi = end.GetTicks64();
    std::int64_t s = 0, e = 0;
    // The comma expression fills in e before it is compared. The condition holds when the
    // preceding shape ends exactly where the pass starts.
    const bool joinsBefore = p > 0 && m_data->GetEventPtr(p - 1)->GetShape() &&
                             (ShapeSpan(p - 1, &s, &e), e == lo);
    bool hasFollowing = false;
    double following = 0.0;
    if (p < GetEventCount() && m_data->GetEventPtr(p)->GetShape()) {
        ShapeSpan(p, &s, &e);
        // A shape that starts exactly at the pass's end supplies the closing value, so that the
        // new run meets it without a step.
        if (s == hi) {
            hasFollowing = true;
            following = m_data->GetEventPtr(p)->GetShape()->GetStartValue();
        }
    }
    HRESULT result = S_OK;
    std::int32_t written = 0;
    std::int32_t at = p;
    bool skippedFirst = false;
    double lastValue = 0.0;
    std::int64_t lastTime = 0;
    for (std::int32_t i = first; i < first + count; ++i) {
        const RecordPoint pt = m_points[static_cast<std::size_t>(i)];
        const std::int64_t t = UTicksOfRefTime(converter, pt.time);
        // A point outside the range stops the writing, but those already inserted are still closed
        // and simplified below; the error is returned at the end.
        if (t < lo || t > hi) {
            result = E_UNEXPECTED;
            break;
        }
        if (IsMarker(pt.value))
            continue;
        // The first value is left out because the preceding shape already ends at that moment;
        // that shape enters the run instead.
        if (joinsBefore && !skippedFirst) {
            skippedFirst = true;
            continue;
        }
        CShapeEvent shape(converter);
        shape.SetStart(RefTimeToTime(converter, pt.time));
        shape.SetCurveKind(MP_CURVE_JUMP);
        shape.SetStartValue(pt.value);
        shape.SetEndValue(pt.value);
        CImportNestingScope raw;
        InsertEvent(at, CEvent(shape));
        ++at;
        ++written;
        lastValue = pt.value;
        lastTime = t;
    }
    if (written > 0) {
        // The last value came before the end of the range, so a jump is added at the end. It takes
        // the start value of the following shape, or repeats the last value if none adjoins.
        if (lastTime < hi) {
            CShapeEvent shape(converter);
            shape.SetStart(CXTime(converter, hi));
            shape.SetCurveKind(MP_CURVE_JUMP);
            const double v = hasFollowing ? following : lastValue;
            shape.SetStartValue(v);
            shape.SetEndValue(v);
            InsertEvent(at, CEvent(shape));
            ++at;
        } else if (hasFollowing) {
            // The last point lies on the end itself. Its value is replaced, because a second shape
            // at the same time would only add a step.
            CShapeEvent* last = m_data->GetEventPtr(at - 1)->GetShape();
            last->SetStartValue(following);
            last->SetEndValue(following);
        }
        // Five events before give a last index of 4; three points inserted at 5 end at index 7, so
        // the length must be worked out again.
        const bool grew = at - 1 > lastBefore;
        // The shape that ends where the pass starts joins the run, so that
        // the first fitted segment can start from it.
        const std::int32_t runStart = skippedFirst ? p - 1 : p;
        SimplifyShapes(runStart, at - runStart);
        if (grew) {
            // Marked stale first, so that GetContentEnd does not answer with the end from before
            // the insertion.
            m_contentEndStale = 1;
            CXTime contentEnd;
            GetContentEnd(&contentEnd, 0, false);
            CXTime offset(GetAbsOffset());
            SetLength(CXTime(converter, SaturatingAdd(contentEnd.GetTicks64() -
                                                          offset.GetTicks64(),
                                                      1)),
                      0);
        }
    }
    BroadcastEventsReset(0);
    return result == S_OK ? 0 : result;
}

// --- free operations -----------------------------------------------------------------

void NotifyEnvelopeValueAtNow(CStream* stream) {
    // Sends the envelope's value at the current time to its group, so that the parameter follows
    // an edit at once. Before the first shape GetValueAt returns S_FALSE and nothing is sent.
    if (!stream)
        return;
    ComPtr<IParamConnectionEnvelope> conn;
    conn.Attach(stream->GetEnvelopeConnection());
    if (!conn)
        return;
    ComPtr<IParamConnectionGroup> group;
    if (conn->GetConnectionGroup(group.GetAddressOf()) != S_OK || !group)
        return;
    conn = nullptr;
    std::int32_t offsetMode = 0;
    // A group in offset mode is skipped, as is one whose mode cannot be read.
    if (FAILED(group->GetNotifyMode(&offsetMode)) || offsetMode)
        return;
    IStreamProject* project = stream->GetTrack() ? stream->GetTrack()->GetStreamProject() : nullptr;
    std::int64_t now = project ? project->GetNowRefTime() : 0;
    double value = 0.0;
    if (stream->GetValueAt(&now, &value) == S_OK)
        group->Notify(nullptr, value, FALSE);
}

// Locks two streams in address order, the same order as CStreamEditLock, so the two kinds of lock
// do not block each other. Passing one stream twice locks it once. Neither pointer may be null.
CStreamPairLock::CStreamPairLock(CStream* a, CStream* b)
    : m_first(std::min(a, b)), m_second(std::max(a, b)) {
    m_first->m_lock.Enter();
    if (m_second != m_first)
        m_second->m_lock.Enter();
}

CStreamPairLock::~CStreamPairLock() {
    if (m_second != m_first)
        m_second->m_lock.Leave();
    m_first->m_lock.Leave();
}

// --- helpers of the envelope's users -----------------------------------------------------

HRESULT CStream::SyncEnvelopeToEngine(bool fromStart) {
    // Brings a playing engine up to date after an edit. With fromStart the engine's envelope is
    // merely flushed from time 0; otherwise it is flushed from now on and sent again from there.
    ISeqEngineState* engine = GetSeqEngineState();
    if (!engine || !engine->IsPlaying() || !m_envelope)
        return S_OK;
    ComPtr<IParamConnectionGroup> group;
    if (m_envelope->GetConnectionGroup(group.GetAddressOf()) != S_OK || !group)
        return S_OK;
    const std::int64_t now = NowRefTime();
    HRESULT hr = group->FlushEnvelope(nullptr, fromStart ? 0 : now, INT64_MAX);
    if (FAILED(hr) || fromStart)
        return FAILED(hr) ? hr : S_OK;
    hr = group->ResendEnvelope(nullptr, now);
    if (hr != S_OK)
        return hr;
    ITimeConvert* converter = GetConverter();
    const CXTime at = RefTimeToTime(converter, now);
    const std::int32_t index = FindEventCovering(at, false);
    // The index may lie past the last event or name one that is not a shape; in both cases there
    // is no held value to send.
    if (index >= GetEventCount() || !std::as_const(*m_data).GetEventPtr(index)->GetShape())
        return S_OK;
    std::int64_t s = 0, e = 0;
    ShapeSpan(index, &s, &e);
    // Inside a shape the segments just sent again cover the present moment.
    if (UTicksOfRefTime(converter, now) < e)
        return S_OK;
    // In a gap the engine has no segment: it gets the value held there.
    double offset = 0.0;
    if (FAILED(group->GetOffsetValue(&offset)))
        offset = 0.0;
    hr = group->NotifyEx(nullptr, HeldValue(*std::as_const(*m_data).GetEventPtr(index)->GetShape()), offset);
    return FAILED(hr) ? hr : S_OK;
}

// The parameter's number is read but not compared, so the first linked automation stream of that
// type is returned. No reference is added to it.
CStream* CStream::FindLinkedEnvelopeStream(const GUID& parameterType) const {
    for (CStream* linked : GetLinkedStreams()) {
        if (!linked->m_envelope || linked->GetStreamClass() != kClassAutomation)
            continue;
        GUID type = GUID_NULL;
        std::uint32_t number = 0;
        if (SUCCEEDED(linked->m_envelope->GetParameterAttributes(&type, &number)) &&
            type == parameterType)
            return linked;
    }
    return nullptr;
}

CStream* CStream::FindClipEnvelopeStream() const {
    return FindLinkedEnvelopeStream(kClipParameter);
}

// Copies the shapes between start and end into another stream, moved by offset, and replaces what
// lies there. Returns the number of shapes copied, with 0 for a null target.
std::int32_t CStream::CopyEnvelopeTo(const CXTime& start, const CXTime& end, CStream* target,
                                     const CXTime& offset) {
    if (!target || !m_data)
        return 0;
    ITimeConvert* converter = GetConverter();
    const std::int64_t lo = start.GetTicks64();
    const std::int64_t hi = end.GetTicks64();
    const std::int64_t shift = offset.GetTicks64();
    std::vector<CShapeEvent> copies;
    {
        // The pieces are gathered under this stream's lock and inserted after it is left, so this
        // function does not hold it while it changes the target.
        CRecursiveLockHold held(m_lock);
        std::int64_t s = 0, e = 0;
        for (std::int32_t i = 0; i < GetEventCount(); ++i) {
            const CShapeEvent* shape = m_data->GetEventPtr(i)->GetShape();
            if (!shape)
                continue;
            ShapeSpan(i, &s, &e);
            if (!(s < hi && (e > lo || s >= lo)))
                continue;
            // The part inside the range, in absolute ticks.
            const std::int64_t from = std::max(s, lo);
            const std::int64_t to = std::min(e, hi);
            CShapeEvent piece(converter);
            piece.SetCurveKind(shape->GetCurveKind());
            double startValue = shape->GetStartValue();
            double endValue = HeldValue(*shape);
            const CXTime origin(GetAbsOffset());
            // Where the range cuts a shape, the value at the cut is computed from the original
            // curve, in ticks relative to this stream's offset. An uncut end keeps its stored
            // value.
            if (from > s)
                shape->GetRawValueAt(&startValue, CXTime(converter, from - origin.GetTicks64()));
            if (to < e)
                shape->GetRawValueAt(&endValue, CXTime(converter, to - origin.GetTicks64()));
            piece.SetStart(CXTime(converter, SaturatingAdd(from, shift)));
            // A jump is given no duration; the other curves last as long as the part inside the
            // range.
            if (shape->GetCurveKind() != MP_CURVE_JUMP)
                piece.SetDuration(CXTime(converter, to - from));
            piece.SetStartValue(startValue);
            piece.SetEndValue(endValue);
            copies.push_back(piece);
        }
    }
    const std::int32_t n = static_cast<std::int32_t>(copies.size());
    std::int32_t at = target->GetEventCount();
    // With nothing to copy the target's range is not cleared, so its envelope stays as it is.
    if (n > 0) {
        const std::int32_t cleared = target->ClearEnvelopeRangeIfAny(
            CXTime(converter, SaturatingAdd(lo, shift)), CXTime(converter, SaturatingAdd(hi, shift)));
        // A negative result gives no position; the pieces are then appended at the end and Resort
        // puts them in place.
        if (cleared >= 0)
            at = cleared;
    }
    {
        CContainerPin pin(target);
        for (const CShapeEvent& piece : copies)
            target->InsertEvent(at++, CEvent(piece));
    }
    target->Resort();
    return n;
}

HRESULT CStream::CreateOwnClip() {
    CClip* clip = nullptr;
    if (FAILED(CClip::Create(&clip)) || !clip)
        return E_FAIL;
    const HRESULT hr = SetClip(clip);
    // Gives up the reference from Create whether or not SetClip succeeded, so the clip does not
    // leak on failure.
    clip->Release();
    return hr;
}
