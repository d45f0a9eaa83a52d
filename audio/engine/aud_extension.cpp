/*
 * Builds and tears down the audio engine's single root object and hands out its parts. Other code
 * leaves driver cores, prompts and sinks in process-wide slots; CreateAudioExtension publishes a
 * root, whose Init reads those slots and wires the parts to each other and to the shared device
 * table. A failed Init and the last Release both end in Exit, which therefore has to cope with a
 * half-built root. The parts hold plain pointers to one another, so the order of creation and
 * teardown matters.
 */
#include "audio/engine/aud_extension.h"

#include <new>

#include "audio/data/file_sys.h"
#include "audio/data/last_audio_error.h"
#include "audio/engine/audio_thread.h"
#include "audio/engine/config.h"
#include "audio/engine/core32.h"
#include "audio/engine/core_ks.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/engine_facade.h"
#include "audio/engine/engine_graph_values.h"
#include "audio/engine/ks_layer.h"
#include "audio/engine/load_meters.h"
#include "audio/engine/output_device_writes.h"
#include "audio/engine/render_engine.h"
#include "audio/engine/wave_device_table.h"
#include "platform/system/sync.h"

namespace {

std::atomic<CAudExtension*> gRoot{nullptr};

struct CoreSlot {
    CWaveCore* core = nullptr;
    DriverCoreInit init = nullptr;
};
// Indexed by model number, not by the "Core" setting: SelectDriverCore turns 2000 into slot 1 and
// 666 into slot 2. A slot holds no reference on its core.
CoreSlot gCores[3];
std::atomic<DriverCoreShutdown> gCoreShutdown{nullptr};

// A success leaves the last audio error as it was.
HRESULT Stored(HRESULT status) {
    if (FAILED(status)) {
        SetLastAudioError(status);
    }
    return status;
}

ProfileModel ProfileModelOf(std::int32_t model) {
    switch (model) {
    case CAudExtension::kModelKernelStreaming:
        return ProfileModel::KernelStreaming;
    case CAudExtension::kModelAsio:
        return ProfileModel::Asio;
    default:
        return ProfileModel::Multimedia;
    }
}

std::atomic<IPlugInInventory*> gPlugInInventory{nullptr};

}  // namespace

// Init reads the slot once, so a root that already exists keeps the list it was given.
void SetProgramPlugInInventory(IPlugInInventory* inventory) { gPlugInInventory.store(inventory); }

namespace {
std::atomic<IDeviceTablePrompts*> gEnginePrompts{nullptr};
std::atomic<IProfilerView*> gProfilerView{nullptr};
}  // namespace

void SetProgramEngineDialogs(IDeviceTablePrompts* prompts, IProfilerView* profilerView) {
    gEnginePrompts.store(prompts);
    gProfilerView.store(profilerView);
    if (CAudExtension* root = GetAudExtension()) {
        GetWaveDeviceTable().SetPrompts(prompts);
        // A root is published before Init has made its settings, so they can still be missing
        // here; Init then reads the stored view itself.
        if (root->Config() != nullptr) {
            root->Config()->SetProfilerView(profilerView);
        }
    }
}

namespace {
std::atomic<OutputDeviceSetSink> gOutputSetSink{nullptr};
void AnnounceOutputDevices(IOutputDeviceSet* devices) {
    if (OutputDeviceSetSink sink = gOutputSetSink.load()) {
        sink(devices);
    }
}
}  // namespace

// The sink is called only when a root makes or drops its output devices; one registered in between
// hears nothing until the next of these.
void SetOutputDeviceSetSink(OutputDeviceSetSink sink) { gOutputSetSink.store(sink); }

// Registering a model again replaces both its core and its start-up. A number outside 0 to 2 is
// ignored.
void RegisterDriverCore(std::int32_t model, CWaveCore* core, DriverCoreInit init) {
    if (model >= 0 && model < 3) {
        gCores[model] = CoreSlot{core, init};
    }
}

void SetDriverCoreShutdown(DriverCoreShutdown shutdown) { gCoreShutdown.store(shutdown); }

CAudExtension* GetAudExtension() {
    return gRoot.load();
}

HRESULT CreateAudioExtension(std::int32_t driverModel, IUnknown** root) {
    if (root == nullptr) {
        return Stored(E_POINTER);
    }
    *root = nullptr;
    if (CAudExtension* existing = gRoot.load()) {
        existing->AddRef();
        *root = existing;
        return S_OK;
    }
    auto* fresh = new (std::nothrow) CAudExtension();
    if (fresh == nullptr) {
        return Stored(E_OUTOFMEMORY);
    }
    // Published before Init, so GetAudExtension already answers this root while its parts are
    // being made.
    gRoot.store(fresh);
    if (const HRESULT hr = fresh->Init(driverModel); FAILED(hr)) {
        // A root that did not come up is taken down at once; no one ever
        // sees it.
        fresh->Exit();
        // The count is still zero here, so the root is deleted directly; a Release would wrap the
        // count below zero and free nothing.
        delete fresh;
        return Stored(hr);
    }
    // The count starts at zero and this is the caller's reference. A second creation makes it 2,
    // and the root goes when both are released.
    fresh->AddRef();
    *root = fresh;
    return S_OK;
}

