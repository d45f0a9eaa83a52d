#include "audio/data/aud_layer.h"

#include <fenv.h>
#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "audio/data/aud_config.h"
#include "audio/data/aud_data_section.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/file_sys.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/virtual_pages.h"
#include "foundation/threads/debug_log.h"
#include "platform/com/class_registry.h"
#include "platform/system/locked_memory.h"

namespace {

constexpr std::int32_t kHeaderPages = 4;

// Holds one reference and gives it up once.
template <class T>
void AudRelease(T*& p) {
    if (T* q = p) {
        p = nullptr;
        q->Release();
    }
}

struct AudLayerState {
    std::int32_t startCount = 0;
    IUnknown* root = nullptr;
    IAudConfig* config = nullptr;
    IFileSys* fileSys = nullptr;
    IWaveDev* engine = nullptr;
    IScrub* scrub = nullptr;
    IFxFactory* fxFactory = nullptr;
    std::unique_ptr<CVirtualPages> headerBuffer;
    bool comStarted = false;
    bool refClockHeld = false;
    bool logOpen = false;
};

CDebugLog& AudEngineLog() {
    static CDebugLog log;
    return log;
}

AudLayerState gAud;
// The pitch-and-time component: written by start and stop on the user-interface
// thread, read by the commands' threads.
std::mutex gPitchTimeLock;
IUnknown* gPitchTime = nullptr;
IPitchTimeControl* gPitchTimeControl = nullptr;
std::atomic<IAudExtensionFactory*> gAudFactory{nullptr};
std::atomic<IAudRefClockHook*> gAudRefClock{nullptr};
std::atomic<IAudProcessorMeter*> gAudProcessorMeter{nullptr};
std::atomic<IAudDiskMeter*> gAudDiskMeter{nullptr};
std::atomic<IAudMissingFile*> gAudMissingFile{nullptr};

std::int32_t AudStartResult(HRESULT status) {
    if (status >= 0) {
        return 0;
    }
    if (status == AUD_E_NO_DEVICE) {
        return 3;
    }
    if (status == E_POINTER || status == REGDB_E_CLASSNOTREG || status == CO_E_DLLNOTFOUND) {
        return 10;
    }
    if (status == E_NOINTERFACE) {
        return 11;
    }
    if (status == E_OUTOFMEMORY) {
        return 13;
    }
    return 12;
}

void AudRaiseFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 255 && limit.rlim_max >= 255) {
        limit.rlim_cur = 255;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Creates the pitch-and-time component and sets it up with the finer engine
// and formant keeping; without one (not registered, or lacking the control
// face) both pointers stay null and the start goes on.
void AudCreatePitchTime() {
    IUnknown* component = nullptr;
    if (FAILED(CoCreateInstance(CLSID_PitchTimeComponent, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IUnknown, reinterpret_cast<void**>(&component))) ||
        component == nullptr) {
        return;
    }
    IPitchTimeControl* control = nullptr;
    if (FAILED(component->QueryInterface(IID_PPV_ARGS(&control))) || control == nullptr) {
        component->Release();
        return;
    }
    control->Initialise(kPitchTimeFinerEngine | kPitchTimeKeepFormants);
    SetAudPitchTime(component, control);
    control->Release();
    component->Release();
}

// Everything a start set up, released in order; the count is left alone.
void AudTearDown() {
    // Clip data still held for a project being read goes while the file
    // system its files use is still there.
    ResetAudioDataPersistence();
    if (IAudExtensionFactory* factory = gAudFactory.load()) {
        factory->CloseRenderEngine();
    }
    AudRelease(gAud.config);
    AudRelease(gAud.fileSys);
    AudRelease(gAud.engine);
    AudRelease(gAud.root);
    SetAudPitchTime(nullptr, nullptr);
    gAud.scrub = nullptr;
    gAud.fxFactory = nullptr;
    gAud.headerBuffer.reset();
    if (gAud.refClockHeld) {
        if (IAudRefClockHook* hook = gAudRefClock.load()) {
            hook->ReleaseAudRefClock();
        }
        gAud.refClockHeld = false;
    }
    if (gAud.logOpen) {
        AudEngineLog().Close();
        gAud.logOpen = false;
    }
    if (gAud.comStarted) {
        CoFreeUnusedLibraries();
        CoUninitialize();
        gAud.comStarted = false;
    }
}

}  // namespace

