// The audio layer of the program: brought up once per process by the first
// StartAudioEngine and torn down by the matching last StopAudioEngine, it
// keeps the process-wide interfaces of the audio engine (configuration, file
// system, engine facade with its scrub and effect-factory faces) that the rest
// of the program reaches through the accessors below.
//
// Start and stop run on the user-interface thread; the accessors read
// pointers that stay put between them and take no lock.
#pragma once

#include <cstdint>

#include "interfaces/aud_config.h"
#include "interfaces/aud_engine.h"
#include "interfaces/audio_transport_facade.h"
#include "interfaces/pitch_time.h"

struct IFileSys;
class CVirtualPages;
class IAudProcessorMeter;
class IAudDiskMeter;
class IAudMissingFile;

// The composition root registers the engine root's factory and the reference
// clock hook; both borrowed, null removes them.
void SetAudioExtensionFactory(IAudExtensionFactory* factory);
// Asks the registered factory whether kernel streaming can be used; false
// without a factory.
bool AudIsKernelStreamingAvailable();
void SetAudRefClockHook(IAudRefClockHook* hook);
// The registered clock hook, or null.
IAudRefClockHook* GetAudRefClockHook();

// The process's pitch-and-time component, made by the first start and
// dropped by the last stop. Set takes references (nulls remove it); Get hands
// out one reference each and answers whether there is one (both null when
// not). Any thread.
void SetAudPitchTime(IUnknown* component, IPitchTimeControl* control);
bool GetAudPitchTime(IUnknown** component, IPitchTimeControl** control);

// Results of StartAudioEngine (see IAudioTransportFacade).
std::int32_t StartAudioEngine(std::int32_t driverModel);
void StopAudioEngine();
// The engine-creation step of the start; failures also go to LastAudioError.
HRESULT CreateAudioEngine(std::int32_t driverModel);
// The layer as the sequencer engine drives it.
IAudioTransportFacade& GetAudioLayerTransport();

// With an added reference; expects a started layer.
IAudConfig* GetEngineConfig();
bool IsAudioEngineOpen();
bool GetEngineAdvise(void** value);
bool GetFxFactory(IFxFactory** factory);
std::int32_t ShowDriverControlPanel(void* ownerWindow);

// Borrowed pointers, null when the layer is not started.
IFileSys* GetAudFileSys();
// The engine's file system, or the process-wide one while no layer runs.
IFileSys& GetAudFileSysOrProcess();
IWaveDev* GetAudWaveDev();
IScrub* GetAudScrub();
CVirtualPages* GetAudHeaderBuffer();
std::int32_t GetAudioStartCount();

void SetProcessorMeter(IAudProcessorMeter* meter);
void GetProcessorMeter(IAudProcessorMeter** meter);
void SetDiskMeter(IAudDiskMeter* meter);
void GetDiskMeter(IAudDiskMeter** meter);
void SetMissingFileHandler(IAudMissingFile* handler);
void GetMissingFileHandler(IAudMissingFile** handler);