CAudExtension::~CAudExtension() = default;

// A part that does not exist yet, or has been taken down, answers E_NOINTERFACE just like an
// unknown interface. The reference is added only on success.
HRESULT CAudExtension::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) {
        return Stored(E_POINTER);
    }
    *out = nullptr;
    if (riid == platform::com::uuidof<IUnknown>()) {
        *out = static_cast<IUnknown*>(this);
    } else if (riid == platform::com::uuidof<IFileSys>() && fileSys_ != nullptr) {
        *out = static_cast<IFileSys*>(fileSys_);
    } else if (riid == platform::com::uuidof<IWaveDev>() && engine_ != nullptr) {
        *out = static_cast<IWaveDev*>(engine_);
    } else if (riid == platform::com::uuidof<IAudConfig>() && config_ != nullptr) {
        *out = static_cast<IAudConfig*>(config_);
    } else {
        return Stored(E_NOINTERFACE);
    }
    AddRef();
    return S_OK;
}

ULONG CAudExtension::AddRef() {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CAudExtension::Release() {
    // Acquire-release order lets the thread that drops the last reference see what the others
    // wrote before it runs Exit.
    const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        Exit();
        delete this;
    }
    return left;
}

// Makes the model's core current and takes a reference on it. An unknown value, say 0, leaves
// model_ at the wave API and keeps whichever core is already current, failing with E_FAIL when
// there is none.
HRESULT CAudExtension::SelectDriverCore(std::int32_t driverModel) {
    std::int32_t model = -1;
    switch (driverModel) {
    case kCoreValueKernelStreaming:
        model = kModelKernelStreaming;
        break;
    case kCoreValueWave:
        model = kModelWave;
        break;
    case kCoreValueAsio:
        model = kModelAsio;
        break;
    default:
        break;
    }
    if (model >= 0) {
        CWaveCore* core = gCores[model].core;
        // With nothing registered, 32 still finds the built-in core, while 666 ends in E_NOTIMPL.
        if (core == nullptr && model == kModelWave) {
            core = &CCore32::Instance();
        }
        if (core == nullptr) {
            return E_NOTIMPL;  // that driver model is not available here
        }
        // The layer starts before its core becomes current, so a failed start-up does not install
        // the core.
        if (gCores[model].init != nullptr) {
            if (const HRESULT hr = gCores[model].init(); FAILED(hr)) {
                return hr;
            }
        }
        SetCurrentWaveCore(core);
        model_ = model;
    }
    CWaveCore* current = GetCurrentWaveCore();
    if (current == nullptr) {
        return E_FAIL;
    }
    // A count of zero means the core refused. coreHeld_ stays false then, and CloseCore does not
    // release a reference that was never taken.
    if (current->AddRef() == 0) {
        return E_FAIL;
    }
    coreHeld_ = true;
    engineEvent_.reset(new (std::nothrow) platform::Event(true, false));
    if (engineEvent_ == nullptr) {
        return E_OUTOFMEMORY;
    }
    // Under the other models this event stays null, and the audio thread looks up the
    // kernel-streaming event for itself.
    if (model_ == kModelWave) {
        completionEvent_.reset(new (std::nothrow) platform::Event(false, false));
        if (completionEvent_ == nullptr) {
            return E_OUTOFMEMORY;
        }
    }
    current->SetEvents(completionEvent_.get(), engineEvent_.get());
    return S_OK;
}

// Returns at the first failure without undoing anything; CreateAudioExtension calls Exit for that.
HRESULT CAudExtension::Init(std::int32_t driverModel) {
    CWaveDeviceTable& table = GetWaveDeviceTable();
    config_ = new (std::nothrow) CConfig(this);
    if (config_ == nullptr) {
        return E_OUTOFMEMORY;
    }
    if (const HRESULT hr = SelectDriverCore(driverModel); FAILED(hr)) {
        return hr;
    }
    config_->SetDriverModel(ProfileModelOf(model_));
    config_->SetPlugInInventory(gPlugInInventory.load());
    config_->SetProfilerView(gProfilerView.load());
    table.Attach(config_);
    table.SetPrompts(gEnginePrompts.load());
    if (const HRESULT hr = BuildDeviceTables(*GetCurrentWaveCore(), *config_); FAILED(hr)) {
        return hr;
    }
    config_->LoadOrSave(false);
    fileSys_ = new (std::nothrow) CDosFileSys(this);
    if (fileSys_ == nullptr) {
        return E_OUTOFMEMORY;
    }
    engine_ = new (std::nothrow) CEngine(*this, table, config_);
    if (engine_ == nullptr) {
        return E_OUTOFMEMORY;
    }
    if (const HRESULT hr = CRenderEngine::Create(table, config_, &render_); FAILED(hr)) {
        return hr;
    }
    SetProcessRenderEngine(render_);
    engine_->SetRenderEngine(render_);
    // The thread takes a reference to the render engine's face and borrows both events, so these
    // must exist first.
    thread_ = new (std::nothrow)
        CAudioThread(table, render_->ThreadFace(), engineEvent_.get(), completionEvent_.get());
    if (thread_ == nullptr) {
        return E_OUTOFMEMORY;
    }
    // The constructor cannot return an error, so a worker that did not start is reported here.
    if (const HRESULT hr = thread_->Status(); FAILED(hr)) {
        return hr;
    }
    table.SetAudioThread(thread_);
    render_->SetAudioThread(thread_);
    render_->SetWakeEvent(&thread_->OwnEvent());
    meters_ = new (std::nothrow) CCpuDiskMeters(table);
    if (meters_ == nullptr) {
        return E_OUTOFMEMORY;
    }
    outputs_ = new (std::nothrow) CEngineOutputDevices(table);
    if (outputs_ == nullptr) {
        return E_OUTOFMEMORY;
    }
    AnnounceOutputDevices(outputs_);
    graphValues_ = new (std::nothrow) CEngineGraphValues(table, *config_, render_);
    if (graphValues_ == nullptr) {
        return E_OUTOFMEMORY;
    }
    engine_->SetGraphValues(graphValues_);
    AnnounceEngineGraphValues(graphValues_);
    ArmCore();
    return S_OK;
}

