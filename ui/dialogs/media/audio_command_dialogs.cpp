/*
 * Runs the modal dialogs of audio commands and returns the button that closed them. Required
 * pointers that are null count as a cancel, and no dialog appears.
 */
#include "ui/dialogs/media/audio_command_dialogs.h"

#include "audio/plugins/ui/preset_audition_sheet.h"
#include "interfaces/seq_documents.h"
#include "model/seq/seq_services.h"
#include "platform/ui/dialog.h"
#include "platform/ui/win_app.h"
#include "ui/commands/command.h"
#include "ui/commands/command_audition.h"
#include "ui/dialogs/base/message_boxes.h"
#include "ui/dialogs/media/audio_format_dlg.h"
#include "ui/dialogs/media/detect_pitch_page.h"

int CProgramAudioCommandDialogs::RunDetectPitch(PitchDetectOptions* options, CSeq* project, CCommand* command) {
    if (!options)
        return IDCANCEL;
    ISeqDocuments* documents = GetSeqDocuments();
    // Without the documents service or a project, the sheet runs with a null document.
    IProjectDocument* document = documents && project ? documents->GetDocFromSeq(project) : nullptr;
    const GUID presetClass = command ? command->GetPresetClassId() : GUID_NULL;
    // Built even without a command, but the sheet then gets null instead. The sheet receives the
    // addresses of this object, the class id and the page, so they are locals that last until
    // DoModal returns.
    CCommandAudition audition(command);
    CDetectPitchDlg page(options, project);
    CPresetAuditionPropertySheet sheet(document, command ? &presetClass : nullptr, command ? &audition : nullptr,
                                       nullptr, nullptr, 0);
    sheet.AddPage(&page);
    return static_cast<int>(sheet.DoModal());
}

int CProgramAudioCommandDialogs::RunChangeAudioFormat(std::int32_t* formatIndex, std::int32_t* dither) {
    if (!formatIndex || !dither)
        return IDCANCEL;
    CChangeAudioFormatDlg dialog(AfxGetMainWnd());
    // The dialog edits its own copies, so the caller's values change only on OK.
    dialog.m_formatIndex = *formatIndex;
    dialog.m_option = *dither;
    const int answer = static_cast<int>(dialog.DoModal());
    if (answer == IDOK) {
        *formatIndex = dialog.m_formatIndex;
        *dither = dialog.m_option;
    }
    return answer;
}

int CProgramAudioCommandDialogs::MessageBoxOkCancelById(UINT stringId, UINT type) {
    return dialogs::MessageBoxOkCancelById(stringId, type);
}
