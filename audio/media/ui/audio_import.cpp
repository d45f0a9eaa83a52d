/*
 * Imports audio files as events and places those events on a project's tracks.
 * ImportAudioFileWithWait asks for a file when it has none, tries the direct import and falls back
 * to decoding the file to wave data. InsertAudioFilesIntoProject calls it, puts the events on an
 * empty audio track or on new tracks, and gathers the undo records in the caller's composite. The
 * service class at the end of the unnamed namespace offers the same functions through
 * IAudioImportService. The copy-on-import setting is shared state that is switched for the length
 * of one import and then put back.
 */
#include "audio/media/ui/audio_import.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <new>

#include "audio/data/aud_config.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_layer.h"
#include "audio/data/aud_progress.h"
#include "audio/data/aud_wave_import.h"
#include "audio/data/status/last_audio_error.h"
#include "audio/media/import/decode_to_wave.h"
#include "audio/media/ui/import_dialog.h"
#include "foundation/settings/ui_hooks.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/aud_config.h"
#include "interfaces/project_document.h"
#include "interfaces/time_server.h"
#include "interfaces/topology_manager.h"
#include "model/events/event.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/stream_audio_files.h"
#include "model/time/xtime.h"
#include "model/undo/dupe_swap_records.h"
#include "model/undo/stream_records.h"
#include "model/undo/undo_composite.h"
#include "platform/system/text.h"
#include "ui/commands/clip_crossfade.h"
#include "ui/commands/cmd_aud.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/new_audio_tracks.h"
#include "ui/commands/track_commands.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/track_folder_commands.h"

