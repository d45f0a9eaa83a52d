// CControllerLabelView: the narrow pane left of the controller pane. It draws the value scale
// (a label every quarter of the kind's range) and carries the kind, number and channel lists;
// their notifications go to the controller pane, which fills them and owns what they choose.
// Both panes of the row scroll vertically by one rule (ComputeVScroll). User-interface thread
// only.
#pragma once

#include <memory>

#include "platform/ui/doc_view.h"

class CControllerView;

class CControllerLabelView : public CView {
public:
    // Label alignments.
    static constexpr int kCentred = 0, kTop = 1, kBottom = 2;

    CControllerLabelView();
    ~CControllerLabelView() override;
    static const CRuntimeClass* Class();

    // The vertical rule of the controller row, applied to `top` when doScroll.
    static BOOL ComputeVScroll(UINT code, UINT position, BOOL doScroll, int* top, int maxValue,
                               int page);
    void UpdateVScroll();
    void DrawValueLabel(HDC dc, int right, int y, int value, int alignment);
    void FitDropDownWidth(HWND list);

    int GetTopValue() const { return m_top; }
    void SetTopValue(int top) { m_top = top; }
    CControllerView* GetPane() const { return m_pane; }
    void SetPane(CControllerView* pane) { m_pane = pane; }
    HWND GetList(UINT id) const;
    // The widths the lists are made with (shared by every label view).
    static int KindListWidth();
    static int NumberListWidth();
    static int ChannelListWidth();

    BOOL OnScroll(UINT code, UINT position, BOOL doScroll) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView*, LPARAM, CObject*) override {}
    void OnDraw(CDC* dc) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int onCreate();
    void layoutLists(int width);

    CControllerView* m_pane = nullptr;
    int m_top = 127;
    RECT m_client{};
    HWND m_lists[3] = {nullptr, nullptr, nullptr};
};
