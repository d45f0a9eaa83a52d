// Test helpers of the windowless controls: a host window that forwards its messages to its site
// as every real host does, a control kind that fills its rectangle and runs a drag with a hidden
// cursor and the value tip (as the value kinds do), and a log of the host's notifications.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/cdc.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/framework/controls/nw_control.h"

namespace nw_test {

class NwTestHost : public CWnd, public CNWControlSite {
public:
    NwTestHost() {
        CreateEx(0, nullptr, u"host", WS_POPUP | WS_VISIBLE, RECT{100, 100, 400, 300}, nullptr, 0);
    }
    ~NwTestHost() override {
        DeleteAllControls();
        if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
    }

    // Host operations.
    void InvalidateHost() override { Invalidate(TRUE); }
    void ClientToScreen(POINT* p) override { ::ClientToScreen(m_hWnd, p); }
    void ScreenToClient(POINT* p) override { ::ScreenToClient(m_hWnd, p); }
    CWnd* GetWnd() override { return this; }
    void RecalcLayout() override {}
    int GetIndex() override { return index; }

    // Hooks, logged.
    void OnControlValueChanged(CNWControl* c) override { log.push_back("changed:" + std::to_string(c->GetId())); }
    void OnBeginControlEdit(CNWControl* c) override { log.push_back("begin:" + std::to_string(c->GetId())); }
    void OnEndControlEdit(CNWControl* c) override { log.push_back("end:" + std::to_string(c->GetId())); }
    void FormatControlValue(CNWControl* c, CString* text) override {
        if (formatValues) text->Format(u"%.3f", c->GetValue());
    }

    int count(const std::string& entry) const {
        int n = 0;
        for (const std::string& e : log) n += e == entry ? 1 : 0;
        return n;
    }

    std::vector<std::string> log;
    std::vector<UINT> mouseLeaves;
    int index = -1;
    bool formatValues = true;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const UINT flags = static_cast<UINT>(wParam);
        switch (message) {
            case WM_LBUTTONDOWN:
                ::SetCapture(m_hWnd);
                if (FocusControlAt(pt)) GetFocusControl()->OnLButtonDown(flags, &pt);
                return 0;
            case WM_LBUTTONUP:
                if (GetFocusControl() && GetFocusControl() == ControlFromPoint(pt))
                    GetFocusControl()->OnLButtonUp(flags, &pt);
                ::ReleaseCapture();
                return 0;
            case WM_MOUSEMOVE:
                TrackMouseHover(pt);
                if (GetFocusControl()) GetFocusControl()->OnMouseMove(flags, &pt);
                return 0;
            case WM_MOUSELEAVE:
                mouseLeaves.push_back(message);
                OnHostMouseLeave();
                return 0;
            case WM_PAINT: {
                CPaintDC dc(this);
                DrawAll(&dc);
                return 0;
            }
            case WM_KEYDOWN: {
                const int command = KeyToCommand(flags);
                if (command != 0 && SendValueCommand(command)) return 0;
                break;
            }
            case WM_NOTIFY: {
                if (AnswerToolTipRequest(reinterpret_cast<NMHDR*>(lParam))) return 0;
                break;
            }
            default: break;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// A control that fills its rectangle in crBack and draws the shared decorations; a drag moves
// the value with the mouse (one step per pixel upwards), hiding the cursor and showing the value
// tip at the control's bottom-left corner.
class NwTestControl : public CNWControl {
public:
    explicit NwTestControl(CNWControlSite* site, RECT r = RECT{0, 0, 20, 20}) : CNWControl(site) {
        m_dValue = 0.0;
        m_rect = r;
    }
    void Draw(CDC* dc) override {
        FillSolid(dc, m_rect, m_look.crBack);
        DrawDecorations(dc);
        ++draws;
        drawOrder().push_back(GetId());
    }
    void OnLButtonDown(UINT flags, POINT* point) override {
        CNWControl::OnLButtonDown(flags, point);
        m_pSite->ShowDragCursor(FALSE);
        if (LookHas(kNWStyleValueTip)) ShowValueTip(POINT{m_rect.left, m_rect.bottom});
    }
    void OnMouseMove(UINT flags, POINT* point) override {
        if (GetDragState() != 0) {
            SetValue(std::min(m_dMax, std::max(m_dMin, m_dValue + (m_ptLast.y - point->y) * GetSmallStep())), TRUE);
            UpdateValueTip(nullptr);
        }
        CNWControl::OnMouseMove(flags, point);
    }
    void OnLButtonUp(UINT flags, POINT* point) override {
        CNWControl::OnLButtonUp(flags, point);
        m_pSite->ShowDragCursor(TRUE);
        HideValueTip();
    }
    void OnMouseEnter() override {
        ++enters;
        CNWControl::OnMouseEnter();
    }
    void OnMouseLeave() override {
        ++leaves;
        CNWControl::OnMouseLeave();
    }
    void SetValueText(const CString& text) { m_strValueText = text; }
    static std::vector<UINT>& drawOrder() {
        static std::vector<UINT> order;
        return order;
    }

    int draws = 0;
    int enters = 0;
    int leaves = 0;
};

// Takes and dispatches everything queued, paint included.
inline void nwPumpAll() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) break;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// The system's cursor display count, read without changing it.
inline int nwCursorCount() {
    const int up = ::ShowCursor(TRUE);
    ::ShowCursor(FALSE);
    return up - 1;
}

}  // namespace nw_test
