/*
 * Turns a drag from the desktop over the track view into an audio import or into the paste of one
 * project, MIDI or pattern file. The drop target decides on entry whether it handles the drag or
 * hands it to the clips pane's own target, and later drag calls follow that choice.
 * CTrackViewFrame::DropFiles classifies the paths first, then works out a time and a track
 * position from the point, and only then changes the project. A successful drop leaves one undo
 * entry, owned by the history once Push succeeds.
 */
#include "ui/views/track/tv_drop_files.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_import.h"
#include "interfaces/time_server.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/system/text.h"
#include "platform/ui/input.h"
#include "ui/commands/audio_import_command.h"
#include "ui/commands/paste_command.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// A drop of several other files, of other files with audio, or of something that is no readable
// local file.
constexpr UINT kDropRefused = 16597;
// Every view hears of each imported file, with the transport-running flag.
constexpr LPARAM kHintAudioImport = 33;
// The audio formats the program decodes: WAVE, and those FFmpeg reads.
constexpr const char16_t* kTVAudioExtensions[] = {u"wav", u"wave", u"aif", u"aiff", u"mp3",
                                                  u"ogg", u"flac", u"wma", u"m4a", u"caf"};
// Pattern files; anything else that is not audio is read as a project or MIDI file.
constexpr const char16_t* kTVPatternExtension = u"pat";

// A full stop counts only when it stands after the last slash, so one in a folder name gives no
// extension: "mix.v2/loop" yields an empty string and "mix.v2/loop.WAV" yields "WAV".
std::u16string TVDropExtension(const std::u16string& path) {
    const std::size_t dot = path.find_last_of(u'.');
    const std::size_t slash = path.find_last_of(u"/\\");
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
        return {};
    return path.substr(dot + 1);
}

bool TVDropReadableFile(const std::u16string& path) {
    std::error_code ec;
    const std::filesystem::path p(platform::text::toUtf8(path));
    return !path.empty() && std::filesystem::is_regular_file(p, ec) && !ec;
}

void TVDropRefuse() {
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->ShowMessageById(kDropRefused, 0);
}

}  // namespace

bool IsTrackViewAudioFile(const std::u16string& path) {
    const std::u16string extension = TVDropExtension(path);
    return std::any_of(std::begin(kTVAudioExtensions), std::end(kTVAudioExtensions), [&](const char16_t* known) {
        return platform::text::equalNoCase(extension, std::u16string(known));
    });
}

TVDropKind ClassifyTrackViewDrop(const std::vector<std::u16string>& paths,
                                 const std::function<bool(const std::u16string&)>& readable) {
    std::size_t audio = 0, other = 0;
    for (const std::u16string& path : paths) {
        if (!readable(path))
            return TVDropKind::kRefused;
        (IsTrackViewAudioFile(path) ? audio : other) += 1;
    }
    // Past this test just one kind is present, and kPaste means exactly one path, which DropFiles
    // relies on when it takes paths.front(). Two WAV files give kAudio, one MIDI file gives
    // kPaste, and a WAV with a MIDI file is refused.
    if (paths.empty() || other > 1 || (other > 0 && audio > 0))
        return TVDropKind::kRefused;
    return audio > 0 ? TVDropKind::kAudio : TVDropKind::kPaste;
}

COleDropTarget* CTrackViewDropTarget::ClipTarget() {
    IClipsPane* clips = m_frame ? m_frame->GetClipsView() : nullptr;
    return clips ? clips->GetClipDropTarget() : nullptr;
}

