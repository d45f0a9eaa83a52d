#include "model/streams/stream.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "foundation/threads/recursive_lock.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/stream_advise_sink.h"
#include "interfaces/stream_events_advise_sink.h"
#include "interfaces/stream_track.h"
#include "interfaces/time_convert.h"
#include "model/seq/seq_load_state.h"
#include "model/automation/param_connection_envelope.h"
#include "model/streams/clip.h"
#include "model/events/shape_event.h"
#include "model/streams/stream_loop_remix.h"

namespace {

// Exchanges the 8-byte values of two times; each keeps its converter.
void SwapTimeValues(CXTime& a, CXTime& b) {
    const std::uint64_t value = a.GetRawValue();
    a.SetRawValue(b.GetRawValue());
    b.SetRawValue(value);
}

CSeqContSpinWords* WordsOf(IStreamTrack* track) {
    return track ? track->GetBusyWords() : nullptr;
}

// Sets a flag word for the length of a scope.
class SendingMark {
public:
    explicit SendingMark(std::uint32_t& word) : m_word(word) { m_word = 1; }
    ~SendingMark() { m_word = 0; }
    SendingMark(const SendingMark&) = delete;
    SendingMark& operator=(const SendingMark&) = delete;

private:
    std::uint32_t& m_word;
};

}  // namespace

// --- life -------------------------------------------------------------------

CStream::CStream(ITimeConvert* converter, std::int32_t kind)
    : CBaseSeqCont(converter),
      m_kind(kind),
      m_contentEndCache(converter, std::int32_t{0}),
      m_derivedLength(converter, std::int32_t{0}),
      m_fadeInEnd(converter, std::int32_t{0}),
      m_fadeOutStart(converter, std::int32_t{0}) {
    if (SUCCEEDED(CClip::Create(&m_clip)) && m_clip)
        m_clip->AddStream(this);
}

CStream::~CStream() {
    // A stream that went through DestroyStream holds none of these; one
    // deleted on a failure path still may and must not leave them behind.
    DropEnvelope();
    if (m_clip) {
        m_clip->RemoveStream(this);
        m_clip->Release();
        m_clip = nullptr;
    }
    if (m_data) {
        CStreamImp* data = std::exchange(m_data, nullptr);
        data->RemoveOwner(this);
    }
}

void CStream::ParentTo(IStreamTrack* track) {
    m_track = track;
    SetParent(track ? track->GetTrackContainer() : nullptr);
}

void CStream::BindOwnTimes(ITimeConvert* converter) {
    m_contentEndCache.SetConverter(converter);
    m_derivedLength.SetConverter(converter);
    m_fadeInEnd.SetConverter(converter);
    m_fadeOutStart.SetConverter(converter);
}

std::uint32_t CStream::ParentWord(int number) const {
    return m_track ? m_track->GetStateWord(number) : 0;
}

void CStream::CopySettingsFrom(const CStream& source) {
    m_kind = source.m_kind;
    m_cloneWord1 = source.m_cloneWord1;
    m_cloneWord2 = source.m_cloneWord2;
    m_settingsWord = source.m_settingsWord;
    m_mixState = source.m_mixState;
}

CStream* CStream::CreateStream(IStreamTrack* track, std::int32_t capacityHint, std::int32_t kind) {
    return MakeStream(track, capacityHint, false, kind);
}

CStream* CStream::CreateStreamToLoad(IStreamTrack* track, std::int32_t kind) {
    return MakeStream(track, 0, true, kind);
}

