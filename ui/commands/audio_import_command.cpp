/*
 * Brings audio files chosen in a dialog into the project as one undo step and wires that to its
 * menu command. A single process-wide service slot feeds the setter, the getter, the import and
 * the menu's enabled state, so a service must be registered before an import can run.
 * RunAudioImport asks the dialog first, then works out start, track and options, and only then
 * takes the edit guard and collects the undo records in one composite.
 */
#include "ui/commands/audio_import_command.h"

#include <new>
#include <string>
#include <vector>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_import.h"
#include "interfaces/project_document.h"
#include "model/seq/seq.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/input.h"
#include "platform/ui/win_consts.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace commands {

namespace {

// Answers a reference to the static pointer itself, so the setter can write through it.
IAudioImportService*& ImportService() {
    static IAudioImportService* service = nullptr;
    return service;
}

}  // namespace

void SetAudioImportService(IAudioImportService* service) { ImportService() = service; }
IAudioImportService* GetAudioImportService() { return ImportService(); }

BOOL RunAudioImport(IProjectDocument* document, BOOL alwaysCopy, BOOL useTimestamps) {
    IAudioImportService* service = ImportService();
    CSeq* seq = document ? document->GetSeq() : nullptr;
    if (!service || !seq)
        return FALSE;
    std::vector<std::u16string> paths;
    // Starts as the program's option; the dialog gets its address and may change it for this
    // import.
    BOOL copy = alwaysCopy;
    if (!service->RunAudioFileOpenDialog(&paths, &copy) || paths.empty())
        return FALSE;
    // Shift held as the dialog closed inverts the time-stamp option for this import.
    const BOOL timestamps = (::GetKeyState(VK_SHIFT) & 0x8000) != 0 ? !useTimestamps : useTimestamps;
    // Clears the low 16 bits of the now time, so 70000 becomes 65536; every file gets this same
    // start.
    const std::int64_t start = (seq->GetNowTicks() >> 16) << 16;
    // Stays 0 when the document is no CBaseDocument, has no current track, or names a track the
    // sequence no longer has. The service receives its address and can move it on between files.
    std::int32_t trackIndex = 0;
    if (auto* base = dynamic_cast<CBaseDocument*>(document)) {
        const std::int32_t current = base->GetCurrentTrack();
        if (current != -1 && seq->HasTrackId(current))
            trackIndex = seq->GetTrackIndex(current);
    }
    auto* group = new (std::nothrow) CUndoComposite(kAudioImportUndoName);
    if (!group) {
        if (CQuorvaneApp* app = GetQuorvaneApp())
            app->ShowMessageById(kAudioImportNoMemory, 0);
        return FALSE;
    }
    // Taken after the dialog has closed, so the guard is not held while the user chooses; it
    // covers the rollback as well.
    CSeqEditGuard guard(seq, CSeqEditGuard::kNotifyDocument);
    bool imported = true;
    for (const std::u16string& path : paths) {
        if (!service->InsertAudioFilesIntoProject(group, document, &trackIndex, start, timestamps, copy, path)) {
            imported = false;
            break;
        }
    }
    CUndoHistory* history = document->GetUndoHistory();
    if (!imported || !history || group->GetChildCount() == 0) {
        // The files already brought in go again; no undo step is left.
        group->Rollback();
        delete group;
        return FALSE;
    }
    return history->Push(group);
}

void InstallAudioImportRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(kCmdInsertAudioFiles, [d] {
        CQuorvaneApp* app = GetQuorvaneApp();
        RunAudioImport(d, app && app->GetAlwaysCopyAudio() ? TRUE : FALSE,
                       app && app->GetUseBwfTimestamps() ? TRUE : FALSE);
    });
    doc.AddUpdateRow(kCmdInsertAudioFiles, [](CCmdUI* ui) {
        ui->Enable(ImportService() && !shell::IsTransportRecording() ? TRUE : FALSE);
    });
}

}  // namespace commands