// Hands the events to the current core again once everything is wired; does nothing unless the
// model is the wave API.
void CAudExtension::ArmCore() {
    if (completionEvent_ != nullptr) {
        if (CWaveCore* core = GetCurrentWaveCore()) {
            core->SetEvents(completionEvent_.get(), engineEvent_.get());
        }
    }
}

platform::Event* CAudExtension::GetCompletionEvent() {
    switch (model_) {
    case kModelAsio:
        return nullptr;
    case kModelWave:
        return completionEvent_.get();
    default:
        break;
    }
    return KsCompletionEvent(GetWaveDeviceTable(), config_);
}

// The core lets go of the events before they are freed below.
void CAudExtension::CloseCore() {
    if (CWaveCore* core = GetCurrentWaveCore()) {
        core->SetEvents(nullptr, nullptr);
        if (coreHeld_) {
            core->Release();
        }
    }
    coreHeld_ = false;
    SetCurrentWaveCore(nullptr);
    if (DriverCoreShutdown shutdown = gCoreShutdown.load()) {
        shutdown();
    }
    completionEvent_.reset();
    engineEvent_.reset();
}

// Each step accepts a part that was never made, and pointers are cleared as their objects go.
void CAudExtension::Exit() {
    CWaveDeviceTable& table = GetWaveDeviceTable();
    if (graphValues_ != nullptr) {
        // The graph stops asking before the table, settings and render engine go.
        AnnounceEngineGraphValues(nullptr);
        if (engine_ != nullptr) {
            engine_->SetGraphValues(nullptr);
        }
        delete graphValues_;
        graphValues_ = nullptr;
    }
    if (outputs_ != nullptr) {
        AnnounceOutputDevices(nullptr);  // no renderer writes into the table any more
    }
    table.Shutdown();
    delete outputs_;
    outputs_ = nullptr;
    delete meters_;
    meters_ = nullptr;
    if (render_ != nullptr) {
        SetProcessRenderEngine(nullptr);
        delete render_;
        render_ = nullptr;
    }
    if (engine_ != nullptr) {
        engine_->SetRenderEngine(nullptr);
    }
    delete engine_;
    engine_ = nullptr;
    delete fileSys_;
    fileSys_ = nullptr;
    // The table keeps no pointer to what goes next.
    table.Attach(nullptr);
    table.SetAudioThread(nullptr);
    table.SetPrompts(nullptr);
    delete config_;
    config_ = nullptr;
    // The thread's destructor sets the engine event to free a waiting cycle, so CloseCore may free
    // the events only afterwards.
    delete thread_;
    thread_ = nullptr;
    CloseCore();
    // Cleared last: GetAudExtension answers this root throughout the teardown.
    gRoot.store(nullptr);
}

// ---- The factory

HRESULT CAudExtensionFactory::CreateAudioExtension(std::int32_t driverModel, IUnknown** root) {
    // The leading :: selects the free function; without it the method would call itself.
    return ::CreateAudioExtension(driverModel, root);
}

// Having no render engine counts as success.
HRESULT CAudExtensionFactory::OpenRenderEngine() {
    CRenderEngine* engine = GetRenderEngine();
    if (engine == nullptr) {
        return S_OK;
    }
    const HRESULT hr = engine->Open();
    // S_FALSE becomes S_OK, so callers see a single success value; failures pass through
    // unchanged.
    return hr == S_FALSE ? S_OK : hr;
}

void CAudExtensionFactory::CloseRenderEngine() {
    if (CRenderEngine* engine = GetRenderEngine()) {
        engine->Close();
    }
}

bool CAudExtensionFactory::IsKernelStreamingAvailable() { return KsIsAvailable(); }

CAudExtensionFactory& GetAudExtensionFactory() {
    static CAudExtensionFactory factory;
    return factory;
}