// Sets m_accept and m_clips afresh for each drag, with at most one of them set. OnDragOver and
// OnDragScroll rely on this choice and do not read the file list again.
DROPEFFECT CTrackViewDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, POINT point) {
    std::vector<CString> files;
    m_accept = data && data->GetFileList(&files) && !files.empty() ? TRUE : FALSE;
    // A drag without files may carry clips: the clips pane takes it.
    m_clips = !m_accept ? ClipTarget() : nullptr;
    if (m_clips)
        return m_clips->OnDragEnter(wnd, data, keyState, point);
    return m_accept ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

DROPEFFECT CTrackViewDropTarget::OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, POINT point) {
    if (m_clips)
        return m_clips->OnDragOver(wnd, data, keyState, point);
    return m_accept ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

void CTrackViewDropTarget::OnDragLeave(CWnd* wnd) {
    if (COleDropTarget* clips = m_clips) {
        // Cleared before the call, so the forwarded drag has ended here even if the pane's target
        // calls back. m_accept needs no reset, as the next OnDragEnter sets it.
        m_clips = nullptr;
        clips->OnDragLeave(wnd);
    }
}

DROPEFFECT CTrackViewDropTarget::OnDragScroll(CWnd* wnd, DWORD keyState, POINT point) {
    return m_clips ? m_clips->OnDragScroll(wnd, keyState, point) : DROPEFFECT_NONE;
}

DROPEFFECT CTrackViewDropTarget::OnDropEx(CWnd* wnd, COleDataObject* data, DROPEFFECT defaultEffect, DROPEFFECT allowed,
                                          POINT point) {
    if (COleDropTarget* clips = m_clips) {
        m_clips = nullptr;
        return clips->OnDropEx(wnd, data, defaultEffect, allowed, point);
    }
    // For COleDropTarget a result of -1 means that OnDropEx did not handle the drop, and the
    // framework then calls OnDrop. File drops take that path.
    return static_cast<DROPEFFECT>(-1);
}

BOOL CTrackViewDropTarget::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, POINT point) {
    std::vector<CString> files;
    if (!m_frame || !data || !data->GetFileList(&files) || files.empty())
        return FALSE;
    std::vector<std::u16string> paths;
    for (const CString& f : files)
        paths.emplace_back(f.GetString());
    IClipsPane* clips = m_frame->GetClipsView();
    if (clips)
        clips->DropFiles(paths, point);
    else
        m_frame->DropFiles(paths, point, (::GetKeyState(VK_SHIFT) & 0x8000) != 0);
    return TRUE;
}

