// CCJFlatTabCtrl: a row of flat tabs drawn in the button face, the selected one raised in the
// window colour. A click on a tab selects it and tells the owner (else the parent) with
// WM_NOTIFY code TCN_SELCHANGE (-551) from the control's id. UI thread only.
#pragma once

#include <vector>

#include "platform/system/cstring.h"
#include "platform/ui/wnd.h"

class CCJFlatTabCtrl : public CWnd {
public:
    static constexpr UINT kSelChange = static_cast<UINT>(-551);
    // Pixels left and right of a tab's text.
    static constexpr int kTextMargin = 6;

    CCJFlatTabCtrl();
    ~CCJFlatTabCtrl() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Inserts a tab at the index (clamped to the count); the index it got.
    int InsertItem(int index, LPCWSTR text);
    int GetItemCount() const { return static_cast<int>(m_texts.size()); }
    // Selects a tab (out of range: none) and repaints; the previous selection.
    int SetCurSel(int index);
    int GetCurSel() const { return m_selected; }
    // The tab under a client point, or -1.
    int HitTest(POINT point) const;
    // The tab's rectangle in client coordinates; FALSE out of range.
    BOOL GetItemRect(int index, RECT* out) const;
    // All tabs side by side.
    int GetTotalTabWidth() const;
    void SetOwner(CWnd* owner) { m_owner = owner; }

private:
    int tabWidth(int index) const;
    void paint();
    void onLButtonDown(POINT point);

    std::vector<CString> m_texts;
    int m_selected = -1;
    CWnd* m_owner = nullptr;
};
