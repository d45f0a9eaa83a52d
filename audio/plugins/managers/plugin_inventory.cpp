#include "audio/plugins/managers/plugin_inventory.h"

#include <algorithm>
#include <cstring>

#include "platform/com/guid.h"
#include "platform/system/text.h"

namespace {

void FillRecord(const CDxPlugInInventory::Entry& entry, AudFxInfo* record) {
    record->classId = entry.clsid;
    const std::string ansi = platform::text::toAnsi(entry.name);
    const std::size_t n = std::min(ansi.size(), sizeof(record->name) - 1);
    std::memcpy(record->name, ansi.data(), n);
    std::memset(record->name + n, 0, sizeof(record->name) - n);
    record->flag1 = 1;
    record->flag2 = 1;
}

}  // namespace

HRESULT CDxPlugInInventory::Add(const GUID& clsid, const WCHAR* name) {
    std::u16string text = name != nullptr ? std::u16string(name) : std::u16string();
    if (text.empty()) {
        text = platform::com::formatGuidW(clsid);
    }
    if (text.size() > kMaxName) {
        text.resize(kMaxName);
    }
    const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return platform::text::compareNoCase(e.name, text) >= 0;
    });
    entries_.insert(at, Entry{std::move(text), clsid});
    return S_OK;
}

bool CDxPlugInInventory::Find(const GUID& clsid, AudFxInfo* record) const {
    for (const Entry& entry : entries_) {
        if (std::memcmp(&entry.clsid, &clsid, sizeof(GUID)) == 0) {
            FillRecord(entry, record);
            return true;
        }
    }
    return false;
}

void CDxPlugInInventory::GetAt(std::int32_t index, AudFxInfo* record) const {
    FillRecord(entries_[static_cast<std::size_t>(index)], record);
}

HRESULT CDxPlugInInventory::GetPlugIn(std::int32_t index, GUID* classId, std::u16string* name) {
    if (index < 0 || index >= GetCount()) {
        return E_INVALIDARG;
    }
    const Entry& entry = entries_[static_cast<std::size_t>(index)];
    if (classId != nullptr) {
        *classId = entry.clsid;
    }
    if (name != nullptr) {
        *name = entry.name;
    }
    return S_OK;
}

CDxPlugInInventory& ProgramPlugInInventory() {
    static CDxPlugInInventory inventory;
    return inventory;
}
