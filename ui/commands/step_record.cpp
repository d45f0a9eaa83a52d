/*
 * Keeps one process-wide dialog pointer and a document command row that reads it on each run or
 * update, so a dialog set after the row was installed still takes effect.
 */
#include "ui/commands/step_record.h"

#include "platform/ui/cmd_target.h"
#include "ui/shell/quorvane_doc.h"

namespace commands {

namespace {
// Nothing here deletes the dialog, so whoever registers it must clear the pointer with null before
// destroying it.
IStepRecordDialog* g_stepRecord = nullptr;
}  // namespace

void SetStepRecordDialog(IStepRecordDialog* dialog) { g_stepRecord = dialog; }

IStepRecordDialog* GetStepRecordDialog() { return g_stepRecord; }

void InstallStepRecordRow(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(kCmdStepRecord, [d] {
        if (IStepRecordDialog* dialog = g_stepRecord)
            dialog->RunStepRecord(d);
    });
    doc.AddUpdateRow(kCmdStepRecord,
                     [d](CCmdUI* ui) { ui->Enable(g_stepRecord && d->GetSeq() ? TRUE : FALSE); });
}

}  // namespace commands
