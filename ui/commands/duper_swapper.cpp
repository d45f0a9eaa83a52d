/*
 * Keeps an undo journal as a private sequence that holds duplicates of whatever an edit is about
 * to change. The Dupe methods copy tracks, clips, time maps and markers before the edit; the
 * AddNew and Drop methods record objects that exist on one side only, as map entries with a null
 * duplicate. Swap then exchanges the project's content with the private one, so the same call
 * serves for undo and for redo. Duplicated selections are kept in step with the streams, and their
 * time ranges are remembered between swaps until the journal's contents change. A journal comes
 * from Create and goes through Destroy, which keep the history's count of live journals.
 */
#include "ui/commands/duper_swapper.h"

#include <algorithm>
#include <new>
#include <set>
#include <vector>

#include "foundation/threads/recursive_lock.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/automation.h"
#include "interfaces/project_document.h"
#include "interfaces/topology_manager.h"
#include "model/automation/param_connection_envelope.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/seq/stream_midi_connections.h"
#include "model/seq/track_midi_connections.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/time_server.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_services.h"

namespace {

constexpr std::int32_t kSpecialId = CTrack::kSpecialId;
constexpr GUID kEnvelopeConnection = platform::com::guidOf("B7BDD95F-001C-11D4-8544-009027DC745A");
constexpr GUID kClipContainer = platform::com::guidOf("6FA5C1CC-1C8D-11D4-854E-009027DC745A");

CTrack* TrackOf(CStream* stream) {
    IStreamTrack* track = stream ? stream->GetTrack() : nullptr;
    return track ? static_cast<CTrack*>(track->GetTrackContainer()) : nullptr;
}

bool InSeq(CStream* stream, CSeq* seq) {
    // A stream's parent is its track, so the grandparent is the sequence it lives in now; Swap
    // uses this to tell which side a stream is on.
    return stream && stream->GetGrandParent() == static_cast<CBaseSeqCont*>(seq);
}

// One frozen (1) and one in the third state (2), in either order.
bool FreezePair(std::int32_t a, std::int32_t b) {
    return (a == 1 && b == 2) || (a == 2 && b == 1);
}

void InvertFrozenFlag(CStream* stream) {
    // The first argument picks the flag and the second gives its new value: a set flag yields 0, a
    // clear one yields kFrozen.
    if (CClip* clip = stream ? stream->GetClipPtr() : nullptr)
        clip->SetFlags(CClip::kFrozen, (clip->GetFlags() & CClip::kFrozen) ^ CClip::kFrozen);
}

// The envelope's connection type and container kind; null GUIDs when the
// stream has no envelope or the connection does not say.
void EnvelopeKinds(CStream* stream, GUID* type, GUID* container) {
    *type = GUID_NULL;
    *container = GUID_NULL;
    CParamConnectionEnvelope* envelope = stream->GetEnvelopeObject();
    if (!envelope)
        return;
    envelope->GetConnectionType(type);
    INT number = 0;
    GUID id = GUID_NULL;
    envelope->GetContainerAttributes(container, &number, &id);
}

bool HasNoGroup(CParamConnectionEnvelope* envelope) {
    platform::com::ComPtr<IParamConnectionGroup> group;
    // A failed query counts as no group, so the caller binds the envelope.
    return FAILED(envelope->GetConnectionGroup(group.GetAddressOf())) || !group;
}

// The ids of the tracks of every stream sharing the stream's events, when
// those tracks exist in `where` (null: anywhere).
void AddSharingTrackIds(CStream* stream, CSeq* where, std::set<std::int32_t>* ids) {
    const CSet<IStreamDataOwner*>* owners = stream->GetDataOwners();
    if (!owners)
        return;
    for (int i = 0; i < owners->GetCount(); ++i) {
        CStream* sharer = owners->GetAt(i)->GetOwnerStream();
        IStreamTrack* track = sharer ? sharer->GetTrack() : nullptr;
        if (!track)
            continue;
        const std::int32_t id = track->GetTrackId();
        if (!where || where->HasTrackId(id))
            ids->insert(id);
    }
}

}  // namespace

