// Test base for doubles of the shell's dialogs that offer only set-up dialogs and the dropout
// report: the file dialogs are never offered (the double's HasDialog must refuse them), and one
// run anyway is cancelled.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interfaces/shell_dialogs.h"
#include "platform/ui/dialog.h"

namespace vexil_test {

class SetupOnlyShellDialogs : public IShellDialogs {
public:
    LONG_PTR RunFileNew(HWND, const std::u16string&, FileNewChoice*) override { return IDCANCEL; }
    LONG_PTR RunFileOpen(HWND, UINT*, std::u16string*) override { return IDCANCEL; }
    LONG_PTR RunUnBundle(HWND, const std::u16string&, UnBundleChoice*) override { return IDCANCEL; }
    LONG_PTR RunMissingPlugIns(HWND, const std::vector<std::u16string>&) override { return IDCANCEL; }
    LONG_PTR RunWindowLayouts(HWND, CDocument*, std::u16string*, std::int32_t*) override { return IDCANCEL; }
    LONG_PTR RunFileStats(HWND, const std::u16string&) override { return IDCANCEL; }
    LONG_PTR RunFileSaveAs(HWND, FileSaveAsChoice*) override { return IDCANCEL; }
    LONG_PTR RunProjectFiles(HWND, const ProjectFilesInfo&) override { return IDCANCEL; }
    LONG_PTR RunUnpackOmf(HWND, const std::u16string&, CSeq*, UnpackOmfChoice*) override { return IDCANCEL; }
    LONG_PTR RunAutomationRecordMode(ITimePropertyHostProvider*, AutomationRecordChoice*) override { return IDCANCEL; }
    // Not offered (HasDialog refuses it); reaching it is a fault of the caller.
    void RunImportMidi(CDocument*) override { ADD_FAILURE() << "the import was run though it is not offered"; }
};

}  // namespace vexil_test
