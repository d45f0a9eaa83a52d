// CTVLayoutMgr: flows a run of strip controls into a strip. Controls go first into the header
// row beside the name, then into lines of the body, wrapping when one does not fit and hiding
// those that fall below the strip's bottom. The strip kinds call it once per group of
// controls from their relayout, carrying the position, the header and the body from one call
// to the next. User-interface thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/gdi.h"

class CDC;
class CMenu;
class CNWControl;
class CWnd;

class CTVLayoutMgr {
public:
    // The left margin of a line and the gap between cells.
    static constexpr int kLineMargin = 4;
    static constexpr int kCellGap = 3;

    // Reads "TVWidgetsStickInHeader" from the settings file on the first construction of the
    // process; later managers keep that value.
    CTVLayoutMgr();
    virtual ~CTVLayoutMgr();

    // Places the shown controls of the run. pos, header and body are updated in place. With
    // keepGroup the run starts where it fits as a whole (else on a new line) and its later
    // members follow the first on its line; with noWrap no control starts a new line.
    void LayoutControls(POINT* pos, RECT* header, RECT* body, const std::vector<CNWControl*>& controls, int spacing,
                        int lineGap, BOOL keepGroup, BOOL noWrap);

    // The largest count of cells, kCellGap apart, whose total is strictly less than width,
    // counted in the series of the mode: 1 odd counts, 2 every count, else even counts. When
    // not even the first of the series fits, one step below it.
    static int FitCellCount(int width, int mode);
    // The width of one cell: eight average characters of the strip font.
    static int CellWidth();

    // The setting as this process uses it.
    static int StickInHeader();
    // Reads the setting again at the next construction (for tests that run both settings).
    static void ForgetSettingForTesting();
};

// CTVHeaderLayoutMgr: lays a bar of buttons (child windows of a header pane) out in one line,
// hides those that do not fit and shows an overflow button (id 33287) whose menu offers the
// hidden ones. An attached item belongs to the one before it and is measured and hidden
// together with it; an item with a separator is followed by 8 pixels and a dotted line.
class CTVHeaderLayoutMgr {
public:
    static constexpr UINT kOverflowId = 33287;
    static constexpr UINT kArrowPicture = 881;

    CTVHeaderLayoutMgr(int leftMargin, int rightMargin);
    ~CTVHeaderLayoutMgr();

    // Finds the overflow button in the host and takes its size; loads the arrow picture (881)
    // by which the overflow menu lists hidden arrows.
    BOOL Attach(CWnd* host);
    // Appends a button measured from its client rectangle, with the label picture by which the
    // overflow menu lists it while it is hidden (0: an arrow, listed with the arrow picture);
    // FALSE when it cannot be kept.
    BOOL AddItem(CWnd* button, UINT textId, int gap, UINT bitmapId, BOOL attached, BOOL separator);
    // Places the buttons and the overflow button; the number of buttons shown.
    int Layout(int width, int height);
    // The bottom-right corner (screen) of the button when it is a shown item, else of the
    // overflow button.
    void GetMenuAnchor(POINT* out, CWnd* button);
    // One entry per hidden item: its id and the text of its text id; a colour menu gets each
    // entry with its label picture.
    BOOL BuildOverflowMenu(CMenu* menu);
    void DrawSeparators(CDC* dc, int width, int height);
    BOOL AllFit() const { return m_allFit; }
    BOOL IsItemShown(int index) const;

private:
    struct Item;
    int Span(std::size_t index) const;

    CWnd* m_overflow = nullptr;
    HBITMAP m_arrowPicture = nullptr;  // owned
    int m_overflowWidth = 19;
    int m_overflowHeight = 22;
    BOOL m_allFit = TRUE;
    CWnd* m_host = nullptr;
    BOOL m_attached = FALSE;
    int m_left;
    int m_right;
    std::vector<std::unique_ptr<Item>> m_items;
};
