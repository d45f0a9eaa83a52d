/*
 * Keeps a table of GUIDs with readable names and hands out entries that callers can read and
 * rename. FinalConstruct makes the marshaler and then fills the table through LoadDefaults, which
 * takes each string from a loader and enters it with the same Create that clients use. The map's
 * lock and each entry's lock are separate: Create prepares an entry, and Delete asks for its GUID,
 * before the map is locked. References to the table only move the library's lock count; Destroy is
 * what deletes it.
 */
#include "Automation/named_guids.h"

#include <algorithm>
#include <new>
#include <vector>

#include "Automation/resource_instance.h"
#include "Automation/guid_atom_table.h"
#include "Automation/module_lock.h"
#include "Automation/snapshot_enum.h"
#include "platform/com/marshal.h"
#include "platform/com/task_mem.h"
#include "resources/string_table.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

using NamedGuidEnum = CSnapshotEnum<IEnumNamedGuids, INamedGuid>;

// The caller owns the block and frees it with CoTaskMemFree. An empty text still gives a block
// with one terminator, and out is written only on success.
HRESULT CopyToTaskMem(const std::u16string& text, LPWSTR* out) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
    copy[text.size()] = 0;
    *out = copy;
    return S_OK;
}

}  // namespace

// ------------------------------------------------------------------- entry

ULONG CNamedGuid::AddRef() {
    const ULONG n = InternalAddRef();
    // Create stores one reference in the table and returns another, so an entry leaves it with a
    // count of 2. Only the steps from 1 to 2 and back to 1 touch the library's count. Seeding
    // takes both steps once per entry and so leaves nothing held.
    if (n == 2)
        automation_module::Lock();
    return n;
}

ULONG CNamedGuid::Release() {
    const ULONG n = InternalRelease();
    if (n == 1)
        automation_module::Unlock();
    return n;
}

HRESULT CNamedGuid::GetID(GUID* pID) {
    if (!pID)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *pID = m_id;
    return S_OK;
}

