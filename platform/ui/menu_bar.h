// The menu bar of a frame: a child window across the top of the frame's client area that shows
// the frame's menu (GetMenu of the frame window), one item per top-level entry. A click or Alt
// with an item's mnemonic opens the item's popup under it (through the popup tracking of
// menu.h, with the frame as the owner); Left and Right move to the neighbouring popups; a
// chosen command is posted to the frame as WM_COMMAND. CMenuCmdUI is the update of one menu
// item through the frame's command routing. UI thread only.
#pragma once

#include <vector>

#include "platform/ui/cmd_target.h"
#include "platform/ui/menu.h"
#include "platform/ui/wnd.h"

class CMenuBarWnd : public CWnd {
public:
    CMenuBarWnd();
    // Made by the frame when it first gets a menu; the object deletes itself with its window.
    BOOL Create(CFrameWnd* frame);
    // The height the bar needs (0 when the frame shows no menu).
    int GetBarHeight() const;
    // Measures the items again and repaints; the frame lays out again when the height changed.
    void Refresh();
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    // The item's rectangle in the bar's client coordinates (empty for a bad index).
    RECT GetItemRect(int index) const;
    // The item whose popup is open, -1 for none.
    int GetOpenItem() const { return m_nOpen; }
    // Opens the popup whose text has this mnemonic; FALSE when no item has it.
    BOOL OpenByMnemonic(WCHAR ch);
    // Opens the item's popup and tracks the bar until a command is chosen or the menu closes.
    void TrackFrom(int index);

protected:
    void PostNcDestroy() override;

private:
    struct Item {
        RECT rect;
        UINT state;
    };
    HMENU menu() const;
    void measure();
    void paint();

    HWND m_hWndFrame = nullptr;
    std::vector<Item> m_items;
    int m_nOpen = -1;
    int m_nHeight = 0;
    // The menu, item count and bar height the items were measured for: a bar painted for another menu (or
    // one that gained or lost items) measures again first.
    HMENU m_hMeasured = nullptr;
    int m_nMeasuredCount = -1;
    int m_nMeasuredHeight = 0;
};

// The update of one item of a popup, by position.
class CMenuCmdUI : public CCmdUI {
public:
    HMENU m_hMenu = nullptr;
    void Enable(BOOL bOn = TRUE) override;
    void SetCheck(int nCheck = 1) override;
    void SetText(LPCWSTR lpszText) override;
};

namespace platform::ui {
// The mnemonic of a menu text ("&File" has 'f'), lower-cased; 0 for none.
WCHAR menuMnemonic(const CString& text);
}  // namespace platform::ui
