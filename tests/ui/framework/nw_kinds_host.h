// Test helpers of the windowless control kinds: a host that also logs clicks and context menus
// and counts invalidations per control, the right-button and double-click routing every host
// does, and PNG bitmap resources made pixel by pixel.
#pragma once

#include <QBuffer>
#include <QImage>

#include <functional>
#include <utility>
#include <map>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "resources/bitmaps.h"
#include "tests/ui/framework/nw_test_host.h"
#include "ui/framework/controls/bitmap_cache.h"

namespace nw_test {

class NwKindsHost : public NwTestHost {
public:
    void OnControlValueChanged(CNWControl* c) override {
        NwTestHost::OnControlValueChanged(c);
        values.push_back(c->GetValue());
    }
    void OnControlClicked(CNWControl* c, UINT flags) override {
        log.push_back("clicked:" + std::to_string(c->GetId()));
        lastClickFlags = flags;
    }
    void OnControlContextMenu(CNWControl* c, UINT, HMENU menu) override {
        log.push_back("menu:" + std::to_string(c->GetId()));
        menuOpenSeen = c->GetMenuState(&menuAnchor);
        if (fillMenu) fillMenu(c, menu);
    }
    void InvalidateControl(CNWControl* c, const RECT* area = nullptr) override {
        ++invalidations[c];
        CNWControlSite::InvalidateControl(c, area);
    }
    // A control of kind T made on this host and added to it (the host deletes it).
    template <class T, class... A>
    T* Make(A&&... args) {
        auto* c = new T(this, std::forward<A>(args)...);
        AddControl(c, TRUE, FALSE);
        return c;
    }
    void DblClk(POINT p, UINT flags = 0) {
        if (FocusControlAt(p)) GetFocusControl()->OnLButtonDblClk(flags, &p);
    }
    void RUp(POINT p, UINT flags = 0) {
        if (CNWControl* c = ControlFromPoint(p)) c->OnRButtonUp(flags, &p);
    }
    // Window messages as the user's mouse makes them.
    void Down(POINT p, UINT flags = MK_LBUTTON) { SendMessageW(m_hWnd, WM_LBUTTONDOWN, flags, MAKELPARAM(p.x, p.y)); }
    void Up(POINT p, UINT flags = 0) { SendMessageW(m_hWnd, WM_LBUTTONUP, flags, MAKELPARAM(p.x, p.y)); }
    void Move(POINT p, UINT flags = MK_LBUTTON) { SendMessageW(m_hWnd, WM_MOUSEMOVE, flags, MAKELPARAM(p.x, p.y)); }
    void Key(UINT vk) { SendMessageW(m_hWnd, WM_KEYDOWN, vk, 0); }

    std::function<void(CNWControl*, HMENU)> fillMenu;
    // The value of every value-changed notification, in order.
    std::vector<double> values;
    std::map<CNWControl*, int> invalidations;
    UINT lastClickFlags = 0xFFFF;
    int menuOpenSeen = 0;
    POINT menuAnchor{};
};

// Registers a bitmap resource of w × h pixels; pixel (x, y) gets colour(x, y).
template <typename F>
void registerTestBitmap(UINT id, int w, int h, F colour) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const COLORREF c = colour(x, y);
            image.setPixel(x, y, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    resources::registerBitmap(id, {reinterpret_cast<const unsigned char*>(bytes.constData()),
                                   static_cast<size_t>(bytes.size())});
}

// A pixel of the host's back buffer after everything pending was painted.
inline COLORREF hostPixel(CWnd& host, int x, int y) {
    HDC dc = ::GetDC(host.GetSafeHwnd());
    const COLORREF c = ::GetPixel(dc, x, y);
    ::ReleaseDC(host.GetSafeHwnd(), dc);
    return c;
}

// Paints the host now: invalidates it all and pumps.
inline void repaint(CWnd& host) {
    host.Invalidate(TRUE);
    nwPumpAll();
}

}  // namespace nw_test