CDuperSwapper* CDuperSwapper::Create(CSeq* seq, CSelection* selection) {
    if (!seq || !selection)
        return nullptr;
    CDuperSwapper* journal = new (std::nothrow) CDuperSwapper();
    if (!journal)
        return nullptr;
    // The private sequence's own ids lie far above any the project will hand
    // out; asking does not reserve the id.
    std::int32_t nextId = 0;
    if (ITopologyManager* topology = seq->GetTopology())
        if (FAILED(topology->GetNextTrackId(&nextId, FALSE)))
            nextId = 0;
    journal->m_private =
        CSeq::Create(seq, 1, static_cast<std::uint32_t>(nextId) + kPrivateIdOffset);
    if (!journal->m_private) {
        delete journal;
        return nullptr;
    }
    // The private sequence works with the project's own time server until DupeTimeServer gives it
    // a copy.
    journal->m_private->SetTimeServer(seq->GetTimeServer());
    seq->CopySettingsTo(journal->m_private);
    journal->m_project = seq;

    CSelection* duplicate = selection->Clone(journal->m_private);
    if (!duplicate) {
        delete journal;
        return nullptr;
    }
    if (!journal->m_selections.Add(selection, duplicate)) {
        // The destructor deletes only listed duplicates, so one that could not be listed is
        // deleted here.
        delete duplicate;
        delete journal;
        return nullptr;
    }
    if (!selection->Advise(journal)) {
        // The entry goes before the journal is deleted; otherwise the destructor would unadvise a
        // selection that was never advised and delete the duplicate a second time.
        journal->m_selections.RemoveKey(selection);
        delete duplicate;
        delete journal;
        return nullptr;
    }
    // Counted only once nothing can fail any more, which is why the failures above use a plain
    // delete while a finished journal needs Destroy to give the count back.
    journal->m_document = selection->GetDocument();
    if (journal->m_document)
        if (CUndoHistory* history = journal->m_document->GetUndoHistory())
            history->AddLiveJournal();
    return journal;
}

void CDuperSwapper::Destroy(CDuperSwapper* journal) {
    if (!journal)
        return;
    if (journal->m_document)
        if (CUndoHistory* history = journal->m_document->GetUndoHistory())
            history->ReleaseLiveJournal();
    delete journal;
}

CDuperSwapper::~CDuperSwapper() {
    for (int i = 0; i < m_selections.GetCount(); ++i) {
        // Selections are unadvised first, so that they no longer call into a journal that is going
        // away. The duplicates are deleted before the private sequence they were cloned onto.
        m_selections.GetKeyAt(i)->Unadvise(this);
        delete m_selections.GetAt(i);
    }
    m_selections.RemoveAll();
    if (m_private)
        CSeq::Destroy(m_private);
    m_private = nullptr;
}

BOOL CDuperSwapper::DupeTrack(std::int32_t trackId, CTrack** duplicate) {
    ForgetRangeUpkeep();
    CTrack* track = nullptr;
    if (FAILED(m_project->GetTrackById(trackId, &track)) || !track)
        return FALSE;
    CTrack* copy = nullptr;
    // A duplicate carries the same track id as its original, so a second request finds the first
    // copy and returns it.
    if (SUCCEEDED(m_private->GetTrackById(trackId, &copy)) && copy) {
        if (duplicate)
            *duplicate = copy;
        return TRUE;
    }
    // The track's shell with its settings and own id; its streams come one
    // clip at a time.
    copy = track->Clone(m_private, 0, 1, 1, 0, FALSE, nullptr, 0, TRUE);
    if (!copy)
        return FALSE;
    if (!m_tracks.Add(track, copy))
        return FALSE;
    m_changed = TRUE;
    if (duplicate)
        *duplicate = copy;
    return TRUE;
}

