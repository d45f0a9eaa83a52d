// The document's step-record command: it runs the step-recording session that the MIDI
// editing views register. User-interface thread only.
#pragma once

#include "interfaces/step_record_dialog.h"
#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kCmdStepRecord = 32899;

void SetStepRecordDialog(IStepRecordDialog* dialog);
IStepRecordDialog* GetStepRecordDialog();
// The command's row: enabled while a session is registered and the document has a project.
void InstallStepRecordRow(CQuorvaneMFCDoc& doc);

}  // namespace commands
