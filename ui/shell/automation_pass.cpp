#include "ui/shell/automation_pass.h"

#include "model/undo/automation_record.h"

namespace shell {

namespace {

CUndoAutomationRecord*& openPass() {
    static CUndoAutomationRecord* record = nullptr;
    return record;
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
    return hr;
}

void EndAutomationRecordPass(BOOL discard) {
    CUndoAutomationRecord* record = openPass();
    if (!record)
        return;
    openPass() = nullptr;
    CUndoAutomationRecord::CommitOrDiscard(record, discard);
}

BOOL IsAutomationRecordPassOpen() { return openPass() ? TRUE : FALSE; }

CUndoAutomationRecord* GetAutomationRecordPass() { return openPass(); }

}  // namespace shell