BOOL CDuperSwapper::DupeSingleStream(CStream* stream, CStream** duplicate) {
    ForgetRangeUpkeep();
    CStream* copy = nullptr;
    // A stream recorded by AddNewStream is found here too, with a null duplicate: it did not exist
    // before the edit and has no earlier state to copy. The result is then TRUE and the caller
    // receives null.
    if (m_streams.Lookup(stream, &copy)) {
        if (duplicate)
            *duplicate = copy;
        return TRUE;
    }
    IStreamTrack* track = stream->GetTrack();
    CTrack* trackCopy = nullptr;
    if (!track || !DupeTrack(track->GetTrackId(), &trackCopy))
        return FALSE;
    // The whole clip is copied, its streams sharing their events with the
    // originals until one side changes them.
    CDict<CStream*, CStream*> copies;
    // The clone reports each pair it made. All pairs are entered, so a later request for another
    // stream of the same clip finds its duplicate instead of copying the clip again.
    copy = stream->CloneThroughClip(trackCopy, CStream::kCloneShared, 0, &copies);
    if (!copy)
        return FALSE;
    for (int i = 0; i < copies.GetCount(); ++i) {
        CStream* original = copies.GetKeyAt(i);
        CStream* made = copies.GetAt(i);
        if (!m_streams.Add(original, made))
            return FALSE;
        // The duplicate selections were cloned from selections on the project's streams and must
        // point at the private copies instead.
        for (int s = 0; s < m_selections.GetCount(); ++s)
            m_selections.GetAt(s)->ReplaceStream(original, made);
    }
    m_changed = TRUE;
    if (duplicate)
        *duplicate = copy;
    return TRUE;
}

BOOL CDuperSwapper::DupeStream(CStream* stream, CStream** duplicate) {
    if (!stream)
        return FALSE;
    if (!DupeSingleStream(stream, duplicate))
        return FALSE;
    // Linked clips: every stream sharing the events in this project goes too,
    // so that the swap exchanges them together.
    const CSet<IStreamDataOwner*>* owners = stream->GetDataOwners();
    if (!owners)
        return TRUE;
    // Collected before any is copied, because shared clones join the owners while they are made
    // and the set would change under the loop. The InSeq test leaves out the journal's own copies.
    std::vector<CStream*> sharers;
    for (int i = 0; i < owners->GetCount(); ++i) {
        CStream* sharer = owners->GetAt(i)->GetOwnerStream();
        if (sharer && sharer != stream && InSeq(sharer, m_project))
            sharers.push_back(sharer);
    }
    for (CStream* sharer : sharers)
        if (!DupeSingleStream(sharer, nullptr))
            return FALSE;
    return TRUE;
}

BOOL CDuperSwapper::DupeTimeServer() {
    ForgetRangeUpkeep();
    if (m_timeServerDuped)
        return TRUE;
    CTimeServer* copy = CTimeServer::CreateCopy(m_project);
    if (!copy)
        return FALSE;
    m_private->SetTimeServer(copy);
    // Duplicate selections must convert times with the copied maps, since the project's will
    // change with the edit.
    for (int i = 0; i < m_selections.GetCount(); ++i)
        m_selections.GetAt(i)->SetTimeConverter(copy);
    copy->Release();
    // Kept apart from m_changed: Swap exchanges the time maps even if no track or stream was
    // recorded.
    m_timeServerDuped = TRUE;
    return TRUE;
}

BOOL CDuperSwapper::DupeMarkers() {
    ForgetRangeUpkeep();
    if (m_markersDuped)
        return TRUE;
    CMarkerMap* from = m_project->GetMarkerMap();
    CMarkerMap* to = m_private->GetMarkerMap();
    if (!from || !to)
        return FALSE;
    int held = 0;
    if (!from->CopyRange(to, 0, CXTime::kMaxUTicks, &held))
        return FALSE;
    // Set only after a full copy, so that a failed one is tried again at the next call.
    m_markersDuped = TRUE;
    return TRUE;
}

BOOL CDuperSwapper::DupeEnvelopeStreams() {
    ForgetRangeUpkeep();
    const std::int32_t n = m_project->GetTrackCount(TRUE);
    for (std::int32_t position = 0; position < n; ++position) {
        CTrack* track = nullptr;
        if (FAILED(m_project->GetTrack(position, &track)) || !track)
            return FALSE;
        DupeTrack(track->GetIndex(), nullptr);
        std::vector<CStream*> envelopes;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* stream = track->GetStreamAt(i);
            if (!stream->IsStreamClass(CStream::kClassAutomation) || !stream->HasEnvelopeObject())
                continue;
            GUID type;
            GUID container;
            // An envelope whose connection does not name its container gives a null GUID and is
            // therefore copied here as well.
            EnvelopeKinds(stream, &type, &container);
            // Track and bus envelopes; clip envelopes go with their clips.
            if (container != kClipContainer)
                envelopes.push_back(stream);
        }
        for (CStream* stream : envelopes)
            if (!DupeStream(stream, nullptr))
                return FALSE;
    }
    return TRUE;
}

