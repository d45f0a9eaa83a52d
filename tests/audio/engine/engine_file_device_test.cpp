// The whole engine from the audio layer's start: StartAudioEngine (32) builds
// the root over the wave API's own core, the configuration enables one
// output, a project's audio document becomes the render engine's, and the
// engine's thread plays the test graph's ramp, paced by the manual clock,
// into the "Vexil File" WAVE device (and ALSA's "null"). What the file holds
// is read back and checked sample by sample.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/data/aud_layer.h"
#include "audio/engine/aud_extension.h"
#include "audio/engine/render_engine.h"
#include "audio/engine/wave_device_table.h"
#include "interfaces/aud_engine.h"
#include "platform/audio/devices.h"
#include "platform/audio/wave.h"
#include "platform/system/clock.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/test_audio_graph.h"

namespace {

// Threads of this process, as the kernel lists them.
std::size_t ProcessThreadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

// The wave API's number of the output named `name`; -1 when there is none.
std::int32_t FindWaveOutput(const std::u16string& name) {
    const std::uint32_t count = waveOutGetNumDevs();
    for (std::uint32_t i = 0; i < count; ++i) {
        WAVEOUTCAPSW caps{};
        if (waveOutGetDevCapsW(i, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            std::u16string(caps.szPname) == name) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

// The 16-bit samples of a WAVE file's data chunk and its header's fields.
struct PlayedWave {
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    std::vector<std::int16_t> samples;
};

PlayedWave ReadPlayedWave(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    PlayedWave wave;
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    };
    auto u32 = [&](std::size_t at) { return std::uint32_t{u16(at)} | (std::uint32_t{u16(at + 2)} << 16); };
    if (bytes.size() < 44) {
        ADD_FAILURE() << "no WAVE header in " << path;
        return wave;
    }
    wave.channels = u16(22);
    wave.rate = u32(24);
    wave.bits = u16(34);
    const std::uint32_t dataBytes = u32(40);
    EXPECT_EQ(bytes.size(), 44u + dataBytes) << "the header counts every byte written";
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
        wave.samples.push_back(static_cast<std::int16_t>(u16(at)));
    }
    return wave;
}

class EngineFileDeviceTest : public vexil_test::AudIniTest {
protected:
    void SetUp() override {
        wavePath_ = home.path() / "played.wav";
        platform::audio::SetFileOutputPath(wavePath_.string());
        SetAudioExtensionFactory(&GetAudExtensionFactory());
        threadsBefore_ = ProcessThreadCount();
    }
    void TearDown() override {
        while (GetAudioStartCount() > 0) {
            StopAudioEngine();
        }
        SetAudioExtensionFactory(nullptr);
        platform::audio::SetFileOutputPath({});
    }

    // The configuration enables the named output alone (no inputs), 16-bit
    // stereo at 44.1 kHz with four buffers; then the engine starts as the
    // sequencer starts it.
    void StartWith(const std::u16string& output) {
        const std::int32_t chosen = FindWaveOutput(output);
        ASSERT_GE(chosen, 0) << "the wave API lists no such output";
        std::string ini =
            "[Wave]\nProfiledMME=1\nWaveOutBuffersMME=4\nWaveOutExtraBuffers=0\n"
            "BitsPerSample=16\nDefaultSampleRate=44100\nAlwaysOpenAllDevices=1\n[DriverMap.NT]\n";
        for (std::uint32_t i = 0; i < waveOutGetNumDevs(); ++i) {
            if (static_cast<std::int32_t>(i) != chosen) {
                ini += "UseWaveOut" + std::to_string(i + 1) + "=0\n";
            }
        }
        for (std::uint32_t i = 0; i < waveInGetNumDevs(); ++i) {
            ini += "UseWaveIn" + std::to_string(i + 1) + "=0\n";
        }
        Write(ini);
        ASSERT_EQ(StartAudioEngine(kCoreValueWave), 0);
        ASSERT_NE(GetAudExtension(), nullptr);
        EXPECT_EQ(GetAudExtension()->DriverModel(), CAudExtension::kModelWave);
        table_ = &GetWaveDeviceTable();
        ASSERT_EQ(table_->OutputCount(), 1);
        source_ = std::make_unique<vexil_test::RampRootSource>(*table_);
        source_->handToCore = true;
        source_->primeRounds = 2;
        topology_.root = source_.get();
        document_.rate = 44100;
        // The project becomes current: its audio document is the engine's.
        ASSERT_EQ(GetRenderEngine()->SetDocument(&document_), S_OK);
        dev_ = GetAudWaveDev();
        ASSERT_NE(dev_, nullptr);
        // The sequencer's clock follows the engine: it takes the position
        // reports, and the cycle counts the completions it is told about.
        ASSERT_EQ(dev_->SetSyncTargets(&sink_, nullptr, 0), S_OK);
    }

    // Moves the manual clock on one device buffer at a time until `ms` have
    // passed; after each step waits (at most 10 s of real time) until the
    // engine's thread has refilled what the device finished.
    void PlayFor(std::uint32_t ms) {
        const std::int32_t frames = table_->BufferFrames();
        ASSERT_GT(frames, 0);
        const std::uint32_t stepMs = static_cast<std::uint32_t>((frames * 1000 + 44099) / 44100);
        for (std::uint32_t passed = 0; passed < ms; passed += stepMs) {
            const int before = source_->rounds.load();
            clock_->advance(stepMs);
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (source_->rounds.load() == before && std::chrono::steady_clock::now() < limit) {
                std::this_thread::yield();
            }
            ASSERT_GT(source_->rounds.load(), before) << "no buffer was refilled after " << passed << " ms";
        }
    }

    // Goes before the devices close: closing waits for a cycle that may be
    // in a timed wait on it.
    std::unique_ptr<platform::ManualClock> clock_ = std::make_unique<platform::ManualClock>();
    vexil_test::CountingTimeSink sink_;
    vexil_test::ScriptedTopology topology_;
    vexil_test::GraphDocument document_{&topology_};
    std::unique_ptr<vexil_test::RampRootSource> source_;
    CWaveDeviceTable* table_ = nullptr;
    IWaveDev* dev_ = nullptr;
    std::filesystem::path wavePath_;
    std::size_t threadsBefore_ = 0;
};

TEST_F(EngineFileDeviceTest, TheRampPlaysIntoTheFileDeviceAndStoppingLeavesNoEngineThread) {
    ASSERT_NO_FATAL_FAILURE(StartWith(u"Vexil File"));
    ASSERT_EQ(dev_->PrepareAt(0, 1), S_OK);
    ASSERT_EQ(dev_->StartTransport(), S_OK);
    EXPECT_EQ(GetRenderEngine()->IsStreaming(), S_OK);
    ASSERT_NO_FATAL_FAILURE(PlayFor(2000));
    EXPECT_GT(sink_.reports.load(), 0) << "the sequencer heard where the audio is";
    EXPECT_EQ(GetRenderEngine()->IsSound(), 1);
    clock_.reset();
    EXPECT_EQ(dev_->StopEngine(1), S_OK);
    EXPECT_EQ(GetRenderEngine()->SetDocument(nullptr), S_OK);
    StopAudioEngine();
    EXPECT_EQ(GetAudExtension(), nullptr);
    EXPECT_EQ(GetRenderEngine(), nullptr);
    EXPECT_EQ(ProcessThreadCount(), threadsBefore_) << "an engine thread outlived the engine";

    // Every buffer the device played is in the file, in order: the ramp
    // runs on unbroken from the priming rounds to the last buffer.
    const PlayedWave wave = ReadPlayedWave(wavePath_);
    EXPECT_EQ(wave.channels, 2);
    EXPECT_EQ(wave.rate, 44100u);
    EXPECT_EQ(wave.bits, 16);
    ASSERT_GE(wave.samples.size(), std::size_t{2} * 44100 * 2) << "2 s were played";
    EXPECT_EQ(wave.samples[0], 0);
    for (std::size_t i = 1; i < wave.samples.size(); ++i) {
        ASSERT_EQ(static_cast<std::uint16_t>(wave.samples[i] - wave.samples[i - 1]), 1u)
            << "sample " << i << " breaks the ramp";
    }
}

// ALSA's "null" PCM through the same engine: a second of the manual clock
// plays a second of rounds, none late.
TEST_F(EngineFileDeviceTest, TheRampPlaysASecondOnAlsaNull) {
    if (FindWaveOutput(u"null") < 0) {
        GTEST_SKIP() << "ALSA's null PCM is not listed here";
    }
    ASSERT_NO_FATAL_FAILURE(StartWith(u"null"));
    ASSERT_EQ(dev_->PrepareAt(0, 1), S_OK);
    ASSERT_EQ(dev_->StartTransport(), S_OK);
    ASSERT_NO_FATAL_FAILURE(PlayFor(1000));
    EXPECT_GE(source_->renderedFrames.load(), 44100);
    EXPECT_EQ(GetRenderEngine()->IsSound(), 1) << "no buffer ran dry";
    clock_.reset();
    EXPECT_EQ(dev_->StopEngine(1), S_OK);
    EXPECT_EQ(GetRenderEngine()->SetDocument(nullptr), S_OK);
    StopAudioEngine();
    EXPECT_EQ(ProcessThreadCount(), threadsBefore_);
}

}  // namespace