HRESULT CNamedGuid::GetName(LPWSTR* ppwsz) {
    if (!ppwsz)
        return E_POINTER;
    *ppwsz = nullptr;
    std::lock_guard lock(m_lock);
    try {
        // An entry that was never named gives an empty string, not a null pointer.
        return CopyToTaskMem(m_name.value_or(std::u16string()), ppwsz);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CNamedGuid::SetName(LPWSTR pwsz) {
    if (!pwsz)
        return E_POINTER;
    try {
        // The copy is made before the lock is taken, so a failing allocation leaves the old name
        // in place and readers do not wait for it.
        std::u16string text(pwsz);
        std::lock_guard lock(m_lock);
        m_name = std::move(text);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The entry does not keep a counted reference to its table: each reference
// to the table holds the library's lock count, so 108 entries would keep the
// library loaded for ever, and an entry never needs its table again.
HRESULT CNamedGuid::SetOwner(INamedGuids* owner) {
    if (!owner)
        return E_POINTER;
    // The free-threaded marshaler lets other apartments of the process call the entry by direct
    // pointer, so the entry has to guard its fields with its own mutex.
    if (FAILED(CoCreateFreeThreadedMarshaler(GetControllingUnknown(),
                                             m_marshaler.ReleaseAndGetAddressOf())))
        return E_FAIL;
    return S_OK;
}

void CNamedGuid::SetID(const GUID& id) {
    std::lock_guard lock(m_lock);
    m_id = id;
}

HRESULT CNamedGuid::QueryOtherInterface(REFIID riid, void** ppv) {
    // Until SetOwner has run there is no marshaler, and a request for IMarshal fails.
    if (riid == uuidof<IMarshal>() && m_marshaler)
        return m_marshaler->QueryInterface(riid, ppv);
    return E_NOINTERFACE;
}

// ------------------------------------------------------------------- table

HRESULT CNamedGuids::FinalConstruct() {
    if (FAILED(CoCreateFreeThreadedMarshaler(GetControllingUnknown(),
                                             m_marshaler.ReleaseAndGetAddressOf())))
        return E_FAIL;
    // The table is built while the library's module lock is held (the class
    // object is made under it), so the module's shared resource instance,
    // which takes that lock, cannot be asked here; a resource instance of its
    // own finds the same library.
    static const CResourceInstance library;
    if (library.IsResourceLibrary()) {
        return LoadDefaults([](unsigned id, WCHAR* buffer, int chars) {
            return library.LoadString(id, buffer, chars);
        });
    }
    return LoadDefaults(StringTableLoader(resources::strings()));
}

// The program's own strings table, which is compiled into the library as
// well, serves when no separate resource library is installed.
CNamedGuids::StringLoader CNamedGuids::StringTableLoader(const resources::StringTable& table) {
    return [&table](unsigned id, WCHAR* buffer, int chars) -> int {
        const std::u16string* text = table.find(id);
        if (!text || chars <= 0)
            return 0;
        // One unit is kept for the terminator: with chars = 256, a text of 300 units is cut to 255
        // and the zero goes to buffer[255].
        const int n = std::min<int>(chars - 1, static_cast<int>(text->size()));
        std::copy_n(text->data(), n, buffer);
        buffer[n] = 0;
        return n;
    };
}

HRESULT CNamedGuids::LoadDefaults(const StringLoader& load) {
    WCHAR buffer[kMaxDefaultName + 1];
    for (const GuidAtomRow& row : GuidAtomRows()) {
        if (row.defaultNameId == 0)
            continue;
        buffer[0] = 0;
        const int length = load ? load(row.defaultNameId, buffer, kMaxDefaultName + 1) : 0;
        // Rows entered before the failing one stay in the table; nothing is rolled back here.
        if (length <= 0)
            return E_FAIL;
        buffer[std::min(length, kMaxDefaultName)] = 0;  // never trust the loader's terminator
        GUID id = row.guid;
        ComPtr<INamedGuid> entry;
        // Create refuses a GUID it already has, so a second run over a filled table stops at the
        // first named row, and that too is reported as E_OUTOFMEMORY.
        if (FAILED(Create(&id, buffer, entry.GetAddressOf())))
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

ULONG CNamedGuids::AddRef() {
    automation_module::Lock();
    // A fixed number, not a count. Release likewise returns 1 and never 0, so callers cannot take
    // the table for destroyed.
    return 2;
}

ULONG CNamedGuids::Release() {
    automation_module::Unlock();
    return 1;
}

void CNamedGuids::Destroy() {
    // Entries keep the table; drop theirs first, outside the table lock.
    decltype(m_entries) entries;
    {
        std::lock_guard lock(m_lock);
        entries.swap(m_entries);
    }
    entries.clear();
    m_marshaler = nullptr;
    delete this;
}

HRESULT CNamedGuids::Create(GUID* pID, LPWSTR pwsz, INamedGuid** ppObject) {
    if (!ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    ComPtr<CNamedGuid> entry = platform::com::MakeComObject<CNamedGuid>();
    if (!entry)
        return E_OUTOFMEMORY;
    HRESULT hr = entry->SetOwner(this);
    if (FAILED(hr))
        return hr;
    GUID id = GUID_NULL;
    // A null pointer and GUID_NULL both ask for a fresh GUID.
    if (pID && *pID != GUID_NULL) {
        id = *pID;
    } else if (FAILED(hr = CoCreateGuid(&id))) {
        return hr;
    }
    entry->SetID(id);
    // The name goes in before the entry reaches the map, so Find and Enum never see it half made.
    // A null pwsz leaves it unnamed.
    if (pwsz && FAILED(hr = entry->SetName(pwsz)))
        return hr;
    {
        std::lock_guard lock(m_lock);
        try {
            if (!m_entries.try_emplace(id, entry.Get()).second)
                return E_INVALIDARG;  // the table is left as it was
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    *ppObject = entry.Detach();
    return S_OK;
}

HRESULT CNamedGuids::Delete(INamedGuid* pObject) {
    if (!pObject)
        return E_POINTER;
    GUID id = GUID_NULL;
    const HRESULT hr = pObject->GetID(&id);
    if (FAILED(hr))
        return hr;
    // Locals are destroyed in reverse order, so this has to stay declared before the guard.
    ComPtr<INamedGuid> released;  // let go outside the lock
    std::lock_guard lock(m_lock);
    // The lookup goes by the GUID that pObject reported, not by its address.
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return E_FAIL;
    released = std::move(it->second);
    m_entries.erase(it);
    return S_OK;
}

HRESULT CNamedGuids::Enum(IEnumNamedGuids** ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    NamedGuidEnum::Items items;
    try {
        // The copied list holds references, so the enumerator is unaffected by later Create and
        // Delete calls.
        std::lock_guard lock(m_lock);
        for (const auto& [id, entry] : m_entries)
            items.push_back(entry);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return NamedGuidEnum::Create(std::move(items), ppEnum);
}

HRESULT CNamedGuids::Find(GUID* pID, INamedGuid** ppObject) {
    if (!pID || !ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    // The lock stays held until after AddRef, so a Delete on another thread cannot drop the last
    // reference in between.
    std::lock_guard lock(m_lock);
    const auto it = m_entries.find(*pID);
    // S_FALSE passes SUCCEEDED, so callers have to test for S_OK or look at the pointer, which is
    // null here.
    if (it == m_entries.end())
        return S_FALSE;
    *ppObject = it->second.Get();
    (*ppObject)->AddRef();
    return S_OK;
}

HRESULT CNamedGuids::QueryOtherInterface(REFIID riid, void** ppv) {
    if (riid == uuidof<IMarshal>() && m_marshaler)
        return m_marshaler->QueryInterface(riid, ppv);
    return E_NOINTERFACE;
}
