/*
 * Loads the Windows Media library at run time and forwards calls through entry points kept in one
 * process-wide record. Loading fills the record entry by entry, unloading empties it, and each
 * wrapper tests its own entry at every call. Callers can therefore use a wrapper without knowing
 * whether the load succeeded.
 */
#include "audio/media/graph/wm_runtime_loader.h"

#include <atomic>
#include <string>

#include "platform/system/dynlib.h"

namespace {

struct WindowsMediaRuntime {
    void* module = nullptr;
    // The entries are atomic because the wrappers may read them on any thread; the module and file
    // are used only by load, unload and the path setter.
    std::atomic<WMCreateProfileManagerFn> profileManager{nullptr};
    std::atomic<WMCreateWriterFn> writer{nullptr};
    std::atomic<WMCreateIndexerFn> indexer{nullptr};
    std::filesystem::path file{kWindowsMediaRuntimeLibrary};
};

WindowsMediaRuntime& Runtime() {
    // Built at the first use, whichever function comes first.
    static WindowsMediaRuntime runtime;
    return runtime;
}

}  // namespace

// Takes effect at the next load; a library already loaded stays in use until then.
void SetWindowsMediaRuntimePath(const std::filesystem::path& file) {
    Runtime().file = file.empty() ? std::filesystem::path(kWindowsMediaRuntimeLibrary) : file;
}

HRESULT LoadWindowsMediaRuntime() {
    WindowsMediaRuntime& rt = Runtime();
    // A second load replaces the first rather than holding it twice.
    if (rt.module != nullptr)
        UnloadWindowsMediaRuntime();
    rt.module = platform::loadLibrary(rt.file, nullptr);
    if (rt.module == nullptr)
        return E_ACCESSDENIED;
    // Every entry is null at this point, at first from the initialisers and later from the unload
    // above, so those after a missing one stay null.
    auto pm = reinterpret_cast<WMCreateProfileManagerFn>(platform::findSymbol(rt.module, "WMCreateProfileManager", nullptr));
    rt.profileManager = pm;
    if (pm == nullptr)
        return E_ACCESSDENIED;
    auto w = reinterpret_cast<WMCreateWriterFn>(platform::findSymbol(rt.module, "WMCreateWriter", nullptr));
    rt.writer = w;
    if (w == nullptr)
        return E_ACCESSDENIED;
    auto ix = reinterpret_cast<WMCreateIndexerFn>(platform::findSymbol(rt.module, "WMCreateIndexer", nullptr));
    rt.indexer = ix;
    return ix == nullptr ? E_ACCESSDENIED : S_OK;
}

HRESULT UnloadWindowsMediaRuntime() {
    WindowsMediaRuntime& rt = Runtime();
    HRESULT hr = S_OK;
    // Cleared before the library is freed, so a later wrapper call finds null instead of an
    // address in unloaded code.
    rt.profileManager = nullptr;
    rt.writer = nullptr;
    rt.indexer = nullptr;
    // With nothing loaded this is skipped and the answer is S_OK, so a repeated unload does no
    // harm.
    if (rt.module != nullptr && !platform::freeLibrary(rt.module, nullptr))
        hr = E_UNEXPECTED;
    rt.module = nullptr;
    return hr;
}

HRESULT CallWMCreateProfileManager(IWMProfileManager** manager) {
    // Read once into a local, so the pointer tested is also the one called.
    const WMCreateProfileManagerFn entry = Runtime().profileManager.load();
    return entry != nullptr ? entry(manager) : E_ACCESSDENIED;
}

HRESULT CallWMCreateWriter(IWMWriter** writer) {
    const WMCreateWriterFn entry = Runtime().writer.load();
    return entry != nullptr ? entry(nullptr, writer) : E_ACCESSDENIED;
}

HRESULT CallWMCreateIndexer(IWMIndexer** indexer) {
    const WMCreateIndexerFn entry = Runtime().indexer.load();
    return entry != nullptr ? entry(indexer) : E_ACCESSDENIED;
}
