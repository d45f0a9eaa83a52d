// The audio engine's public faces as the rest of the program holds them:
// IWaveDev (the engine facade), its two further faces IScrub and IFxFactory,
// and the factory of the engine root that the composition root registers with
// the audio layer. Without a registered factory the program runs MIDI-only.
// User-interface thread and the sequencer's play thread.
#pragma once

#include <cstdint>

#include "interfaces/audio_record_source.h"
#include "interfaces/plugin_ref.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/system/text.h"

struct IReferenceClock;

// The status of an engine that found no usable device.
inline constexpr HRESULT AUD_E_NO_DEVICE = static_cast<HRESULT>(0x8CA00006);

struct IScrub {
    VEXIL_INTERFACE_ID(IScrub, "F7FDEB69-B94C-11CF-BBF8-00AA00A8658E");
    virtual HRESULT SetScrub(std::int32_t on, std::int32_t position) = 0;
    virtual HRESULT ScrubTo(std::int32_t position) = 0;

protected:
    ~IScrub() = default;
};

struct IFxFactory {
    VEXIL_INTERFACE_ID(IFxFactory, "5C8DC9C4-4D21-11D0-953F-00AA00A76449");
    virtual std::int32_t GetCount() = 0;
    // Fills the record's class, name and the two words after it; the caller
    // sets its version.
    virtual HRESULT GetInfo(std::int32_t index, PlugInRef* record) = 0;

protected:
    ~IFxFactory() = default;
};

// Reference counting goes to the engine root. Slots 10, 11 and 16 repeat
// slots 6, 7 and 12; slots 15 and 26 do nothing; they keep the order.
struct IWaveDev : IUnknown {
    VEXIL_INTERFACE_ID(IWaveDev, "F7FDEB61-B94C-11CF-BBF8-00AA00A8658E");

    // AUD_E_NO_DEVICE when no device is usable.
    virtual HRESULT OpenDevices() = 0;
    virtual GUID* GetSampleFormatId(GUID* id) = 0;
    // IScrub or IFxFactory, without a reference.
    virtual HRESULT GetSubInterface(REFIID riid, void** face) = 0;
    virtual std::int32_t GetOutputCount() = 0;
    virtual std::int32_t GetOutputChannels(std::int32_t output) = 0;
    virtual std::int32_t GetInputChoiceCount() = 0;
    virtual std::int32_t GetInputChoiceWidth(std::int32_t choice) = 0;
    virtual std::int32_t GetOutputCountAgain() = 0;
    virtual std::int32_t GetOutputChannelsAgain(std::int32_t output) = 0;
    virtual HRESULT GetOutputName(std::int32_t output, WCHAR* buffer, std::int32_t capacity) = 0;
    virtual HRESULT GetInputChoiceName(std::int32_t choice, WCHAR* buffer,
                                       std::int32_t capacity) = 0;
    virtual std::int32_t GetInputChoiceDriver(std::int32_t choice) = 0;
    virtual std::int32_t UnusedChoiceQuery(std::int32_t choice) = 0;
    virtual HRESULT GetOutputNameAgain(std::int32_t output, WCHAR* buffer,
                                       std::int32_t capacity) = 0;
    virtual std::int32_t IsValidSampleRate(std::int32_t rate) = 0;
    virtual std::int32_t IsValidBitDepth(std::int32_t bits) = 0;
    virtual HRESULT SelectFormat(std::int32_t rate, std::int32_t bits) = 0;
    virtual std::int32_t GetDefaultSampleRate() = 0;
    virtual std::int32_t GetFileBitDepth() = 0;
    virtual HRESULT MoveTakeEvents(std::int32_t choice, void* audioTrack) = 0;
    // The record source of the take an armed input choice records (a reference for the
    // caller): the peaks of what reached the take's file, for the growing picture of the
    // recording. S_FALSE and null while the choice has no take open.
    virtual HRESULT GetRecordSource(std::int32_t choice, IAudioRecordSource** source) = 0;
    virtual HRESULT SetSyncTargets(void* positionSink, void* syncMaster, std::int32_t flag) = 0;
    // The driver core's advise value.
    virtual HRESULT GetAdvise(void** advise) = 0;
    virtual HRESULT StartTransport() = 0;
    virtual HRESULT UnusedTransportCall() = 0;
    virtual HRESULT StopEngine(std::int32_t keep) = 0;
    virtual std::int32_t IsTransportRunning() = 0;
    virtual std::int32_t IsRecording() = 0;
    virtual HRESULT SetPosition(std::int32_t position, std::int32_t unused) = 0;
    virtual HRESULT GetPosition(std::int32_t* position) = 0;
    virtual HRESULT SetPunchRange(std::int32_t in, std::int32_t out) = 0;
    virtual HRESULT ClearPunchRange() = 0;
    virtual HRESULT StartRecording() = 0;
    virtual HRESULT StopRecording() = 0;
    virtual HRESULT SetLoopRange(std::int32_t start, std::int32_t end) = 0;
    virtual HRESULT ClearLoopRange() = 0;
    virtual HRESULT GetNotifyValue(std::int32_t* value) = 0;
    virtual HRESULT PrepareAt(std::int32_t position, std::int32_t noRecording) = 0;
    virtual HRESULT FinishTakes() = 0;

    // Input-side queries added after the slots above; engines that do not
    // answer them keep these bodies (no inputs, no mapping, every pair
    // allowed).
    // Input channels summed over the enabled input devices.
    virtual std::int32_t GetEnabledInputChannelCount() { return 0; }
    virtual std::int32_t GetInputDeviceCount() { return 0; }
    // The engine's own number for an input choice; -1 when it has none.
    virtual std::int32_t MapInputChoice(std::int32_t /*choice*/) { return -1; }
    // Negative when the two choices cannot be used together.
    virtual std::int32_t CheckInputChoicePair(std::int32_t /*first*/, std::int32_t /*second*/) {
        return 0;
    }

protected:
    ~IWaveDev() = default;
};

// Made by the composition root and registered with the audio layer.
class IAudExtensionFactory {
public:
    // The process's engine root with one reference for the caller; a second
    // call returns the same root. Failures hand out nothing.
    virtual HRESULT CreateAudioExtension(std::int32_t driverModel, IUnknown** root) = 0;
    // The render engine of the root, when there is one: opening an open
    // engine succeeds at once; S_OK when no render engine exists.
    virtual HRESULT OpenRenderEngine() = 0;
    virtual void CloseRenderEngine() = 0;
    // Whether the kernel-streaming driver model can be offered (its layer
    // loads and lists at least one output filter).
    virtual bool IsKernelStreamingAvailable() { return false; }

protected:
    ~IAudExtensionFactory() = default;
};

// The process-wide reference clock that the audio engine drives; the
// composition root fills it in. None registered: the steps are skipped.
class IAudRefClockHook {
public:
    virtual void EnsureAudRefClock() = 0;
    virtual void ReleaseAudRefClock() = 0;
    // The clock with one reference for the caller; E_INVALIDARG for a null
    // out. A hook that provides no clock answers null and S_OK.
    virtual HRESULT GetAudRefClock(IReferenceClock** clock) {
        if (clock == nullptr) {
            return E_INVALIDARG;
        }
        *clock = nullptr;
        return S_OK;
    }

protected:
    ~IAudRefClockHook() = default;
};
