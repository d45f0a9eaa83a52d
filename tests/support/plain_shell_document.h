// Test helper: the shell's project document over its own project, for panes that need the
// program's document but none of its editing services: no undo history, selection or envelope
// manager, hints handed straight to the views, modified marks and selection notices dropped,
// no accelerators. Test thread only.
#pragma once

#include <cstdint>

#include "ui/shell/quorvane_doc.h"

namespace vexil_test {

class PlainShellDocument : public CQuorvaneDoc {
public:
    CUndoHistory* GetUndoHistory() override { return nullptr; }
    CSelection* GetSelection() override { return nullptr; }
    IEnvelopeManager* GetEnvelopeManager() override { return nullptr; }
    void Notify(void*, std::int32_t hint, std::intptr_t argument) override {
        UpdateAllViews(nullptr, hint, reinterpret_cast<CObject*>(argument));
    }
    void MarkModified() override {}
    void OnSelectionChanged(void*) override {}
    HACCEL GetAcceleratorTable() override { return nullptr; }
};

}  // namespace vexil_test
