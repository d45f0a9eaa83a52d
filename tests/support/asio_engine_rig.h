// Test and benchmark helper: the engine's real device table, render engine and audio thread
// over the process's ASIO core, with a host of its own for the core's buffer switch, so that
// the switch runs real processing cycles on the driver's thread without an engine root.
// Header only: the executables that use it link the audio engine themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/audio_thread.h"
#include "audio/engine/config.h"
#include "audio/engine/core_asio.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/render_engine.h"
#include "audio/engine/wave_device_table.h"
#include "interfaces/audio_source.h"
#include "platform/system/clock.h"
#include "platform/system/sync.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/test_audio_graph.h"

namespace vexil_test {

// Writes the next words of a ramp, left `next`, right `-next`, into each open output's next
// buffer and hands it to the core, as the hardware renderers do.
inline void WriteRampToOutputs(CWaveDeviceTable& table, std::int32_t& next) {
    CWaveCore* core = GetCurrentWaveCore();
    for (std::int32_t i = 0; i < table.OutputCount(); ++i) {
        CWaveOutDev* out = table.GetOutputDevice(i);
        if (!out->IsOpen()) {
            continue;
        }
        DeviceBlock* b = out->block;
        const std::int32_t h = (b->ringIndex + b->outstanding.load()) % b->headerCount;
        auto* words = reinterpret_cast<std::int32_t*>(b->bufferPointers[h]);
        for (std::int32_t f = 0; f < table.BufferFrames(); ++f) {
            words[2 * f] = next;
            words[2 * f + 1] = -next;
            ++next;
        }
        b->frameCounts[h] = table.BufferFrames();
        core->OutWrite(b, h);
    }
}

// The switch's way to the rig's engine objects: counts cycles, failures and the allocations
// of whole cycles, and, when given room, keeps each cycle's duration in microseconds.
class AsioRigHost final : public IAsioEngineHost {
public:
    AsioRigHost(CWaveDeviceTable& table, CConfig& config) : table_(table), config_(config) {}
    bool HasRenderEngine() override { return engine != nullptr; }
    bool IsSound() override { return engine != nullptr && engine->IsSound() != 0; }
    void RunCycle() override {
        const std::uint64_t before = AllocationsOnThisThread();
        std::int64_t begun = 0;
        if (!durations.empty()) {
            QueryPerformanceCounter(&begun);
        }
        thread->RunCycle();
        if (!durations.empty()) {
            std::int64_t ended = 0;
            std::int64_t frequency = 1;
            QueryPerformanceCounter(&ended);
            QueryPerformanceFrequency(&frequency);
            const std::size_t n = timed.load(std::memory_order_relaxed);
            if (n < durations.size()) {
                durations[n] = static_cast<double>(ended - begun) * 1e6 / static_cast<double>(frequency);
                timed.store(n + 1, std::memory_order_release);
            }
        }
        cycleAllocations.fetch_add(AllocationsOnThisThread() - before);
        cycles.fetch_add(1);
    }
    void ReportStreamFailure() override {
        failures.fetch_add(1);
        if (engine != nullptr && stopOnFailure) {
            engine->SetFailed(true);
            engine->OnEngineEvent(CAudioThread::kStreamFailedReport, E_FAIL, 0);
        }
    }
    void ResetDevices() override { table_.ResetDeviceFlags(); }
    void StartTransport() override {}
    std::int32_t BufferFrames() override { return table_.BufferFrames(); }
    std::int32_t SampleRate() override { return table_.SampleRate(); }
    std::vector<std::int32_t> SampleRates() override { return config_.SampleRateList(); }
    std::int32_t FirstEnabledDevice(bool* input) override {
        const CDeviceTables& t = config_.Tables();
        *input = t.enabledOutputCount == 0;
        return t.enabledOutputCount > 0   ? t.enabledOutputs[0].device
               : t.enabledInputCount > 0 ? t.enabledInputs[0].device
                                          : -1;
    }

