// CEngine: the face of the audio engine that the rest of the program holds
// (IWaveDev), with its scrub face (IScrub) and the list of known effect
// plug-ins (IFxFactory). Nearly everything forwards to the device table, the
// render engine, its take recorder or the configuration; reference counting
// goes to the engine root. User-interface thread and the sequencer's play
// thread; only the scrub position change takes the facade's lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "interfaces/aud_engine.h"

class CConfig;
class CEngineGraphValues;
class CRenderEngine;
class CWaveDeviceTable;

class CEngine final : public IWaveDev, public IScrub, public IFxFactory {
public:
    // The engine's sample-format identifier.
    static constexpr GUID kSampleFormatId =
        platform::com::guidOf("6EA60C80-2930-11D1-9A6F-00A0C90DA1EF");

    CEngine(IUnknown& root, CWaveDeviceTable& table, CConfig* config);
    ~CEngine();
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;

    // The render engine, once the root has made it (borrowed).
    void SetRenderEngine(CRenderEngine* engine) { render_ = engine; }
    // The values the graph reads, recounted whenever the devices open (borrowed).
    void SetGraphValues(CEngineGraphValues* values) { graphValues_ = values; }

    // ---- IUnknown, forwarded to the root
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // ---- IWaveDev
    HRESULT OpenDevices() override;
    GUID* GetSampleFormatId(GUID* id) override;
    HRESULT GetSubInterface(REFIID riid, void** face) override;
    std::int32_t GetOutputCount() override;
    std::int32_t GetOutputChannels(std::int32_t output) override;
    std::int32_t GetInputChoiceCount() override;
    std::int32_t GetInputChoiceWidth(std::int32_t choice) override;
    // One channel for each one-channel input, two for each two-channel input.
    std::int32_t GetEnabledInputChannelCount() override;
    std::int32_t GetOutputCountAgain() override { return GetOutputCount(); }
    std::int32_t GetOutputChannelsAgain(std::int32_t output) override {
        return GetOutputChannels(output);
    }
    HRESULT GetOutputName(std::int32_t output, WCHAR* buffer, std::int32_t capacity) override;
    HRESULT GetInputChoiceName(std::int32_t choice, WCHAR* buffer, std::int32_t capacity) override;
    std::int32_t GetInputChoiceDriver(std::int32_t choice) override;
    std::int32_t UnusedChoiceQuery(std::int32_t) override { return 0; }
    HRESULT GetOutputNameAgain(std::int32_t output, WCHAR* buffer, std::int32_t capacity) override {
        return GetOutputName(output, buffer, capacity);
    }
    std::int32_t IsValidSampleRate(std::int32_t rate) override;
    std::int32_t IsValidBitDepth(std::int32_t bits) override;
    HRESULT SelectFormat(std::int32_t rate, std::int32_t bits) override;
    std::int32_t GetDefaultSampleRate() override;
    std::int32_t GetFileBitDepth() override;
    HRESULT MoveTakeEvents(std::int32_t choice, void* audioTrack) override;
    HRESULT GetRecordSource(std::int32_t choice, IAudioRecordSource** source) override;
    HRESULT SetSyncTargets(void* positionSink, void* syncMaster, std::int32_t flag) override;
    HRESULT GetAdvise(void** advise) override;
    HRESULT StartTransport() override;
    HRESULT UnusedTransportCall() override { return S_OK; }
    HRESULT StopEngine(std::int32_t keep) override;
    std::int32_t IsTransportRunning() override;
    std::int32_t IsRecording() override;
    HRESULT SetPosition(std::int32_t position, std::int32_t unused) override;
    HRESULT GetPosition(std::int32_t* position) override;
    HRESULT SetPunchRange(std::int32_t in, std::int32_t out) override;
    HRESULT ClearPunchRange() override;
    HRESULT StartRecording() override;
    HRESULT StopRecording() override;
    HRESULT SetLoopRange(std::int32_t start, std::int32_t end) override;
    HRESULT ClearLoopRange() override;
    HRESULT GetNotifyValue(std::int32_t* value) override;
    HRESULT PrepareAt(std::int32_t position, std::int32_t noRecording) override;
    HRESULT FinishTakes() override;

    // ---- IScrub
    HRESULT SetScrub(std::int32_t on, std::int32_t position) override;
    HRESULT ScrubTo(std::int32_t position) override;

    // ---- IFxFactory
    std::int32_t GetCount() override;
    HRESULT GetInfo(std::int32_t index, PlugInRef* info) override;

private:
    HRESULT NoEngine();

    IUnknown& root_;
    CWaveDeviceTable& table_;
    CConfig* config_;
    CRenderEngine* render_ = nullptr;
    CEngineGraphValues* graphValues_ = nullptr;
    std::mutex scrubLock_;
};