namespace {

constexpr std::int64_t kNoTimeReference = -1;
// About 0.795 of full scale.
constexpr double kNewTrackVolume = 101.0 / 127.0;
// The middle of the range whose ends, 0.0 and 1.0, are given to the two halves of a split pair.
constexpr double kNewTrackPan = 0.5;
constexpr std::int32_t kHintTrackChanged = 41;

// The file name without its folder and extension.
std::u16string FileTitle(const std::u16string& path) {
    // Just the last extension goes: "take.1.wav" gives "take.1".
    return platform::text::fromUtf8(std::filesystem::path(platform::text::toUtf8(path)).stem().string());
}

std::u16string FolderOf(const std::u16string& path) {
    return platform::text::fromUtf8(std::filesystem::path(platform::text::toUtf8(path)).parent_path().string());
}

bool AlwaysCopyAudio() {
    // The application's own setting wins; the process-wide configuration answers when there is no
    // application object.
    if (CQuorvaneApp* app = GetQuorvaneApp())
        return app->GetAlwaysCopyAudio() != 0;
    return GetAudConfig().copyOnImport != 0;
}

bool AutoCrossfade() {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app && app->m_bAutoCrossfade != 0;
}

void DeleteEvents(std::vector<CAudEvent*>* events) {
    for (CAudEvent* event : *events)
        if (event)
            CAudEvent::Delete(event);
    events->clear();
}

// Restores "CopyOnImport" on every way out once it was changed.
class CopyOnImportScope {
public:
    // `remembered` has to be the value in force now: SetCopyOnImport does nothing when its two
    // arguments are equal, and the destructor returns to this value.
    CopyOnImportScope(bool remembered, bool wanted) : m_remembered(remembered), m_wanted(wanted) {
        SetCopyOnImport(m_remembered, m_wanted);
    }
    ~CopyOnImportScope() { SetCopyOnImport(m_wanted, m_remembered); }
    CopyOnImportScope(const CopyOnImportScope&) = delete;
    CopyOnImportScope& operator=(const CopyOnImportScope&) = delete;

private:
    bool m_remembered;
    bool m_wanted;
};

// Where the track lies in the track order; -1 when it is not there.
std::int32_t PositionOfTrack(CSeq* seq, std::int32_t id) {
    const std::int32_t count = seq->GetTrackCount(FALSE);
    for (std::int32_t i = 0; i < count; ++i)
        if (seq->GetTrackIdAt(i) == id)
            return i;
    return -1;
}

// The project's SMPTE start offset in samples at `rate`.
std::int64_t SmpteOffsetSamples(CSeq* seq, std::int32_t rate) {
    // The negated test also turns away a rate that is not a number. Frames over frame rate are
    // seconds: an offset of 90000 at 25 frames per second is 3600 s, or 172800000 samples at 48000
    // Hz.
    const double frameRate = seq->GetFrameRate();
    if (!(frameRate > 0.0))
        return 0;
    return static_cast<std::int64_t>(seq->GetSmpteOffset() / frameRate * rate);
}

class MediaAudioImportService final : public IAudioImportService {
public:
    bool RunAudioFileOpenDialog(std::vector<std::u16string>* paths, BOOL* copy) override {
        if (!paths || !copy)
            return false;
        // Large, since one buffer takes the whole multiple selection. Both outputs are written
        // after the dialog was confirmed, so a cancelled one leaves them alone.
        std::vector<WCHAR> buffer(64 * 1024, 0);
        BOOL several = TRUE;
        BOOL copyAudio = *copy;
        if (!::RunAudioFileOpenDialog(buffer.data(), static_cast<DWORD>(buffer.size()), &several, &copyAudio))
            return false;
        *paths = SplitDialogSelection(buffer.data(), buffer.size());
        *copy = copyAudio;
        return !paths->empty();
    }
    bool InsertAudioFilesIntoProject(CUndoComposite* group, IProjectDocument* document, std::int32_t* trackIndex,
                                     std::int64_t start, BOOL useTimestamps, BOOL copy,
                                     const std::u16string& path) override {
        CSeq* seq = document ? document->GetSeq() : nullptr;
        if (!seq)
            return false;
        // A local time: a broadcast time stamp that replaces it during the insert does not get
        // back to the caller, while the advanced track index does.
        CXTime time(seq->GetTimeServer(), start);
        return ::InsertAudioFilesIntoProject(group, document, trackIndex, &time, useTimestamps != FALSE,
                                             copy != FALSE, path, false);
    }
    bool ImportAudioFileWithWait(IProjectDocument* document, std::vector<IAudioEventPayload*>* made) override {
        CSeq* seq = document ? document->GetSeq() : nullptr;
        if (!seq || !made)
            return false;
        std::vector<CAudEvent*> events;
        // Left empty, so the import opens its file dialog.
        std::u16string path;
        if (!::ImportAudioFileWithWait(seq, &events, 0xFFFFFFFFu, &path, false, AlwaysCopyAudio())) {
            DeleteEvents(&events);
            return false;
        }
        // The caller owns the events from here on; they are deleted here just when the import
        // fails.
        for (CAudEvent* event : events)
            made->push_back(event);
        return true;
    }
};

}  // namespace

// Compares whole texts without regard to case, so the extension must be written the way the
// resource texts are. A resource that is missing becomes an empty text, which the loop skips.
bool IsImportableFileType(const WCHAR* extension) {
    if (!extension || extension[0] == 0)
        return false;
    // Loaded once and kept: each text at most 15 characters.
    static const std::array<std::u16string, 10> texts = [] {
        std::array<std::u16string, 10> loaded;
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            const WCHAR* text = LoadResString(kImportableExtensionIds[i]);
            loaded[i] = std::u16string(text ? text : u"").substr(0, 15);
        }
        return loaded;
    }();
    for (const std::u16string& text : texts)
        if (!text.empty() && platform::text::equalNoCase(text, extension))
            return true;
    return false;
}

void SetCopyOnImport(bool current, bool wanted) {
    if (current == wanted)
        return;
    // Starts as a failure so that a missing engine takes the same fallback as one that refuses the
    // setting.
    HRESULT hr = E_UNEXPECTED;
    if (IAudConfig* config = GetEngineConfig()) {
        hr = config->SetCopyOnImport(wanted ? 1 : 0);
        config->Release();
    }
    // Without a running engine (or one that keeps no such setting) its
    // configuration is the process-wide store, which the import reads.
    if (FAILED(hr))
        GetAudConfig().copyOnImport = wanted ? 1 : 0;
}

