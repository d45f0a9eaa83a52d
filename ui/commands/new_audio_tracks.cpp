#include "ui/commands/new_audio_tracks.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/plugins/params/notify_groups.h"
#include "interfaces/effects_bin.h"
#include "interfaces/project_document.h"
#include "interfaces/seq_aud_bridge.h"
#include "model/events/event.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/loop_marker_manager.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/xtime.h"
#include "model/undo/stream_records.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_services.h"
#include "platform/com/guid.h"
#include "ui/commands/track_commands.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/track_folder_commands.h"

namespace commands {

namespace {

constexpr GUID kTrackContainer = platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
constexpr GUID kInterleaveParam = platform::com::guidOf("4243FE6A-92BB-47A3-89B5-43598BF077FB");
constexpr std::int32_t kTicksPerBeat = 960;
// Slice defaults of a groove clip that brings no slices: the grid and the transient threshold.
constexpr std::uint32_t kDefaultSliceGrid = 4;
constexpr std::uint32_t kDefaultSliceThreshold = 100;

BOOL Fail(CUndoComposite* composite) {
    composite->Rollback();
    return FALSE;
}

// The track's audio width follows the clip's channels, and the controls bound to its
// interleave parameter hear it.
void TakeChannelWidth(CTrack* track, std::int32_t channels) {
    if (IAudTrack* audio = track->GetAudioTrack())
        audio->SetInterleave(channels > 1 ? 2 : 1);
    CSeq* seq = track->GetSeq();
    IParamConnectionGroups* groups = nullptr;
    if (seq && SUCCEEDED(seq->GetParamConnectionGroups(&groups)) && groups) {
        NotifyParamConnectionGroups(groups, &kTrackContainer, &kInterleaveParam, channels > 1 ? 1.0 : 0.0,
                                    track->GetTrackId());
        groups->Release();
    }
}

// A track takes a new clip's width only while nothing on it depends on its width.
bool MayTakeWidth(CTrack* track) {
    if (track->GetTotalEventCount() != 0 || track->GetStrip().GetInputEcho() != 0)
        return false;
    IEffectsBin* output = track->GetStrip().GetOutputDevice(FALSE);
    return !output || output->GetEffectCount() == 0;
}

}  // namespace

BOOL AddNewAudioTrack(IProjectDocument* document, CUndoComposite* composite, std::int32_t trackId,
                      std::int32_t position, const CString* name, const double* volume, const double* pan,
                      const CAudEvent* audio, const CXTime* time, BOOL noFolderLookup, std::int32_t folderId) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolderColl() : nullptr;
    if (!composite || !seq || !folders)
        return FALSE;
    const std::int32_t trackCount = seq->GetTrackCount(FALSE);

    // The port command makes the missing track; port -1 makes it an audio track.
    auto* create = new (std::nothrow) CCmdTrackPort(trackId, -1, -1);
    if (!create)
        return Fail(composite);
    if (!create->Do(document->GetSelection())) {
        delete create;
        return Fail(composite);
    }
    composite->Add(create);
    // The swap that brought the track in may have exchanged the project's track data, its
    // folders with it.
    seq = document->GetSeq();
    folders = seq ? seq->GetFolderColl() : nullptr;
    if (!folders || !seq->HasTrackId(trackId))
        return Fail(composite);
    std::vector<std::int32_t> oldRows;
    folders->GetRowItems(&oldRows);
    if (std::find(oldRows.begin(), oldRows.end(), trackId) == oldRows.end()) {
        // The rows do not know the new track yet: it joins them (at the end) first, so that the
        // order step moves it rather than adding a row.
        folders->Changed(1);
        oldRows.clear();
        folders->GetRowItems(&oldRows);
    }

    // The rows as they were: without the new track.
    const auto rowCount = static_cast<std::int32_t>(std::count_if(
        oldRows.begin(), oldRows.end(), [trackId](std::int32_t item) { return item != trackId; }));
    const bool beforeEnd = position >= 0 && position < trackCount;
    std::int32_t reference = beforeEnd ? seq->GetTrackIdAt(position) : -1;
    std::int32_t targetFolder = -1;
    if (!noFolderLookup && reference != -1) {
        std::int32_t found = -1;
        if (folders->FindFolderOfTrack(reference, &found) == S_OK)
            targetFolder = found;
    }
    if (folderId != -1) {
        targetFolder = folderId;
        std::int32_t id = folderId;
        std::int32_t row = -1;
        CFolderTrack* folder = nullptr;
        const bool lastRow = SUCCEEDED(folders->RowToItem(&id, &row, nullptr)) && row == rowCount - 1;
        const bool empty = SUCCEEDED(folders->GetFolder(folderId, &folder)) && folder->HasMembers() != S_OK;
        if ((lastRow && empty) || noFolderLookup)
            reference = folderId;
    }
    std::int32_t targetRow = rowCount;
    if (beforeEnd && reference != -1) {
        std::int32_t id = reference;
        std::int32_t row = -1;
        if (SUCCEEDED(folders->RowToItem(&id, &row, nullptr)))
            targetRow = row;
    }

    std::vector<std::int32_t> newRows = oldRows;
    std::erase(newRows, trackId);
    targetRow = std::clamp<std::int32_t>(targetRow, 0, static_cast<std::int32_t>(newRows.size()));
    newRows.insert(newRows.begin() + targetRow, trackId);
    // A track that already stands at its row (appended at the end) needs no order step.
    if (newRows != oldRows) {
        auto* order = new (std::nothrow) CCmdTrackOrder(document, oldRows, newRows, 1, 1);
        if (!order || !order->Redo()) {
            delete order;
            return Fail(composite);
        }
        composite->Add(order);
    }

