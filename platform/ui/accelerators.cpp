#include "platform/ui/accelerators.h"

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/templates.h"

namespace {

struct AccelTables {
    std::map<std::uintptr_t, std::vector<ACCEL>> tables;
    std::uintptr_t next = 0x20000;
};
AccelTables& accelTables() {
    static auto* t = new AccelTables;
    return *t;
}

std::vector<ACCEL>* accelTable(HACCEL h) {
    auto it = accelTables().tables.find(reinterpret_cast<std::uintptr_t>(h));
    return it == accelTables().tables.end() ? nullptr : &it->second;
}

bool down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count) {
    if (!entries || count <= 0) return nullptr;
    auto& t = accelTables();
    const std::uintptr_t token = t.next++;
    t.tables.emplace(token, std::vector<ACCEL>(entries, entries + count));
    return reinterpret_cast<HACCEL>(token);
}

HACCEL LoadAcceleratorsW(HINSTANCE, LPCWSTR name) {
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    if (id == 0 || id >= 0x10000) return nullptr;
    const auto* entries = resources::findAccelerators(static_cast<std::uint32_t>(id));
    if (!entries || entries->empty()) return nullptr;
    std::vector<ACCEL> records;
    for (const resources::AccelEntry& e : *entries) records.push_back(ACCEL{e.fVirt, e.key, e.cmd});
    return CreateAcceleratorTableW(records.data(), static_cast<int>(records.size()));
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    return accelTables().tables.erase(reinterpret_cast<std::uintptr_t>(table)) ? TRUE : FALSE;
}

int CopyAcceleratorTableW(HACCEL table, ACCEL* destination, int count) {
    const std::vector<ACCEL>* t = accelTable(table);
    if (!t) return 0;
    if (!destination) return static_cast<int>(t->size());
    const int n = std::min(count, static_cast<int>(t->size()));
    for (int i = 0; i < n; ++i) destination[i] = (*t)[static_cast<std::size_t>(i)];
    return std::max(0, n);
}

UINT platform::ui::matchAccelerator(HACCEL table, const MSG* msg) {
    const std::vector<ACCEL>* t = accelTable(table);
    if (!t || !msg) return 0;
    const UINT m = msg->message;
    const bool keyDown = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    const bool character = m == WM_CHAR || m == WM_SYSCHAR;
    if (!keyDown && !character) return 0;
    const bool shift = down(VK_SHIFT), control = down(VK_CONTROL), alt = down(VK_MENU) || m == WM_SYSCHAR;
    for (const ACCEL& a : *t) {
        bool match;
        if (a.fVirt & FVIRTKEY) {
            match = keyDown && a.key == msg->wParam && ((a.fVirt & FSHIFT) != 0) == shift &&
                    ((a.fVirt & FCONTROL) != 0) == control && ((a.fVirt & FALT) != 0) == alt;
        } else {
            match = character && a.key == msg->wParam && ((a.fVirt & FALT) != 0) == (m == WM_SYSCHAR);
        }
        if (match) return a.cmd;
    }
    return 0;
}

int TranslateAcceleratorW(HWND hwnd, HACCEL table, MSG* msg) {
    if (!IsWindow(hwnd)) return 0;
    const UINT cmd = platform::ui::matchAccelerator(table, msg);
    if (!cmd) return 0;
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(cmd, 1), 0);
    return 1;
}