// Appends to `events`, which may already hold some; the caller owns what is added. An empty or
// null `path` opens the dialog, and a non-null one receives the chosen file. On failure the list
// is back to what it held before.
bool ImportAudioFileWithWait(CSeq* project, std::vector<CAudEvent*>* events, std::uint32_t maxFilesPerStream,
                             std::u16string* path, bool noSplit, bool copyAudio) {
    auto* audio = project ? dynamic_cast<CAudDocument*>(project->GetAudioDocument()) : nullptr;
    if (!audio || !events)
        return false;
    // Read before the dialog can change `copyAudio`, since this is the value to return to
    // afterwards.
    const bool remembered = AlwaysCopyAudio();
    std::u16string file = path ? *path : std::u16string();
    if (file.empty()) {
        std::array<WCHAR, 260> buffer{};
        BOOL several = FALSE;
        BOOL copy = copyAudio ? TRUE : FALSE;
        if (!RunAudioFileOpenDialog(buffer.data(), static_cast<DWORD>(buffer.size()), &several, &copy))
            return false;
        copyAudio = copy != FALSE;
        file = buffer.data();
        SetCurrentAudioImportFolder(FolderOf(file));
        if (path)
            *path = file;
    }
    const bool split = GetImportSplitToMono() && !noSplit;

    // Marks where this file's events begin, for the clean-up after a failed direct import and for
    // the naming at the end.
    const std::size_t first = events->size();
    CAudEvent* left = CAudEvent::Create();
    CAudEvent* right = split ? CAudEvent::Create() : nullptr;
    // Nothing has been put in the list yet, so when one of a pair cannot be made the other is
    // deleted here.
    if (!left || (split && !right)) {
        if (left)
            CAudEvent::Delete(left);
        if (right)
            CAudEvent::Delete(right);
        SetLastAudioError(E_OUTOFMEMORY);
        return false;
    }
    events->push_back(left);
    if (right)
        events->push_back(right);

    CWaitCursorScope wait;
    // Made after the dialog, whose answer it applies, and kept until the function returns, so that
    // the decoding fallback runs under the same setting as the direct import.
    CopyOnImportScope copySetting(remembered, copyAudio);
    if (!ImportAudioFile(left, audio, file.c_str(), right, 0, false, false, nullptr, true)) {
        // Fetched right after the failure, before the clean-up calls could replace it. E_ABORT
        // ends the import without trying to decode; other failures go on to the decoder.
        const HRESULT direct = TakeLastAudioError();
        // The events of this file go; those the caller had stay.
        std::vector<CAudEvent*> made(events->begin() + static_cast<std::ptrdiff_t>(first), events->end());
        events->resize(first);
        DeleteEvents(&made);
        if (direct == E_ABORT)
            return false;
        // A list of its own, so a decoder that fails halfway has its events deleted without
        // touching the caller's.
        std::vector<CAudEvent*> decoded;
        const HRESULT hr = DecodeMediaFileToWave(audio, file.c_str(), &decoded, maxFilesPerStream, split, nullptr);
        if (FAILED(hr)) {
            DeleteEvents(&decoded);
            if (hr != E_ABORT) {
                // Stored before the report, which is passed the project but no status. An aborted
                // decode is neither stored nor reported.
                SetLastAudioError(hr);
                ReportLastAudioErrorFor(project);
            }
            return false;
        }
        events->insert(events->end(), decoded.begin(), decoded.end());
    }
    // Events are named after the source file of their first block; those without length or blocks
    // keep the name they have.
    for (std::size_t i = first; i < events->size(); ++i) {
        CAudEvent* event = (*events)[i];
        if (event && event->GetLength() > 0 && event->GetImp() && event->GetImp()->GetBlockCount() > 0) {
            const WCHAR* source = event->GetBlockSourceFile(0);
            if (source)
                event->SetName(CString(FileTitle(source).c_str()));
        }
    }
    return true;
}

