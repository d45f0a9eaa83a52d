// The document's paste path without the dialog, for the paste tests: the
// record goes on the history when done and is deleted otherwise.
#pragma once

#include "tests/support/fake_project_document.h"
#include "ui/commands/paste_command.h"
#include "ui/commands/selection.h"

namespace vexil_test {

inline CCmdPaste* PasteOntoHistory(CSeq* seq, const CPasteArgs& args, CTrkEvtSelection* selection,
                                   FakeProjectDocument& document) {
    auto* paste = new CCmdPaste(seq, args);
    if (!paste->RunInteractive(selection) || !paste->IsDone()) {
        delete paste;
        return nullptr;
    }
    document.history.Push(paste);
    return paste;
}

}  // namespace vexil_test
