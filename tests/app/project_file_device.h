// A whole project played as the program plays it, into the "Vexil File"
// WAVE device: the real engine root starts over the wave API's own core with
// that device the one enabled output (24-bit stereo), the project is connected
// (its graph gets its hardware output), its audio document becomes the active
// one, and the engine's thread, paced by a manual clock, plays from sample 0.
// What the device wrote is read back as stereo frames of 24-bit words.
// Another output (ALSA's "null") may stand in for the file device, with the
// input of the same name, and a play may be left running between steps.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_layer.h"
#include "audio/data/aud_transport.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/engine/aud_extension.h"
#include "audio/engine/render_engine.h"
#include "audio/engine/render_engine_state.h"
#include "audio/engine/wave_device_table.h"
#include "audio/graph/hw_renderer.h"
#include "foundation/threads/seq_edit_guard.h"
#include "model/seq/seq.h"
#include "platform/audio/devices.h"
#include "platform/audio/wave.h"
#include "platform/system/clock.h"
#include "platform/system/text.h"
#include "tests/support/test_audio_graph.h"

namespace app_test {

class ProjectFileDevice {
public:
    // The played file goes into `home`. `output` names the wave output the
    // engine plays into instead of the file device (ALSA's "null", say).
    explicit ProjectFileDevice(std::filesystem::path home, std::u16string output = u"Vexil File")
        : home_(std::move(home)), wave_(home_ / "played.wav"), output_(std::move(output)) {}
    ~ProjectFileDevice() {
        End();
        Stop();
    }
    ProjectFileDevice(const ProjectFileDevice&) = delete;
    ProjectFileDevice& operator=(const ProjectFileDevice&) = delete;

    // Plays the project from its start for at least `frames` frames and
    // answers the left and right 24-bit words of every frame the device
    // wrote, interleaved; empty after a failure (already reported).
    // `attached`, when given, runs once the project is the engine's and
    // before the transport starts: an edit of a project that is open.
    std::vector<std::int32_t> Play(CSeq* seq, std::int32_t frames,
                                   const std::function<void()>& attached = {}) {
        if (!Begin(seq, attached))
            return {};
        Advance(frames);
        End();
        return ReadWords();
    }

    // Starts playing the project from its start, as Play does, and leaves
    // it playing: Advance moves it on, End stops it. False after a failure
    // (reported).
    bool Begin(CSeq* seq, const std::function<void()>& attached = {}) {
        auto* document = dynamic_cast<CAudDocument*>(seq->GetAudioDocument());
        if (document == nullptr) {
            ADD_FAILURE() << "the project has no audio document";
            return false;
        }
        if (!Start(document->GetSampleRate()))
            return false;
        rate_ = document->GetSampleRate();
        // The project is attached to the engine: its graph gets its
        // hardware output, its document becomes the one the engine renders.
        const HRESULT connected = seq->ConnectHost();
        EXPECT_TRUE(SUCCEEDED(connected)) << std::hex << connected;
        EXPECT_EQ(GetRenderEngine()->SetDocument(document), S_OK);
        if (attached)
            attached();
        IWaveDev* dev = GetAudWaveDev();
        EXPECT_EQ(dev->SetSyncTargets(&sink_, nullptr, 0), S_OK);
        EXPECT_EQ(dev->PrepareAt(0, 1), S_OK);
        EXPECT_EQ(dev->StartTransport(), S_OK);
        playing_ = true;
        return true;
    }

    // Plays at least `frames` more frames, a device buffer at a time.
    void Advance(std::int32_t frames) {
        const std::int32_t block = GetWaveDeviceTable().BufferFrames();
        ASSERT_GT(block, 0);
        RunCycles(frames / block + 1, block, rate_);
    }

    // Stops the transport and the engine that Begin started.
    void End() {
        if (!playing_)
            return;
        playing_ = false;
        IWaveDev* dev = GetAudWaveDev();
        EXPECT_EQ(GetRenderEngine()->IsSound(), 1);
        clock_.reset();
        EXPECT_EQ(dev->StopEngine(1), S_OK);
        EXPECT_EQ(GetRenderEngine()->SetDocument(nullptr), S_OK);
        // The device table outlives this object: it keeps no pointer to it.
        dev->SetSyncTargets(nullptr, nullptr, 0);
        Stop();
    }

    // Runs `run` with the engine up over the file device and the project
    // attached (its document the engine's), the transport stopped: where an
    // offline render of the project runs. False after a failure (reported).
    bool WithEngine(CSeq* seq, const std::function<void()>& run) {
        auto* document = dynamic_cast<CAudDocument*>(seq->GetAudioDocument());
        if (document == nullptr || !Start(document->GetSampleRate()))
            return false;
        // An offline render runs on the real clock.
        clock_.reset();
        EXPECT_TRUE(SUCCEEDED(seq->ConnectHost()));
        EXPECT_EQ(GetRenderEngine()->SetDocument(document), S_OK);
        IWaveDev* dev = GetAudWaveDev();
        EXPECT_EQ(dev->SetSyncTargets(&sink_, nullptr, 0), S_OK);
        run();
        EXPECT_EQ(GetRenderEngine()->SetDocument(nullptr), S_OK);
        dev->SetSyncTargets(nullptr, nullptr, 0);
        Stop();
        return true;
    }

