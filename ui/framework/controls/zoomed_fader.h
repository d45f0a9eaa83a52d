// CZoomedFader: the popup of a CZoomFader, a 200-pixel scale with the fader's label, markings and
// value, in which the user drags with the cursor confined. Each drag step sets the fader's value;
// button up closes the popup (0x8000), Escape or cancel mode cancels it (0x8006). The fader
// creates and deletes it. UI thread only.
#pragma once

#include <vector>

#include "platform/system/cstring.h"
#include "platform/ui/cdc.h"
#include "platform/ui/wnd.h"

class CZoomFader;

class CZoomedFader : public CWnd {
public:
    explicit CZoomedFader(CZoomFader* owner);
    ~CZoomedFader() override;

    // Creates the popup with its top-left corner at rect's, then shows it without activating it.
    BOOL CreatePopup(const RECT& rect);
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;

    BOOL IsHorizontal() const { return m_bHorizontal; }
    int GetThickness() const { return m_nThickness; }
    int GetLength() const { return m_nLength; }
    int GetEndMargin() const { return m_nEndMargin; }
    int GetScaleLength() const { return m_nScaleLength; }
    int GetScaleLine() const { return m_bHorizontal ? m_nScaleLineY : m_nScaleLineX; }
    int GetFontHeight() const { return m_nFontHeight; }
    const std::vector<int>& GetMarkingOffsets() const { return m_markingOffsets; }
    BOOL IsFirstPaintPending() const { return m_bFirstPaint; }
    // The client point of a normalized position on the scale.
    POINT PointOf(float p) const;

private:
    void registerHandlers();
    void post(UINT code) const;
    void release(UINT code);
    void onFirstPaint();
    void paint();
    void onDrag(POINT at);

    CZoomFader* m_pOwner;
    HCURSOR m_hDragCursor = nullptr;
    BOOL m_bFirstPaint = TRUE;
    HPALETTE m_hPalette = nullptr;
    COLORREF m_crFill;
    std::vector<int> m_markingOffsets;
    CString m_strLabel;
    CFont m_font;
    int m_nFontHeight = 12;
    int m_nThickness = 50;
    int m_nLength = 200;
    int m_nScaleLineX = 15;
    int m_nScaleLineY = 20;
    int m_nMarkTextX = 25;
    int m_nMarkTextY = 27;
    int m_nEndMargin = 14;
    int m_nTopOffset = 15;
    int m_nScaleLength = 157;
    BOOL m_bHorizontal = FALSE;
    CPen m_highlightPen;
    RECT m_rcWindow{};
};
