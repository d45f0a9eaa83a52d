/*
 * Holds a process-wide list of filters by category and hands them out through COM enumeration.
 * RegisterCategoryFilter and UnregisterCategoryFilter edit gCategories under gCategoryLock, and
 * CreateClassEnumerator copies the matching entries under the same lock, so an enumerator keeps
 * the set it was created with. It makes one moniker for each entry it returns, and the moniker
 * either creates the filter through CoCreateInstance or hands out a property bag.
 * RegisterSystemDeviceEnum registers the class factory that makes the enumerator available by
 * class ID.
 */
#include "platform/media/device_enum.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/media/base_filter.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

// RegisterCategoryFilter fills this by position. The first two fields share a type, so swapping
// them would still compile but mix up category and filter.
struct CategoryEntry {
    CLSID category;
    CLSID filter;
    std::u16string friendlyName;
};

std::mutex gCategoryLock;
std::vector<CategoryEntry> gCategories;

// The read-only bag of one filter of a category.
class CDevicePropertyBag final : public platform::com::ComObject<CDevicePropertyBag, IPropertyBag> {
public:
    explicit CDevicePropertyBag(CategoryEntry entry) : m_entry(std::move(entry)) {}
    HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
        if (!name || !value)
            return E_POINTER;
        const std::u16string key(name);
        std::u16string text;
        // Names are compared case-sensitively. An empty friendly name fails this test and ends in
        // E_INVALIDARG below, like an unknown property.
        if (key == u"FriendlyName" && !m_entry.friendlyName.empty()) {
            text = m_entry.friendlyName;
        } else if (key == u"CLSID") {
            // A GUID string takes 38 characters with its braces, plus the terminator, so 40 is
            // enough.
            OLECHAR buffer[40];
            ::StringFromGUID2(m_entry.filter, buffer, 40);
            text = buffer;
        } else {
            return E_INVALIDARG;
        }
        // Frees what value held, so the caller must pass an initialised VARIANT. An unknown name
        // has returned before this and leaves value untouched. On success the caller owns the new
        // string.
        VariantClear(value);
        value->vt = VT_BSTR;
        value->bstrVal = ::SysAllocString(text.c_str());
        return value->bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Write(LPCOLESTR, VARIANT*) override { return E_ACCESSDENIED; }

private:
    CategoryEntry m_entry;
};

// A device moniker: binds to its filter (an object) or its bag (storage);
// the naming and composition operations of monikers are not offered.
class CDeviceMoniker final : public platform::com::ComObject<CDeviceMoniker, IMoniker> {
public:
    explicit CDeviceMoniker(CategoryEntry entry) : m_entry(std::move(entry)) {}
    // Reports the class of the filter, not one of the moniker itself; IsEqual relies on this.
    HRESULT GetClassID(CLSID* id) override {
        if (!id)
            return E_POINTER;
        *id = m_entry.filter;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** out) override {
        // The bind context and left moniker play no part; each call asks COM for the filter's
        // class from an in-process server.
        return ::CoCreateInstance(m_entry.filter, nullptr, CLSCTX_INPROC_SERVER, riid, out);
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (riid != uuidof<IPropertyBag>() && riid != IID_IUnknown)
            return E_NOINTERFACE;
        ComPtr<CDevicePropertyBag> bag = platform::com::MakeComObject<CDevicePropertyBag>(m_entry);
        if (!bag)
            return E_OUTOFMEMORY;
        // QueryInterface takes the caller's reference; the local one is dropped when bag goes out
        // of scope.
        return bag->QueryInterface(riid, out);
    }
    HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
    HRESULT ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
    HRESULT Enum(BOOL, IEnumMoniker** out) override {
        if (out)
            *out = nullptr;
        return S_OK;  // a simple moniker has no parts
    }
    HRESULT IsEqual(IMoniker* other) override {
        CLSID id{};
        // Only the filter's class counts: the same filter in two categories, or under two friendly
        // names, compares equal. A null or failing other gives S_FALSE.
        return other && SUCCEEDED(other->GetClassID(&id)) && id == m_entry.filter ? S_OK : S_FALSE;
    }
    HRESULT Hash(DWORD* hash) override {
        if (!hash)
            return E_POINTER;
        *hash = m_entry.filter.Data1;
        return S_OK;
    }
    HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
    HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, std::int64_t*) override { return E_NOTIMPL; }
    HRESULT Inverse(IMoniker**) override { return E_NOTIMPL; }
    HRESULT CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override {
        return E_NOTIMPL;
    }
    HRESULT IsSystemMoniker(DWORD* kind) override {
        if (kind)
            *kind = 0;
        return S_FALSE;
    }

