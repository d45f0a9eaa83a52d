// Creation of objects by class identifier. Classes compiled into the program
// register a class factory; other classes are in-process servers: shared
// libraries named in the registry under HKEY_CLASSES_ROOT
// "CLSID\{clsid}\InprocServer32" (default value: the library's path), loaded
// on first use and unloaded by CoFreeUnusedLibraries once they allow it.
// Any thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <string_view>

#include "platform/com/unknown.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// Per-thread initialisation count. Nothing here needs it (every call works
// without), but the results follow the usual rules: S_OK for a thread's first
// call, S_FALSE for further ones, RPC_E_CHANGED_MODE when a later call asks
// for another threading model; each successful call is paired with one
// CoUninitialize.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

// The class object of a class: first those registered by the program, then,
// when the context includes CLSCTX_INPROC_SERVER, the in-process server the
// registry names. REGDB_E_CLASSNOTREG for a class registered nowhere,
// CO_E_DLLNOTFOUND when its library file is missing, CO_E_ERRORINDLL when the
// library cannot be loaded or lacks DllGetClassObject; otherwise the
// server's answer. serverInfo must be null.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD clsContext, void* serverInfo, REFIID riid,
                         void** ppv);

// CoGetClassObject for IClassFactory, then CreateInstance(outer, riid, ppv).
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                         void** ppv);

// Unloads every loaded server whose DllCanUnloadNow has answered S_OK for at
// least unloadDelayMs, counted from the first call that found it idle (a
// S_FALSE answer starts the count afresh). The delay is what makes unloading
// safe: the thread that released a server's last object may still be running
// the server's code for a moment after its count reached zero. A delay of 0
// unloads at once and is safe only when no other thread uses the server's
// objects. `reserved` must be 0.
void CoFreeUnusedLibrariesEx(DWORD unloadDelayMs, DWORD reserved);
// CoFreeUnusedLibrariesEx with the default delay of ten minutes.
void CoFreeUnusedLibraries();

// The entry points an in-process server exports (extern "C").
using DllGetClassObjectFn = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

namespace platform::com {

// A class object that creates instances through a function (typically
// &CreateComObject<T>). LockServer raises and lowers the counter it was given
// (a server's lock count), if any.
class ClassFactory final : public ComObject<ClassFactory, IClassFactory> {
public:
    using Creator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);
    static constexpr bool kAggregatable = false;

    explicit ClassFactory(Creator create, std::atomic<long>* serverLocks = nullptr)
        : create_(create), locks_(serverLocks) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        return create_(outer, riid, ppv);
    }
    HRESULT LockServer(BOOL lock) override {
        if (locks_) {
            if (lock) {
                locks_->fetch_add(1, std::memory_order_acq_rel);
            } else {
                locks_->fetch_sub(1, std::memory_order_acq_rel);
            }
        }
        return S_OK;
    }

private:
    Creator create_;
    std::atomic<long>* locks_;
};

// Registers a class object of the program under a class identifier (a
// reference is kept until it is revoked). E_POINTER for null, CO_E_OBJISREG
// when the class is registered already.
HRESULT RegisterClassFactory(REFCLSID clsid, IClassFactory* factory);
// REGDB_E_CLASSNOTREG when the class was not registered.
HRESULT RevokeClassFactory(REFCLSID clsid);

// Registers a ComObject class T for the lifetime of this object; made a
// static object in the file of the class, it registers before main. The
// object file must be linked in: a file nothing else refers to is dropped
// from a static library, so reference the registration from code that runs.
template <class T>
class ClassRegistration {
public:
    explicit ClassRegistration(const CLSID& clsid) : clsid_(clsid) {
        ComPtr<ClassFactory> factory = MakeComObject<ClassFactory>(&CreateComObject<T>);
        result_ = factory ? RegisterClassFactory(clsid_, factory.Get()) : E_OUTOFMEMORY;
    }
    ~ClassRegistration() {
        if (SUCCEEDED(result_))
            RevokeClassFactory(clsid_);
    }
    ClassRegistration(const ClassRegistration&) = delete;
    ClassRegistration& operator=(const ClassRegistration&) = delete;

    HRESULT result() const { return result_; }

private:
    CLSID clsid_;
    HRESULT result_;
};

// The registry entries of an in-process server class:
// HKEY_CLASSES_ROOT "CLSID\{clsid}" with subkey "InprocServer32" whose
// default value is `library` and whose "ThreadingModel" is `threadingModel`
// (when not empty). For servers' DllRegisterServer and for set-up code.
HRESULT RegisterInprocServer(REFCLSID clsid, const std::filesystem::path& library,
                             std::u16string_view threadingModel);
// Removes "CLSID\{clsid}" and everything below it; S_FALSE when absent.
HRESULT UnregisterInprocServer(REFCLSID clsid);

}  // namespace platform::com
