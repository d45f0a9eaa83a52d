/*
 * Turns a project's audio into the other sample size in two stages. RunChangeAudioFormat does the
 * asking and the preparation: dialogs, history and clipboard, work folder, two work file names. It
 * then opens a conversion job with BeginFormatConversion and calls ConvertProjectAudio, which adds
 * the wave events and runs the job. The job is not passed between the two functions, so it must
 * have been opened before ConvertProjectAudio is called.
 */
#include "ui/commands/change_audio_format.h"

#include <string>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_format_conversion.h"
#include "audio/data/status/last_audio_error.h"
#include "foundation/settings/ui_hooks.h"
#include "interfaces/audio_command_dialogs.h"
#include "interfaces/project_document.h"
#include "interfaces/seq_documents.h"
#include "interfaces/topology_manager.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"
#include "platform/system/cstring.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "ui/commands/time_edit_messages.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/shell_state.h"

namespace {

constexpr UINT kConfirmText = 111;
constexpr UINT kWriteFailed = 16884;
constexpr UINT kOtherFailure = 17146;
constexpr HRESULT kWriteFailure = static_cast<HRESULT>(0x8CA00106);
constexpr std::int32_t kHintAudioFormat = 26;

}  // namespace

// Walks tracks, streams and events, and runs the job only once all wave events are in it. A track
// that can't be had or an event the job refuses ends the walk with FALSE and no message; only a
// failed run shows one.
BOOL ConvertProjectAudio(CSeq* project) {
    CWaitCursorScope wait;
    for (std::int32_t k = 0; k < project->GetTrackCount(FALSE); ++k) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(k, &track)) || !track)
            return FALSE;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                CEvent* event = stream->GetEvent(i);
                if (!event || event->GetKind() != CEvent::WAVE)
                    continue;
                auto* audio = dynamic_cast<CAudEvent*>(event->GetAudioEvent());
                if (!AddEventToConversion(audio))
                    return FALSE;
            }
        }
    }
    if (RunFormatConversion())
        return TRUE;
    // Read right after the failed run, since the status picks the text: 0x8CA00106 gives 16884,
    // any other value 17146.
    const HRESULT status = TakeLastAudioError();
    ShowTimeEditMessage(status == kWriteFailure ? kWriteFailed : kOtherFailure);
    return FALSE;
}

BOOL RunChangeAudioFormat(CSeq* project) {
    auto* audio = project ? dynamic_cast<CAudDocument*>(project->GetAudioDocument()) : nullptr;
    IAudioCommandDialogs* dialogs = GetAudioCommandDialogs();
    if (!audio || !dialogs)
        return FALSE;
    // The dialog opens on the format the project does not have: a 16-bit project starts at index 1
    // (24 bits), any other depth at index 0 (16 bits).
    std::int32_t formatIndex = audio->GetBitDepth() == 16 ? 1 : 0;
    std::int32_t dither = 1;
    if (dialogs->RunChangeAudioFormat(&formatIndex, &dither) != IDOK)
        return FALSE;
    if (dialogs->MessageBoxOkCancelById(kConfirmText, MB_ICONEXCLAMATION) != IDOK)
        return FALSE;

    ISeqDocuments* documents = GetSeqDocuments();
    IProjectDocument* document = documents ? documents->GetDocFromSeq(project) : nullptr;
    // Without a document the history, the modified mark and the final hint are left out, but the
    // conversion still runs.
    if (document) {
        if (CUndoHistory* history = document->GetUndoHistory())
            history->Clear();
    }
    ClearClipboardSeq();
    if (document)
        document->MarkModified();

    // With per-project audio folders the work files go to the global folder.
    CQuorvaneApp* app = GetQuorvaneApp();
    const bool perProject = app && shell::GetAllowPerProjectAudio();
    // Kept as a copy, because SetAudioFolder below replaces the folder and restoreFolder needs the
    // old one.
    const std::u16string projectFolder = audio->GetAudioFolder();
    if (perProject) {
        CString global;
        app->GetAudioDataDir(global);
        audio->SetAudioFolder(global.GetString());
    }
    // Each return after the folder switch has to pass through this; it does nothing when the
    // folder was not switched.
    auto restoreFolder = [&] {
        if (perProject)
            audio->SetAudioFolder(projectFolder.c_str());
    };
    const std::int32_t bits = formatIndex != 0 ? 24 : 16;
    std::u16string mono;
    std::u16string stereo;
    // The job takes one file for mono and one for stereo, so two equal names count as a failure.
    if (FAILED(audio->MakeUniqueWaveFileName(&mono, u"WRK", nullptr, nullptr)) ||
        FAILED(audio->MakeUniqueWaveFileName(&stereo, u"WRK", nullptr, nullptr)) || mono == stereo) {
        restoreFolder();
        return FALSE;
    }
    if (!BeginFormatConversion(mono.c_str(), bits, dither != 0, stereo.c_str())) {
        restoreFolder();
        return FALSE;
    }
    const BOOL converted = ConvertProjectAudio(project);
    audio->SetBitDepth(bits, true);
    // Put back before the engine refresh and the hint, so that both find the project's own folder.
    restoreFolder();
    if (ITopologyManager* topology = project->GetTopology())
        topology->RefreshEngine();
    if (document)
        document->Notify(nullptr, kHintAudioFormat, -1);
    return converted;
}
