// The program's one automation recording pass: an automation recording or a snapshot opens it
// with the undo step that keeps what the pass writes, and closes it by keeping or dropping that
// step. UI thread only.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class CSeq;
class CUndoAutomationRecord;
class IProjectDocument;

namespace shell {

// Opens the pass for the document (mode 1: a snapshot). E_POINTER without a document; a pass
// that could not begin is dropped again and leaves none open; a pass already open is refused
// with E_UNEXPECTED.
HRESULT BeginAutomationRecordPass(IProjectDocument* document, std::int32_t mode);
// Closes the open pass, its step joining the document's undo history unless discarded (or
// empty). Nothing without an open pass.
void EndAutomationRecordPass(BOOL discard);
BOOL IsAutomationRecordPassOpen();
// The undo step of the open pass, or null.
CUndoAutomationRecord* GetAutomationRecordPass();
// The undo step of the open pass when it records that project, else null (a window opened
// during the pass takes it as its recording state).
CUndoAutomationRecord* GetAutomationRecordPassOf(const CSeq* seq);

}  // namespace shell
