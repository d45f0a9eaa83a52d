// The undo history dialog: the records of a document's history, newest first, then "<start>" for
// the state before the first record. The user picks the point to return to, changes the maximum
// number of undo steps or clears the history; ShowHistoryDialog carries the choice out.
#pragma once

#include <cstdint>

#include "model/undo/undo_history.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CUndoHistoryDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 204;
    static constexpr int kList = 1065;
    static constexpr int kClear = 1066;
    static constexpr int kMaxSteps = 1675;
    static constexpr std::uint32_t kClearQuestion = 18059;

    CUndoHistoryDlg(CUndoHistory* history, CWnd* pParent);
    ~CUndoHistoryDlg() override;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnClearHistory();

    // Entry k: the state with the k newest records undone; the count is "<start>".
    int m_chosenEntry = -1;
    BOOL m_clearRequested = FALSE;
    CPropInt m_maxSteps;
    CUndoHistory* m_history;
};

// Runs the dialog on the history and carries out what the user chose: a new maximum (also
// written to the settings as "Undo"/"MaxUndoSteps"), clearing, or undoing and redoing to the
// chosen entry after trimming the history to the maximum. Cancel changes nothing.
void ShowHistoryDialog(CUndoHistory* history);

// Trims the history to `maximum` records: done records go from the oldest end first, then undone
// records from the newest end, so that a kept undone record never outlives a record before it.
// `chosenEntry` (counted as in the dialog) is carried over to the trimmed history; returns it.
int TrimUndoHistory(CUndoHistory* history, std::int32_t maximum, int chosenEntry);
