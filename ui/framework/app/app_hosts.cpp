/*
 * Keeps two process-wide lists, one of docking hosts found by GUID and one of live managed
 * windows, plus the counter that staggers new floating frames. Docking and releasing look the host
 * up by GUID on each call and forward the frame to it. Both lists hold plain pointers: managed
 * windows enter and leave through their constructor and destructor, while a host must be removed
 * explicitly before it is destroyed.
 */
#include "ui/framework/app/app_hosts.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/ui/mdi.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"

namespace {

// A function-local static is built on first use, so registration works even from constructors of
// other static objects.
std::vector<std::pair<GUID, CBaseAppHost*>>& hosts() {
    static std::vector<std::pair<GUID, CBaseAppHost*>> list;
    return list;
}

struct ManagedRegistry {
    int counter = 0;
    std::vector<CManagedWindow*> windows;
};

ManagedRegistry& managed() {
    static ManagedRegistry registry;
    return registry;
}

bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

}  // namespace

APPHOSTPOS FindAppHost(GUID guid) {
    const auto& list = hosts();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (sameGuid(list[i].first, guid)) return i + 1;
    }
    return 0;
}

APPHOSTPOS AddAppHost(GUID guid, CBaseAppHost* host) {
    // A second host under a listed GUID is not stored; the first stays in force.
    if (APPHOSTPOS pos = FindAppHost(guid)) return pos;
    hosts().emplace_back(guid, host);
    return hosts().size();
}

void RemoveAppHost(GUID guid) {
    // Erasing moves later hosts down by one, so positions obtained earlier must not be kept across
    // a removal.
    if (APPHOSTPOS pos = FindAppHost(guid)) hosts().erase(hosts().begin() + static_cast<std::ptrdiff_t>(pos - 1));
}

BOOL IsAppHostRegistered(const GUID* guid) { return (guid && FindAppHost(*guid)) ? TRUE : FALSE; }

CBaseAppHost* GetAppHostAt(APPHOSTPOS pos) {
    return (pos >= 1 && pos <= hosts().size()) ? hosts()[pos - 1].second : nullptr;
}

BOOL DockFrameToAppHost(GUID guid, CBaseAppFrame* frame, const RECT* rect) {
    CBaseAppHost* host = GetAppHostAt(FindAppHost(guid));
    if (!host) return FALSE;
    // TRUE reports only that a host was found; the result of its DockFrame is dropped.
    host->DockFrame(frame, rect);
    return TRUE;
}

BOOL ReleaseFrameFromAppHost(GUID guid, CBaseAppFrame* frame) {
    CBaseAppHost* host = GetAppHostAt(FindAppHost(guid));
    if (!host) return FALSE;
    host->ReleaseFrame(frame);
    return TRUE;
}

CManagedWindow::CManagedWindow() { managed().windows.push_back(this); }

CManagedWindow::~CManagedWindow() {
    auto& w = managed().windows;
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
}

std::size_t GetManagedWindowCount() { return managed().windows.size(); }

CManagedWindow* GetManagedWindowAt(std::size_t index) {
    const auto& w = managed().windows;
    return index < w.size() ? w[index] : nullptr;
}

void GetDefaultFloatRect(RECT* rect) {
    if (!rect) return;
    auto& reg = managed();
    // Nine frames step down and right, then the tenth starts at the corner again.
    reg.counter %= 9;
    *rect = RECT{0, 0, 400, 200};
    auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
    if (!main || !main->m_hWndMDIClient) return;
    RECT client{0, 0, 0, 0};
    ::GetClientRect(main->m_hWndMDIClient, &client);
    POINT origin{0, 0};
    ::ClientToScreen(main->m_hWndMDIClient, &origin);
    // A caption height of 23 gives a step of 34 (34.5 cut off), so the third frame sits 68 pixels
    // right of and below the client's corner.
    const int step = static_cast<int>(GetSystemMetrics(SM_CYCAPTION) * 1.5);
    rect->left = origin.x + reg.counter * step;
    rect->top = origin.y + reg.counter * step;
    rect->right = rect->left + static_cast<int>(client.right * 0.75);
    rect->bottom = rect->top + static_cast<int>(client.bottom * 0.75);
    ++reg.counter;
}

void GetNextCascadeRect(int*, RECT* rect) { GetDefaultFloatRect(rect); }

void ResetFloatCascade() { managed().counter = 0; }