void CTrackViewFrame::DropFiles(const std::vector<std::u16string>& paths, POINT at, BOOL shift) {
    auto* doc = dynamic_cast<CQuorvaneDoc*>(baseDocument());
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq || paths.empty())
        return;
    // 1-2. Audio or other, by extension; a mix, more than one other file, or a name that is no
    // readable local file is refused before anything changes.
    const TVDropKind kind = ClassifyTrackViewDrop(paths, TVDropReadableFile);
    if (kind == TVDropKind::kRefused) {
        TVDropRefuse();
        return;
    }
    CQuorvaneApp* app = GetQuorvaneApp();
    // 3. The time-stamp choice, inverted while Shift is held.
    BOOL stamps = app && app->GetUseBwfTimestamps() ? TRUE : FALSE;
    if (shift)
        stamps = !stamps;

    // 4. The time under the point, snapped by the ruler's grid.
    std::int64_t time = 0;
    IClipsPane* clips = GetClipsView();
    ITimeRuler* ruler = GetTimeRuler();
    if (clips) {
        // The scale is pixels per time unit: at scale 0.5, x = 200 and a first visible time of 960
        // give 960 + 400 = 1360. A point left of the pane counts as x = 0, and a scale of zero or
        // less gives the first visible time.
        const double scale = clips->GetTimeScale();
        const int x = std::max<int>(static_cast<int>(at.x), 0);
        time = clips->GetFirstVisibleTime() + (scale > 0.0 ? static_cast<std::int64_t>(x / scale) : 0);
    }
    if (ruler)
        time = ruler->SnapTime(time, FALSE);
    // Clamped after the snap, so neither a negative start nor the snap can put the drop before
    // time 0.
    time = std::max<std::int64_t>(time, 0);

    // 5. The track position under the point: a folder row gives its first track; past the last
    // row, the place after the last track.
    const std::int32_t trackCount = doc->GetTrackCount(FALSE);
    std::int32_t position = trackCount;
    CFolderTrackColl* folders = seq->GetFolderColl();
    std::int32_t rows = 0;
    if (folders && SUCCEEDED(folders->GetRowCount(&rows))) {
        // The upper bound is rows, not rows - 1: the value rows stands for the space below the
        // last row and skips the lookup, which leaves position after the last track.
        const std::int32_t row = std::clamp<std::int32_t>(RowFromY(at.y), 0, rows);
        std::int32_t id = -1, r = row;
        BOOL isFolder = FALSE;
        if (row < rows && SUCCEEDED(folders->RowToItem(&id, &r, &isFolder))) {
            if (isFolder) {
                std::int32_t first = -1, itsFolder = -1;
                // Only S_OK counts, as SUCCEEDED would also let S_FALSE through. A folder without
                // a usable first track leaves id at -1, so the files go after the last track.
                if (folders->GetFirstTrackBelow(id, &first, &itsFolder) != S_OK || !seq->HasTrackId(first))
                    first = -1;
                id = first;
            }
            if (id != -1 && seq->HasTrackId(id))
                position = seq->GetTrackIndex(id);
        }
    }

    if (kind == TVDropKind::kAudio) {
        // 6. Every file into one undo step; the first failure takes back the files before it.
        IAudioImportService* service = commands::GetAudioImportService();
        if (!service)
            return;
        auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow)
                                                         CUndoComposite(commands::kAudioImportUndoName));
        if (!group) {
            if (app)
                app->ShowMessageById(commands::kAudioImportNoMemory, 0);
            return;
        }
        const BOOL copy = app && app->GetAlwaysCopyAudio() ? TRUE : FALSE;
        bool imported = true;
        std::int32_t trackIndex = position;
        for (const std::u16string& path : paths) {
            notifyViews(kHintAudioImport);
            // The guard lives for one pass of the loop, so it is gone before the next view
            // notification and before the group is pushed or rolled back.
            CSeqEditGuard guard(seq, CSeqEditGuard::kNotifyDocument);
            if (!service->InsertAudioFilesIntoProject(group.get(), doc, &trackIndex, time, stamps, copy, path)) {
                imported = false;
                break;
            }
        }
        CUndoHistory* history = doc->GetUndoHistory();
        // With three files and a failure at the second, the third is not tried and Rollback takes
        // back the first as well. A group without children or a failed Push ends there too. The
        // unique_ptr then deletes the group; release() runs only once the history owns it.
        if (imported && history && group->GetChildCount() > 0 && history->Push(group.get())) {
            group.release();
            return;
        }
        group->Rollback();
        return;
    }

    // 7. One project, MIDI or pattern file, read into the clipboard and pasted at the point.
    const BOOL wasRunning = shell::IsTransportRunning();
    // The transport is stopped before the clipboard and the project change, and started again at
    // the end even when the load or the paste fails.
    if (wasRunning && app)
        app->Stop();
    const std::u16string& path = paths.front();
    const BOOL loaded = platform::text::equalNoCase(TVDropExtension(path), std::u16string(kTVPatternExtension))
                            ? LoadPatternFileIntoClipboard(path.c_str())
                            : LoadFileIntoClipboard(path.c_str());
    if (loaded) {
        const CXTime pasteTime(seq->GetTimeServer(), time);
        CPasteArgs args;
        args.pasteTime = &pasteTime;
        args.trackId = position < trackCount ? doc->GetTrackIdAt(position, FALSE) : -1;
        args.ask = FALSE;
        args.autoCrossfade = app && app->m_bAutoCrossfade ? TRUE : FALSE;
        auto paste = std::unique_ptr<CCmdPaste>(new (std::nothrow) CCmdPaste(seq, args));
        CSelection* selection = doc->GetSelection();
        // The checks run left to right: the command reaches the history only after it ran and
        // reports itself done. In every other case the unique_ptr deletes it here.
        if (paste && selection && paste->RunInteractive(selection) && paste->IsDone() &&
            doc->GetUndoHistory()->Push(paste.get()))
            paste.release();
    }
    if (wasRunning && app)
        app->Play();
}
