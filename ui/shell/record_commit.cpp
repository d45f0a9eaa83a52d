#include "ui/shell/record_commit.h"

#include <algorithm>
#include <map>
#include <new>
#include <set>

#include "audio/data/aud_document.h"
#include "audio/data/aud_error.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/project_document.h"
#include "interfaces/topology_manager.h"
#include "interfaces/track_folder_edits.h"
#include "model/seq/bus_routing.h"
#include "model/seq/folder_tracks.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/record_streams.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "model/undo/stream_records.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/ui/input.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/name_list.h"
#include "ui/shell/automation_pass.h"
#include "ui/shell/record_wipe.h"
#include "ui/shell/recorded_input.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/shell/transport_commands.h"

namespace shell {

namespace {
// The project's clock source that follows the audio engine.
constexpr std::int32_t kAudioClock = 3;
}  // namespace

void CWipeList::Append(const CWipeRecRange& range) {
    m_ranges.push_back(std::make_unique<CWipeRecRange>(range));
}

void CWipeList::InsertByStart(const CWipeRecRange& range) {
    const auto at = std::find_if(m_ranges.begin(), m_ranges.end(),
                                 [&](const auto& r) { return r->start > range.start; });
    m_ranges.insert(at, std::make_unique<CWipeRecRange>(range));
}

std::vector<CTrack*> CRecordCommit::AllTracks(CSeq* seq) {
    std::vector<CTrack*> tracks;
    if (!seq)
        return tracks;
    const std::int32_t count = seq->GetTrackCount(TRUE);
    for (std::int32_t position = 0; position < count; ++position) {
        CTrack* track = nullptr;
        if (SUCCEEDED(seq->GetTrack(position, &track)) && track)
            tracks.push_back(track);
    }
    return tracks;
}

BOOL CRecordCommit::AnyTrackArmed(CSeq* seq) {
    for (CTrack* track : AllTracks(seq))
        if (track->GetStrip().recordArmed)
            return TRUE;
    return FALSE;
}

void CRecordCommit::CollectEnginePass() {
    CStreamPtrList& list = GetRecordStreamList();
    for (int i = 0; i < list.GetCount(); ++i)
        if (CStream* stream = list.GetAt(i))
            m_collected.push_back(stream);
    // The list would otherwise hand the same takes to the next commit, possibly after this
    // one destroyed them.
    list.RemoveAll();
}

BOOL CRecordCommit::KeepsStream(CSeq* seq, CStream* stream, BOOL anyArmed) {
    auto* track = dynamic_cast<CTrack*>(stream->GetParent());
    if (!track)
        return FALSE;
    if (!track->GetStrip().recordArmed)
        return m_shell.IsAllowUnArmedRecord() && !track->IsAudioTrack() && !anyArmed;
    if (!track->IsAudioTrack())
        return TRUE;
    // An armed audio track keeps only the audio it recorded.
    for (std::int32_t i = stream->GetEventCount(); i-- > 0;) {
        CEvent event;
        stream->GetEventCopy(&event, i);
        if (event.GetKind() != CEvent::WAVE)
            stream->DeleteEvents(i, 1);
    }
    (void)seq;
    return stream->GetEventCount() > 0;
}

void CRecordCommit::AddAudioWipeRanges(const std::vector<CStream*>& streams) {
    for (CStream* stream : streams) {
        auto* track = dynamic_cast<CTrack*>(stream->GetParent());
        if (!track)
            continue;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            CXTime start;
            const CEvent* event = stream->GetEventAndTime(i, &start);
            if (!event || event->GetKind() != CEvent::WAVE)
                continue;
            CXTime end(start);
            end += event->GetDuration(stream->GetConverter(), false);
            m_wipes.InsertByStart({track->GetTrackId(), start.GetTicks64(), end.GetTicks64()});
        }
    }
}

