/*
 * Prepares an automation pass so that it can be undone as one step, and closes it afterwards.
 * Begin goes from the record-enabled groups through their connections to envelope streams,
 * collects duplicates or new streams in a journal, and swaps them in. End walks the same groups
 * again, destroys streams that stayed empty and hands the record to the document's history.
 * m_state gates each stage, and m_byTrack and m_byBus remember the streams involved for the
 * punch-in queries.
 */
#include "model/undo/automation_record.h"

#include <vector>

#include "foundation/text/string_helpers.h"
#include "interfaces/automation.h"
#include "model/seq/active_seq.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_services.h"
#include "platform/com/unknown.h"

namespace {

using platform::com::ComPtr;

constexpr GUID kTrackContainer = platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
constexpr GUID kBusContainer = platform::com::guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227");
// The smallest 32-bit integer, preset before a connection is asked for its container, so that
// NamedBy does not take a number left unset for a track.
constexpr std::int32_t kNoContainerNumber = static_cast<std::int32_t>(0x80000000u);
constexpr std::int32_t kSpecialTrack = 2047;

CSeq* ActiveProject() { return dynamic_cast<CSeq*>(GetActiveSeq()); }

// The record-enabled groups of the active project's automation document.
HRESULT RecordEnabledGroups(std::vector<ComPtr<IParamConnectionGroup>>* out) {
    CSeq* active = ActiveProject();
    if (!active)
        return E_FAIL;
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = active->GetAutomationDoc(doc.GetAddressOf());
    // A call that succeeds without delivering a document counts as failure too, so the code below
    // can use the pointer untested.
    if (FAILED(hr) || !doc)
        return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IParamConnectionGroups> groups;
    hr = doc->QueryInterface(IID_PPV_ARGS(groups.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    ComPtr<IEnumParamConnectionGroups> e;
    hr = groups->EnumRecordEnabled(e.GetAddressOf());
    if (FAILED(hr) || !e)
        return FAILED(hr) ? hr : E_FAIL;
    // Any result but S_OK ends the loop, an error included; the groups read up to then are kept
    // and the function still succeeds.
    for (;;) {
        ComPtr<IParamConnectionGroup> group;
        std::uint32_t fetched = 0;
        if (e->Next(1, group.GetAddressOf(), &fetched) != S_OK || fetched == 0)
            break;
        out->push_back(group);
    }
    return S_OK;
}

HRESULT Connections(IParamConnectionGroup* group, std::vector<ComPtr<IParamConnection>>* out) {
    ComPtr<IEnumParamConnections> e;
    HRESULT hr = group->EnumParamConnections(e.GetAddressOf());
    if (FAILED(hr) || !e)
        return FAILED(hr) ? hr : E_FAIL;
    for (;;) {
        ComPtr<IParamConnection> c;
        std::uint32_t fetched = 0;
        if (e->Next(1, c.GetAddressOf(), &fetched) != S_OK || fetched == 0)
            break;
        out->push_back(c);
    }
    return S_OK;
}

// What a connection's container names: a track (bus < 0) or a bus, whose
// envelopes live in the special track. FALSE when it names neither.
struct Named {
    std::int32_t track = -1;
    std::int32_t bus = -1;
};
// Track container 5 gives {5, -1}; bus container 3 gives {2047, 3}. Callers test bus >= 0 to
// choose between the two maps, and use the track member to find the stream in both cases. On
// false, *named is left as it was.
bool NamedBy(const GUID& container, std::int32_t number, Named* named) {
    if (container == kTrackContainer && number != kNoContainerNumber) {
        *named = Named{number, -1};
        return true;
    }
    if (container == kBusContainer) {
        *named = Named{kSpecialTrack, number};
        return true;
    }
    return false;
}

CTrack* FindTrackByIndex(CSeq* seq, std::int32_t id) {
    const std::int32_t n = seq->GetTrackCount(1);
    for (std::int32_t i = 0; i < n; ++i) {
        CTrack* track = nullptr;
        // The id is compared with the track's own GetIndex and not with the loop position, so the
        // two may differ.
        if (SUCCEEDED(seq->GetTrack(i, &track)) && track && track->GetIndex() == id)
            return track;
    }
    return nullptr;
}

}  // namespace

HRESULT CUndoAutomationRecord::Create(CUndoAutomationRecord** out, IProjectDocument* document,
                                      std::int32_t flag) {
    if (!out)
        return E_POINTER;
    *out = new CUndoAutomationRecord();
    // *out is set even when Begin fails, and the caller then owns a record that is still in state
    // 0. CommitOrDiscard disposes of it, because End answers S_FALSE for any state but 1.
    return (*out)->Begin(document, flag);
}

CUndoAutomationRecord::~CUndoAutomationRecord() {
    if (m_journal)
        m_journal->Destroy();
}

CString CUndoAutomationRecord::GetName() { return CString(LoadResString(m_nameId)); }

HRESULT CUndoAutomationRecord::Begin(IProjectDocument* document, std::int32_t flag) {
    m_document = document;
    m_nameId = flag ? kSnapshotName : kPassName;
    CSeq* seq = document ? document->GetSeq() : nullptr;
    if (!m_journal)
        m_journal = seq ? CreateChangeJournal(seq, document->GetSelection()) : nullptr;
    // A missing document or project ends here as well, since no journal is created for them.
    if (!m_journal)
        return E_OUTOFMEMORY;
    std::vector<ComPtr<IParamConnectionGroup>> groups;
    HRESULT hr = RecordEnabledGroups(&groups);
    if (FAILED(hr))
        return hr;
    CSeq* active = ActiveProject();
    // Stays false when no group yields a stream. The state then remains 0 and End will not push
    // the record, although Begin returns S_OK.
    bool prepared = false;
    for (const auto& group : groups) {
        std::vector<ComPtr<IParamConnection>> connections;
        hr = Connections(group.Get(), &connections);
        if (FAILED(hr))
            return hr;
        Named named;
        bool namesAny = false;
        // Points into one of the maps. Map elements keep their address while others are inserted,
        // so it stays valid through the loop.
        std::set<CStream*>* entry = nullptr;
        // Declared outside the connection loop because the values read there are needed after it,
        // when a group without an envelope gets a new stream.
        GUID container = GUID_NULL, containerGuid = GUID_NULL, category = GUID_NULL;
        GUID categoryClass = GUID_NULL, parameterType = GUID_NULL;
        std::uint32_t parameter = 0xFFFFFFFFu;
        bool done = false;
        for (const auto& c : connections) {
            INT number = kNoContainerNumber;
            GUID id = GUID_NULL, type = GUID_NULL;
            if (FAILED(hr = c->GetContainerAttributes(&container, &number, &id)) ||
                FAILED(hr = c->GetConnectionType(&type)) ||
                FAILED(hr = c->GetCategoryAttributes(&category, &categoryClass)))
                return hr;
            if (id != GUID_NULL)
                containerGuid = id;
            Named here;
            const bool names = NamedBy(container, number, &here);
            // Noted before the connection type is tested, so a group without an envelope
            // connection still knows which track or bus its new stream belongs to.
            if (names) {
                named = here;
                namesAny = true;
                entry = named.bus >= 0 ? &m_byBus[named.bus] : &m_byTrack[named.track];
            }
            if (FAILED(hr = c->GetParameterAttributes(&parameterType, &parameter)))
                return hr;
            if (type != CONNTYPE_ENVELOPE || !names)
                continue;
            CTrack* track = FindTrackByIndex(active, named.track);
            CStream* stream = track ? track->FindStreamByEnvelope(c.Get()) : nullptr;
            if (!stream)
                return E_FAIL;
            if (!m_journal->DupeStream(stream, nullptr))
                return E_OUTOFMEMORY;
            stream->DetachSharedData();
            entry->insert(stream);
            prepared = true;
            done = true;
            // One stream serves the whole group, so the first envelope connection settles it.
            break;
        }
        if (done)
            continue;
        // A group whose connections name no track or bus is passed over: it
        // has nowhere to put an envelope.
        if (!namesAny)
            continue;
        // Fetched just to make sure the project has this track; the new stream itself is built in
        // the journal's private project.
        CTrack* projectTrack = nullptr;
        if (FAILED(active->GetTrackById(named.track, &projectTrack)) || !projectTrack)
            return E_FAIL;
        CSeq* duplicates = m_journal->GetPrivateSeq();
        CTrack* holder = nullptr;
        // An earlier group may already have put this track into the private project, in which case
        // it is used again.
        if (FAILED(duplicates->GetTrackById(named.track, &holder)) || !holder)
            holder = CTrack::CreateTrack(duplicates, named.track, 0, 1);
        CStream* stream = holder ? CStream::CreateStream(holder, 1, 0) : nullptr;
        if (!stream)
            return E_OUTOFMEMORY;
        // For bus 3 the holder is track 2047, but the envelope's target has to carry the 3.
        const std::int32_t containerNumber = named.bus >= 0 ? named.bus : named.track;
        stream->SetEnvelopeTarget(container, containerNumber, containerGuid, parameterType,
                                  parameter, category, categoryClass, true);
        stream->ReleaseEnvelopeConnection();
        m_journal->AddNewStream(stream);
        entry->insert(stream);
        prepared = true;
    }
    // A single swap after the last group. Undo uses the same call to reverse the exchange, so
    // swapping once per group would turn earlier groups back.
    if (prepared) {
        m_journal->Swap(FALSE, TRUE);
        m_state = 1;
    }
    return S_OK;
}

// The clean-up of empty streams runs for a discarded pass too; `discard` is looked at after it.
HRESULT CUndoAutomationRecord::End(BOOL discard) {
    std::vector<ComPtr<IParamConnectionGroup>> groups;
    CSeq* active = ActiveProject();
    if (active && SUCCEEDED(RecordEnabledGroups(&groups))) {
        for (const auto& group : groups) {
            std::vector<ComPtr<IParamConnection>> connections;
            if (FAILED(Connections(group.Get(), &connections)))
                continue;
            bool stop = false;
            for (const auto& c : connections) {
                GUID container = GUID_NULL, id = GUID_NULL, type = GUID_NULL;
                INT number = kNoContainerNumber;
                Named named;
                if (FAILED(c->GetContainerAttributes(&container, &number, &id)) ||
                    FAILED(c->GetConnectionType(&type)) || type != CONNTYPE_ENVELOPE ||
                    !NamedBy(container, number, &named))
                    continue;
                CTrack* track = FindTrackByIndex(active, named.track);
                CStream* stream = track ? track->FindStreamByEnvelope(c.Get()) : nullptr;
                if (!stream) {
                    // A missing stream ends the walk over all groups, whereas a connection that
                    // cannot be read is merely skipped.
                    stop = true;
                    break;
                }
                if (stream->GetEventCount() == 0) {
                    // A stream the pass left empty does not stay behind.
                    if (m_journal)
                        m_journal->RemoveStreamEntry(stream);
                    // The sets hold raw pointers that HasActiveStream and HasActiveStream2
                    // dereference, so the stream must be out of them, and the document told,
                    // before it is destroyed.
                    for (auto* map : {&m_byTrack, &m_byBus})
                        for (auto& [key, set] : *map)
                            set.erase(stream);
                    if (m_document)
                        m_document->Notify(nullptr, IProjectDocument::kHintStreamLeaves,
                                           reinterpret_cast<std::intptr_t>(stream));
                    CStream::DestroyStream(stream);
                }
                break;
            }
            if (stop)
                break;
        }
    }
    // S_FALSE says that the history did not get the record, which is the signal for
    // CommitOrDiscard to delete it.
    if (discard || m_state != 1 || !m_document || !m_document->GetUndoHistory())
        return S_FALSE;
    // Set before the push, so that IsDone already holds when the history receives the record. The
    // results after this point are E_FAIL or S_OK, and CommitOrDiscard leaves the record alone.
    m_state = 2;
    m_document->GetUndoHistory()->Push(this);
    if (!m_journal)
        return E_FAIL;
    // The private project's tracks serve as the list of tracks the pass touched.
    CSeq* duplicates = m_journal->GetPrivateSeq();
    const std::int32_t n = duplicates ? duplicates->GetTrackCount(1) : 0;
    for (std::int32_t i = 0; i < n; ++i) {
        m_document->Notify(nullptr, IProjectDocument::kHintTrackTouched,
                           duplicates->GetTrackIdAt(i));
        m_document->NotifySelectionChanged(nullptr);
    }
    return S_OK;
}

HRESULT CUndoAutomationRecord::CommitOrDiscard(CUndoAutomationRecord* record, BOOL discard) {
    if (!record)
        return E_POINTER;
    // After S_FALSE the caller's pointer is dangling; the result is what tells it so.
    const HRESULT hr = record->End(discard);
    if (hr == S_FALSE)
        delete record;
    return hr;
}

BOOL CUndoAutomationRecord::Undo() {
    if (m_state != 2 || !m_journal)
        return FALSE;
    // The swap is its own inverse, so Undo and Redo make the same call and m_state alone records
    // which side is in the project. Calling either twice in a row is refused.
    m_journal->Swap(FALSE, TRUE);
    m_state = 3;
    return TRUE;
}

BOOL CUndoAutomationRecord::Redo() {
    if (m_state != 3 || !m_journal)
        return FALSE;
    m_journal->Swap(FALSE, TRUE);
    m_state = 2;
    return TRUE;
}

namespace {
BOOL AnyPunchPending(const std::map<std::int32_t, std::set<CStream*>>& map, std::int32_t key) {
    // find does not add a missing key. Indexing would create an empty set, and RecordsBus would
    // then report a bus the pass does not use.
    const auto found = map.find(key);
    if (found == map.end())
        return FALSE;
    for (CStream* stream : found->second)
        if (stream->IsPunchPending())
            return TRUE;
    return FALSE;
}
}  // namespace

BOOL CUndoAutomationRecord::HasActiveStream(std::int32_t trackId) {
    return AnyPunchPending(m_byTrack, trackId);
}

BOOL CUndoAutomationRecord::HasActiveStream2(std::int32_t bus) {
    return AnyPunchPending(m_byBus, bus);
}
