// CListBoxPairLine: draws, on a dialog, an elbow line from the selected item of a list on the
// left to the selected item of a list on the right, and keeps it right while either list
// scrolls. Each list is a list box or a report-view list view. UI thread only.
#pragma once

#include "platform/ui/gdi.h"

class CListBoxPairLine {
public:
    CListBoxPairLine(int penStyle, int penWidth, COLORREF penColour, COLORREF backgroundColour);
    virtual ~CListBoxPairLine() = default;

    // Measures the strip between the lists, makes both lists repaint it when they scroll and
    // names this object as the dialog's property; returns the result of storing the property.
    BOOL Attach(HWND dialog, HWND left, HWND right);
    // Draws the line for the current selections; FALSE when there is nothing to draw.
    BOOL DrawLink(HDC dc, HWND left, HWND right);
    // The y (dialog client coordinates) of the list's selected item, clamped to the list's top
    // or bottom edge with *visible FALSE when the item is scrolled out; FALSE when the list has
    // no usable selection (or is a list view not in report view).
    BOOL GetSelectionAnchor(HWND list, int* y, BOOL* visible);

    RECT gap{0, 0, 0, 0};  // between the lists, dialog client coordinates
    COLORREF penColour;
    COLORREF backgroundColour;
    int penStyle;
    int penWidth;

    // The name of the dialog property that points at the object.
    static constexpr const char16_t* kPropertyName = u"CListBoxPairLine_this_ptr";
};