CStream* CStream::MakeStream(IStreamTrack* track, std::int32_t capacityHint, bool unreserved,
                             std::int32_t kind) {
    if (!track)
        return nullptr;
    CSeqContBusyGuard guard(track->GetBusyWords());
    CStream* stream = new (std::nothrow) CStream(track->GetProjectConverter(), kind);
    if (!stream)
        return nullptr;
    stream->m_data = !stream->m_clip ? nullptr
                     : unreserved    ? CStreamImp::CreateUnreserved(stream)
                                     : CStreamImp::Create(stream, capacityHint);
    if (!stream->m_data) {
        delete stream;
        return nullptr;
    }
    if (kind != kPending && kind != kDetached && !track->AddStream(-1, stream)) {
        delete stream;
        return nullptr;
    }
    stream->ParentTo(track);
    ITimeConvert* converter = track->GetProjectConverter();
    const CXTime zero(converter, std::int32_t{0});
    stream->CBaseSeqCont::SetLength(zero, 0);
    stream->CBaseSeqCont::SetStart(zero);
    // A new stream is alone in its clip and holds no audio yet, so placing its
    // origin needs none of the linked re-timing a general offset change does.
    // Its own offset is 0 ticks, so a parent placed in ticks tells where it
    // lies without the sum being worked out.
    CBaseSeqCont* parent = stream->GetParent();
    const CXTime* parentOffset =
        parent && !stream->IsAbsolute() ? &parent->GetAbsOffset() : nullptr;
    const bool placed = parentOffset && parentOffset->IsTickForm()
                            ? parentOffset->GetTicks64() == 0
                            : stream->GetAbsOffset().GetTicks64() == 0;
    if (!placed)
        stream->CBaseSeqCont::SetOffset(zero);
    stream->MarkEventsChanged();
    stream->SetAbsolute(0);
    stream->m_cloneWord2 = 0;
    return stream;
}

CStream* CStream::Clone(IStreamTrack* target, std::int32_t mode, std::int32_t mustBeOne,
                        CClip* clip) {
    if (m_kind != kTrackStream || mustBeOne != 1 || !target)
        return nullptr;
    CSeqContBusyGuard guard(target->GetBusyWords());
    ITimeConvert* targetConverter = target->GetProjectConverter();
    CStream* copy = new (std::nothrow) CStream(targetConverter, m_kind);
    if (!copy)
        return nullptr;
    if (clip)
        copy->SetClip(clip);
    else if (m_clip && copy->m_clip)
        m_clip->CopyAttributesTo(copy->m_clip);
    if (!copy->m_clip || !target->AddStream(-1, copy)) {
        delete copy;
        return nullptr;
    }
    auto fail = [&]() -> CStream* {
        target->RemoveStreamAt(target->GetStreamCount() - 1);
        delete copy;
        return nullptr;
    };

    copy->CopyTimesFrom(this);
    copy->CopyIdentityFrom(this);
    copy->m_fadeInEnd.SetRawValue(m_fadeInEnd.GetRawValue());
    copy->m_fadeOutStart.SetRawValue(m_fadeOutStart.GetRawValue());
    copy->BindOwnTimes(targetConverter);

    copy->m_stateWords[0] = ParentWord(3) ? m_stateWords[0] : 0;
    copy->m_stateWords[1] = std::max<std::uint32_t>(m_stateWords[2] ? m_stateWords[1] : 1, 1);
    copy->m_stateWords[2] = m_stateWords[2];

    copy->MarkEventsChanged();
    copy->ParentTo(target);
    copy->CopySettingsFrom(*this);
    copy->CopyEnvelopeSettings(this);

    switch (mode) {
        case kCloneEmpty:
            copy->m_data = CStreamImp::Create(copy, 1);
            if (!copy->m_data)
                return fail();
            break;
        case kCloneShared:
        case kClonePrivate: {
            if (m_loopRemix) {
                CStreamLoopRemix* remix = copy->EnsureLoopRemix();
                if (!remix)
                    return fail();
                remix->CopyFrom(*m_loopRemix, copy);
            }
            if (mode == kCloneShared) {
                if (!m_data || !m_data->AddOwner(copy))
                    return fail();
                copy->m_data = m_data;
            } else {
                CContainerPin pin(copy);
                CStreamImp* own = nullptr;
                if (!m_data || !m_data->CopyForOwner(copy, &own) || !own)
                    return fail();
                copy->m_data = own;
            }
            if (copy->m_data->GetCount() > 0)
                target->InvalidateTotalEventCount();
            break;
        }
        default:
            return fail();
    }

    if (GetConverter() != targetConverter)
        copy->SetConverter(targetConverter);
    if (mode == kCloneEmpty) {
        copy->m_data->SetName(m_data ? m_data->GetName() : CString());
        copy->m_data->SetAttribute1(GetDataAttribute());
        copy->m_data->SetAttribute2(GetDataAttribute2());
    } else {
        const CXTime start = GetStart();
        copy->SetStart(start);
    }
    return copy;
}

