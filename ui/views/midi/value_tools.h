// The controller pane's mouse tools: freehand draw (a straight line with Shift), line, erase,
// scrub (drawing under another button) and select. The pane owns its current tool and passes
// its mouse messages on; the view argument is always that pane. A release with the flags
// kCancelCode or kDeleteCode ends a gesture without an edit. User-interface thread only.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "ui/views/clips/base/tool.h"

class CControllerView;

class CValueTool : public CTool {
public:
    static constexpr UINT kCancelCode = 0xFFFE;
    static constexpr UINT kDeleteCode = 0xFFFF;
    static constexpr int kNoPoint = INT_MIN;

    using CTool::CTool;
    ~CValueTool() override;

    static CControllerView* Pane(CWnd* view);
    static bool IsCancel(UINT flags) { return flags == kCancelCode || flags == kDeleteCode; }

protected:
    // The tool's cursor and the value tip for the point.
    void ShowTip(CControllerView* pane, POINT point);
};

class CValueToolDraw : public CValueTool {
public:
    CValueToolDraw();
    void OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    void OnCancel(CWnd* view) override;

    bool IsStroking() const { return !m_columns.empty(); }

private:
    void commitStroke(CControllerView* pane);

    int m_leftmost = 0;
    int m_rightmost = 0;
    int m_yLimit = 0;
    POINT m_last{kNoPoint, kNoPoint};
    POINT m_start{0, 0};
    // One entry per client column: 0 where the stroke did not pass, else its row + 1.
    std::vector<int> m_columns;
    bool m_lineMode = false;
};

class CValueToolErase : public CValueTool {
public:
    CValueToolErase();
    ~CValueToolErase() override;
    void OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    void OnCancel(CWnd* view) override;

    HCURSOR GetRefusedCursor() const { return m_refused; }

private:
    HCURSOR m_refused = nullptr;
    int m_leftmost = 0;
    int m_rightmost = 0;
    int m_lastX = kNoPoint;
};

class CValueToolLine : public CValueTool {
public:
    CValueToolLine();
    void OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    void OnCancel(CWnd* view) override;

private:
    POINT m_start{0, 0};
    POINT m_last{kNoPoint, kNoPoint};
    int m_yLimit = 0;
};

class CValueToolScrub : public CValueTool {
public:
    CValueToolScrub();
    void OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    void OnCancel(CWnd* view) override;

private:
    CValueToolDraw m_draw;
};

class CValueToolSelect : public CValueTool {
public:
    CValueToolSelect();
    void OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    void OnCancel(CWnd* view) override;
    void OnControlKey(CWnd*, int) override {}

    bool IsBanding() const { return m_banding; }

private:
    void drawBand(CControllerView* pane);

    bool m_banding = false;
    bool m_bandShown = false;
    POINT m_anchor{0, 0};
    POINT m_corner{0, 0};
};

// Draws (or, drawn again, removes) the inverted two-pixel rubber line.
void DrawRubberLine(CWnd* view, POINT from, POINT to);
