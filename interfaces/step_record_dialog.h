// IStepRecordDialog: the step-recording session of the document's step-record command, which
// the MIDI editing views own; registered at start-up (SetStepRecordDialog,
// ui/commands/step_record.h). User-interface thread only.
#pragma once

#include <cstdint>

class IProjectDocument;

class IStepRecordDialog {
public:
    // Runs step recording on the document's current track, modally; the dialog's result.
    virtual std::intptr_t RunStepRecord(IProjectDocument* document) = 0;

protected:
    ~IStepRecordDialog() = default;
};