CStream* CStream::CloneDetached() {
    CStream* copy = new (std::nothrow) CStream(GetConverter(), kDetached);
    if (!copy)
        return nullptr;
    copy->CopyTimesFrom(this);
    copy->CopyIdentityFrom(this);
    copy->m_fadeInEnd.SetRawValue(m_fadeInEnd.GetRawValue());
    copy->m_fadeOutStart.SetRawValue(m_fadeOutStart.GetRawValue());
    copy->m_stateWords[0] = ParentWord(3) ? m_stateWords[0] : 0;
    copy->m_stateWords[1] = std::max<std::uint32_t>(m_stateWords[2] ? m_stateWords[1] : 1, 1);
    copy->m_stateWords[2] = m_stateWords[2];
    copy->MarkEventsChanged();
    // The copy hangs under the source's track without being in its list;
    // without a track it stays absolute.
    copy->ParentTo(m_track);
    copy->CopySettingsFrom(*this);
    copy->m_kind = kDetached;
    CStreamImp* own = nullptr;
    if (!m_data || !m_data->CopyForOwner(copy, &own) || !own) {
        delete copy;
        return nullptr;
    }
    copy->m_data = own;
    // Whether the source's audio is linked to other clips is not tracked
    // yet; a detached copy records the source's own answer once it is.
    copy->m_detachedAudioFlag = m_detachedAudioFlag;
    const CXTime start = GetStart();
    copy->SetStart(start);
    return copy;
}

CStream* CStream::CloneThroughClip(IStreamTrack* target, std::int32_t mode, std::int32_t,
                                   CDict<CStream*, CStream*>* map) {
    if (!map || !m_clip)
        return nullptr;
    if (FAILED(m_clip->Duplicate(m_track, target, mode, map)))
        return nullptr;
    CStream* copy = nullptr;
    return map->Lookup(this, &copy) ? copy : nullptr;
}

void CStream::DestroyStream(CStream* stream) {
    if (!stream)
        return;
    CSeqContBusyGuard guard(WordsOf(stream->m_track));
    {
        SendingMark sending(stream->m_sendingStreamSinks);
        for (int i = 0; i < stream->m_streamSinks.GetCount(); ++i)
            stream->m_streamSinks.GetAt(i)->OnStreamDestroyed(stream);
    }
    if (stream->m_kind == kTrackStream && stream->m_track) {
        if (stream->GetEventCount() > 0)
            stream->m_track->InvalidateTotalEventCount();
        stream->m_track->RemoveStream(stream);
    }
    stream->DropEnvelope();
    if (stream->m_clip) {
        stream->m_clip->RemoveStream(stream);
        stream->m_clip->Release();
        stream->m_clip = nullptr;
    }
    if (CStreamImp* data = std::exchange(stream->m_data, nullptr))
        data->RemoveOwner(stream);
    delete stream;
}

// --- data -------------------------------------------------------------------

const CSet<IStreamDataOwner*>* CStream::GetDataOwners() const {
    return m_data ? &m_data->GetOwners() : nullptr;
}

std::int32_t CStream::GetEventCount() const {
    return m_data ? m_data->GetCount() : 0;
}

std::int32_t CStream::GetAudioEventCount() const {
    return m_data ? m_data->GetAudioCount() : 0;
}

std::int32_t CStream::GetControllerEventCount() const {
    return m_data ? static_cast<std::int32_t>(m_data->GetControllerCount()) : 0;
}

std::int32_t CStream::GetDataAttribute() const {
    return m_data ? m_data->GetAttribute1() : -1;
}

void CStream::SetDataAttribute(std::int32_t value) {
    if (m_data)
        m_data->SetAttribute1(value);
}

std::int32_t CStream::GetDataAttribute2() const {
    return m_data ? m_data->GetAttribute2() : -1;
}

void CStream::SetDataAttribute2(std::int32_t value) {
    if (m_data)
        m_data->SetAttribute2(value);
}

std::int32_t CStream::GetStreamClass() const {
    // An empty stream that already has its envelope is an automation stream
    // waiting for its first shape.
    if (!m_data || m_data->GetCount() == 0)
        return m_envelope ? kClassAutomation : kClassEmpty;
    switch (std::as_const(*m_data).GetEventPtr(0)->GetKind()) {
        case CEvent::WAVE:
            return kClassAudio;
        case CEvent::SHAPE:
            return kClassAutomation;
        default:
            return kClassMidi;
    }
}