BOOL CDuperSwapper::DupeAudioStreams() {
    ForgetRangeUpkeep();
    const std::int32_t n = m_project->GetTrackCount(FALSE);
    for (std::int32_t position = 0; position < n; ++position) {
        CTrack* track = nullptr;
        if (FAILED(m_project->GetTrack(position, &track)) || !track)
            return FALSE;
        std::vector<CStream*> audio;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
            if (track->GetStreamAt(i)->GetAudioEventCount() > 0)
                audio.push_back(track->GetStreamAt(i));
        // Copying one stream brings its whole clip and the linked clips; streams already covered
        // that way return at once from the lookup.
        for (CStream* stream : audio)
            if (!DupeStream(stream, nullptr))
                return FALSE;
    }
    return TRUE;
}

void CDuperSwapper::AddNewTrack(CTrack* track, std::int32_t position) {
    ForgetRangeUpkeep();
    if (!track)
        return;
    // The null duplicate tells Swap to move the track itself between the sequences. A track that
    // already has a duplicate keeps it.
    if (!m_tracks.Contains(track))
        m_tracks.Add(track, nullptr);
    // A position of -1 means that there is no place to restore, and the special track has none in
    // the list.
    if (track->GetIndex() != kSpecialId && position != -1)
        m_trackPositions.emplace(position, track->GetIndex());
    m_changed = TRUE;
}

void CDuperSwapper::DropTrackDuplicate(CTrack* duplicate) {
    ForgetRangeUpkeep();
    for (int i = 0; i < m_tracks.GetCount(); ++i) {
        if (m_tracks.GetAt(i) != duplicate)
            continue;
        CTrack* track = m_tracks.GetKeyAt(i);
        *m_tracks.GetAtRef(i) = nullptr;
        // The place is read from the project now, so this has to run before the original leaves
        // the track list. With its duplicate gone, the original itself becomes the object that
        // Swap moves.
        m_trackPositions.emplace(m_project->GetTrackIndex(track->GetIndex()), track->GetIndex());
        m_changed = TRUE;
        return;
    }
}

void CDuperSwapper::AddNewStream(CStream* stream) {
    ForgetRangeUpkeep();
    if (!stream)
        return;
    // Unlike AddNewTrack, this replaces an existing entry, so a duplicate recorded earlier is no
    // longer exchanged.
    m_streams.SetAt(stream, nullptr);
    m_changed = TRUE;
}

void CDuperSwapper::DropStreamDuplicate(CStream* duplicate) {
    ForgetRangeUpkeep();
    for (int i = 0; i < m_streams.GetCount(); ++i) {
        if (m_streams.GetAt(i) == duplicate) {
            *m_streams.GetAtRef(i) = nullptr;
            m_changed = TRUE;
            return;
        }
    }
}

BOOL CDuperSwapper::RemoveStreamEntry(CStream* stream) {
    ForgetRangeUpkeep();
    // Only the entry goes; a duplicate stays in the private sequence and later swaps pass over the
    // pair.
    return m_streams.RemoveKey(stream) ? TRUE : FALSE;
}

void CDuperSwapper::ForgetPrivateStream(CStream* stream) {
    ForgetRangeUpkeep();
    // The private selections hold pointers to private streams and must drop this one.
    for (int i = 0; i < m_selections.GetCount(); ++i)
        m_selections.GetAt(i)->ForgetStream(stream);
}

void CDuperSwapper::OnSelectionDestroyed(CSelection* selection) {
    ForgetRangeUpkeep();
    CSelection* duplicate = nullptr;
    if (!m_selections.Lookup(selection, &duplicate))
        return;
    // The entry must go now, or the destructor would unadvise a selection that no longer exists.
    m_selections.RemoveKey(selection);
    delete duplicate;
}