CString CRecordCommit::PatchNameOf(CTrack* track) {
    const CStrip& strip = track->GetStrip();
    if (strip.patch == -1 || track->IsAudioTrack())
        return CString();
    // The name list of the instrument on the track's output port and channel, in its bank.
    CInstrument* instrument = GetPortInstrument(strip.port.load(), strip.channel);
    CWComPtr<CNameList> names = instrument ? instrument->GetPatchNames(strip.bank) : CWComPtr<CNameList>();
    const WCHAR* name = names ? names->GetName(strip.patch) : nullptr;
    return name ? CString(name) : CString();
}

void CRecordCommit::SilenceOlderTakes(CSeq* seq, const std::vector<CStream*>& streams) {
    std::int32_t newest = 0;
    for (CStream* stream : streams)
        newest = std::max(newest, stream->GetTakeNumber());
    const std::int64_t rangeStart = seq->GetShuttleProps().from;
    for (CStream* stream : streams) {
        const std::int32_t take = stream->GetTakeNumber();
        if (take >= newest)
            continue;
        if (take == 0 && stream->GetAbsStart().GetTicks64() < rangeStart) {
            stream->SetAbsEnd(CXTime(stream->GetConverter(), rangeStart));
        } else if (CClip* clip = stream->GetClipPtr()) {
            clip->SetFlags(CClip::kMuted, CClip::kMuted);
        }
    }
}

void CRecordCommit::CountLoopTakes(const std::vector<CStream*>& streams) {
    std::map<CTrack*, std::int32_t> bases;
    for (CStream* stream : streams) {
        auto* track = dynamic_cast<CTrack*>(stream->GetParent());
        if (!track)
            continue;
        auto it = bases.find(track);
        if (it == bases.end()) {
            it = bases.emplace(track, track->GetTakeCount() - 1).first;
            track->SetTakeCountValid();
        }
        const std::int32_t take = stream->GetTakeNumber();
        stream->SetTakeIndex(take + it->second);
        if (track->GetTakeCount() <= take)
            track->SetTakeCount(std::max(take + 1, 1));
    }
}

BOOL CRecordCommit::SpreadTakesToTracks(CSeq* seq, IProjectDocument* doc, std::int32_t passCount,
                                        const std::vector<CStream*>& streams, CUndoComposite* group) {
    ITrackFolderEdits* edits = GetTrackFolderEdits();
    ITopologyManager* topology = seq->GetTopology();
    if (!edits || !topology || !group || passCount < 2)
        return FALSE;
    // The tracks that recorded a later take, walked from the last to the first so that the
    // new tracks of one never move the place of another still to come.
    std::set<CTrack*> sources;
    for (CStream* stream : streams)
        if (auto* track = dynamic_cast<CTrack*>(stream->GetParent()); track && stream->GetTakeNumber() > 0)
            sources.insert(track);
    if (sources.empty())
        return FALSE;
    std::vector<CTrack*> order;
    for (CTrack* track : AllTracks(seq))
        if (sources.count(track))
            order.insert(order.begin(), track);
    // The group holds nothing else yet: a failure undoes and drops the tracks made so far, and
    // the takes stay on their track.
    auto fail = [&] {
        group->Rollback();
        return FALSE;
    };
    std::map<CTrack*, std::vector<CTrack*>> made;
    for (CTrack* source : order) {
        const std::int32_t sourceId = source->GetTrackId();
        const std::int32_t position = seq->GetTrackIndex(sourceId);
        std::int32_t folderId = -1;
        if (CFolderTrackColl* folders = seq->GetFolderColl(); folders && folders->FindFolderOfTrack(sourceId, &folderId) != S_OK)
            folderId = -1;
        for (std::int32_t n = 1; n < passCount; ++n) {
            std::int32_t id = -1;
            if (FAILED(topology->GetNextTrackId(&id, TRUE)))
                return fail();
            const std::int32_t at = position < 0 ? -1 : position + n;
            if (FAILED(edits->InsertTrack(doc, group, id, at, source->IsAudioTrack(), folderId)))
                return fail();
            CTrack* track = nullptr;
            if (FAILED(seq->GetTrackById(id, &track)) || !track)
                return fail();
            source->CopySettingsFrom(track);
            track->SetRecordArm(FALSE);
            track->GetStrip().SetInputEcho(0);
            // The takes of an audio track sound through the bus its source plays to.
            if (source->IsAudioTrack())
                CopyOutputRouting(topology, sourceId, id);
            made[source].push_back(track);
        }
    }
    for (CStream* stream : streams) {
        auto* track = dynamic_cast<CTrack*>(stream->GetParent());
        const std::int32_t take = stream->GetTakeNumber();
        auto it = track ? made.find(track) : made.end();
        if (take <= 0 || it == made.end() || static_cast<std::size_t>(take) > it->second.size())
            continue;
        stream->MoveToTrack(it->second[static_cast<std::size_t>(take) - 1], true);
    }
    return TRUE;
}

