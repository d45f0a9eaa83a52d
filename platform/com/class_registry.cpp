/*
 * Finds the class object for a class identifier and creates objects through it. A lookup tries the
 * factories registered by the program first, then reads a library path from the system registry,
 * loads that library once and asks its DllGetClassObject. One process-wide table holds both the
 * factories and the loaded servers, under one lock. Servers leave the table when a call to free
 * unused libraries finds them idle for long enough. The per-thread initialisation count stands
 * apart and does not affect lookups.
 */
#include "platform/com/class_registry.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/system/dynlib.h"
#include "platform/system/registry.h"

namespace platform::com {
namespace {

// One loaded library with its entry points. The function pointers point into the library, so they
// are valid just as long as this entry exists.
struct LoadedServer {
    platform::DynamicLibrary library;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    // When DllCanUnloadNow first answered S_OK in an unbroken run of such
    // answers; empty while the server is in use.
    std::optional<std::chrono::steady_clock::time_point> idleSince;
};

constexpr DWORD kDefaultUnloadDelayMs = 10 * 60 * 1000;

struct Registry {
    // Recursive: a server's DllGetClassObject may itself create objects by
    // class identifier while its library is kept from being unloaded.
    std::recursive_mutex lock;
    std::map<CLSID, ComPtr<IClassFactory>> classes;
    // Keying by resolved path lets several classes that name the same file share one loaded
    // server.
    std::map<std::string, std::unique_ptr<LoadedServer>> servers;  // by resolved path
};

// Never destroyed: static registrations may revoke after main returns, and
// loaded servers must not be unloaded while objects of theirs may still live.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

std::u16string clsidKeyPath(REFCLSID clsid) {
    return u"CLSID\\" + formatGuidW(clsid);
}

// The library path registered for a class, or the failure to report.
HRESULT lookUpServerPath(REFCLSID clsid, std::filesystem::path* out) {
    const std::u16string path = clsidKeyPath(clsid) + u"\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return REGDB_E_CLASSNOTREG;
    }
    DWORD type = 0, size = 0;
    // The first query gets the type and the size in bytes, the second the text. A value of another
    // type leaves the string empty, which ends as REGDB_E_CLASSNOTREG.
    LONG rc = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size);
    std::u16string value;
    if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        // Rounded up so the buffer can take an odd byte count: 7 bytes get 4 units here, and the
        // resize after the read keeps the 3 whole ones.
        value.resize((size + 1) / 2);
        rc = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                              &size);
        value.resize(size / 2);
        // The stored size normally counts the terminator, which must not become part of the path.
        while (!value.empty() && value.back() == u'\0')
            value.pop_back();
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || value.empty())
        return REGDB_E_CLASSNOTREG;
    *out = std::filesystem::path(platform::text::toUtf8(value));
    return S_OK;
}

// The loaded server for a library path, loading it on first use. Called with
// the registry lock held.
HRESULT serverFor(const std::filesystem::path& file, LoadedServer** out) {
    Registry& r = registry();
    const std::filesystem::path resolved = platform::resolveLibraryPath(file);
    std::error_code ec;
    // The error_code overload reports a failed check as false instead of throwing.
    if (resolved.empty() || !std::filesystem::is_regular_file(resolved, ec)) {
        return CO_E_DLLNOTFOUND;
    }
    const std::string keyText = resolved.string();
    if (auto it = r.servers.find(keyText); it != r.servers.end()) {
        *out = it->second.get();
        return S_OK;
    }
    // Owned locally until it enters the map, so each early return below drops the library again.
    auto server = std::make_unique<LoadedServer>();
    if (!server->library.load(resolved))
        return CO_E_ERRORINDLL;
    server->getClassObject = server->library.function<DllGetClassObjectFn>("DllGetClassObject");
    if (!server->getClassObject)
        return CO_E_ERRORINDLL;
    // Optional: a server without this export is still used, but CoFreeUnusedLibrariesEx then keeps
    // it loaded.
    server->canUnloadNow = server->library.function<DllCanUnloadNowFn>("DllCanUnloadNow");
    *out = server.get();
    r.servers.emplace(keyText, std::move(server));
    return S_OK;
}

// The model is fixed by the call that raises the count from 0. Once the count is back at 0, the
// thread may choose another one.
struct ThreadInit {
    int count = 0;
    DWORD model = 0;
};
thread_local ThreadInit t_init;

}  // namespace