CString CStream::GetName(BOOL) {
    return m_data ? m_data->GetName() : CString();
}

void CStream::SetName(const CString& name) {
    if (m_data)
        m_data->SetName(name);
}

bool CStream::IsInProject(CBaseSeqCont* project, IStreamDataOwner* owner) const {
    CStream* stream = owner ? owner->GetOwnerStream() : nullptr;
    return stream && stream->GetGrandParent() == project;
}

bool CStream::MoveOwnersToCopy(const std::vector<CStream*>& owners) {
    CStreamImp* old = m_data;
    CStreamImp* fresh = nullptr;
    for (CStream* owner : owners) {
        if (!fresh) {
            if (!old->CopyForOwner(owner, &fresh) || !fresh)
                return false;
        } else if (!fresh->AddOwner(owner)) {
            continue;
        }
        owner->m_data = fresh;
        old->RemoveOwner(owner);
    }
    return true;
}

bool CStream::SplitSharingWhere(const std::function<bool(IStreamDataOwner*)>& ours) {
    auto sharedWithForeign = [this, &ours] {
        if (!m_data)
            return false;
        const CSet<IStreamDataOwner*>& owners = m_data->GetOwners();
        if (owners.GetCount() < 2)
            return false;
        for (int i = 0; i < owners.GetCount(); ++i)
            if (!ours(owners.GetAt(i)))
                return true;
        return false;
    };
    if (!sharedWithForeign())
        return true;
    const CSet<IStreamDataOwner*>& owners = m_data->GetOwners();
    std::vector<CStream*> mine;
    for (int i = owners.GetCount(); i-- > 0;)
        if (ours(owners.GetAt(i)))
            mine.push_back(owners.GetAt(i)->GetOwnerStream());
    MoveOwnersToCopy(mine);
    // Asked of this stream's data, not of the walk: a failed copy, or an
    // owner that could not join the copy, leaves it with the foreign owners.
    return !sharedWithForeign();
}

bool CStream::SplitSharingByProject() {
    CBaseSeqCont* project = GetGrandParent();
    return SplitSharingWhere(
        [this, project](IStreamDataOwner* owner) { return IsInProject(project, owner); });
}

bool CStream::SplitSharingByTrack() {
    CBaseSeqCont* project = GetGrandParent();
    return SplitSharingWhere([this, project](IStreamDataOwner* owner) {
        return IsInProject(project, owner) && owner->GetOwnerStream()->m_track == m_track;
    });
}

int CStream::DetachSharedData() {
    if (!m_data || m_data->GetOwners().GetCount() < 2)
        return 1;
    CStreamImp* old = m_data;
    CStreamImp* own = nullptr;
    if (!old->CopyForOwner(this, &own) || !own) {
        m_data = old;
        return 0;
    }
    m_data = own;
    old->RemoveOwner(this);
    return 1;
}

int CStream::ShareDataWith(CStream* other) {
    if (!other || other == this || !other->m_data)
        return 0;
    if (other->m_data == m_data)
        return 1;
    if (CStreamImp* old = std::exchange(m_data, nullptr))
        old->RemoveOwner(this);
    if (!other->m_data->AddOwner(this))
        return 0;
    m_data = other->m_data;
    if (m_data->GetCount() > 0 && m_track)
        m_track->InvalidateTotalEventCount();
    return 1;
}

std::int32_t CStream::CountSharersInProject() const {
    if (!m_data)
        return 0;
    CBaseSeqCont* project = const_cast<CStream*>(this)->GetGrandParent();
    const CSet<IStreamDataOwner*>& owners = m_data->GetOwners();
    std::int32_t count = 0;
    for (int i = 0; i < owners.GetCount(); ++i) {
        IStreamDataOwner* owner = owners.GetAt(i);
        if (owner != static_cast<const IStreamDataOwner*>(this) && IsInProject(project, owner))
            ++count;
    }
    return count;
}

int CStream::HasSharerInProject() const {
    return CountSharersInProject() > 0 ? 1 : 0;
}

void CStream::SetHoldCapacity(std::uint32_t flag) {
    if (m_data)
        m_data->SetHoldCapacity(flag);
}