void SetAudPitchTime(IUnknown* component, IPitchTimeControl* control) {
    if (component != nullptr) {
        component->AddRef();
    }
    if (control != nullptr) {
        control->AddRef();
    }
    IUnknown* oldComponent = nullptr;
    IPitchTimeControl* oldControl = nullptr;
    {
        std::lock_guard hold(gPitchTimeLock);
        oldComponent = std::exchange(gPitchTime, component);
        oldControl = std::exchange(gPitchTimeControl, control);
    }
    // Released outside the lock: a component's last release may run anything.
    AudRelease(oldControl);
    AudRelease(oldComponent);
}

bool GetAudPitchTime(IUnknown** component, IPitchTimeControl** control) {
    std::lock_guard hold(gPitchTimeLock);
    const bool present = gPitchTime != nullptr && gPitchTimeControl != nullptr;
    if (component != nullptr) {
        *component = present ? gPitchTime : nullptr;
        if (present) {
            gPitchTime->AddRef();
        }
    }
    if (control != nullptr) {
        *control = present ? gPitchTimeControl : nullptr;
        if (present) {
            gPitchTimeControl->AddRef();
        }
    }
    return present;
}

void SetAudioExtensionFactory(IAudExtensionFactory* factory) {
    gAudFactory.store(factory);
}

bool AudIsKernelStreamingAvailable() {
    IAudExtensionFactory* factory = gAudFactory.load();
    return factory != nullptr && factory->IsKernelStreamingAvailable();
}
void SetAudRefClockHook(IAudRefClockHook* hook) {
    gAudRefClock.store(hook);
}

IAudRefClockHook* GetAudRefClockHook() { return gAudRefClock.load(); }

HRESULT CreateAudioEngine(std::int32_t driverModel) {
    auto fail = [](HRESULT status) {
        SetLastAudioError(status);
        return status;
    };
    IAudExtensionFactory* factory = gAudFactory.load();
    if (factory == nullptr) {
        return fail(REGDB_E_CLASSNOTREG);
    }
    IUnknown* root = nullptr;
    HRESULT hr = factory->CreateAudioExtension(driverModel, &root);
    if (FAILED(hr) || root == nullptr) {
        return fail(FAILED(hr) ? hr : E_POINTER);
    }
    gAud.root = root;
    if (FAILED(hr = root->QueryInterface(IID_PPV_ARGS(&gAud.config))) ||
        FAILED(hr = root->QueryInterface(IID_PPV_ARGS(&gAud.fileSys))) ||
        FAILED(hr = root->QueryInterface(IID_PPV_ARGS(&gAud.engine)))) {
        return fail(hr);
    }
    gAud.config->SetDiskBufferSize(GetAudConfig().diskBufSize);
    const HRESULT open = gAud.engine->OpenDevices();
    if (FAILED(open) && open != AUD_E_NO_DEVICE) {
        return fail(open);
    }
    WCHAR folder[PATH_MAX] = {};
    gAud.fileSys->GetDataFolder(folder, PATH_MAX - 1);
    void* face = nullptr;
    if (SUCCEEDED(gAud.engine->GetSubInterface(platform::com::uuidof<IScrub>(), &face))) {
        gAud.scrub = static_cast<IScrub*>(face);
    }
    face = nullptr;
    if (SUCCEEDED(gAud.engine->GetSubInterface(platform::com::uuidof<IFxFactory>(), &face))) {
        gAud.fxFactory = static_cast<IFxFactory*>(face);
    }
    if (open == AUD_E_NO_DEVICE) {
        AudRelease(gAud.engine);
        SetLastAudioError(open);
    }
    return open;
}

