// The class object of an in-process server library: one static object per library whose
// references count as locks on the server, and the counts that decide whether the library
// may be unloaded. Any thread.
#pragma once

#include <atomic>
#include <new>

#include "platform/com/unknown.h"

namespace platform::com {

// A library's live objects and server locks; it may unload once both are 0. The library's
// objects raise and lower `objects` themselves, in their constructors and destructors.
struct ServerCounts {
    std::atomic<long> objects{0};
    std::atomic<long> locks{0};

    HRESULT CanUnloadNow() const {
        return objects.load() == 0 && locks.load() == 0 ? S_OK : S_FALSE;
    }
};

// The library's one class factory, a static object: a reference to it holds the library as a
// server lock does. `Object` starts with one reference, its creator's, and refuses aggregation.
template <class Object>
class ServerFactory final : public IClassFactory {
public:
    explicit ServerFactory(ServerCounts* counts) : m_counts(counts) {}

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == uuidof<IClassFactory>()) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override {
        m_counts->locks.fetch_add(1);
        return 2;
    }
    ULONG Release() override {
        m_counts->locks.fetch_sub(1);
        return 1;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* object = new (std::nothrow) Object();
        if (!object)
            return E_OUTOFMEMORY;
        const HRESULT hr = object->QueryInterface(riid, out);
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        lock ? m_counts->locks.fetch_add(1) : m_counts->locks.fetch_sub(1);
        return S_OK;
    }

    // DllGetClassObject of a library that serves only `served`.
    HRESULT Get(REFCLSID clsid, const CLSID& served, REFIID riid, void** out) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (clsid != served)
            return CLASS_E_CLASSNOTAVAILABLE;
        return QueryInterface(riid, out);
    }

private:
    ServerCounts* m_counts;
};

}  // namespace platform::com