int CStream::SplitSharingForSet(const CSet<CStream*>& streams) {
    std::vector<CStreamImp*> handled;
    for (int i = 0; i < streams.GetCount(); ++i) {
        CStream* stream = streams.GetAt(i);
        CStreamImp* data = stream ? stream->m_data : nullptr;
        if (!data || std::find(handled.begin(), handled.end(), data) != handled.end())
            continue;
        const CSet<IStreamDataOwner*>& owners = data->GetOwners();
        std::vector<CStream*> inSet;
        for (int j = owners.GetCount(); j-- > 0;) {
            CStream* owner = owners.GetAt(j)->GetOwnerStream();
            if (streams.Contains(owner))
                inSet.push_back(owner);
        }
        if (static_cast<int>(inSet.size()) != owners.GetCount()) {
            if (!stream->MoveOwnersToCopy(inSet))
                return 0;
        }
        handled.push_back(stream->m_data);
    }
    return 1;
}

// --- exchanges and moves ------------------------------------------------------

int CStream::ExchangeData(CStream* other) {
    if (!other || other == this)
        return 1;
    CStreamPairLock locks(this, other);
    {
        CSeqContBusyGuard mine(&m_busy);
        CSeqContBusyGuard theirs(&other->m_busy);
        CStreamImp* a = m_data;
        CStreamImp* b = other->m_data;
        if (a != b) {
            // Each joins the other's data before leaving its own, so that
            // neither list loses its last owner on the way.
            if (a) {
                a->AddOwner(other);
                a->RemoveOwner(this);
            }
            if (b) {
                b->AddOwner(this);
                b->RemoveOwner(other);
            }
            m_data = b;
            other->m_data = a;
        }
        MarkEventsChanged();
        other->MarkEventsChanged();
    }
    return 1;
}

void CStream::RegisterAudio(ISeqAudBridge* bridge) {
    if (!bridge || !m_data)
        return;
    for (std::int32_t i = 0; i < m_data->GetCount(); ++i) {
        const CEvent& event = *std::as_const(*m_data).GetEventPtr(i);
        if (event.GetKind() == CEvent::WAVE)
            bridge->OnStreamEventAdded(this, event);
    }
}