CStream* CDuperSwapper::GetStreamDuplicate(CStream* stream) const {
    CStream* duplicate = nullptr;
    // Null means either that the stream is unknown or that it was recorded without a duplicate.
    return m_streams.Lookup(stream, &duplicate) ? duplicate : nullptr;
}

CTrack* CDuperSwapper::GetTrackDuplicate(CTrack* track) const {
    CTrack* duplicate = nullptr;
    return m_tracks.Lookup(track, &duplicate) ? duplicate : nullptr;
}

CSelection* CDuperSwapper::GetSelectionDuplicate(CSelection* selection) const {
    CSelection* duplicate = nullptr;
    return m_selections.Lookup(selection, &duplicate) ? duplicate : nullptr;
}

void CDuperSwapper::ForgetRangeUpkeep() {
    m_rangeMemos[0].clear();
    m_rangeMemos[1].clear();
}

// Runs in a fixed order: settings, tracks, streams, time maps, markers, then the ranges of the
// selections. Tracks come before streams because a stream recorded without a duplicate needs its
// track in the target sequence. keepSelection brings the selections' own ranges up to date instead
// of exchanging them with the duplicates; guarded takes the project's edit guard.
void CDuperSwapper::Swap(BOOL keepSelection, BOOL guarded) {
    IProjectDocument* document = GetDocFromSeq(m_project);
    const bool notify = m_notify && document;
    auto tell = [&](std::int32_t hint, std::intptr_t argument) {
        if (notify)
            document->Notify(nullptr, hint, argument);
    };
    // Released at the very end. Without notices the guard keeps quiet too.
    CSeqEditGuard guard(guarded ? static_cast<IEditedProject*>(m_project) : nullptr,
                        notify ? CSeqEditGuard::kNotifyDocument : 0);

    // Which selections meet the state the swap before last met: those take
    // that swap's ranges instead of recomputing them.
    std::vector<RangeUpkeepMemo>& memos = m_rangeMemos[m_swapCount & 1];
    ++m_swapCount;
    const int selectionCount = m_selections.GetCount();
    std::vector<std::vector<std::uint64_t>> keys[2];
    std::vector<bool> remembered(static_cast<std::size_t>(selectionCount), false);
    auto isRemembered = [&](int s) {
        return s < selectionCount && remembered[static_cast<std::size_t>(s)];
    };
    {
        keys[0].resize(static_cast<std::size_t>(selectionCount));
        keys[1].resize(static_cast<std::size_t>(selectionCount));
        for (int s = 0; s < selectionCount; ++s) {
            const auto index = static_cast<std::size_t>(s);
            auto* selection = dynamic_cast<CTrkEvtSelection*>(m_selections.GetKeyAt(s));
            auto* duplicate = dynamic_cast<CTrkEvtSelection*>(m_selections.GetAt(s));
            if (!selection || !duplicate)
                continue;
            // A memo counts only for the same selection at the same index, the same keepSelection
            // and unchanged keys on both sides; any difference means that the ranges are worked
            // out again.
            remembered[index] = memos.size() == static_cast<std::size_t>(selectionCount) &&
                                memos[index].selection == m_selections.GetKeyAt(s) &&
                                memos[index].keepSelection == keepSelection &&
                                selection->MatchesRangeUpkeepKey(memos[index].keys[0]) &&
                                duplicate->MatchesRangeUpkeepKey(memos[index].keys[1]);
            if (!remembered[index]) {
                // The keys describe the state before the exchange, so they have to be taken here
                // and not when the memo is written.
                selection->GetRangeUpkeepKey(&keys[0][index]);
                duplicate->GetRangeUpkeepKey(&keys[1][index]);
            }
        }
    }

    m_private->SetNowTicks(m_project->GetNowTicks());
    CSeq::SwapSettings(m_private, m_project);

    std::set<std::int32_t> exchanged;
    std::set<std::int32_t> touched;
    bool listChanged = false;
    std::int32_t keptFreeze[2] = {0, 0};
    const bool hostConnected = m_project->IsConnected() != 0;

    if (m_changed) {
        bool rebuildOrder = false;
        for (int i = 0; i < m_tracks.GetCount(); ++i) {
            CTrack* track = m_tracks.GetKeyAt(i);
            CTrack* duplicate = m_tracks.GetAt(i);
            const std::int32_t id = track->GetIndex();
            if (duplicate) {
                const std::int32_t mine = track->GetStrip().freezeState;
                const std::int32_t theirs = duplicate->GetStrip().freezeState;
                // While connected, the project's track keeps its own state: with 1 here and 2 in
                // the duplicate, the duplicate is set to 1 first, so the exchange brings 1 back.
                if (hostConnected && FreezePair(mine, theirs))
                    duplicate->GetStrip().SetFreezeState(mine);
                keptFreeze[0] = mine;
                keptFreeze[1] = theirs;
                track->SwapForJournal(duplicate);
                exchanged.insert(id);
                continue;
            }
            // A track without a duplicate goes to whichever sequence it is not in, so repeated
            // swaps take it out and bring it back.
            CSeq* target = track->GetSeq() == m_private ? m_project : m_private;
            touched.insert(id);
            // Sent before the move, while the project still has the track under this id.
            if (target == m_private)
                tell(IProjectDocument::kHintTrackLeaves, id);
            if (!target->HasTrackId(id)) {
                track->RestoreForJournal(target);
                listChanged = true;
                if (target == m_project)
                    rebuildOrder = true;
            }
        }

        if (rebuildOrder) {
            // Created and removed tracks go back to the places they were
            // recorded at.
            std::vector<std::int32_t> order;
            if (SUCCEEDED(m_project->GetTrackIds(&order, FALSE))) {
                // All recorded tracks are taken out before any is put back, so that their present
                // places do not disturb the positions. With the order 3, 5, 8, 9 and track 9
                // recorded at position 1, the list becomes 3, 5, 8 and then 3, 9, 5, 8.
                for (const auto& [position, id] : m_trackPositions)
                    order.erase(std::remove(order.begin(), order.end(), id), order.end());
                for (const auto& [position, id] : m_trackPositions) {
                    if (!m_project->HasTrackId(id))
                        continue;
                    if (position >= 0 && position < static_cast<std::int32_t>(order.size()))
                        order.insert(order.begin() + position, id);
                    else
                        order.push_back(id);
                }
                m_project->ReorderTracks(order);
            }
        }

        for (int i = 0; i < m_streams.GetCount(); ++i) {
            CStream* stream = m_streams.GetKeyAt(i);
            CStream* duplicate = m_streams.GetAt(i);
            if (duplicate) {
                // Both streams are locked just for the exchange itself; the envelope calls below
                // run outside the locks.
                stream->GetLock().Enter();
                duplicate->GetLock().Enter();
                CTrack* mineTrack = TrackOf(stream);
                CTrack* theirTrack = TrackOf(duplicate);
                if (hostConnected && mineTrack && theirTrack &&
                    FreezePair(mineTrack->GetStrip().freezeState,
                               theirTrack->GetStrip().freezeState))
                    InvertFrozenFlag(duplicate);
                stream->SwapForJournal(duplicate);
                duplicate->GetLock().Leave();
                stream->GetLock().Leave();
                // After the exchange the duplicate holds what the project had, and an envelope on
                // the private side must not stay connected.
                if (duplicate->HasEnvelopeObject())
                    duplicate->ReleaseEnvelopeConnection();
                GUID type;
                GUID container;
                EnvelopeKinds(stream, &type, &container);
                // Without an envelope the type is the null GUID, so a match here also means that
                // the envelope pointer is not null. The envelope is the one that has just come in.
                if (type == kEnvelopeConnection && document &&
                    HasNoGroup(stream->GetEnvelopeObject())) {
                    stream->GetEnvelopeObject()->BindToConnectionGroup();
                    if (container == kClipContainer)
                        stream->SyncEnvelopeToEngine(false);
                }
                if (IStreamTrack* track = stream->GetTrack())
                    touched.insert(track->GetTrackId());
                AddSharingTrackIds(stream, nullptr, &touched);
            } else {
                CSeq* target = InSeq(stream, m_private) ? m_project : m_private;
                // Read before the move, because the track's id is needed again afterwards to find
                // the project's track.
                IStreamTrack* home = stream->GetTrack();
                const std::int32_t id = home ? home->GetTrackId() : -1;
                CTrack* targetTrack = nullptr;
                if (home && SUCCEEDED(target->GetTrackById(id, &targetTrack)) && targetTrack) {
                    if (target == m_private) {
                        // The notice carries the stream pointer and goes out before the stream
                        // leaves. Without notices the touched set has no use, so it is not filled.
                        if (notify) {
                            tell(IProjectDocument::kHintStreamLeaves,
                                 reinterpret_cast<std::intptr_t>(stream));
                            touched.insert(id);
                            AddSharingTrackIds(stream, target, &touched);
                        }
                    } else {
                        touched.insert(id);
                        AddSharingTrackIds(stream, target, &touched);
                    }
                    stream->MoveToTrack(targetTrack, true);
                } else {
                    // The target has no such track, so the stream stays where it is and only the
                    // tracks sharing its events are noted.
                    AddSharingTrackIds(stream, target, &touched);
                }
                if (CParamConnectionEnvelope* envelope = stream->GetEnvelopeObject()) {
                    GUID type;
                    GUID container;
                    EnvelopeKinds(stream, &type, &container);
                    // Asked after the move, so it tells where the stream is now. One that left the
                    // project gives up its connection and its MIDI links to the project's track,
                    // if that track is still there; one that came in is bound and attached.
                    if (!InSeq(stream, m_project)) {
                        stream->ReleaseEnvelopeConnection();
                        CTrack* projectTrack = nullptr;
                        if (home && SUCCEEDED(m_project->GetTrackById(id, &projectTrack)) &&
                            projectTrack)
                            DetachStreamMidiConnections(stream, projectTrack);
                    } else {
                        if (type == kEnvelopeConnection && HasNoGroup(envelope))
                            envelope->BindToConnectionGroup();
                        AttachStreamMidiConnection(stream);
                    }
                    if (type == kEnvelopeConnection && container == kClipContainer)
                        stream->SyncEnvelopeToEngine(false);
                }
            }
            // The project's stream took the duplicate's moved events.
            const bool shifted = duplicate && m_shiftedStreams.count(duplicate) != 0 &&
                                 InSeq(stream, m_project);
            for (int s = 0; s < m_selections.GetCount(); ++s) {
                // For a remembered selection the last argument is FALSE, since its range is taken
                // from the memo after the loop. The shifted exchange is likewise only for
                // selections without a memo.
                auto* own = dynamic_cast<CTrkEvtSelection*>(m_selections.GetKeyAt(s));
                if (shifted && own && !isRemembered(s))
                    own->ExchangeShiftedStreamEntries(m_selections.GetAt(s), stream, duplicate,
                                                      m_shiftUTicks);
                else
                    m_selections.GetKeyAt(s)->ExchangeStreamEntries(
                        m_selections.GetAt(s), stream, duplicate,
                        isRemembered(s) ? FALSE : TRUE);
            }
            if (hostConnected && InSeq(stream, m_project) &&
                FreezePair(keptFreeze[0], keptFreeze[1]))
                InvertFrozenFlag(stream);
        }
    }

    // The shift described the change this swap brought in; later swaps
    // take the journal's memos or visit the events.
    m_shiftedStreams.clear();

    if (m_timeServerDuped) {
        CTempoMap* privateTempo = m_private->GetTempoMap();
        CTempoMap* projectTempo = m_project->GetTempoMap();
        CMeterMap* privateMeter = m_private->GetMeterMap();
        CMeterMap* projectMeter = m_project->GetMeterMap();
        // The contents change places while each sequence keeps its own map objects. The tempo maps
        // are then recalculated, each for the sequence whose entries it now holds.
        if (privateTempo && projectTempo && privateMeter && projectMeter) {
            privateTempo->Swap(*projectTempo);
            privateMeter->Swap(*projectMeter);
            privateTempo->Recalculate(m_private, privateTempo->GetEntryCount());
            projectTempo->Recalculate(m_project, projectTempo->GetEntryCount());
        }
    }

    if (m_changed) {
        // These notices wait until tracks, streams and time maps are all in place, so that the
        // document does not read a half-finished exchange.
        if (listChanged)
            tell(IProjectDocument::kHintTrackListChanged, -1);
        for (const std::int32_t id : exchanged)
            tell(IProjectDocument::kHintTrackExchanged, id);
        for (const std::int32_t id : touched)
            tell(IProjectDocument::kHintTrackTouched, id);
    }
    if (m_timeServerDuped) {
        tell(IProjectDocument::kHintTempoMap, -1);
        tell(IProjectDocument::kHintMeterMap, -1);
    }

    if (m_markersDuped) {
        CMarkerMap* privateMarkers = m_private->GetMarkerMap();
        CMarkerMap* projectMarkers = m_project->GetMarkerMap();
        if (privateMarkers && projectMarkers) {
            privateMarkers->Swap(*projectMarkers);
            // The two maps differ after the swap exactly when it changed the project's markers;
            // equal maps need no notice.
            if (privateMarkers->Differs(*projectMarkers))
                tell(IProjectDocument::kHintMarkers, -1);
        }
    }

    for (int s = 0; s < m_selections.GetCount(); ++s) {
        CSelection* selection = m_selections.GetKeyAt(s);
        CSelection* duplicate = m_selections.GetAt(s);
        const auto index = static_cast<std::size_t>(s);
        if (isRemembered(s)) {
            // Both casts succeeded when the selection was marked as remembered, so neither pointer
            // is null.
            auto* own = dynamic_cast<CTrkEvtSelection*>(selection);
            auto* copy = dynamic_cast<CTrkEvtSelection*>(duplicate);
            if (own->SetRangeUpkeepResult(memos[index].results[0]) &&
                copy->SetRangeUpkeepResult(memos[index].results[1]))
                continue;
            // A track id could not be put back: both recompute from their
            // events and the memo is made again below.
            remembered[index] = false;
            own->RecomputeTimeRange();
            copy->RecomputeTimeRange();
            continue;
        }
        // The stream loop may have put off range updates; they are carried out now that every
        // stream is in place. Otherwise the selection and its duplicate trade the ranges they
        // held.
        if (keepSelection) {
            selection->FlushDeferredRecompute();
            duplicate->FlushDeferredRecompute();
        } else {
            selection->SwapTimeRange(duplicate);
        }
    }
    // Memos are matched by index, so they are worthless once a selection has gone during the swap.
    if (m_selections.GetCount() != selectionCount) {
        memos.clear();
    } else {
        memos.resize(static_cast<std::size_t>(selectionCount));
        for (int s = 0; s < selectionCount; ++s) {
            const auto index = static_cast<std::size_t>(s);
            auto* own = dynamic_cast<CTrkEvtSelection*>(m_selections.GetKeyAt(s));
            auto* copy = dynamic_cast<CTrkEvtSelection*>(m_selections.GetAt(s));
            if (remembered[index])
                continue;
            RangeUpkeepMemo& memo = memos[index];
            // A selection of another kind gets a null entry, which does not match at a later swap.
            memo.selection = own && copy ? m_selections.GetKeyAt(s) : nullptr;
            if (!memo.selection)
                continue;
            memo.keepSelection = keepSelection;
            // The memo pairs the keys from before the exchange with the ranges reached after it.
            memo.keys[0] = std::move(keys[0][index]);
            memo.keys[1] = std::move(keys[1][index]);
            memo.results[0] = own->GetRangeUpkeepResult();
            memo.results[1] = copy->GetRangeUpkeepResult();
        }
    }
    if (notify)
        document->NotifySelectionChanged(nullptr);
}

HRESULT CDuperSwapper::DetachStreamMidiConnections(CStream* stream, CTrack* track) {
    // The leading scope operator reaches the free function of the same name; without it the method
    // would call itself. Swap's unqualified calls come through here.
    return ::DetachStreamMidiConnections(stream, track);
}

HRESULT CDuperSwapper::AttachStreamMidiConnection(CStream* stream) {
    return ::AttachStreamMidiConnection(stream);
}
