// CNamedGuids: the component class NamedGuids, the one table of readable GUID
// names that every creation of the class returns, seeded with the default
// names of the GUID atom table; CNamedGuid is one of its entries. The table's
// references do not own it: each one only holds the library's lock count, and
// the singleton class object that built it destroys it. Entries count like
// cached objects, so the table's own reference to an entry does not keep the
// library loaded. Any thread: the map has the table's lock, each entry its own.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "interfaces/automation.h"
#include "platform/com/unknown.h"

namespace resources {
class StringTable;
}

class CNamedGuid final : public platform::com::ComObject<CNamedGuid, INamedGuid> {
public:
    using Base = platform::com::ComObject<CNamedGuid, INamedGuid>;

    ULONG AddRef() override;
    ULONG Release() override;

    // INamedGuid
    HRESULT GetID(GUID* pID) override;
    HRESULT GetName(LPWSTR* ppwsz) override;
    HRESULT SetName(LPWSTR pwsz) override;

    // Makes the entry's marshaler (E_FAIL when it cannot).
    HRESULT SetOwner(INamedGuids* owner);
    void SetID(const GUID& id);

protected:
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override;

private:
    mutable std::mutex m_lock;
    GUID m_id = GUID_NULL;
    std::optional<std::u16string> m_name;
    platform::com::ComPtr<IUnknown> m_marshaler;
};

class CNamedGuids final : public platform::com::ComObject<CNamedGuids, INamedGuids> {
public:
    static constexpr bool kAggregatable = false;
    // Longest default name, in UTF-16 units without the terminator.
    static constexpr int kMaxDefaultName = 255;
    // Loads string `id` into `buffer` (`chars` with the terminator) and
    // returns its length; 0 when there is no such string.
    using StringLoader = std::function<int(unsigned id, WCHAR* buffer, int chars)>;

    // The marshaler, then the default names: from the program's resource
    // library when one is installed, else from the strings table compiled
    // into this library.
    HRESULT FinalConstruct();
    // Reads strings from `table` (which must outlive the loader).
    static StringLoader StringTableLoader(const resources::StringTable& table);
    // Enters one entry per named row of the GUID atom table, with the text of
    // the row's string number. A string that cannot be loaded gives E_FAIL,
    // a failing insertion E_OUTOFMEMORY.
    HRESULT LoadDefaults(const StringLoader& load);

    ULONG AddRef() override;
    ULONG Release() override;

    // INamedGuids
    HRESULT Create(GUID* pID, LPWSTR pwsz, INamedGuid** ppObject) override;
    HRESULT Delete(INamedGuid* pObject) override;
    HRESULT Enum(IEnumNamedGuids** ppEnum) override;
    HRESULT Find(GUID* pID, INamedGuid** ppObject) override;

    // Called by the singleton class object that owns the table.
    void Destroy();

protected:
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override;

private:
    struct GuidLess {
        bool operator()(const GUID& a, const GUID& b) const {
            return std::memcmp(&a, &b, sizeof(GUID)) < 0;
        }
    };

    std::mutex m_lock;
    std::map<GUID, platform::com::ComPtr<INamedGuid>, GuidLess> m_entries;
    platform::com::ComPtr<IUnknown> m_marshaler;
};