void CStream::SwapForJournal(CStream* other) {
    if (!other || other == this)
        return;
    // The envelopes change sides with the contents: each stream gets one
    // first, so that both sides have an envelope to hand over.
    if (m_envelope || other->m_envelope) {
        if (IParamConnectionEnvelope* mine = GetEnvelopeConnection())
            mine->Release();
        if (IParamConnectionEnvelope* theirs = other->GetEnvelopeConnection())
            theirs->Release();
    }
    {
        CStreamPairLock locks(this, other);
        CSeqContBusyGuard mine(&m_busy);
        CSeqContBusyGuard theirs(&other->m_busy);
        ISeqAudBridge* myBridge = GetSeqAudBridge();
        ISeqAudBridge* theirBridge = other->GetSeqAudBridge();
        const bool bridges = myBridge && theirBridge;
        if (bridges) {
            if (GetAudioEventCount() > 0)
                myBridge->OnStreamRemoved(this);
            if (other->GetAudioEventCount() > 0)
                theirBridge->OnStreamRemoved(other);
        }

        // The container part: times and identity change sides; word 1 stays
        // with each stream and follows its own parent.
        SwapTimesWith(other);
        std::swap(m_guid, other->m_guid);
        std::swap(m_name, other->m_name);
        std::swap(m_index, other->m_index);
        std::swap(m_stateWords[1], other->m_stateWords[1]);
        std::swap(m_stateWords[2], other->m_stateWords[2]);
        if (!ParentWord(3))
            m_stateWords[0] = 0;
        if (!other->ParentWord(3))
            other->m_stateWords[0] = 0;

        // The clips change sides and learn of it. Two streams of one clip
        // both stay in it.
        std::swap(m_clip, other->m_clip);
        if (m_clip != other->m_clip && m_clip) {
            m_clip->RemoveStream(other);
            m_clip->AddStream(this);
        }
        if (m_clip != other->m_clip && other->m_clip) {
            other->m_clip->RemoveStream(this);
            other->m_clip->AddStream(other);
        }

        // The events.
        CStreamImp::ExchangeOwners(m_data, this, other->m_data, other);
        std::swap(m_data, other->m_data);
        if (bridges) {
            RegisterAudio(myBridge);
            other->RegisterAudio(theirBridge);
        }

        // Everything else that describes the contents.
        std::swap(m_detachedAudioFlag, other->m_detachedAudioFlag);
        std::swap(m_cloneWord1, other->m_cloneWord1);
        std::swap(m_contentEndStale, other->m_contentEndStale);
        std::swap(m_lastIndexStale, other->m_lastIndexStale);
        std::swap(m_lastIndexCache, other->m_lastIndexCache);
        SwapTimeValues(m_contentEndCache, other->m_contentEndCache);
        SwapTimeValues(m_derivedLength, other->m_derivedLength);
        SwapTimeValues(m_fadeInEnd, other->m_fadeInEnd);
        SwapTimeValues(m_fadeOutStart, other->m_fadeOutStart);
        std::swap(m_cloneWord2, other->m_cloneWord2);
        std::swap(m_settingsWord, other->m_settingsWord);
        std::swap(m_mixState, other->m_mixState);
        std::swap(m_loopRemix, other->m_loopRemix);
        if (m_loopRemix)
            m_loopRemix->SetOwner(this);
        if (other->m_loopRemix)
            other->m_loopRemix->SetOwner(other);

        // The envelope and its reading and recording state.
        std::swap(m_envelope, other->m_envelope);
        if (m_envelope)
            m_envelope->SetOwner(this);
        if (other->m_envelope)
            other->m_envelope->SetOwner(other);
        std::swap(m_restart, other->m_restart);
        std::swap(m_lastRequestEnd, other->m_lastRequestEnd);
        std::swap(m_recordState, other->m_recordState);
        std::swap(m_punchInTime, other->m_punchInTime);
        std::swap(m_punchOutTime, other->m_punchOutTime);
        std::swap(m_lastRecordedTime, other->m_lastRecordedTime);
        std::swap(m_pendingPunch, other->m_pendingPunch);
        std::swap(m_punchedOut, other->m_punchedOut);
        std::swap(m_recordMode, other->m_recordMode);
        std::swap(m_points, other->m_points);

        InvalidateTimes();
        other->InvalidateTimes();
        InvalidateTrackEventTotal();
        other->InvalidateTrackEventTotal();
    }
}

void CStream::MoveToTrack(IStreamTrack* track, bool moveInLists) {
    if (!track)
        return;
    IStreamTrack* old = m_track;
    CSeqContBusyGuard mine(&m_busy);
    CSeqContBusyGuard newGuard(track->GetBusyWords());
    CSeqContBusyGuard oldGuard(WordsOf(old));
    ISeqAudBridge* oldBridge = old ? old->GetSeqAudBridge() : nullptr;
    if (oldBridge && GetAudioEventCount() > 0)
        oldBridge->OnStreamRemoved(this);
    if (moveInLists && m_kind == kTrackStream) {
        if (old)
            old->RemoveStream(this);
        track->AddStream(-1, this);
    }
    ParentTo(track);
    SetConverter(track->GetProjectConverter());
    ISeqAudBridge* newBridge = track->GetSeqAudBridge();
    if (newBridge && GetAudioEventCount() > 0)
        RegisterAudio(newBridge);
    track->InvalidateTotalEventCount();
    if (old)
        old->InvalidateTotalEventCount();
}

int CStream::AttachToTrack(bool skip) {
    if (skip)
        return 0;
    if (m_kind != kPending || !m_track)
        return 1;
    CSeqContBusyGuard guard(m_track->GetBusyWords());
    const int added = m_track->AddStream(-1, this);
    // A stream the list refused stays pending, so that destroying it does
    // not look for it in a list it never joined.
    if (added)
        m_kind = kTrackStream;
    return added;
}

// --- clip and loop settings -----------------------------------------------------

CClip* CStream::GetClip() const {
    if (m_clip)
        m_clip->AddRef();
    return m_clip;
}

HRESULT CStream::SetClip(CClip* clip) {
    if (!clip)
        return E_INVALIDARG;
    if (clip == m_clip)
        return S_OK;
    CSeqContBusyGuard guard(&m_busy);
    clip->AddRef();
    if (m_clip) {
        m_clip->RemoveStream(this);
        m_clip->Release();
    }
    m_clip = clip;
    m_clip->AddStream(this);
    return S_OK;
}