// `trackIndex` goes up by one for each event placed, and `time` may be overwritten by a broadcast
// time stamp. A false return can come after some events are already in place; these are not taken
// back here, but their records are in `undo` for the caller.
bool InsertAudioFilesIntoProject(CUndoComposite* undo, IProjectDocument* document, std::int32_t* trackIndex,
                                 CXTime* time, bool useBroadcastTime, bool copyAudio, const std::u16string& path,
                                 bool noSplit) {
    if (!undo || !trackIndex || !time || !document)
        return false;
    CSeq* seq = document->GetSeq();
    auto* audio = seq ? dynamic_cast<CAudDocument*>(seq->GetAudioDocument()) : nullptr;
    if (!audio)
        return false;
    *trackIndex = std::clamp<std::int32_t>(*trackIndex, 0, seq->GetTrackCount(FALSE));

    std::vector<CAudEvent*> events;
    std::u16string file = path;
    if (!ImportAudioFileWithWait(seq, &events, 0xFFFFFFFFu, &file, noSplit, copyAudio) || events.empty()) {
        DeleteEvents(&events);
        return false;
    }
    // Deletes the imported events on every later return, success included. The tracks must
    // therefore work from copies, and nothing called below may keep a pointer to these events.
    struct EventsGone {
        std::vector<CAudEvent*>* events;
        ~EventsGone() { DeleteEvents(events); }
    } eventsGone{&events};

    CAudProgress progress(kImportProgressTitle, 0);
    progress.Update(0, 1);

    // Counted before empty events are skipped, so the choice between single, pair and folder
    // depends on what the file yielded, not on what gets placed.
    const bool severalTracks = events.size() > 2;
    const bool pannedPair = events.size() == 2;
    ITopologyManager* topology = seq->GetTopology();
    const std::int32_t rate = audio->GetSampleRate();
    const std::int32_t total = static_cast<std::int32_t>(events.size());
    std::vector<std::int32_t> madeTracks;
    // Each new track becomes current; a split file's folder goes where the current track was.
    auto* base = dynamic_cast<CBaseDocument*>(document);
    const std::int32_t current = base ? base->GetCurrentTrack() : -1;
    // Runs from the last event to the first while the index goes up: with two events and an index
    // of 3, event 1 is placed with 3 and event 0 with 4. An event without length is skipped and
    // uses up no index.
    for (std::int32_t k = total - 1; k >= 0; --k) {
        CAudEvent* event = events[static_cast<std::size_t>(k)];
        if (!event || event->GetLength() <= 0)
            continue;
        CEvent wave(*event);
        const std::int64_t reference = event->GetBroadcastTimeReference();
        // Replaces the caller's time itself, so a following event that has no reference of its own
        // is placed at the last stamp taken.
        if (useBroadcastTime && reference != kNoTimeReference && reference >= 0) {
            std::int64_t samples = reference;
            if (GetAddOffsetToBwfTimestamps() != 0) {
                // The stamp is moved back by the project's start, but not below zero: a reference
                // of 172848000 with an offset of 172800000 gives 48000, one of 100 gives 0.
                const std::int64_t offset = SmpteOffsetSamples(seq, rate);
                samples = offset < samples ? samples - offset : 0;
            }
            CXTime stamp(seq->GetTimeServer(), std::int32_t{0});
            stamp.SetSamples(samples, static_cast<std::uint32_t>(rate));
            // A raw value has a meaning only in its own form, so the stamp is turned into ticks
            // first when `time` counts ticks.
            if (time->IsTickForm())
                stamp = CXTime(seq->GetTimeServer(), stamp.GetTicks64());
            time->SetRawValue(stamp.GetRawValue());
        }
        wave.SetTime(*time);

        CTrack* track = nullptr;
        // An existing track is used when it is an audio track without a second audio reference and
        // without streams; otherwise a new one is made. A file split into more than two events
        // gets new tracks throughout, as these are moved into a folder later.
        const bool onExisting = !severalTracks && *trackIndex < seq->GetTrackCount(FALSE) &&
                                SUCCEEDED(seq->GetTrack(*trackIndex, &track)) && track &&
                                track->IsAudioTrack() && track->GetSecondAudioRef() == 0 &&
                                track->GetStreamCount() == 0;
        if (onExisting) {
            CStream* clip = nullptr;
            if (!commands::AddAudioClipToTrack(&clip, track, undo, event->GetName(), wave) || !clip)
                return false;
            if (AutoCrossfade()) {
                auto fade = std::make_unique<commands::CCmdXFadeClip>(clip);
                // Done first and handed over afterwards: `undo` receives a fade that has been
                // applied, while a failed one is destroyed by its unique_ptr.
                if (!fade->Do(nullptr)) {
                    if (CQuorvaneApp* app = GetQuorvaneApp())
                        app->ShowMessageById(kImportCrossfadeFailed, 0);
                    return false;
                }
                undo->Add(fade.release());
            }
            document->Notify(nullptr, kHintTrackChanged, track->GetTrackId());
        } else {
            std::int32_t id = -1;
            // Without a topology manager no id can be had, and the import stops with E_UNEXPECTED
            // as the last error.
            const HRESULT hr = topology ? topology->GetNextTrackId(&id, TRUE) : E_UNEXPECTED;
            if (FAILED(hr)) {
                SetLastAudioError(hr);
                return false;
            }
            double pan = kNewTrackPan;
            // Event 0 goes to 0.0 and event 1 to 1.0, matching the direct import, which adds the
            // left event before the right.
            if (pannedPair)
                pan = k == 1 ? 1.0 : 0.0;
            // The import places its tracks itself (a split file's tracks go into their own
            // folder below), so the track's place does not pull it into a folder.
            const CString name = event->GetName();
            const double volume = kNewTrackVolume;
            if (!commands::AddNewAudioTrack(document, undo, id, *trackIndex, &name, &volume, &pan, event,
                                            time, TRUE, -1))
                return false;
            // Kept by id, not by position, because positions shift as further tracks arrive.
            madeTracks.push_back(id);
        }
        progress.Update(k + 1, total);
        ++*trackIndex;
    }

    // A split multichannel file: a folder named after the file holds its
    // tracks. It is made once the tracks are in, as each track's arrival
    // swaps the project's track data.
    if (severalTracks) {
        // Stays 0 when there was no current track, when it no longer exists or when its row cannot
        // be found.
        std::int32_t row = 0;
        CFolderTrackColl* folders = seq->GetFolderColl();
        if (folders && current != -1 && seq->HasTrackId(current)) {
            std::int32_t id = current;
            std::int32_t found = -1;
            BOOL isFolder = FALSE;
            if (SUCCEEDED(folders->RowToItem(&id, &found, &isFolder)) && found >= 0)
                row = found;
        }
        auto insert = std::make_unique<CCmdInsertFolder>(document, row, CString(FileTitle(file).c_str()));
        if (!insert->DoInsert())
            return false;
        // Read before release() hands the command to `undo` and empties the pointer.
        const std::int32_t folderId = insert->GetFolderId();
        undo->Add(insert.release());
        for (const std::int32_t id : madeTracks) {
            auto move = std::make_unique<CCmdMoveTrack>(document);
            // Looked up anew for each track, since the moves before it may have changed the order.
            // Equal from and to positions leave the place alone and change the folder alone, from
            // none (-1) to the new one.
            move->m_from = PositionOfTrack(seq, id);
            move->m_to = move->m_from;
            move->m_fromFolder = -1;
            move->m_toFolder = folderId;
            // A move that fails is dropped and its track stays outside the folder; the import
            // still succeeds.
            if (move->Apply())
                undo->Add(move.release());
        }
    }

    // Skipped while the transport runs, and also when a refresh is already pending, so that its
    // value is not overwritten.
    if (!shell::IsTransportRunning() && seq->GetPendingRefresh() == 0) {
        seq->SetPendingRefresh(3);
        document->MarkModified();
    }
    return true;
}

IAudioImportService& GetMediaAudioImportService() {
    // Made at the first call and shared by all callers, who get a reference and must not delete
    // it.
    static MediaAudioImportService service;
    return service;
}