    // Full scale of the 24-bit words.
    static constexpr double kFullScale = double(1 << 23);

private:
    bool Start(std::int32_t rate) {
        std::string ini = "[Wave]\nProfiledMME=1\nWaveOutBuffersMME=4\nWaveOutExtraBuffers=0\n"
                          "BitsPerSample=24\nDefaultSampleRate=" +
                          std::to_string(rate) + "\n[DriverMap.NT]\n";
        std::int32_t chosen = -1;
        for (std::uint32_t i = 0; i < waveOutGetNumDevs(); ++i) {
            WAVEOUTCAPSW caps{};
            if (waveOutGetDevCapsW(i, &caps, sizeof caps) == MMSYSERR_NOERROR &&
                std::u16string(caps.szPname) == output_)
                chosen = static_cast<std::int32_t>(i);
            else
                ini += "UseWaveOut" + std::to_string(i + 1) + "=0\n";
        }
        if (chosen < 0) {
            ADD_FAILURE() << "the wave API lists no output named " << platform::text::toUtf8(output_);
            return false;
        }
        // An input of the same name is enabled too: the engine's position (and the clock of
        // its meters) is timed by an output and an input together.
        for (std::uint32_t i = 0; i < waveInGetNumDevs(); ++i) {
            WAVEINCAPSW caps{};
            if (waveInGetDevCapsW(i, &caps, sizeof caps) != MMSYSERR_NOERROR ||
                std::u16string(caps.szPname) != output_)
                ini += "UseWaveIn" + std::to_string(i + 1) + "=0\n";
        }
        // The engine reads its settings from the configuration folder in force.
        const char* config = std::getenv("VEXIL_HOME");
        std::ofstream((config != nullptr ? std::filesystem::path(config) : home_) / "AUD.INI") << ini;
        platform::audio::SetFileOutputPath(wave_.string());
        SetOutputDeviceSetSink(&SetOutputDeviceSet);
        clock_ = std::make_unique<platform::ManualClock>();
        // Whatever layer the test ran on gives way to the real engine root.
        while (GetAudioStartCount() > 0)
            StopAudioEngine();
        SetAudioExtensionFactory(&GetAudExtensionFactory());
        started_ = true;
        if (StartAudioEngine(kCoreValueWave) != 0 || GetRenderEngine() == nullptr ||
            GetAudWaveDev() == nullptr) {
            ADD_FAILURE() << "the engine did not start over " << platform::text::toUtf8(output_);
            return false;
        }
        EXPECT_TRUE(ConfigureDiskBufferPool(64));
        ResetDiskBufferPool();
        SetGuardRenderEngine(&GetRenderEngineState());
        return true;
    }

    // The device finishes one buffer per step of the manual clock; each
    // step waits (at most 10 s of real time) for the engine's thread to
    // refill it.
    void RunCycles(int cycles, std::int32_t block, std::int32_t rate) {
        CWaveOutDev* out = GetWaveDeviceTable().GetOutputDevice(0);
        ASSERT_TRUE(out != nullptr && out->IsOpen()) << "the graph's renderer opened the file device";
        DeviceBlock* b = out->block;
        const std::int32_t level = b->outstanding.load();
        const auto stepMs = static_cast<std::uint32_t>((block * 1000 + rate - 1) / rate);
        for (int i = 0; i < cycles; ++i) {
            const std::int32_t finished = b->completedCount;
            clock_->advance(stepMs);
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            const auto refilled = [&] {
                return b->completedCount != finished && b->reentryCount.load() == 0 &&
                       b->outstanding.load() >= level;
            };
            while (!refilled() && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
            ASSERT_GT(b->completedCount, finished) << "buffer " << i << " never finished";
        }
    }

    void Stop() {
        clock_.reset();
        if (!started_)
            return;
        started_ = false;
        SetGuardRenderEngine(nullptr);
        while (GetAudioStartCount() > 0)
            StopAudioEngine();
        SetAudioExtensionFactory(nullptr);
        SetOutputDeviceSetSink(nullptr);
        SetOutputDeviceSet(nullptr);
        platform::audio::SetFileOutputPath({});
    }

    std::vector<std::int32_t> ReadWords() const {
        std::ifstream in(wave_, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        if (bytes.size() < 44) {
            ADD_FAILURE() << "the device wrote no WAVE file";
            return {};
        }
        EXPECT_EQ(bytes[22], 2) << "stereo";
        EXPECT_EQ(bytes[34], 24) << "24-bit";
        std::vector<std::int32_t> words;
        for (std::size_t i = 44; i + 3 <= bytes.size(); i += 3) {
            const std::int32_t w = bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16);
            words.push_back((w ^ 0x800000) - 0x800000);
        }
        return words;
    }

    std::filesystem::path home_;
    std::filesystem::path wave_;
    std::u16string output_;
    std::int32_t rate_ = 0;
    bool playing_ = false;
    std::unique_ptr<platform::ManualClock> clock_;
    vexil_test::CountingTimeSink sink_;
    bool started_ = false;
};

}  // namespace app_test
