/*
 * Turns an entry of a template array into COM objects, in two stages. GetClassObjectFromTemplates
 * finds the entry for a class and wraps a copy of it in a class factory; the factory's
 * CreateInstance then goes through CreateFromTemplate, which calls the entry's creation function
 * and asks the result for the wanted interface. The factory and the library share one
 * ServerCounts, which must outlive the factory.
 */
#include "platform/media/factory_template.h"


namespace {

class CTemplateClassFactory final
    : public platform::com::ComObject<CTemplateClassFactory, IClassFactory> {
public:
    static constexpr bool kAggregatable = false;

    CTemplateClassFactory(const CFactoryTemplate& entry, platform::com::ServerCounts* counts)
        : m_entry(entry), m_counts(counts) {
        // Paired with the destructor's decrement, so the object count stays above zero while a
        // caller holds the factory.
        m_counts->objects.fetch_add(1);
    }
    ~CTemplateClassFactory() override { m_counts->objects.fetch_sub(1); }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        return platform::media::CreateFromTemplate(m_entry, outer, riid, out);
    }
    HRESULT LockServer(BOOL lock) override {
        lock ? m_counts->locks.fetch_add(1) : m_counts->locks.fetch_sub(1);
        return S_OK;
    }

private:
    // A copy: the array's entry may be rewritten while the factory lives.
    const CFactoryTemplate m_entry;
    platform::com::ServerCounts* m_counts;
};

}  // namespace

namespace platform::media {

HRESULT CreateFromTemplate(const CFactoryTemplate& entry, IUnknown* outer, REFIID riid,
                           void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // An aggregated object is handed out only as its inner IUnknown.
    if (outer && riid != IID_IUnknown)
        return E_NOINTERFACE;
    if (!entry.m_lpfnNew)
        return E_UNEXPECTED;
    HRESULT status = S_OK;
    // The status is read only when no object comes back; a null result with a success status
    // counts as out of memory.
    IUnknown* object = entry.m_lpfnNew(outer, &status);
    if (!object)
        return FAILED(status) ? status : E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(riid, out);
    // Drops the creation reference. After a successful query the caller's reference remains; after
    // a failed one this ends the object.
    object->Release();
    return hr;
}

HRESULT GetClassObjectFromTemplates(const CFactoryTemplate* templates, int count,
                                    platform::com::ServerCounts* counts, REFCLSID clsid,
                                    REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Tested before the lookup, so an unsupported interface answers E_NOINTERFACE even for an
    // unlisted class.
    if (riid != IID_IUnknown && riid != platform::com::uuidof<IClassFactory>())
        return E_NOINTERFACE;
    for (int i = 0; i < count; ++i) {
        if (!templates[i].IsClassID(clsid))
            continue;
        auto factory = platform::com::MakeComObject<CTemplateClassFactory>(templates[i], counts);
        if (!factory)
            return E_OUTOFMEMORY;
        *out = static_cast<IClassFactory*>(factory.Detach());
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace platform::media
