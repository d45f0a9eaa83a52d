// CDxPlugInInventory: the program's one list of known audio plug-ins, each a
// display name and a class identifier, kept sorted by name without regard to
// case. The plug-in manager fills it at start-up through the engine's
// settings object; the engine's effect factory and new plug-in instances read
// it. Only added to, never shrunk; user-interface thread, no lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/aud_engine.h"
#include "interfaces/plugin_inventory.h"
#include "interfaces/plugin_ref.h"

class CDxPlugInInventory : public IPlugInInventory {
public:
    struct Entry {
        std::u16string name;
        GUID clsid;
    };

    // Names are kept to this many characters.
    static constexpr std::size_t kMaxName = 127;

    CDxPlugInInventory() = default;
    virtual ~CDxPlugInInventory() = default;

    // An empty name becomes the identifier's registry text. The entry goes
    // in front of any entry whose name equals it ignoring case; nothing is
    // replaced, so an identifier may be listed twice. Throws std::bad_alloc
    // when the list cannot grow.
    HRESULT Add(const GUID& clsid, const WCHAR* name);
    // The first entry with that identifier fills the record's identifier,
    // its name in the ANSI code page (terminated, at most 127 bytes) and the
    // two words after it (both 1); the caller sets the version (4). False
    // leaves the record untouched.
    bool Find(const GUID& clsid, PlugInRef* record) const;
    std::int32_t GetCount() const { return static_cast<std::int32_t>(entries_.size()); }
    // `index` must be below GetCount().
    void GetAt(std::int32_t index, PlugInRef* record) const;
    const std::vector<Entry>& Entries() const { return entries_; }

    // ---- IPlugInInventory
    HRESULT AddPlugIn(const GUID& classId, const WCHAR* name) override { return Add(classId, name); }
    std::int32_t GetPlugInCount() override { return GetCount(); }
    HRESULT GetPlugIn(std::int32_t index, GUID* classId, std::u16string* name) override;

private:
    std::vector<Entry> entries_;
};

// The program's inventory, made on first use and freed at exit.
CDxPlugInInventory& ProgramPlugInInventory();
