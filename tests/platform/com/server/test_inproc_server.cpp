// A minimal in-process server: one class (a counter) whose objects aggregate
// the free-threaded marshaler, a class object per request, and the four
// exported entry points. Objects and class objects hold the library loaded.
#include <atomic>

#include "platform/com/class_registry.h"
#include "platform/com/marshal.h"
#include "platform/system/dynlib.h"
#include "tests/platform/com/test_counter.h"

#define SERVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::uuidof;

// Counts live Counter objects, live class objects and outstanding LockServer(TRUE) calls together.
// DllCanUnloadNow allows unloading only at zero, so each increment needs its matching decrement.
std::atomic<long> g_locks{0};

class Counter : public ComObject<Counter, ITestCounter> {
public:
    Counter() { g_locks.fetch_add(1); }
    ~Counter() override { g_locks.fetch_sub(1); }

    HRESULT FinalConstruct() {
        // The marshaler is aggregated: it gets this object's controlling unknown as its outer, and
        // marshaler_ keeps the inner IUnknown through which QueryOtherInterface reaches IMarshal.
        return CoCreateFreeThreadedMarshaler(GetControllingUnknown(),
                                             marshaler_.ReleaseAndGetAddressOf());
    }
    HRESULT Add(int value) override {
        total_ += value;
        return S_OK;
    }
    HRESULT Get(int* value) override {
        if (!value)
            return E_POINTER;
        *value = total_;
        return S_OK;
    }

protected:
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override {
        // IMarshal is not among the base interfaces, so the request is passed to the aggregated
        // marshaler.
        if (riid == uuidof<IMarshal>())
            return marshaler_->QueryInterface(riid, ppv);
        return E_NOINTERFACE;
    }

private:
    int total_ = 0;
    ComPtr<IUnknown> marshaler_;
};

class CounterFactory : public ComObject<CounterFactory, IClassFactory> {
public:
    static constexpr bool kAggregatable = false;
    CounterFactory() { g_locks.fetch_add(1); }
    ~CounterFactory() override { g_locks.fetch_sub(1); }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        // The outer unknown is passed on, so the decision about aggregation falls to
        // CreateComObject and not to the factory.
        return platform::com::CreateComObject<Counter>(outer, riid, ppv);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock) {
            g_locks.fetch_add(1);
        } else {
            g_locks.fetch_sub(1);
        }
        return S_OK;
    }
};

}  // namespace

SERVER_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The out pointer is already null here, so a caller refused for an unknown class never sees a
    // stale value.
    if (rclsid != CLSID_TestCounter)
        return CLASS_E_CLASSNOTAVAILABLE;
    return platform::com::CreateComObject<CounterFactory>(nullptr, riid, ppv);
}

SERVER_EXPORT HRESULT DllCanUnloadNow() {
    return g_locks.load() == 0 ? S_OK : S_FALSE;
}

SERVER_EXPORT HRESULT DllRegisterServer() {
    // The address of a function in this library identifies the module, which gives the path to
    // register without hard-coding it.
    const auto self = platform::modulePathOf(reinterpret_cast<const void*>(&DllCanUnloadNow));
    if (self.empty())
        return E_UNEXPECTED;
    return platform::com::RegisterInprocServer(CLSID_TestCounter, self, u"Both");
}

SERVER_EXPORT HRESULT DllUnregisterServer() {
    const HRESULT hr = platform::com::UnregisterInprocServer(CLSID_TestCounter);
    // Folds other success codes, such as S_FALSE, into S_OK and passes failures through unchanged.
    return FAILED(hr) ? hr : S_OK;
}
