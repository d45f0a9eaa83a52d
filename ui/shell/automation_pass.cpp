#include "ui/shell/automation_pass.h"

#include "interfaces/project_document.h"
#include "interfaces/track_view_transport.h"
#include "model/undo/automation_record.h"

namespace shell {

namespace {

CUndoAutomationRecord*& openPass() {
    static CUndoAutomationRecord* record = nullptr;
    return record;
}

// The project the open pass records.
CSeq*& passSeq() {
    static CSeq* seq = nullptr;
    return seq;
}

// The project's track view frames hold the open pass's step as their recording state.
void TellTrackViewFrames(CSeq* seq, CUndoAutomationRecord* record) {
    if (ITrackViewTransport* views = GetTrackViewTransport())
        views->SetRecordingState(seq, record);
}

}  // namespace

HRESULT BeginAutomationRecordPass(IProjectDocument* document, std::int32_t mode) {
    if (!document)
        return E_POINTER;
    if (openPass())
        return E_UNEXPECTED;
    CUndoAutomationRecord* record = nullptr;
    const HRESULT hr = CUndoAutomationRecord::Create(&record, document, mode);
    if (FAILED(hr)) {
        // Nothing was swapped in: the step and its journal simply go.
        delete record;
        return hr;
    }
    // The clips pane shows the pass's streams as recording once the track views draw them.
    openPass() = record;
    passSeq() = document->GetSeq();
    TellTrackViewFrames(passSeq(), record);
    return hr;
}

void EndAutomationRecordPass(BOOL discard) {
    CUndoAutomationRecord* record = openPass();
    if (!record)
        return;
    openPass() = nullptr;
    // The frames let go of the step before it is kept or deleted.
    TellTrackViewFrames(passSeq(), nullptr);
    passSeq() = nullptr;
    CUndoAutomationRecord::CommitOrDiscard(record, discard);
}

BOOL IsAutomationRecordPassOpen() { return openPass() ? TRUE : FALSE; }

CUndoAutomationRecord* GetAutomationRecordPass() { return openPass(); }

CUndoAutomationRecord* GetAutomationRecordPassOf(const CSeq* seq) {
    return seq && passSeq() == seq ? openPass() : nullptr;
}

}  // namespace shell
