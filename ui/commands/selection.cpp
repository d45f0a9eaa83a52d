#include "ui/commands/selection.h"

#include <algorithm>
#include <memory>
#include <new>

#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "ui/commands/duper_swapper.h"

CSelection::~CSelection() {
    m_destroying = true;
    // Observers may drop their interest while they are told.
    const std::vector<ISelectionAdviseSink*> sinks = m_sinks;
    for (ISelectionAdviseSink* sink : sinks)
        sink->OnSelectionDestroyed(this);
}

BOOL CSelection::AddAdviseSink(ISelectionAdviseSink* sink) {
    if (!sink || m_destroying || std::find(m_sinks.begin(), m_sinks.end(), sink) != m_sinks.end())
        return FALSE;
    try {
        m_sinks.push_back(sink);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

BOOL CSelection::RemoveAdviseSink(ISelectionAdviseSink* sink) {
    if (m_destroying)
        return FALSE;
    const auto it = std::find(m_sinks.begin(), m_sinks.end(), sink);
    if (it == m_sinks.end())
        return FALSE;
    m_sinks.erase(it);
    return TRUE;
}

CTrkEvtSelection::CTrkEvtSelection(CSeq* seq, IProjectDocument* document, std::uint32_t)
    : m_seq(seq), m_document(document) {
    ITimeServer* server = seq ? seq->GetTimeServer() : nullptr;
    for (CXTime& t : m_times)
        t = CXTime(server, std::int32_t{0});
}

CTrkEvtSelection::~CTrkEvtSelection() = default;

void CTrkEvtSelection::SetFromThru(const CXTime& from, const CXTime& thru) {
    m_times[kFrom] = from;
    m_times[kThru] = thru;
    for (int i = 2; i < kTimeCount; ++i)
        m_times[i] = CXTime(from.GetConverter(), std::int32_t{0});
}

void CTrkEvtSelection::SetTimeValue(int which, const CXTime& time) {
    if (which >= 0 && which < kTimeCount)
        m_times[which] = time;
}

void CTrkEvtSelection::SelectTrackId(std::int32_t id, BOOL select) {
    if (select)
        m_tracks.insert(id);
    else
        m_tracks.erase(id);
}

BOOL CTrkEvtSelection::IsTrackSelected(std::int32_t id) const {
    return m_tracks.count(id) ? TRUE : FALSE;
}

BOOL CTrkEvtSelection::SelectEvent(CStream* stream, std::int32_t index) {
    if (!stream || index < 0 || index >= stream->GetEventCount())
        return FALSE;
    if (!m_sets[stream].AddRange(index, index + 1))
        return FALSE;
    m_changed = TRUE;
    return TRUE;
}

BOOL CTrkEvtSelection::SelectWholeStream(CStream* stream) {
    if (!stream)
        return FALSE;
    CRangeSet& set = m_sets[stream];
    if (!set.AddRange(0, stream->GetEventCount()))
        return FALSE;
    m_changed = TRUE;
    return TRUE;
}

BOOL CTrkEvtSelection::IsEventInSelection(CStream* stream, std::int32_t index) const {
    const CRangeSet* set = GetEventSet(stream);
    if (!set || set->GetCount() == 0)
        return FALSE;
    const int i = set->FindLastStartingAtOrBefore(index);
    return i >= 0 && (*set)[i].end > index ? TRUE : FALSE;
}

const CRangeSet* CTrkEvtSelection::GetEventSet(CStream* stream) const {
    const auto it = m_sets.find(stream);
    return it == m_sets.end() ? nullptr : &it->second;
}

BOOL CTrkEvtSelection::HasSelectedEvents(CStream* stream) const {
    const CRangeSet* set = GetEventSet(stream);
    return set && set->GetCount() > 0 ? TRUE : FALSE;
}

std::vector<CStream*> CTrkEvtSelection::GetStreams() const {
    std::vector<CStream*> streams;
    streams.reserve(m_sets.size());
    for (const auto& [stream, set] : m_sets)
        streams.push_back(stream);
    return streams;
}

CSelection* CTrkEvtSelection::CopyForSequence(CSeq* seq) {
    if (!seq)
        return nullptr;
    std::unique_ptr<CTrkEvtSelection> copy(new (std::nothrow) CTrkEvtSelection(seq, nullptr));
    if (!copy)
        return nullptr;
    try {
        copy->m_tracks = m_tracks;
        copy->m_sets = m_sets;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (int i = 0; i < kTimeCount; ++i)
        copy->m_times[i].SetRawValue(m_times[i].GetRawValue());
    copy->m_changed = m_changed;
    return copy.release();
}

BOOL CTrkEvtSelection::CreateJournal(CDuperSwapper** journalOut, CSelection** workingOut) {
    if (!journalOut || !workingOut)
        return FALSE;
    *journalOut = nullptr;
    *workingOut = nullptr;
    if (!m_seq)
        return FALSE;
    // Tracks deleted meanwhile leave the selection.
    for (auto it = m_tracks.begin(); it != m_tracks.end();)
        it = m_seq->HasTrackId(*it) ? std::next(it) : m_tracks.erase(it);

    CDuperSwapper* journal = CDuperSwapper::Create(m_seq, this);
    if (!journal)
        return FALSE;
    bool ok = true;
    for (const std::int32_t id : m_tracks)
        ok = ok && journal->DupeTrack(id, nullptr);
    for (const auto& [stream, set] : m_sets)
        ok = ok && (set.GetCount() == 0 || journal->DupeStream(stream, nullptr));
    std::unique_ptr<CTrkEvtSelection> working;
    if (ok) {
        working.reset(new (std::nothrow) CTrkEvtSelection(journal->GetPrivateSeq(), nullptr));
        ok = working != nullptr;
    }
    if (ok) {
        try {
            working->m_tracks = m_tracks;
            for (const auto& [stream, set] : m_sets) {
                CStream* duplicate = journal->GetStreamDuplicate(stream);
                if (duplicate)
                    working->m_sets.emplace(duplicate, set);
            }
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) {
        CDuperSwapper::Destroy(journal);
        return FALSE;
    }
    for (int i = 0; i < kTimeCount; ++i)
        working->m_times[i].SetRawValue(m_times[i].GetRawValue());
    *journalOut = journal;
    *workingOut = working.release();
    return TRUE;
}

void CTrkEvtSelection::ForgetStream(CStream* stream) {
    if (m_sets.erase(stream) != 0)
        m_changed = TRUE;
}

void CTrkEvtSelection::RetargetStream(CStream* oldStream, CStream* newStream) {
    const auto it = m_sets.find(oldStream);
    if (it == m_sets.end() || oldStream == newStream)
        return;
    CRangeSet set = it->second;
    m_sets.erase(it);
    m_sets[newStream] = set;
}

void CTrkEvtSelection::SwapStreamSelection(CSelection* other, CStream* projectStream,
                                           CStream* duplicate, BOOL) {
    auto* peer = static_cast<CTrkEvtSelection*>(other);
    if (!peer || !projectStream)
        return;
    auto take = [](std::map<CStream*, CRangeSet>& from, CStream* fromKey,
                   std::map<CStream*, CRangeSet>& to, CStream* toKey) {
        const auto it = from.find(fromKey);
        if (it == from.end())
            return;
        to[toKey] = it->second;
        from.erase(it);
    };
    if (duplicate) {
        std::map<CStream*, CRangeSet> held;
        take(m_sets, projectStream, held, projectStream);
        take(peer->m_sets, duplicate, m_sets, projectStream);
        take(held, projectStream, peer->m_sets, duplicate);
    } else if (projectStream->GetGrandParent() == static_cast<CBaseSeqCont*>(m_seq)) {
        take(peer->m_sets, projectStream, m_sets, projectStream);
    } else {
        take(m_sets, projectStream, peer->m_sets, projectStream);
    }
    m_changed = TRUE;
    peer->m_changed = TRUE;
}

void CTrkEvtSelection::SwapTimeRangeWith(CSelection* other) {
    auto* peer = static_cast<CTrkEvtSelection*>(other);
    if (!peer || peer == this)
        return;
    for (int i = 0; i < kTimeCount; ++i) {
        const std::uint64_t mine = m_times[i].GetRawValue();
        m_times[i].SetRawValue(peer->m_times[i].GetRawValue());
        peer->m_times[i].SetRawValue(mine);
    }
}

void CTrkEvtSelection::Refresh() {
    if (!m_changed)
        return;
    m_changed = FALSE;
    bool any = false;
    CXTime first;
    CXTime last;
    for (auto& [stream, set] : m_sets) {
        if (set.GetCount() == 0)
            continue;
        const std::int32_t count = stream->GetEventCount();
        const std::int32_t a = set[0].start;
        const std::int32_t b = set[set.GetCount() - 1].end - 1;
        if (a < 0 || b >= count)
            continue;  // the stream changed under the set; nothing to cover
        CXTime at;
        CXTime end;
        stream->GetEventAndTime(a, &at);
        stream->GetEventAndTime(b, &end);
        if (!any || at < first)
            first = at;
        if (!any || last < end)
            last = end;
        any = true;
    }
    if (!any)
        return;
    if (first < m_times[kFrom])
        m_times[kFrom] = first;
    if (m_times[kThru] < last)
        m_times[kThru] = last;
}

void CTrkEvtSelection::SetTimeServer(ITimeServer* server) {
    for (CXTime& t : m_times)
        t.SetConverter(server);
}