void CRecordCommit::NameRecordedClips(CSeq* seq, const std::vector<CStream*>& streams, std::int32_t passCount) {
    if (streams.empty())
        return;
    CString suffix;
    suffix.Format(u" %d", m_shell.NextRecordPass(seq));
    for (CStream* stream : streams) {
        auto* track = dynamic_cast<CTrack*>(stream->GetParent());
        CString name = track ? PatchNameOf(track) : CString();
        if (name.IsEmpty())
            name = LoadResString(kUntitledTakeText);
        name += suffix;
        if (passCount > 1) {
            CString take;
            take.Format(LoadResString(kTakeText), stream->GetTakeNumber() + 1);
            name += u", ";
            name += take;
        }
        stream->SetName(name);
    }
}

void CRecordCommit::CommitRecording(CSeq* seq, BOOL failed) {
    // The automation pass of the run closes first: a failed start drops it, otherwise what it
    // wrote becomes its undo step (a pass that wrote nothing leaves none).
    EndAutomationRecordPass(failed);
    // A failed pass keeps the MIDI and audio it recorded.
    CollectEnginePass();
    std::vector<CStream*> records;
    records.swap(m_collected);
    IProjectDocument* doc = seq ? m_shell.GetProjectDocument(seq) : nullptr;
    if (!doc) {
        m_wipes.RemoveAll();
        return;
    }
    // A pass on the audio clock that the audio engine broke off because the disk was full says
    // so: with the audio document's own report when it has one.
    if (seq->GetClockSource() == kAudioClock) {
        std::int32_t code = 0;
        if (GetLastAudioError(&code, nullptr) == 18 && code == 0x106) {
            std::u16string text;
            auto* audio = dynamic_cast<CAudDocument*>(seq->GetAudioDocument());
            if (IErrorUI* report = audio ? audio->GetErrorUI() : nullptr; report && report->HasError())
                report->GetText(&text);
            if (!text.empty())
                m_shell.ShowMessage(CString(text.c_str()));
            else
                m_shell.ShowMessageById(kAudioDiskFullText);
        }
    }
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kRecordUndoText));
    if (!group) {
        m_shell.ShowMessageById(kOutOfMemoryText);
        m_wipes.RemoveAll();
        return;
    }
    const BOOL anyArmed = AnyTrackArmed(seq);
    for (CStream* stream : records)
        stream->Resort();
    BOOL recorded = records.empty() ? FALSE : TRUE;
    const std::int32_t passCount = GetRecordTakeNumber() + 1;

    // MIDI input goes to the tracks whose input filters take it.
    std::vector<CStream*> made;
    if (!records.empty()) {
        // The wait cursor shows while the events are spread, with the status text.
        const HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT)));
        m_shell.SetStatusText(CString(LoadResString(kDistributingText)));
        const HRESULT hr = DistributeRecordedEvents(
            seq, [&](CTrack* track) { return m_shell.WillTrackRecord(seq, track) != 0; },
            &records, &made);
        m_shell.SetStatusText(CString());
        ::SetCursor(previous);
        for (CStream* stream : made) {
            // The clip's window takes in what was recorded into it: the pump plays only the
            // events inside it.
            CXTime end;
            stream->GetContentEnd(&end, 0, false);
            if (end.GetTicks64() > stream->GetAbsEnd().GetTicks64())
                stream->SetAbsEnd(end);
            stream->AttachToTrack(false);
        }
        records.insert(records.end(), made.begin(), made.end());
        if (hr == E_OUTOFMEMORY) {
            m_shell.ShowMessageById(kOutOfMemoryText);
            recorded = TRUE;
        }
    }

    // Only what belongs to the recording tracks stays.
    for (std::size_t i = records.size(); i-- > 0;) {
        if (!KeepsStream(seq, records[i], anyArmed)) {
            CStream::DestroyStream(records[i]);
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    // Counted once the MIDI input sits in the tracks that recorded it: the record streams it
    // came in (on the record track) are gone by now and do not count as takes of that track.
    if (passCount > 1 && seq->GetLoopRecordMode() == 0)
        CountLoopTakes(records);
    if (passCount > 1 && seq->GetLoopRecordMode() == 0 && seq->GetRecordMode() == 1)
        SilenceOlderTakes(seq, records);
    NameRecordedClips(seq, records, passCount);
    const BOOL spread = passCount > 1 && seq->GetLoopRecordMode() == 1 &&
                        SpreadTakesToTracks(seq, doc, passCount, records, group.get());

    // A replace recording without the loop wipes what its audio covers: one range per recorded
    // audio event, on the track that recorded it.
    if (seq->GetRecordMode() == 1 && !seq->IsLoopEnabled() && CTransportCommands::HasArmedInputTrack(seq))
        AddAudioWipeRanges(records);

    // A replace recording wipes what it covered from the recording tracks.
    if (!m_wipes.IsEmpty()) {
        auto* wipe = new (std::nothrow) CUndoWipe();
        if (!wipe) {
            m_shell.ShowMessageById(kOutOfMemoryText);
            m_wipes.RemoveAll();
            return;
        }
        const std::set<CStream*> recordSet(records.begin(), records.end());
        if (wipe->Build(doc, seq, [&](CTrack* track) { return m_shell.WillTrackRecord(seq, track) != 0; },
                        recordSet, m_wipes)) {
            group->Add(wipe);
            recorded = TRUE;
        } else {
            delete wipe;
        }
    }
    m_wipes.RemoveAll();

    if (!records.empty()) {
        std::set<std::int32_t> ids;
        for (CStream* stream : records)
            if (auto* track = dynamic_cast<CTrack*>(stream->GetParent()))
                ids.insert(track->GetTrackId());
        if (spread) {
            doc->Notify(nullptr, IProjectDocument::kHintTrackTouched, -1);
        } else {
            for (std::int32_t id : ids) {
                doc->Notify(nullptr, IProjectDocument::kHintTrackTouched, id);
                doc->Notify(nullptr, kHintTrackState, id);
            }
        }
        auto* undo = new (std::nothrow) CUndoRecording(doc, records);
        if (!undo) {
            m_shell.ShowMessageById(kOutOfMemoryText);
            return;
        }
        group->Add(undo);
    }

    // The track the record command armed on its own is disarmed again.
    if (AnyTrackArmed(seq) && m_autoArmedTrack >= 0) {
        const std::int32_t id = m_autoArmedTrack;
        m_autoArmedTrack = -1;
        CTrack* track = nullptr;
        if (SUCCEEDED(seq->GetTrackById(id, &track)) && track) {
            track->SetRecordArm(FALSE);
            doc->Notify(nullptr, kHintTrackState, id);
            doc->Notify(nullptr, kHintTrackStrip, id);
        }
    }

    if (recorded && group->GetChildCount() > 0) {
        if (CUndoHistory* history = doc->GetUndoHistory())
            history->Push(group.release());
    }

    std::vector<CTrack*> tracks = AllTracks(seq);
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it)
        (*it)->GetStrip().ChangeStatusFlags(0, kStripReplacing);
}

}  // namespace shell