    if (targetFolder != -1) {
        auto* move = new (std::nothrow) CCmdMoveToFromFolder(std::set<std::int32_t>{trackId}, document, -1,
                                                             targetFolder);
        if (!move || !move->Apply()) {
            delete move;
            return Fail(composite);
        }
        composite->Add(move);
    }

    CTrack* track = nullptr;
    if (FAILED(seq->GetTrackById(trackId, &track)) || !track)
        return Fail(composite);
    if (name)
        track->SetName(*name);
    if (volume)
        track->GetStrip().SetVolume(*volume);
    if (pan)
        track->GetStrip().SetPan(*pan);
    if (audio)
        TakeChannelWidth(track, audio->GetChannelCount());
    TrackColors colors;
    colors.colorIndex = seq->GetTrackIndex(trackId) % 10;
    track->SetColors(colors);
    document->Notify(nullptr, IProjectDocument::kHintTrackListChanged, -1);
    auto* current = new (std::nothrow) CCmdSetCurTrk(document, trackId);
    if (!current)
        return Fail(composite);
    current->Apply(trackId);
    composite->Add(current);

    if (audio && time) {
        // The clip goes with the track: undoing the track's arrival takes it out with it.
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        if (!stream)
            return Fail(composite);
        CEvent wave(*audio);
        wave.SetTime(*time);
        if (!stream->AddEvent(0, wave)) {
            track->RemoveStream(stream);
            CStream::DestroyStream(stream);
            return Fail(composite);
        }
        if (name)
            stream->SetName(*name);
        SetUpClipFromAudioEvent(stream, audio);
    }
    return TRUE;
}

BOOL AddAudioClipToTrack(CStream** streamOut, CTrack* track, CUndoComposite* composite, const CString& name,
                         const CEvent& event) {
    if (streamOut)
        *streamOut = nullptr;
    if (!track || !composite)
        return FALSE;
    const bool takeWidth = MayTakeWidth(track);
    auto failed = [composite] {
        // The composite stays the caller's: it is emptied here, never deleted.
        composite->Rollback();
        if (CQuorvaneApp* app = GetQuorvaneApp())
            app->ShowMessageById(kAddClipFailedMessage, 0);
        return FALSE;
    };
    if (!GetDocFromSeq(track->GetSeq()))
        return failed();
    CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    if (!stream)
        return failed();
    const auto* audio = dynamic_cast<const CAudEvent*>(event.GetAudioEvent());
    auto* record = new (std::nothrow) CCreateStream(stream);
    if (!stream->InsertEvent(0, event) || !record || !record->Record(nullptr)) {
        delete record;
        track->RemoveStream(stream);
        CStream::DestroyStream(stream);
        return failed();
    }
    stream->SetName(name);
    if (audio)
        SetUpClipFromAudioEvent(stream, audio);
    composite->Add(record);
    if (takeWidth && audio)
        TakeChannelWidth(track, audio->GetChannelCount());
    if (streamOut)
        *streamOut = stream;
    return TRUE;
}

void SetUpClipFromAudioEvent(CStream* stream, const CAudEvent* audio) {
    if (!stream || !audio)
        return;
    CStreamLoopRemix* loop = nullptr;
    if (audio->IsGrooveClip() && (loop = stream->EnsureLoopRemix()) != nullptr) {
        loop->SetEnabled(1);
        loop->SetValue(1);
        loop->SetBeats(static_cast<std::uint32_t>(std::max(audio->GetGrooveBeats(), 0)));
        loop->SetNativeTempo(audio->GetGrooveTempo());
        if (audio->IsRootNoteSet())
            loop->SetRootNote(static_cast<std::uint32_t>(audio->GetRootPitchClass()));
        loop->SetPitchRatio(audio->GetRatioFactor());
        loop->CacheSliceSettings();
        CLoopMarkerManager& markers = loop->GetMarkerManager();
        markers.Markers().clear();
        const std::vector<std::int32_t>* slices = audio->GetSliceList();
        const std::int32_t length = audio->GetLength();
        const double scale = audio->GetGrooveTimeScale();
        if (slices && !slices->empty()) {
            // Only slices inside the audio mark a cut: its start and end are no slice edges.
            for (auto it = slices->rbegin(); it != slices->rend(); ++it)
                if (*it > 0 && *it < length)
                    markers.InsertMarker(CLoopMarkerManager::kUser, std::llround(*it * scale), 0, 0, -1);
            markers.Reslice(1);
        } else {
            loop->SetSliceGrid(kDefaultSliceGrid);
            loop->SetTransientThreshold(kDefaultSliceThreshold);
            if (audio->HasSliceMarkers())
                markers.Reslice(1);
        }
    }

    // A looping clip is measured in beats; any other keeps its length in seconds.
    ITimeConvert* converter = stream->GetConverter();
    if (loop && loop->IsEnabled()) {
        stream->CBaseSeqCont::SetStart(CXTime(converter, std::int32_t{0}));
        stream->SetLength(CXTime(converter, static_cast<std::int32_t>(loop->GetBeats()) * kTicksPerBeat), 0);
    } else {
        const CXTime absStart = stream->GetAbsStart();
        CXTime length = stream->GetLength();
        length.MakeSeconds(&absStart);
        CXTime start(converter, std::int32_t{0});
        start.MakeSeconds();
        stream->SetStart(start);
        stream->SetLength(length, 0);
    }
    // The clip's events take its time form: seconds for a plain clip, ticks for a looping one.
    stream->NormalizeEventTimeForms(false);
}

}  // namespace commands
