// CCheckListBox: an owner-drawn list box (LBS_OWNERDRAWFIXED with LBS_HASSTRINGS) whose entries
// carry a check box each. The control draws its entries itself: a square box at the left of
// each row, as wide as the row is high, with a tick when the entry is checked, then the text.
// A click on an entry's box toggles its check and tells the parent (CLBN_CHKCHANGE) without
// touching the selection; a click elsewhere selects as the list box does. Checks follow their
// entries when entries are added, inserted or deleted. Attach it to a list box with
// SubclassWindow, SubclassDlgItem or DDX_Control. UI thread only.
#pragma once

#include <vector>

#include "platform/ui/wnd.h"

// The parent's notification (WM_COMMAND) after the user changed an entry's check.
inline constexpr UINT CLBN_CHKCHANGE = 40;

class CCheckListBox : public CWnd {
public:
    CCheckListBox() = default;

    // 1 checked, 0 not; -1 for an index outside the list.
    int GetCheck(int index) const;
    // Sets the entry's check (0 or 1) and repaints it; an index outside the list changes nothing.
    void SetCheck(int index, int check);
    // The width of the box area at the left of every row (the row height).
    int CheckBoxWidth() const;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void paint();
    void syncCount();

    std::vector<int> m_checks;
};
