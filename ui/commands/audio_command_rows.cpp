/*
 * Connects the audio menu commands to a document by giving each command id two rows: one that runs
 * the command and one that enables or greys its item. Commands that need only selected audio share
 * the AddAudioRow template, and the others are written out because their conditions differ. The
 * handlers read the selection or project when they are called, not when the rows are installed.
 */
#include "ui/commands/audio_command_rows.h"

#include "interfaces/audio_command_dialogs.h"
#include "interfaces/export_audio_dialog.h"
#include "platform/ui/cmd_target.h"
#include "ui/commands/audio_edit_helpers.h"
#include "ui/commands/cmd_aud_eq.h"
#include "ui/commands/cmd_aud_extract_timing.h"
#include "ui/commands/cmd_aud_fade.h"
#include "ui/commands/cmd_aud_gain.h"
#include "ui/commands/cmd_aud_pitch_detect.h"
#include "ui/commands/cmd_aud_mixdown.h"
#include "ui/commands/cmd_aud_rem_silence.h"
#include "ui/commands/change_audio_format.h"
#include "ui/commands/doc_commands.h"
#include "ui/shell/quorvane_doc.h"

namespace commands {

namespace {

template <class Command>
void AddAudioRow(CQuorvaneMFCDoc& doc) {
    // The handlers copy this pointer and run after this function has returned, so the document
    // must outlive its rows.
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(Command::kCommandId, [d] { RunNewCommand<Command>(*d); });
    doc.AddUpdateRow(Command::kCommandId,
                     [d](CCmdUI* ui) { ui->Enable(SelectionContainsAudio(d->GetSelection(), nullptr)); });
}

}  // namespace

void InstallAudioCommandRows(CQuorvaneMFCDoc& doc) {
    AddAudioRow<CCmdAudRemSilence>(doc);
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(CCmdAudExtractTiming::kCommandId, [d] { RunNewCommand<CCmdAudExtractTiming>(*d); });
    // Extract Timing has its own availability test, so it cannot use AddAudioRow.
    doc.AddUpdateRow(CCmdAudExtractTiming::kCommandId,
                     [d](CCmdUI* ui) { ui->Enable(ExtractTimingAvailable(d->GetSelection())); });
    // Detect Pitch asks for its options on a page the dialogs library registers: without it the
    // item stays grey rather than doing nothing.
    doc.AddCommandRow(CCmdAudPitchDetect::kCommandId, [d] { RunNewCommand<CCmdAudPitchDetect>(*d); });
    doc.AddUpdateRow(CCmdAudPitchDetect::kCommandId, [d](CCmdUI* ui) {
        // Both conditions are checked on each update, so a dialogs library that registers after
        // this call still enables the item.
        ui->Enable(GetAudioCommandDialogs() && SelectionContainsAudio(d->GetSelection(), nullptr));
    });
    // File > Export > Audio asks in a dialog the dialogs library registers.
    doc.AddCommandRow(CCmdAudBounceToFile::kExportAudioId, [d] { RunNewCommand<CCmdAudBounceToFile>(*d); });
    // The && binds before the ?:, so the item is enabled only with both a dialog and a project.
    doc.AddUpdateRow(CCmdAudBounceToFile::kExportAudioId,
                     [d](CCmdUI* ui) { ui->Enable(GetExportAudioDialog() && d->GetSeq() ? TRUE : FALSE); });
    // Track > Bounce to Track(s) asks in the mixdown dialog; it needs a project with audio tracks.
    doc.AddCommandRow(CCmdAudMixdown::kCommandId, [d] { RunNewCommand<CCmdAudBounceToTrack>(*d); });
    // The id comes from CCmdAudMixdown, but the command run is CCmdAudBounceToTrack. Only the
    // presence of a project is tested here.
    doc.AddUpdateRow(CCmdAudMixdown::kCommandId, [d](CCmdUI* ui) { ui->Enable(d->GetSeq() ? TRUE : FALSE); });
    doc.AddCommandRow(kChangeAudioFormatId, [d] { RunChangeAudioFormat(d->GetSeq()); });
    // The command is handed the project itself, not the selection, so selected audio plays no part
    // in enabling it.
    doc.AddUpdateRow(kChangeAudioFormatId,
                     [d](CCmdUI* ui) { ui->Enable(GetAudioCommandDialogs() && d->GetSeq() ? TRUE : FALSE); });
    AddAudioRow<CCmdAudGraphEq>(doc);
    AddAudioRow<CCmdAudParamEq>(doc);
    AddAudioRow<CCmdAudLouder>(doc);
    AddAudioRow<CCmdAudSofter>(doc);
    AddAudioRow<CCmdAudNormalize>(doc);
    AddAudioRow<CCmdAudFade>(doc);
    AddAudioRow<CCmdAudXFade>(doc);
    AddAudioRow<CCmdAudReverse>(doc);
}

}  // namespace commands