std::int32_t StartAudioEngine(std::int32_t driverModel) {
    const bool fresh = gAud.startCount < 1;
    if (!fresh) {
        // Every start counts, so that each is matched by its own stop.
        ++gAud.startCount;
        SetLastAudioError(S_OK);
    } else {
        SetLastAudioError(S_OK);
        ++gAud.startCount;
        AudRaiseFileLimit();
        const HRESULT com = CoInitialize(nullptr);
        if (FAILED(com)) {
            // A failed start leaves the layer as it found it, so that a later
            // start can try again.
            --gAud.startCount;
            SetLastAudioError(com);
            return 12;
        }
        gAud.comStarted = true;
        AudEngineLog().Open("AudioEngine");
        gAud.logOpen = true;
        if (IAudRefClockHook* hook = gAudRefClock.load()) {
            hook->EnsureAudRefClock();
            gAud.refClockHeld = true;
        }
        fedisableexcept(FE_ALL_EXCEPT);
        AudCreatePitchTime();
        GetAudConfig().LoadOrSave(false);
        ConfigureDiskBufferPool(1);
        const std::size_t page = platform::PageSize();
        auto header = std::make_unique<CVirtualPages>(page);
        if (header->SetBufSize(page * kHeaderPages)) {
            gAud.headerBuffer = std::move(header);
            CreateAudioEngine(driverModel);
        } else {
            SetLastAudioError(E_OUTOFMEMORY);
        }
    }
    if (IAudExtensionFactory* factory = gAudFactory.load(); factory != nullptr && gAud.root) {
        const HRESULT hr = factory->OpenRenderEngine();
        if (FAILED(hr)) {
            SetLastAudioError(hr);
        }
    }
    const std::int32_t result = AudStartResult(PeekLastAudioError());
    if (result != 0 && result != 3) {
        // A failed start is not matched by a stop: undo it, and when it was
        // the first, drop what it set up so that the next start runs afresh.
        --gAud.startCount;
        if (fresh) {
            AudTearDown();
            gAud.startCount = 0;
        }
    }
    return result;
}

void StopAudioEngine() {
    if (gAud.startCount <= 0) {
        gAud.startCount = 0;
        return;
    }
    if (--gAud.startCount != 0) {
        return;
    }
    AudTearDown();
}


IAudConfig* GetEngineConfig() {
    if (gAud.config != nullptr) {
        gAud.config->AddRef();
    }
    return gAud.config;
}

bool IsAudioEngineOpen() {
    return gAud.engine != nullptr;
}

bool GetEngineAdvise(void** value) {
    return gAud.engine != nullptr && value != nullptr && SUCCEEDED(gAud.engine->GetAdvise(value));
}

bool GetFxFactory(IFxFactory** factory) {
    if (factory == nullptr || gAud.fxFactory == nullptr) {
        return false;
    }
    *factory = gAud.fxFactory;
    return true;
}

std::int32_t ShowDriverControlPanel(void* ownerWindow) {
    if (gAud.config != nullptr) {
        gAud.config->ShowDriverControlPanel(ownerWindow);
    }
    return 0;
}

IFileSys* GetAudFileSys() {
    return gAud.fileSys;
}
IFileSys& GetAudFileSysOrProcess() {
    if (gAud.fileSys != nullptr) {
        return *gAud.fileSys;
    }
    return GetProcessFileSys();
}
IWaveDev* GetAudWaveDev() {
    return gAud.engine;
}
IScrub* GetAudScrub() {
    return gAud.scrub;
}
CVirtualPages* GetAudHeaderBuffer() {
    return gAud.headerBuffer.get();
}
std::int32_t GetAudioStartCount() {
    return gAud.startCount;
}

void SetProcessorMeter(IAudProcessorMeter* meter) {
    gAudProcessorMeter.store(meter);
}
void GetProcessorMeter(IAudProcessorMeter** meter) {
    if (meter != nullptr) {
        *meter = gAudProcessorMeter.load();
    }
}
void SetDiskMeter(IAudDiskMeter* meter) {
    gAudDiskMeter.store(meter);
}
void GetDiskMeter(IAudDiskMeter** meter) {
    if (meter != nullptr) {
        *meter = gAudDiskMeter.load();
    }
}
void SetMissingFileHandler(IAudMissingFile* handler) {
    gAudMissingFile.store(handler);
}
void GetMissingFileHandler(IAudMissingFile** handler) {
    if (handler != nullptr) {
        *handler = gAudMissingFile.load();
    }
}