private:
    CategoryEntry m_entry;
};

// Walks its own copy of the entries, so later registrations do not disturb m_position.
class CCategoryEnum final : public CCountedEnum<IEnumMoniker> {
public:
    explicit CCategoryEnum(std::vector<CategoryEntry> entries) : m_entries(std::move(entries)) {}
    HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override {
        // Without fetched the caller could not tell how many pointers were filled, so it may be
        // null only for a count of 0 or 1.
        if (!monikers || (count > 1 && !fetched))
            return E_POINTER;
        ULONG n = 0;
        while (n < count && m_position < m_entries.size()) {
            ComPtr<CDeviceMoniker> m =
                platform::com::MakeComObject<CDeviceMoniker>(m_entries[m_position]);
            if (!m)
                break;
            // Advanced only once the moniker exists, so an entry whose creation failed is tried
            // again by the next call.
            ++m_position;
            // Detach passes the reference to the caller, who must release it.
            monikers[n++] = m.Detach();
        }
        if (fetched)
            *fetched = n;
        // With three entries, Next(2) returns two and S_OK; a second Next(2) returns one and
        // S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        m_position = std::min(m_entries.size(), m_position + count);
        return m_position < m_entries.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMoniker** out) override {
        if (!out)
            return E_POINTER;
        auto* copy = new (std::nothrow) CCategoryEnum(m_entries);
        if (!copy)
            return E_OUTOFMEMORY;
        // The copy continues from the same place, and from then on the two move independently.
        copy->m_position = m_position;
        *out = copy;
        return S_OK;
    }

private:
    std::vector<CategoryEntry> m_entries;
    std::size_t m_position = 0;
};

class CSystemDeviceEnum final : public platform::com::ComObject<CSystemDeviceEnum, ICreateDevEnum> {
public:
    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::vector<CategoryEntry> entries;
        {
            // Held only while copying; the enumerator is created after the lock is released.
            std::lock_guard hold(gCategoryLock);
            for (const auto& e : gCategories)
                if (e.category == category)
                    entries.push_back(e);
        }
        // S_FALSE passes SUCCEEDED while out stays null, so callers must compare with S_OK or
        // check the pointer.
        if (entries.empty())
            return S_FALSE;
        auto* walk = new (std::nothrow) CCategoryEnum(std::move(entries));
        if (!walk)
            return E_OUTOFMEMORY;
        *out = walk;
        return S_OK;
    }
};

// Does the registration in its constructor and keeps the result for later callers.
struct DevEnumRegistration {
    DevEnumRegistration() {
        ComPtr<platform::com::ClassFactory> factory =
            platform::com::MakeComObject<platform::com::ClassFactory>(
                &platform::com::CreateComObject<CSystemDeviceEnum>);
        status = factory ? platform::com::RegisterClassFactory(CLSID_SystemDeviceEnum, factory.Get())
                         : E_OUTOFMEMORY;
    }
    HRESULT status;
};

}  // namespace

namespace platform::media {

HRESULT RegisterSystemDeviceEnum() {
    // Initialised once, even with concurrent first calls. A failure is kept as well: later calls
    // return the same status without another attempt.
    static DevEnumRegistration registration;
    return registration.status;
}

HRESULT RegisterCategoryFilter(const CLSID& category, const CLSID& filter,
                               const std::u16string& friendlyName) {
    if (filter == GUID_NULL)
        return E_INVALIDARG;
    std::lock_guard hold(gCategoryLock);
    // Duplicates are not looked for: a pair registered twice is enumerated twice, in registration
    // order.
    gCategories.push_back({category, filter, friendlyName});
    return S_OK;
}

HRESULT UnregisterCategoryFilter(const CLSID& category, const CLSID& filter) {
    std::lock_guard hold(gCategoryLock);
    const auto it = std::find_if(gCategories.begin(), gCategories.end(), [&](const CategoryEntry& e) {
        return e.category == category && e.filter == filter;
    });
    if (it == gCategories.end())
        return S_FALSE;
    // Removes the first match only, so a pair registered twice needs two calls. Enumerators
    // already handed out still list the filter.
    gCategories.erase(it);
    return S_OK;
}

}  // namespace platform::media
