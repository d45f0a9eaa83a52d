/*
 * Keeps the file list in memory and copies it to and from the registry on request. Add, Remove and
 * ReadList change only the vector; nothing reaches the registry until WriteList runs. ReadList
 * stops at the first gap, so WriteList numbers the values without holes from the front.
 */
#include "platform/ui/recent_files.h"

#include <algorithm>
#include <string>

#include "platform/system/registry.h"

namespace {

std::u16string valueName(int index) {
    const std::string n = "File" + std::to_string(index + 1);
    return std::u16string(n.begin(), n.end());
}

}  // namespace

CRecentFileList::CRecentFileList(const CString& keyPath, int size) : m_keyPath(keyPath), m_maxSize(std::max(1, size)) {}

void CRecentFileList::Add(LPCWSTR path) {
    if (!path || !*path) return;
    // Copied before the erase, because path may point into an entry of this very list.
    const CString file(path);
    auto it = std::find_if(m_files.begin(), m_files.end(), [&](const CString& f) { return f.Compare(file.GetString()) == 0; });
    if (it != m_files.end()) m_files.erase(it);
    m_files.insert(m_files.begin(), file);
    if (GetSize() > m_maxSize) m_files.resize(static_cast<std::size_t>(m_maxSize));
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < GetSize()) m_files.erase(m_files.begin() + index);
}

void CRecentFileList::ReadList() {
    m_files.clear();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, m_keyPath.GetString(), 0, KEY_READ, &key) != 0) return;
    for (int i = 0; i < m_maxSize; ++i) {
        const std::u16string name = valueName(i);
        DWORD type = 0;
        DWORD bytes = 0;
        // The first query asks only for the type and the size in bytes; the second fetches the
        // text.
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes) != 0 || type != REG_SZ || bytes < 2) break;
        std::u16string text(bytes / 2, u'\0');
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &bytes) != 0) break;
        // Stored data may or may not include its terminator, so the text is cut at the first null.
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        if (text.empty()) break;
        m_files.emplace_back(text.c_str());
    }
    RegCloseKey(key);
}

void CRecentFileList::WriteList() const {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, m_keyPath.GetString(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != 0) {
        return;
    }
    // Runs to the maximum size, not the current one, so that leftover values are deleted.
    for (int i = 0; i < m_maxSize; ++i) {
        const std::u16string name = valueName(i);
        if (i < GetSize()) {
            const CString& f = m_files[static_cast<std::size_t>(i)];
            RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(f.GetString()),
                           static_cast<DWORD>((f.GetLength() + 1) * sizeof(WCHAR)));
        } else {
            RegDeleteValueW(key, name.c_str());
        }
    }
    RegCloseKey(key);
}