HRESULT RegisterClassFactory(REFCLSID clsid, IClassFactory* factory) {
    if (!factory)
        return E_POINTER;
    Registry& r = registry();
    std::lock_guard g(r.lock);
    try {
        // emplace leaves an existing entry alone, so a second registration fails and the first
        // factory stays in use.
        if (!r.classes.emplace(clsid, ComPtr<IClassFactory>(factory)).second)
            return CO_E_OBJISREG;
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT RevokeClassFactory(REFCLSID clsid) {
    // Dropping the last reference can run the factory's destructor, and that code should not run
    // while other threads wait for the registry.
    ComPtr<IClassFactory> released;  // released after the lock is left
    Registry& r = registry();
    {
        std::lock_guard g(r.lock);
        auto it = r.classes.find(clsid);
        if (it == r.classes.end())
            return REGDB_E_CLASSNOTREG;
        released = std::move(it->second);
        r.classes.erase(it);
    }
    return S_OK;
}

HRESULT RegisterInprocServer(REFCLSID clsid, const std::filesystem::path& library,
                             std::u16string_view threadingModel) {
    const std::u16string path = clsidKeyPath(clsid) + u"\\InprocServer32";
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return REGDB_E_WRITEREGDB;
    }
    const std::u16string file = platform::text::fromUtf8(library.string());
    auto setText = [&](const char16_t* name, std::u16string_view text) {
        const std::u16string v(text);
        // The size is in bytes and includes the terminator: a path of 5 units is stored as 12
        // bytes.
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                              static_cast<DWORD>((v.size() + 1) * sizeof(char16_t)));
    };
    LONG rc = setText(nullptr, file);
    if (rc == ERROR_SUCCESS && !threadingModel.empty()) {
        rc = setText(u"ThreadingModel", threadingModel);
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? S_OK : REGDB_E_WRITEREGDB;
}

// Deletes from the class key down, so other subkeys of the class go as well as InprocServer32.
HRESULT UnregisterInprocServer(REFCLSID clsid) {
    const std::u16string path = clsidKeyPath(clsid);
    const LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
    if (rc == ERROR_FILE_NOT_FOUND)
        return S_FALSE;
    return rc == ERROR_SUCCESS ? S_OK : REGDB_E_WRITEREGDB;
}

}  // namespace platform::com

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void*, DWORD coInit) {
    auto& t = platform::com::t_init;
    // Just the apartment bit decides the model; other flags in coInit are ignored.
    const DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (t.count > 0) {
        // A refused call does not raise the count, so it must not be paired with CoUninitialize.
        // After two apartment calls, a multithreaded one fails and the count stays 2.
        if (t.model != model)
            return RPC_E_CHANGED_MODE;
        ++t.count;
        return S_FALSE;
    }
    t.model = model;
    t.count = 1;
    return S_OK;
}

void CoUninitialize() {
    auto& t = platform::com::t_init;
    // Surplus calls stop at 0 and so cannot upset a later initialisation.
    if (t.count > 0)
        --t.count;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD clsContext, void* serverInfo, REFIID riid,
                         void** ppv) {
    using namespace platform::com;
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (serverInfo)
        return E_INVALIDARG;
    Registry& r = registry();
    // Takes its own reference under the lock, so the factory outlives a concurrent revoke and
    // QueryInterface can run with the lock released.
    ComPtr<IClassFactory> inProgram;
    {
        std::lock_guard g(r.lock);
        if (auto it = r.classes.find(rclsid); it != r.classes.end())
            inProgram = it->second;
    }
    if (inProgram)
        return inProgram->QueryInterface(riid, ppv);
    // The context is checked after the program's own classes, which are therefore found whatever
    // clsContext says.
    if (!(clsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;

    std::filesystem::path library;
    HRESULT hr = lookUpServerPath(rclsid, &library);
    if (FAILED(hr))
        return hr;
    // Held until the server has answered. Otherwise another thread in CoFreeUnusedLibrariesEx
    // could erase the entry and unload the code between serverFor and the call.
    std::lock_guard g(r.lock);
    LoadedServer* server = nullptr;
    hr = serverFor(library, &server);
    if (FAILED(hr))
        return hr;
    hr = server->getClassObject(rclsid, riid, ppv);
    if (FAILED(hr) && *ppv)
        *ppv = nullptr;  // a failing server must not hand out a pointer
    return hr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                         void** ppv) {
    using namespace platform::com;
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(rclsid, clsContext, nullptr, uuidof<IClassFactory>(),
                                  ppvArg(factory.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    if (!factory)
        return E_UNEXPECTED;
    // Runs without the registry lock, so a slow constructor does not hold up other lookups.
    return factory->CreateInstance(outer, riid, ppv);
}

void CoFreeUnusedLibrariesEx(DWORD unloadDelayMs, DWORD) {
    using namespace platform::com;
    Registry& r = registry();
    const auto now = std::chrono::steady_clock::now();
    const auto delay = std::chrono::milliseconds(unloadDelayMs);
    std::lock_guard g(r.lock);
    for (auto it = r.servers.begin(); it != r.servers.end();) {
        LoadedServer& s = *it->second;
        // A busy answer, or no DllCanUnloadNow at all, clears the idle start, so the full delay
        // has to pass again.
        if (!s.canUnloadNow || s.canUnloadNow() != S_OK) {
            s.idleSince.reset();
            ++it;
            continue;
        }
        if (!s.idleSince)
            s.idleSince = now;
        // With a ten-minute delay, a call at minute 0 starts the count, one at minute 9 keeps the
        // server and one at minute 10 unloads it. With delay 0 the difference of 0 is already
        // enough.
        if (now - *s.idleSince >= delay) {
            it = r.servers.erase(it);
        } else {
            ++it;
        }
    }
}

// No timer runs behind this: a first call merely starts the idle count, so the program has to keep
// calling it for servers to be unloaded.
void CoFreeUnusedLibraries() {
    CoFreeUnusedLibrariesEx(platform::com::kDefaultUnloadDelayMs, 0);
}
