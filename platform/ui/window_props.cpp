#include "platform/ui/window_props.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/system/text.h"
#include "platform/ui/window.h"

namespace {

struct AtomTable {
    std::mutex mutex;
    std::map<std::u16string, ATOM> byName;  // folded names
    std::map<ATOM, std::pair<std::u16string, int>> byAtom;  // name as given, references
    ATOM next = 0xC000;
};
AtomTable& atoms() {
    static auto* t = new AtomTable;
    return *t;
}

bool isAtomValue(LPCWSTR name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

// The key of a property name: the atom when it has one, else the folded string.
std::u16string propKey(LPCWSTR name) {
    if (isAtomValue(name)) {
        const auto a = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
        auto& t = atoms();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.byAtom.find(a);
        if (it != t.byAtom.end()) return platform::text::foldCase(it->second.first);
        return u"#" + std::u16string(1, static_cast<char16_t>(a));
    }
    return platform::text::foldCase(std::u16string_view(name));
}

std::map<HWND, std::map<std::u16string, void*>>& props() {
    static auto* m = new std::map<HWND, std::map<std::u16string, void*>>;
    return *m;
}

// Drops the properties of windows that no longer exist.
void sweep() {
    auto& m = props();
    for (auto it = m.begin(); it != m.end();) {
        it = IsWindow(it->first) ? std::next(it) : m.erase(it);
    }
}

}  // namespace

ATOM GlobalAddAtomW(LPCWSTR name) {
    if (!name) return 0;
    if (isAtomValue(name)) return static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    if (!name[0]) return 0;
    auto& t = atoms();
    std::lock_guard<std::mutex> lock(t.mutex);
    const std::u16string key = platform::text::foldCase(std::u16string_view(name));
    auto it = t.byName.find(key);
    if (it != t.byName.end()) {
        ++t.byAtom[it->second].second;
        return it->second;
    }
    if (t.next == 0) return 0;  // table full
    const ATOM a = t.next++;
    t.byName.emplace(key, a);
    t.byAtom.emplace(a, std::make_pair(std::u16string(name), 1));
    return a;
}

ATOM GlobalFindAtomW(LPCWSTR name) {
    if (!name || isAtomValue(name)) return 0;
    auto& t = atoms();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.byName.find(platform::text::foldCase(std::u16string_view(name)));
    return it == t.byName.end() ? 0 : it->second;
}

ATOM GlobalDeleteAtom(ATOM atom) {
    auto& t = atoms();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.byAtom.find(atom);
    if (it == t.byAtom.end()) return atom;
    if (--it->second.second == 0) {
        t.byName.erase(platform::text::foldCase(it->second.first));
        t.byAtom.erase(it);
    }
    return 0;
}

UINT GlobalGetAtomNameW(ATOM atom, LPWSTR buffer, int size) {
    auto& t = atoms();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.byAtom.find(atom);
    if (it == t.byAtom.end() || !buffer || size <= 0) return 0;
    const std::u16string& name = it->second.first;
    const std::size_t n = std::min<std::size_t>(name.size(), static_cast<std::size_t>(size - 1));
    std::copy_n(name.begin(), n, buffer);
    buffer[n] = 0;
    return static_cast<UINT>(n);
}

BOOL SetPropW(HWND hwnd, LPCWSTR name, void* data) {
    if (!IsWindow(hwnd) || !name) return FALSE;
    sweep();
    props()[hwnd][propKey(name)] = data;
    return TRUE;
}

void* GetPropW(HWND hwnd, LPCWSTR name) {
    if (!IsWindow(hwnd) || !name) return nullptr;
    auto it = props().find(hwnd);
    if (it == props().end()) return nullptr;
    auto p = it->second.find(propKey(name));
    return p == it->second.end() ? nullptr : p->second;
}

void* RemovePropW(HWND hwnd, LPCWSTR name) {
    if (!name) return nullptr;
    auto it = props().find(hwnd);
    if (it == props().end()) return nullptr;
    auto p = it->second.find(propKey(name));
    if (p == it->second.end()) return nullptr;
    void* data = p->second;
    it->second.erase(p);
    if (it->second.empty()) props().erase(it);
    return data;
}
