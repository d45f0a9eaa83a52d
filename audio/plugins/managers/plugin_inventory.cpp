/*
 * Keeps audio plug-ins in one vector sorted by name, so an index is a position in that order and
 * may shift when Add inserts. Find, GetAt and GetPlugIn copy entries out. ProgramPlugInInventory
 * hands out one static instance, built at its first call.
 */
#include "audio/plugins/managers/plugin_inventory.h"

#include <algorithm>
#include <cstring>

#include "platform/com/guid.h"
#include "platform/system/text.h"

HRESULT CDxPlugInInventory::Add(const GUID& clsid, const WCHAR* name) {
    std::u16string text = name != nullptr ? std::u16string(name) : std::u16string();
    if (text.empty()) {
        text = platform::com::formatGuidW(clsid);
    }
    if (text.size() > kMaxName) {
        text.resize(kMaxName);
    }
    // A linear search for the first name that is not smaller: with "Amp" and "Delay" listed,
    // "Chorus" goes to position 1.
    const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return platform::text::compareNoCase(e.name, text) >= 0;
    });
    entries_.insert(at, Entry{std::move(text), clsid});
    return S_OK;
}

bool CDxPlugInInventory::Find(const GUID& clsid, PlugInRef* record) const {
    for (const Entry& entry : entries_) {
        if (std::memcmp(&entry.clsid, &clsid, sizeof(GUID)) == 0) {
            FillPlugInRefEntry(record, entry.clsid, entry.name);
            return true;
        }
    }
    return false;
}

void CDxPlugInInventory::GetAt(std::int32_t index, PlugInRef* record) const {
    // The index is used unchecked; GetPlugIn is the call that tests its range.
    const Entry& entry = entries_[static_cast<std::size_t>(index)];
    FillPlugInRefEntry(record, entry.clsid, entry.name);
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
