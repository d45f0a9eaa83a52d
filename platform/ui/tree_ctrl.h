// CCJTreeCtrl: a class over the system tree control ("SysTreeView32"): items with a text, an
// image number and a caller's value, nested under parents that expand and collapse, each with
// an optional check box; one caret item and, with multi-selection on, any number of selected
// items (each carrying TVIS_SELECTED). The system control keeps the items, paints and
// hit-tests them; this class adds the multi-selection rules. Items are handles that stay valid
// until the item is deleted. The mouse and key handlers are virtual so that a derived tree can
// put its own rules on top of the usual ones (a click on a label selects it and makes it the
// caret, the arrow keys move the caret, Left and Right collapse and expand, a double click or a
// click on the expand box flips the item). UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/tree_view.h"
#include "platform/ui/wnd.h"

using HCJTREEITEM = HTREEITEM;

class CCJTreeCtrl : public CWnd {
public:
    // Window styles of the tree.
    static constexpr DWORD kHasLines = TVS_HASLINES, kShowSelAlways = TVS_SHOWSELALWAYS, kCheckBoxes = TVS_CHECKBOXES;
    // Where a point falls (HitTest).
    enum HitPart : std::uint32_t { kNowhere = 0, kOnButton = 1, kOnCheck = 2, kOnLabel = 4, kOnIndent = 8 };

    CCJTreeCtrl();
    ~CCJTreeCtrl() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetCheckBoxes(BOOL on);
    void EnableMultiSelect(BOOL on) { m_multi = on; }

    // A new last child of `parent` (the root level for null).
    HCJTREEITEM InsertItem(const std::u16string& text, int image, HCJTREEITEM parent);
    void DeleteAllItems();
    // Redrawing waits while suspended.
    void SetRedraw(BOOL on);

    // The kit's item order: depth first, parents before their children, whatever is expanded.
    HCJTREEITEM GetRootItem() const;
    HCJTREEITEM GetNextItem(HCJTREEITEM item) const;
    HCJTREEITEM GetParentItem(HCJTREEITEM item) const;
    // The items a user sees, top to bottom (children of collapsed parents left out).
    HCJTREEITEM GetNextVisibleItem(HCJTREEITEM item) const;
    HCJTREEITEM GetPrevVisibleItem(HCJTREEITEM item) const;
    std::vector<HCJTREEITEM> GetVisibleItems() const;
    std::vector<HCJTREEITEM> GetChildren(HCJTREEITEM item) const;
    int GetCount() const;

    std::u16string GetItemText(HCJTREEITEM item) const;
    int GetItemImage(HCJTREEITEM item) const;
    void SetItemData(HCJTREEITEM item, std::uintptr_t data);
    std::uintptr_t GetItemData(HCJTREEITEM item) const;
    BOOL GetCheck(HCJTREEITEM item) const;
    void SetCheck(HCJTREEITEM item, BOOL checked);
    BOOL IsExpanded(HCJTREEITEM item) const;
    void Expand(HCJTREEITEM item, BOOL expand);

    // Selection: selected items in tree order; the caret item takes the keyboard.
    BOOL IsSelected(HCJTREEITEM item) const;
    void SetSelected(HCJTREEITEM item, BOOL selected);
    std::vector<HCJTREEITEM> GetSelectedItems() const;
    void ClearSelection();
    // Selects the visible items from one to the other (either order) and nothing else.
    void SelectItems(HCJTREEITEM from, HCJTREEITEM to);
    HCJTREEITEM GetCaretItem() const;
    // Makes the item the caret (null for none), scrolling it into view when it is shown.
    void SetCaretItem(HCJTREEITEM item);

    HCJTREEITEM HitTest(POINT point, std::uint32_t* part) const;
    // The item's row in client coordinates (empty when it is not shown).
    RECT GetItemRect(HCJTREEITEM item) const;
    int GetRowHeight() const;

protected:
    // The image an item shows; the stored one unless a derived tree decides (display callback).
    virtual int ImageOf(HCJTREEITEM item) const;
    virtual void OnLButtonDown(UINT flags, POINT point);
    virtual void OnLButtonUp(UINT flags, POINT point);
    virtual void OnMouseMove(UINT flags, POINT point);
    virtual void OnLButtonDblClk(UINT flags, POINT point);
    virtual void OnRButtonDown(UINT flags, POINT point);
    virtual void OnKeyDown(UINT key);
    // What a key does in any tree: moving the caret (selecting it alone unless multi-selection
    // keeps the selection), collapsing and expanding. FALSE for a key it does not know.
    BOOL DefaultKeyDown(UINT key);
    // Sends the parent the check change (WM_COMMAND with code kCheckChanged).
    void NotifyCheckChanged();

public:
    static constexpr UINT kCheckChanged = 0x0701;

private:
    void RegisterHandlers();
    int PageRows() const;
    UINT StateOf(HCJTREEITEM item, UINT mask) const;
    void SetState(HCJTREEITEM item, UINT state, UINT mask);
    // Runs a caret move of the system control towards `target`, keeping the selection as it was.
    template <typename Move>
    void MoveCaretKeepingSelection(HCJTREEITEM target, Move move);

    BOOL m_multi = FALSE;
};
