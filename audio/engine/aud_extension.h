// CAudExtension: the one root object of the audio engine. The audio layer's
// start-up creates it through CreateAudioExtension with the driver model and
// asks it for the configuration (IAudConfig), the file system (IFileSys) and
// the engine facade (IWaveDev). It creates, in a fixed order, the
// configuration, the driver core of the model, the device tables, the file
// system, the facade, the render engine and the audio thread with its two
// wake-up events and the load meters, and takes them down in a fixed order at
// its last Release. Created and released on the user-interface thread;
// AddRef and Release may come from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "interfaces/aud_engine.h"
#include "platform/com/unknown.h"

class CAudioThread;
class CConfig;
class CCpuDiskMeters;
class CDosFileSys;
class CEngine;
class CEngineGraphValues;
class CEngineOutputDevices;
class CRenderEngine;
class CWaveCore;
class CWaveDeviceTable;
class IDeviceTablePrompts;
class IOutputDeviceSet;
class IPlugInInventory;
class IProfilerView;
namespace platform {
class Event;
}

// The values of the "Core" setting that choose a driver model.
inline constexpr std::int32_t kCoreValueWave = 32;
inline constexpr std::int32_t kCoreValueKernelStreaming = 2000;
inline constexpr std::int32_t kCoreValueAsio = 666;

// The driver core of each model (0 wave API, 1 kernel streaming, 2 ASIO).
// The wave API's is built in; the others are registered by the code that
// provides them, together with the start-up of their layer. Tests register
// scripted cores here.
using DriverCoreInit = HRESULT (*)();
void RegisterDriverCore(std::int32_t model, CWaveCore* core, DriverCoreInit init = nullptr);
// Run whenever a root closes its core, whatever the model: a layer that
// keeps process-wide driver state (kernel streaming) frees it there.
using DriverCoreShutdown = void (*)();
void SetDriverCoreShutdown(DriverCoreShutdown shutdown);

// The program's plug-in list, which each root's settings object fills and
// its effect factory reads; borrowed, null leaves roots without one.
void SetProgramPlugInInventory(IPlugInInventory* inventory);

// The windows through which a root asks and tells the user: the device table's prompts and the
// profiler's view; borrowed, null leaves the headless forms. A root that exists takes them at once.
void SetProgramEngineDialogs(IDeviceTablePrompts* prompts, IProfilerView* profilerView);

// Where a root announces its output devices, which the hardware renderers
// write into: with the root's set once it is made, with null before it goes.
// None registered: nothing is announced.
using OutputDeviceSetSink = void (*)(IOutputDeviceSet* devices);
void SetOutputDeviceSetSink(OutputDeviceSetSink sink);

class CAudExtension final : public IUnknown {
public:
    enum : std::int32_t { kModelWave = 0, kModelKernelStreaming = 1, kModelAsio = 2 };

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    CRenderEngine* GetRenderEngine() const { return render_; }
    CAudioThread* GetAudioThread() const { return thread_; }
    // The event the audio thread waits on for a finished buffer (null under
    // ASIO and when kernel streaming has no timing device).
    platform::Event* GetCompletionEvent();
    platform::Event* GetEngineEvent() const { return engineEvent_.get(); }
    std::int32_t DriverModel() const { return model_; }
    CEngine* Facade() const { return engine_; }
    CConfig* Config() const { return config_; }

private:
    friend HRESULT CreateAudioExtension(std::int32_t driverModel, IUnknown** root);
    CAudExtension() = default;
    ~CAudExtension();

    HRESULT Init(std::int32_t driverModel);
    HRESULT SelectDriverCore(std::int32_t driverModel);
    void ArmCore();
    void CloseCore();
    void Exit();

    std::atomic<std::uint32_t> refs_{0};
    CConfig* config_ = nullptr;
    CDosFileSys* fileSys_ = nullptr;
    CEngine* engine_ = nullptr;
    CAudioThread* thread_ = nullptr;
    CRenderEngine* render_ = nullptr;
    CCpuDiskMeters* meters_ = nullptr;
    CEngineOutputDevices* outputs_ = nullptr;
    CEngineGraphValues* graphValues_ = nullptr;
    std::int32_t model_ = kModelWave;
    std::unique_ptr<platform::Event> completionEvent_;
    std::unique_ptr<platform::Event> engineEvent_;
    bool coreHeld_ = false;
};

// The process's root with a reference for the caller; a second call returns
// the same root whatever the value. Failures are stored in LastAudioError
// and hand out nothing.
HRESULT CreateAudioExtension(std::int32_t driverModel, IUnknown** root);
// The process's root (null before the first creation and after the last
// release).
CAudExtension* GetAudExtension();

// The factory the composition root registers with the audio layer.
class CAudExtensionFactory final : public IAudExtensionFactory {
public:
    HRESULT CreateAudioExtension(std::int32_t driverModel, IUnknown** root) override;
    HRESULT OpenRenderEngine() override;
    void CloseRenderEngine() override;
    bool IsKernelStreamingAvailable() override;
};
CAudExtensionFactory& GetAudExtensionFactory();