CStreamLoopRemix* CStream::EnsureLoopRemix() {
    if (!m_loopRemix)
        m_loopRemix.reset(new (std::nothrow) CStreamLoopRemix(this));
    return m_loopRemix.get();
}

// --- observers ----------------------------------------------------------------

int CStream::AddAdviseSink(IStreamAdviseSink* sink) {
    if (m_sendingStreamSinks || !sink)
        return 0;
    return m_streamSinks.Add(sink, true) ? 1 : 0;
}

int CStream::RemoveAdviseSink(IStreamAdviseSink* sink) {
    if (m_sendingStreamSinks)
        return 0;
    return m_streamSinks.Remove(sink) ? 1 : 0;
}

int CStream::AddEventsAdviseSink(IStreamEventsAdviseSink* sink) {
    if (m_sendingEventSinks || !sink)
        return 0;
    return m_eventSinks.Add(sink, true) ? 1 : 0;
}

int CStream::RemoveEventsAdviseSink(IStreamEventsAdviseSink* sink) {
    if (m_sendingEventSinks)
        return 0;
    return m_eventSinks.Remove(sink) ? 1 : 0;
}

void CStream::BroadcastEventsReset(std::int32_t flag) {
    if (m_data)
        m_data->NotifyReset(flag);
}

ISeqAudBridge* CStream::GetSeqAudBridge() {
    return m_track ? m_track->GetSeqAudBridge() : nullptr;
}

void CStream::InvalidateTrackEventTotal() {
    if (m_track)
        m_track->InvalidateTotalEventCount();
}

void CStream::NotifyEventsInserted(std::int32_t index, std::int32_t count) {
    MarkEventsChanged();
    if (index == 0 && m_data && m_data->GetCount() > 0) {
        if (std::as_const(*m_data).GetEventPtr(0)->GetKind() == CEvent::SHAPE) {
            NotifyEventStored(0);
        } else if (!GetSeqBeingLoaded()) {
            const CXTime start = GetStart();
            SetStart(start);
        }
    }
    SendingMark sending(m_sendingEventSinks);
    for (int i = 0; i < m_eventSinks.GetCount(); ++i)
        m_eventSinks.GetAt(i)->OnEventsInserted(this, index, count);
}

void CStream::NotifyEventsRemoved(std::int32_t index, std::int32_t count) {
    MarkEventsChanged();
    SendingMark sending(m_sendingEventSinks);
    for (int i = 0; i < m_eventSinks.GetCount(); ++i)
        m_eventSinks.GetAt(i)->OnEventsRemoved(this, index, count);
}

void CStream::NotifyEventsSwapped(std::int32_t i, std::int32_t j) {
    SendingMark sending(m_sendingEventSinks);
    for (int k = 0; k < m_eventSinks.GetCount(); ++k)
        m_eventSinks.GetAt(k)->OnEventsSwapped(this, i, j);
}

void CStream::NotifyEventsReset(std::int32_t flag) {
    SendingMark sending(m_sendingEventSinks);
    for (int k = 0; k < m_eventSinks.GetCount(); ++k)
        m_eventSinks.GetAt(k)->OnEventsReset(this, flag);
}

void CStream::MarkEventsChanged() {
    m_contentEndStale = 1;
    m_lastIndexStale = 1;
}

HRESULT CStream::SetConverter(ITimeConvert* converter) {
    CSeqContBusyGuard guard(&m_busy);
    CBaseSeqCont::SetConverter(converter);
    BindOwnTimes(converter);
    if (GetStreamClass() == kClassAutomation) {
        bool foreign = false;
        for (std::int32_t i = 0; i < m_data->GetCount() && !foreign; ++i)
            if (const CShapeEvent* shape = std::as_const(*m_data).GetEventPtr(i)->GetShape())
                foreign = shape->GetStart().GetConverter() != converter;
        // Shapes shared with another project keep that project's converter.
        if (foreign && SplitSharingByProject()) {
            for (std::int32_t i = 0; i < m_data->GetCount(); ++i)
                m_data->GetEventPtr(i)->SetShapeConverter(converter);
        }
    }
    return 0;
}
