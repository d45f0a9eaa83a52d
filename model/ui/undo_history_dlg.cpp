/*
 * Fills a list from an undo history, lets the user pick a point in it, and afterwards moves the
 * history to that point. ShowHistoryDialog presets the dialog's fields, runs it and acts on them
 * once it has closed; the dialog itself does not alter the history. Positions are counted from the
 * newest end, so trimming has to convert the chosen entry before the undo or redo walk starts.
 */
#include "model/ui/undo_history_dlg.h"

#include <algorithm>
#include <climits>

#include "foundation/settings/reg_key.h"
#include "foundation/settings/ui_hooks.h"
#include "foundation/text/string_helpers.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"

CUndoHistoryDlg::CUndoHistoryDlg(CUndoHistory* history, CWnd* pParent)
    : CGenDialog(kTemplate, pParent), m_maxSteps(1, 1, INT_MAX), m_history(history) {
    BindProperty(kMaxSteps, &m_maxSteps);
}

CUndoHistoryDlg::~CUndoHistoryDlg() = default;

void CUndoHistoryDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    DDX_LBIndex(pDX, kList, m_chosenEntry);
}

BOOL CUndoHistoryDlg::OnInitDialog() {
    if (const HWND list = ::GetDlgItem(m_hWnd, kList); list && m_history) {
        // Appending from the newest record down makes row k stand for k records undone, the count
        // m_chosenEntry uses.
        for (std::int32_t i = m_history->GetCount() - 1; i >= 0; --i) {
            const CString name = m_history->GetAt(i)->GetName();
            ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        }
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"<start>"));
    }
    // The rows must be in place before DoDataExchange selects m_chosenEntry, as an empty list has
    // nothing to select.
    CGenDialog::OnInitDialog();
    return TRUE;
}

BOOL CUndoHistoryDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kClear && HIWORD(wParam) == BN_CLICKED) {
        OnClearHistory();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CUndoHistoryDlg::OnClearHistory() {
    MessageBeep(0);
    if (MessageBoxW(m_hWnd, LoadResString(kClearQuestion), nullptr, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return;
    m_clearRequested = TRUE;
    // Closing as OK lets ShowHistoryDialog get past its IDOK test, so a changed maximum is applied
    // as well, before the clearing.
    CGenDialog::OnOK();
}

int TrimUndoHistory(CUndoHistory* history, std::int32_t maximum, int chosenEntry) {
    const std::int32_t maxKept = std::max<std::int32_t>(maximum, 0);
    // The chosen entry as a position (records done), which trimming the oldest end shifts.
    std::int32_t target = history->GetCount() - chosenEntry;
    // With 6 records, 1 done, chosenEntry 5 and maximum 3, target starts at 1. One oldest record
    // goes (target 0), then two newest, and 3 - 0 = 3 is returned, the "<start>" row.
    while (history->GetCount() > maxKept && history->GetPosition() > 0) {
        history->DropOldest();
        --target;
    }
    while (history->GetCount() > maxKept) history->DropNewest();
    target = std::clamp<std::int32_t>(target, 0, history->GetCount());
    return history->GetCount() - target;
}

void ShowHistoryDialog(CUndoHistory* history) {
    if (!history) return;
    int undone = history->GetCount() - history->GetPosition();
    CUndoHistoryDlg dlg(history, nullptr);
    dlg.m_chosenEntry = undone;
    dlg.m_maxSteps = CPropInt(history->GetMaxSteps(), 1, INT_MAX);
    if (dlg.DoModal() != IDOK) return;

    const std::int32_t maximum = dlg.m_maxSteps.Get();
    if (maximum != history->GetMaxSteps()) {
        history->SetMaxSteps(maximum);
        CAppRegKey key(u"Undo", 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(u"MaxUndoSteps", static_cast<std::uint32_t>(maximum));
    }
    if (dlg.m_clearRequested) {
        history->Clear();
        return;
    }
    CWaitCursorScope wait;
    const int chosen = TrimUndoHistory(history, maximum, std::clamp(dlg.m_chosenEntry, 0, history->GetCount()));
    // Counted again because trimming may have dropped undone records.
    undone = history->GetCount() - history->GetPosition();
    // A refused step leaves the history where it was; the walk still ends after as many steps.
    while (undone > chosen) {
        history->Redo();
        --undone;
    }
    while (undone < chosen) {
        history->Undo();
        ++undone;
    }
}