    CRenderEngine* engine = nullptr;
    CAudioThread* thread = nullptr;
    // Whether a failure report fails the engine, as the engine root's does.
    bool stopOnFailure = false;
    std::atomic<int> cycles{0};
    std::atomic<int> failures{0};
    std::atomic<std::uint64_t> cycleAllocations{0};
    // Sized before the devices start; filled by the driver's thread.
    std::vector<double> durations;
    std::atomic<std::size_t> timed{0};

private:
    CWaveDeviceTable& table_;
    CConfig& config_;
};

// The device table opened on the first output and input pair of the listed ASIO drivers,
// a render engine whose graph root is `root`, and the audio thread whose cycle the switch runs.
class AsioEngineRig {
public:
    AsioEngineRig() = default;
    AsioEngineRig(const AsioEngineRig&) = delete;
    AsioEngineRig& operator=(const AsioEngineRig&) = delete;
    ~AsioEngineRig() { Close(); }

    // `settings` is the folder whose "AUD.INI" the configuration reads; `ini` is written there.
    // The render engine plays `project` when given, else the rig's document, whose graph root
    // is `root`.
    HRESULT Open(const std::filesystem::path& settings, const std::string& ini, IAudioSource* root,
                 IAudioDocument* project = nullptr) {
        core.Shutdown();
        if (const HRESULT hr = core.Init(); FAILED(hr)) {
            return hr;
        }
        previous_ = GetCurrentWaveCore();
        SetCurrentWaveCore(&core);
        opened_ = true;
        core.SetEvents(nullptr, &engineEvent);
        core.SetEngineHost(&host);
        std::ofstream(settings / "AUD.INI") << ini;
        if (core.OutGetNumDevs() == 0 || core.InGetNumDevs() == 0) {
            return E_FAIL;
        }
        config.SetDriverModel(ProfileModel::Asio);
        if (const HRESULT hr = BuildDeviceTables(core, config); FAILED(hr)) {
            return hr;
        }
        config.LoadOrSave(false);
        table.Attach(&config);
        if (const HRESULT hr = table.Open(); FAILED(hr)) {
            return hr;
        }
        table.GetOutputDevice(0)->SetActive(1);
        table.GetInputDevice(0)->SetActive(1);
        topology.root = root;
        CRenderEngine* raw = nullptr;
        if (const HRESULT hr = CRenderEngine::Create(table, &config, &raw); FAILED(hr)) {
            return hr;
        }
        engine.reset(raw);
        if (const HRESULT hr = engine->Open(); FAILED(hr)) {
            return hr;
        }
        if (const HRESULT hr = engine->SetDocument(project != nullptr ? project : &document);
            FAILED(hr)) {
            return hr;
        }
        thread = std::make_unique<CAudioThread>(table, engine->ThreadFace(), &engineEvent, nullptr);
        table.SetAudioThread(thread.get());
        engine->SetAudioThread(thread.get());
        host.engine = engine.get();
        host.thread = thread.get();
        return S_OK;
    }

    void Close() {
        if (!opened_) {
            return;
        }
        opened_ = false;
        table.Stop();
        host.engine = nullptr;
        host.thread = nullptr;
        engine.reset();
        table.Shutdown();
        table.SetAudioThread(nullptr);
        thread.reset();
        core.Shutdown();
        SetCurrentWaveCore(previous_);
    }

    CCoreAsio& core = CCoreAsio::Instance();
    platform::Event engineEvent{true, false};
    CConfig config;
    CWaveDeviceTable table;
    AsioRigHost host{table, config};
    ScriptedTopology topology;
    CountingTimeSink timeSink;
    GraphDocument document{&topology};
    std::unique_ptr<CRenderEngine> engine;
    std::unique_ptr<CAudioThread> thread;

private:
    CWaveCore* previous_ = nullptr;
    bool opened_ = false;
};

}  // namespace vexil_test
