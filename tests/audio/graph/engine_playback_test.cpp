// A project of WAVE tracks played through the render engine itself: the
// engine starts the transport, its audio thread renders each cycle's rounds
// through the project's graph, and the hardware renderer's blocks reach the
// card's buffers through the engine's output devices. What the card receives
// is compared with the same project rendered round by round by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_layer.h"
#include "audio/data/samples/sample_blocks.h"
#include "audio/engine/aud_extension.h"
#include "audio/engine/audio_thread.h"
#include "audio/engine/config.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/output_device_writes.h"
#include "audio/engine/render_engine.h"
#include "audio/engine/render_engine_state.h"
#include "audio/engine/sample_buffers.h"
#include "audio/engine/wave_device_table.h"
#include "audio/graph/mix_schedule.h"
#include "audio/graph/mixer.h"
#include "audio/graph/topology_manager.h"
#include "foundation/threads/seq_edit_guard.h"
#include "platform/audio/devices.h"
#include "platform/audio/wave.h"
#include "platform/system/clock.h"
#include "platform/system/sync.h"
#include "tests/audio/graph/round_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/fake_aud_param_collection.h"
#include "tests/support/fake_automation_renderer.h"
#include "tests/support/scripted_wave_core.h"
#include "tests/support/test_audio_graph.h"
#include "tests/support/wave_file_renderer.h"
#include "audio/graph/click_node.h"
#include "midi/click/metronome_audio.h"
#include "midi/host/midi_fx_context.h"
#include "model/seq/seq.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "tests/support/fake_seq_services.h"

namespace {

// The card's driver: keeps every buffer the engine queues on one output, in
// order.
class RecordingCore final : public vexil_test::ScriptedCore {
public:
    MMRESULT OutWrite(DeviceBlock* b, std::int32_t index) override {
        WAVEHDR* header = b->Header(index);
        if (b == recorded) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(header->lpData);
            written.insert(written.end(), p, p + header->dwBufferLength);
        }
        header->dwFlags &= ~WHDR_DONE;
        b->outstanding.fetch_add(1);
        return 0;
    }
    DeviceBlock* recorded = nullptr;
    std::vector<std::uint8_t> written;
};

// An offline render's sink: logs its bracket and lets the render run to
// its end.
class RenderSink final : public IRenderSink {
public:
    HRESULT Begin() override {
        calls.push_back("begin");
        return S_OK;
    }
    HRESULT End() override {
        calls.push_back("end");
        return S_OK;
    }
    HRESULT Advance(std::int64_t) override { return S_OK; }
    BOOL ShouldStop(std::int64_t, std::int64_t) override { return FALSE; }
    std::vector<std::string> calls;
};

// 24-bit words of a byte stream of packed stereo frames.
std::vector<std::int32_t> Words24(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int32_t> words;
    for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
        const std::int32_t w = bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16);
        words.push_back((w ^ 0x800000) - 0x800000);
    }
    return words;
}

class EnginePlaybackTest : public round_test::RoundFixture {
protected:
    void SetUp() override {
        RoundFixture::SetUp();
        previous_ = GetCurrentWaveCore();
        SetCurrentWaveCore(&core);
        // Two pairs, as the renderer of the test's graph has.
        core.outputs = {vexil_test::FakeWaveCore::Caps(kCoreKindWave, u"Card"),
                        vexil_test::FakeWaveCore::Caps(kCoreKindWave, u"Second")};
        core.inputs = {vexil_test::FakeWaveCore::Caps(kCoreKindWave, u"Card")};
        RegisterMixScheduleFactory();
    }
    void TearDown() override {
        render.reset();
        SetOutputDeviceSet(&devices);
        table.SetSyncTargets(nullptr, nullptr, 0);
        table.Shutdown();
        SetCurrentWaveCore(previous_);
        SetMixScheduleFactory(nullptr);
        SetGuardRenderEngine(&engine);
        RoundFixture::TearDown();
    }
    // The card at 24 bits (no dither) with four buffers.
    void OpenCard() {
        std::ofstream(home_.path() / "AUD.INI")
            << "[Wave]\nProfiledMME=1\nWaveOutBuffersMME=4\nWaveOutExtraBuffers=0\n"
               "BitsPerSample=24\n";
        ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
        config.LoadOrSave(false);
        table.Attach(&config);
        ASSERT_EQ(table.Open(), S_OK);
        table.GetOutputDevice(0)->SetActive(1);
        // The time sink counts the driver's completions for the cycle.
        table.SetSyncTargets(&sink, nullptr, 0);
        block = table.BufferFrames();
        ASSERT_GT(block, 0);
    }
    // The project rendered by the test, round by round, from `start` (the
    // two priming rounds included): the words the card should hold.
    std::vector<std::int32_t> Expected(std::int32_t start, int rounds) {
        engine.blockSize = static_cast<std::uint32_t>(block);
        engine.open = TRUE;
        EXPECT_EQ(topology->RebuildGraphFor(TRUE), S_OK);
        source->SetState(TRUE);
        EXPECT_EQ(source->Seek(start), S_OK);
        EXPECT_EQ(source->StartStreaming(), S_OK);
        std::vector<float> floats = devices.Take();
        for (int i = 2; i < rounds; ++i) {
            const std::vector<float> round = Round();
            floats.insert(floats.end(), round.begin(), round.end());
        }
        std::vector<std::uint8_t> bytes(floats.size() * 3);
        FloatToInt24Block(bytes.data(), floats.data(), static_cast<std::int32_t>(floats.size()),
                          double(1 << 23), 2, 6);
        engine.open = FALSE;
        return Words24(bytes);
    }
    // The same project played by the render engine and its audio thread,
    // with `workers` mix workers, for `cycles` cycles after the first: what
    // the card received.
    std::vector<std::int32_t> Played(std::int32_t start, int cycles, std::int32_t workers) {
        SetGuardRenderEngine(&GetRenderEngineState());
        CRenderEngine* raw = nullptr;
        EXPECT_EQ(CRenderEngine::Create(table, &config, &raw), S_OK);
        render.reset(raw);
        EXPECT_EQ(config.SetMixThreadCount(workers), S_OK);
        EXPECT_EQ(render->EnableMixThreads(workers > 0), S_OK);
        EXPECT_EQ(render->MixSchedule() != nullptr, workers > 0);
        EXPECT_EQ(GetEngineMixSchedule() != nullptr, workers > 0) << "the rounds find the workers";
        EXPECT_EQ(render->Open(), S_OK);
        CEngineOutputDevices outputs(table);
        SetOutputDeviceSet(&outputs);
        vexil_test::GraphDocument document{topology.get()};
        EXPECT_EQ(render->SetDocument(&document), S_OK);
        platform::Event completion(false, false);
        CAudioThread thread(table, render->ThreadFace(), nullptr, &completion);
        core.recorded = table.GetOutputDevice(0)->block;
        EXPECT_EQ(render->StartAt(start, true, true), S_OK);
        EXPECT_EQ(table.GetOutputDevice(0)->block, core.recorded);
        EXPECT_EQ(render->StartTransport(), S_OK);
        DeviceBlock* out = table.GetOutputDevice(0)->block;
        for (std::int32_t h = 0; h < out->headerCount; ++h)
            out->Header(h)->dwFlags |= WHDR_DONE;
        // The driver has played what the priming queued and asks for a full
        // ring; then it finishes one buffer a cycle.
        core.m_completionCount = out->headerCount;
        completion.Set();
        EXPECT_EQ(thread.RunCycle(), S_OK);
        // Each finished buffer is refilled by exactly one block of the
        // buffer size the open engine chose (24-bit stereo frames).
        const std::size_t bufferBytes = static_cast<std::size_t>(table.BufferFrames()) * 6;
        for (int i = 0; i < cycles; ++i) {
            const std::size_t before = core.written.size();
            out->Header(out->ringIndex)->dwFlags |= WHDR_DONE;
            completion.Set();
            EXPECT_EQ(thread.RunCycle(), S_OK);
            EXPECT_EQ(core.written.size() - before, bufferBytes) << "cycle " << i;
        }
        EXPECT_EQ(render->IsSound(), 1);
        EXPECT_GE(source->GetRenderPosition(), start + (2 + cycles) * block);
        EXPECT_EQ(render->CloseDevicesAndStop(), S_OK);
        EXPECT_EQ(render->SetDocument(nullptr), S_OK);
        SetOutputDeviceSet(&devices);
        render.reset();
        // The closed engine took its sample pool away: the test's serves again.
        EXPECT_EQ(GetEngineSampleAllocator(), nullptr);
        SetEngineSampleAllocator(pool.Impl());
        SetGuardRenderEngine(&engine);
        std::vector<std::int32_t> words = Words24(core.written);
        core.written.clear();
        return words;
    }

    RecordingCore core;
    CConfig config;
    CWaveDeviceTable table;
    vexil_test::CountingTimeSink sink;
    std::unique_ptr<CRenderEngine> render;
    std::int32_t block = 0;

private:
    CWaveCore* previous_ = nullptr;
};

TEST_F(EnginePlaybackTest, TheEnginesAudioThreadPlaysTheProjectIntoTheCardWithAnyWorkerCount) {
    Build(2);
    OpenCard();
    constexpr int kCycles = 3;
    std::vector<std::int32_t> first;
    for (std::int32_t workers = 0; workers <= 3; ++workers) {
        SCOPED_TRACE(workers);
        const std::vector<std::int32_t> played = Played(500, kCycles, workers);
        ASSERT_FALSE(played.empty());
        ASSERT_EQ(played.size() % static_cast<std::size_t>(2 * block), 0u) << "whole buffers";
        if (workers == 0) {
            // What the card received is the project's mix, round after round
            // from the start, exactly as the test renders it.
            const int rounds = static_cast<int>(played.size() / static_cast<std::size_t>(2 * block));
            EXPECT_GE(rounds, 2 + kCycles);
            EXPECT_EQ(played, Expected(500, rounds));
            EXPECT_FALSE(round_test::RoundIsSilent(
                std::vector<float>(played.begin(), played.begin() + 2 * block)));
            first = played;
        } else {
            EXPECT_EQ(played, first) << "worker count never changes what is played";
        }
    }
    EXPECT_EQ(sink.starts.load(), 4) << "each transport start reached the time sink";
}

// The same project from the audio layer's start, as the program plays it:
// StartAudioEngine (32) makes the root over the wave API's own core, with
// "Vexil File" the one output the configuration enables; the project's
// document becomes the render engine's and the engine's own thread, paced by
// the manual clock, plays into the WAVE file the device writes.
class FileDevicePlaybackTest : public EnginePlaybackTest {
protected:
    void SetUp() override {
        EnginePlaybackTest::SetUp();
        // The file device is the one output.
        outputPairs = 1;
        devices.outputs = 1;
        wavePath_ = home_.path() / "played.wav";
        platform::audio::SetFileOutputPath(wavePath_.string());
        SetOutputDeviceSetSink(&SetOutputDeviceSet);
    }
    void TearDown() override {
        clock_.reset();
        while (GetAudioStartCount() > 0) {
            StopAudioEngine();
        }
        SetOutputDeviceSetSink(nullptr);
        platform::audio::SetFileOutputPath({});
        EnginePlaybackTest::TearDown();
    }

    // 24-bit stereo at 44.1 kHz, four buffers, "Vexil File" alone, and the
    // mix workers asked for.
    void WriteSettings(std::int32_t workers) {
        std::string ini = "[Wave]\nProfiledMME=1\nWaveOutBuffersMME=4\nWaveOutExtraBuffers=0\n"
                          "BitsPerSample=24\nDefaultSampleRate=44100\nEnableMixThreads=" +
                          std::to_string(workers > 0 ? 1 : 0) +
                          "\nMixThreadCount=" + std::to_string(workers) + "\n[DriverMap.NT]\n";
        std::int32_t chosen = -1;
        for (std::uint32_t i = 0; i < waveOutGetNumDevs(); ++i) {
            WAVEOUTCAPSW caps{};
            if (waveOutGetDevCapsW(i, &caps, sizeof caps) == MMSYSERR_NOERROR &&
                std::u16string(caps.szPname) == u"Vexil File") {
                chosen = static_cast<std::int32_t>(i);
            } else {
                ini += "UseWaveOut" + std::to_string(i + 1) + "=0\n";
            }
        }
        ASSERT_GE(chosen, 0) << "the wave API lists no file device";
        for (std::uint32_t i = 0; i < waveInGetNumDevs(); ++i) {
            ini += "UseWaveIn" + std::to_string(i + 1) + "=0\n";
        }
        std::ofstream(home_.path() / "AUD.INI") << ini;
    }

    // The real engine root started over the file device, with the project's
    // document made the render engine's: its facade, or null after a failure.
    IWaveDev* StartLayer(std::int32_t workers) {
        WriteSettings(workers);
        clock_ = std::make_unique<platform::ManualClock>();
        SetGuardRenderEngine(&GetRenderEngineState());
        // The fixture's stand-in layer gives way to the real engine root.
        while (GetAudioStartCount() > 0) {
            StopAudioEngine();
        }
        SetAudioExtensionFactory(&GetAudExtensionFactory());
        EXPECT_EQ(StartAudioEngine(kCoreValueWave), 0);
        EXPECT_TRUE(ConfigureDiskBufferPool(64));
        ResetDiskBufferPool();
        CRenderEngine* engineNow = GetRenderEngine();
        IWaveDev* dev = GetAudWaveDev();
        if (engineNow == nullptr || dev == nullptr) {
            ADD_FAILURE() << "the layer started without an engine ";
            return nullptr;
        }
        EXPECT_EQ(engineNow->MixSchedule() != nullptr, workers > 0);
        block = GetWaveDeviceTable().BufferFrames();
        document_ = std::make_unique<vexil_test::GraphDocument>(topology.get());
        EXPECT_EQ(engineNow->SetDocument(document_.get()), S_OK);
        EXPECT_EQ(dev->SetSyncTargets(&sink, nullptr, 0), S_OK);
        return dev;
    }

    // The file device finishes `cycles` buffers, one per step of the manual
    // clock, and the engine's thread refills each.
    void RunCycles(int cycles) {
        CWaveOutDev* out = GetWaveDeviceTable().GetOutputDevice(0);
        ASSERT_TRUE(out != nullptr && out->IsOpen()) << "the graph's renderer opened the file device";
        DeviceBlock* b = out->block;
        const std::int32_t level = b->outstanding.load();
        const std::uint32_t stepMs = static_cast<std::uint32_t>((block * 1000 + 44099) / 44100);
        for (int i = 0; i < cycles; ++i) {
            const std::int32_t finished = b->completedCount;
            clock_->advance(stepMs);
            // At most 10 s of real time for the engine's thread to answer.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // A completion counts first and lowers `outstanding` last, inside a pass that
            // `reentryCount` brackets: only once that pass is over does `outstanding` back at
            // its level show that the engine's thread has refilled the buffer.
            const auto refilled = [&] {
                return b->completedCount != finished && b->reentryCount.load() == 0 &&
                       b->outstanding.load() >= level;
            };
            while (!refilled() && std::chrono::steady_clock::now() < limit) {
                std::this_thread::yield();
            }
            ASSERT_GT(b->completedCount, finished) << "buffer " << i << " never finished";
        }
    }

    // Stops the engine (`stop` does it, or StopEngine keeping nothing
    // running), brings the fixture's stand-in layer back and returns the
    // 24-bit words of the WAVE file the device wrote.
    std::vector<std::int32_t> StopLayer(const std::function<void(IWaveDev*)>& stop = {}) {
        CRenderEngine* engineNow = GetRenderEngine();
        IWaveDev* dev = GetAudWaveDev();
        EXPECT_EQ(engineNow->IsSound(), 1);
        clock_.reset();
        if (stop) {
            stop(dev);
        } else {
            EXPECT_EQ(dev->StopEngine(1), S_OK);
        }
        EXPECT_EQ(engineNow->SetDocument(nullptr), S_OK);
        document_.reset();
        StopAudioEngine();
        SetAudioExtensionFactory(&layer.factory);
        EXPECT_EQ(StartAudioEngine(kCoreValueWave), 0);
        // What the test renders itself goes to its own devices and pool again.
        SetOutputDeviceSet(&devices);
        SetEngineSampleAllocator(pool.Impl());
        SetGuardRenderEngine(&engine);
        std::ifstream in(wavePath_, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        if (bytes.size() < 44) {
            ADD_FAILURE() << "the device wrote no WAVE file";
            return {};
        }
        EXPECT_EQ(bytes[22], 2) << "stereo";
        EXPECT_EQ(bytes[34], 24) << "24-bit";
        return Words24(std::vector<std::uint8_t>(bytes.begin() + 44, bytes.end()));
    }

    // Plays from `start` for `cycles` device buffers after the priming ones,
    // looping over [loopStart, loopEnd) when loopStart >= 0: the 24-bit words
    // the file holds once the layer has stopped.
    std::vector<std::int32_t> PlayedToFile(std::int32_t start, int cycles, std::int32_t workers,
                                           std::int32_t loopStart = -1, std::int32_t loopEnd = -1) {
        IWaveDev* dev = StartLayer(workers);
        if (dev == nullptr) {
            return {};
        }
        // The engine keeps its loop range while the layer stops and starts again (the
        // transport sets and clears it), so a straight play clears what an earlier test set.
        if (loopStart >= 0) {
            EXPECT_EQ(dev->SetLoopRange(loopStart, loopEnd), S_OK);
        } else {
            EXPECT_EQ(dev->ClearLoopRange(), S_OK);
        }
        EXPECT_EQ(dev->PrepareAt(start, 1), S_OK);
        EXPECT_EQ(dev->StartTransport(), S_OK);
        EXPECT_NO_FATAL_FAILURE(RunCycles(cycles));
        return StopLayer();
    }

    std::unique_ptr<vexil_test::GraphDocument> document_;
    std::unique_ptr<platform::ManualClock> clock_;
    std::filesystem::path wavePath_;
};

TEST_F(FileDevicePlaybackTest, TheProjectsMixReachesTheFileDeviceWithAnyWorkerCount) {
    Build(2);
    constexpr int kCycles = 8;
    std::vector<std::int32_t> first;
    for (std::int32_t workers = 0; workers <= 3; ++workers) {
        SCOPED_TRACE(workers);
        std::vector<std::int32_t> played = PlayedToFile(500, kCycles, workers);
        ASSERT_FALSE(played.empty());
        // The manual clock goes before the devices close, so the real clock may play part of
        // one more buffer into the file while the layer stops: whole buffers are compared.
        const int rounds = static_cast<int>(played.size() / static_cast<std::size_t>(2 * block));
        played.resize(static_cast<std::size_t>(rounds) * static_cast<std::size_t>(2 * block));
        EXPECT_GE(rounds, kCycles);
        if (workers == 0) {
            EXPECT_EQ(played, Expected(500, rounds));
            EXPECT_FALSE(round_test::RoundIsSilent(
                std::vector<float>(played.begin(), played.begin() + 2 * block)));
            first = played;
        } else {
            const std::size_t common = std::min(first.size(), played.size());
            EXPECT_TRUE(std::equal(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(common),
                                   first.begin()))
                << "worker count never changes what is played";
        }
    }
}

// A loop set on the engine wraps the streams: past the loop's end the file
// goes on with the loop's start, as the project rendered over the same loop.
// Rounds meeting the loop's end are split and carry the rest into the next,
// so the test renders rounds until it has as many frames as the file.
TEST_F(FileDevicePlaybackTest, ALoopSetOnTheEngineWrapsWhatTheFileDeviceReceives) {
    Build(2);
    constexpr std::int32_t kLoopStart = 1000;
    constexpr std::int32_t kLoopEnd = 7000;
    const std::vector<std::int32_t> played = PlayedToFile(500, 10, 0, kLoopStart, kLoopEnd);
    ASSERT_FALSE(played.empty());
    const int rounds = static_cast<int>(played.size() / static_cast<std::size_t>(2 * block));
    ASSERT_GT(static_cast<std::int64_t>(rounds) * block, 500 + 2 * (kLoopEnd - kLoopStart))
        << "the loop wrapped at least twice";
    engine.loopStart = kLoopStart;
    engine.loopEnd = kLoopEnd;
    std::vector<std::int32_t> looped = Expected(500, 2 * rounds);
    engine.loopStart = -1;
    engine.loopEnd = -1;
    ASSERT_GE(looped.size(), played.size());
    looped.resize(played.size());
    EXPECT_EQ(played, looped);
    std::vector<std::int32_t> straight = Expected(500, rounds);
    straight.resize(played.size());
    EXPECT_NE(played, straight) << "the loop changed what was played";
}

// Scrubbing through the engine facade's scrub face: the engine plays towards
// the position the caller sets, forwards or backwards at up to normal speed,
// and stands still, in silence, once there; ending the scrub closes the
// devices.
TEST_F(FileDevicePlaybackTest, ScrubbingFollowsTheScrubPositionIntoTheFileDevice) {
    Build(2);
    IWaveDev* dev = StartLayer(0);
    ASSERT_NE(dev, nullptr);
    void* face = nullptr;
    ASSERT_EQ(dev->GetSubInterface(platform::com::uuidof<IScrub>(), &face), S_OK);
    IScrub* scrub = static_cast<IScrub*>(face);
    EXPECT_EQ(scrub->ScrubTo(3000), E_FAIL) << "not scrubbing yet";
    CWaveDeviceTable& table = GetWaveDeviceTable();
    // Where the engine stands: what the timing output has played.
    const auto at = [&table] { return table.TimingOutput()->position; };
    constexpr std::int32_t kStart = 2000;
    ASSERT_EQ(scrub->SetScrub(1, kStart), S_OK);
    ASSERT_NE(table.TimingOutput(), nullptr);

    // A target a second ahead: forwards, never past it.
    const std::int32_t ahead = kStart + 44100;
    ASSERT_EQ(scrub->ScrubTo(ahead), S_OK);
    ASSERT_NO_FATAL_FAILURE(RunCycles(6));
    const std::int32_t forward = at();
    EXPECT_GT(forward, kStart + 4 * block) << "scrubbing forwards";
    EXPECT_LT(forward, ahead);
    EXPECT_GT(table.ScrubSpeed(), 0.0);

    // A target behind: backwards.
    const std::int32_t behind = kStart;
    ASSERT_EQ(scrub->ScrubTo(behind), S_OK);
    ASSERT_NO_FATAL_FAILURE(RunCycles(6));
    const std::int32_t backward = at();
    EXPECT_LT(backward, forward - block / 2) << "scrubbing backwards";
    EXPECT_GE(backward, behind);
    EXPECT_LT(table.ScrubSpeed(), 0.0);

    // Held at one position: the engine arrives there and stays.
    ASSERT_EQ(scrub->ScrubTo(backward), S_OK);
    ASSERT_NO_FATAL_FAILURE(RunCycles(8));
    EXPECT_EQ(at(), backward);
    EXPECT_EQ(table.ScrubSpeed(), 0.0);

    const std::vector<std::int32_t> played = StopLayer([&](IWaveDev*) {
        EXPECT_EQ(scrub->SetScrub(0, 0), S_OK);
        EXPECT_FALSE(table.GetOutputDevice(0)->IsOpen()) << "ending the scrub closes the devices";
        EXPECT_EQ(scrub->ScrubTo(3000), E_FAIL) << "the scrub is over";
    });
    const std::size_t buffer = static_cast<std::size_t>(2 * block);
    ASSERT_GE(played.size(), 20 * buffer);
    const auto silent = [&](std::size_t index) {
        return round_test::RoundIsSilent(std::vector<float>(
            played.begin() + static_cast<std::ptrdiff_t>(index * buffer),
            played.begin() + static_cast<std::ptrdiff_t>((index + 1) * buffer)));
    };
    for (std::size_t b = 4; b < 12; ++b) {
        EXPECT_FALSE(silent(b)) << "buffer " << b << " of the moving scrub";
    }
    const std::size_t last = played.size() / buffer - 1;
    EXPECT_TRUE(silent(last)) << "the held scrub plays nothing";
}

}  // namespace

namespace {

// An offline render through the render engine into a file renderer of the
// real topology. However it ends, the sink and the automation renderer are
// ended; a render whose file could not be written or closed reports the
// failure, never success, and leaves no file, partial or whole.
struct OfflineCase {
    const char* what;
    std::int64_t failAfterBlocks;  // -1: the writes never fail
    bool failClose;
    HRESULT result;
    bool kept;
};

class OfflineRenderTest : public EnginePlaybackTest,
                          public ::testing::WithParamInterface<OfflineCase> {};

TEST_P(OfflineRenderTest, AFailingFileRendererFailsTheRenderAndLeavesNoFile) {
    const OfflineCase& c = GetParam();
    Build(2);
    OpenCard();
    vexil_test::WaveFileRenderer::Install maker;
    const std::u16string path = Path("offline.wav");
    vexil_test::WaveFileRenderer* file =
        AddWaveRenderer(path, c.failAfterBlocks < 0 ? -1 : c.failAfterBlocks * block, c.failClose);
    ASSERT_NE(file, nullptr);

    SetGuardRenderEngine(&GetRenderEngineState());
    CRenderEngine* raw = nullptr;
    ASSERT_EQ(CRenderEngine::Create(table, &config, &raw), S_OK);
    render.reset(raw);
    ASSERT_EQ(render->Open(), S_OK);
    CEngineOutputDevices outputs(table);
    SetOutputDeviceSet(&outputs);
    vexil_test::FakeAutomationRenderer automation;
    vexil_test::GraphDocument document{topology.get()};
    document.automationDoc = &automation;
    ASSERT_EQ(render->SetDocument(&document), S_OK);
    RenderSink sink;
    constexpr int kBlocks = 8;
    const HRESULT hr = render->RenderToSink(std::int64_t{kBlocks} * block, &sink, 10'000'000, 0, TRUE);
    EXPECT_EQ(hr, c.result) << " written " << file->FramesWritten() << " block " << block;
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"begin", "end"}));
    ASSERT_FALSE(automation.calls.empty());
    EXPECT_EQ(automation.calls.front(), "begin");
    EXPECT_EQ(automation.calls.back(), "end");
    EXPECT_EQ(automation.refs.load(), 0) << "the render released the automation renderer";
    EXPECT_EQ(Exists(path), c.kept);
    if (c.kept) {
        WAVEFORMATEX format{};
        const std::vector<float> rendered = ReadRenderedWave(path, &format);
        EXPECT_EQ(rendered.size(), std::size_t(2 * kBlocks * block));
        EXPECT_FALSE(round_test::RoundIsSilent(rendered));
    } else {
        EXPECT_TRUE(file->CanRender()) << "the discard forgot the failure with the file";
    }

    EXPECT_EQ(render->SetDocument(nullptr), S_OK);
    SetOutputDeviceSet(&devices);
    render.reset();
    SetEngineSampleAllocator(pool.Impl());
    SetGuardRenderEngine(&engine);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, OfflineRenderTest,
    ::testing::Values(OfflineCase{"complete", -1, false, S_OK, true},
                      OfflineCase{"writeFailsPartWay", 3, false, E_FAIL, false},
                      OfflineCase{"closeFails", -1, true, E_FAIL, false}),
    [](const ::testing::TestParamInfo<OfflineCase>& info) { return std::string(info.param.what); });

}  // namespace

namespace {

// The whole path of a mix, end to end through the engine's own thread into
// the file device: two tracks on WAVE clips, the first fading in and sending
// to an aux bus whose return joins the output, both panned off centre, played
// over a loop. The test works out the mix itself from the clips' samples, the
// linear fade's shape and the gain and pan law of the scripted parameter
// collection, and the file must hold it frame for frame (within the last bit
// of the 24-bit words, since the fade's gain is accumulated across a block),
// whatever the number of mix workers.
class MixPathPlaybackTest : public FileDevicePlaybackTest {
protected:
    static constexpr std::int32_t kTrackA = 10;
    static constexpr std::int32_t kTrackB = 11;
    static constexpr std::int32_t kAux = 500;
    static constexpr std::int32_t kFade = 3000;
    static constexpr std::int32_t kWaveFrames = 20000;
    // Volume and pan of each path, as the scripted collection takes them:
    // left = volume * min(1, 2 (1 - pan)), right = volume * min(1, 2 pan).
    struct PathGain {
        float volume, pan;
        double Left() const { return volume * std::min(1.0, 2.0 * (1.0 - pan)); }
        double Right() const { return volume * std::min(1.0, 2.0 * pan); }
    };
    static constexpr PathGain kMainA{0.5f, 0.25f};
    static constexpr PathGain kSendA{0.5f, 0.5f};
    static constexpr PathGain kMainB{1.0f, 0.75f};
    static constexpr PathGain kAuxReturn{1.0f, 0.5f};
    // The send's second level, which scales both of its sides.
    static constexpr float kSendLevel = 0.5f;

    // Sample k of a track's mono 16-bit clip.
    static std::int32_t ClipValue(std::int32_t track, std::int64_t k) {
        return static_cast<std::int32_t>((k * 37 * track) % 20001) - 10000;
    }

    void BuildMixPath() {
        ASSERT_NO_FATAL_FAILURE(BuildOutputPath());
        IAudioBus* made = nullptr;
        ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, kAux, 0, &made), S_OK);
        ASSERT_EQ(Link(kAux, 0, outputBus, kAuxReturn), S_OK);
        for (const std::int32_t id : {kTrackA, kTrackB}) {
            CAudTrack* track = AddTrack(id);
            stream_test::StreamTestClip* clip = nullptr;
            if (id == kTrackA) {
                clip = &NewClip(kWaveFrames);
                clip->fadeIn = kFade;  // linear (shape 0)
            }
            AddClip(track, 0,
                    Wave("mix" + std::to_string(id) + ".wav", file_ref_test::PcmFormat(1, 44100, 16),
                         kWaveFrames, [id](std::int64_t k) { return ClipValue(id, k); }),
                    clip);
            AddStream(id);
            if (topology->GetBus(id, &made) != S_OK) {
                ASSERT_EQ(topology->CreateBus(IAudioBus::kTrackBus, id, 0, &made), S_OK);
            }
            std::uint32_t inputs = 0;
            std::int32_t in = 0;
            ASSERT_EQ(Bus(id)->GetInputCount(&inputs), S_OK);
            if (inputs == 0) {
                ASSERT_EQ(topology->AddNodeInput(id, &in), S_OK);
            }
            ASSERT_EQ(Link(id, 0, outputBus, id == kTrackA ? kMainA : kMainB), S_OK);
        }
        std::int32_t send = 0;
        ASSERT_EQ(topology->AddNodeOutput(kTrackA, &send), S_OK);
        ASSERT_EQ(Link(kTrackA, 1, kAux, kSendA), S_OK);
        std::uint32_t position = 0;
        ASSERT_EQ(Bus(kTrackA)->GetOutputIndex(send, &position), S_OK);
        ASSERT_EQ(topology->EnableNodeOutput(kTrackA, position, TRUE), S_OK);
        ASSERT_EQ(topology->RebuildGraphWith(TRUE, TRUE), S_OK);
        // The rebuild relinks the controls: the gains go on after it.
        for (const Gain& g : gains_) {
            CMixer* mixer = Bus(g.bus)->GetMixer();
            ASSERT_TRUE(mixer != nullptr && mixer->Input(g.input) != nullptr);
            // A main path reads volume, pan and mute; a send reads its level and
            // pan, a second level that scales both (index 2) and its mute (index 4).
            const bool send = g.mode == kGainStereoSend;
            ASSERT_EQ(mixer->SetInputParams(std::vector<IParamConnection*>(send ? 5 : 3, nullptr),
                                            g.input, g.mode),
                      S_OK);
            auto* params = vexil_test::FakeParamCollectionScope::Of(mixer->Input(g.input)->Params());
            ASSERT_NE(params, nullptr);
            params->logging = false;
            if (send)
                params->values = {g.gain.volume, g.gain.pan, kSendLevel, 0.0f, 0.0f};
            else
                params->values = {g.gain.volume, g.gain.pan, 0.0f};
        }
        ASSERT_EQ(topology->PauseGraph(), S_OK);
        ASSERT_EQ(topology->RunGraph(), S_OK);
    }

    // The 24-bit words the file should hold for `frames` frames played from
    // `start`, wrapping at the loop's end.
    static std::vector<std::int32_t> Mixed(std::int32_t start, std::size_t frames, std::int32_t loopStart,
                                           std::int32_t loopEnd) {
        std::vector<float> floats;
        floats.reserve(2 * frames);
        std::int32_t p = start;
        for (std::size_t n = 0; n < frames; ++n, ++p) {
            if (p >= loopEnd)
                p = loopStart;
            const double fade = p < kFade ? double(p) / kFade : 1.0;
            const double a = ClipValue(kTrackA, p) / 32768.0 * fade;
            const double b = ClipValue(kTrackB, p) / 32768.0;
            const double auxLeft = a * kSendA.Left() * kSendLevel;
            const double auxRight = a * kSendA.Right() * kSendLevel;
            floats.push_back(static_cast<float>(a * kMainA.Left() + b * kMainB.Left() +
                                                auxLeft * kAuxReturn.Left()));
            floats.push_back(static_cast<float>(a * kMainA.Right() + b * kMainB.Right() +
                                                auxRight * kAuxReturn.Right()));
        }
        std::vector<std::uint8_t> bytes(floats.size() * 3);
        FloatToInt24Block(bytes.data(), floats.data(), static_cast<std::int32_t>(floats.size()),
                          double(1 << 23), 2, 6);
        return Words24(bytes);
    }

private:
    struct Gain {
        std::int32_t bus;
        std::uint32_t input;
        std::uint32_t mode;
        PathGain gain;
    };
    // Connects an output of one bus to a new input of another, noting the
    // gain that input mixes with.
    HRESULT Link(std::int32_t from, std::uint32_t output, std::int32_t to, PathGain gain) {
        std::uint32_t index = 0;
        const HRESULT hr = round_test::ConnectToNewInput(topology.get(), from, output, to, &index);
        if (hr == S_OK)
            gains_.push_back({to, index, output == 0 ? kGainStereoMain : kGainStereoSend, gain});
        return hr;
    }

    vexil_test::FakeParamCollectionScope collections_;
    std::vector<Gain> gains_;
};

TEST_F(MixPathPlaybackTest, FadePanSendAndLoopReachTheFileDeviceAsTheTestMixesThem) {
    ASSERT_NO_FATAL_FAILURE(BuildMixPath());
    constexpr std::int32_t kStart = 500;
    constexpr std::int32_t kLoopStart = 1000;
    constexpr std::int32_t kLoopEnd = 7000;
    constexpr int kCycles = 10;
    std::vector<std::int32_t> first;
    for (std::int32_t workers = 0; workers <= 3; ++workers) {
        SCOPED_TRACE(workers);
        std::vector<std::int32_t> played = PlayedToFile(kStart, kCycles, workers, kLoopStart, kLoopEnd);
        ASSERT_FALSE(played.empty());
        // Whole buffers only: the real clock may add part of one while the layer stops.
        const std::size_t buffer = static_cast<std::size_t>(2 * block);
        played.resize(played.size() / buffer * buffer);
        ASSERT_GT(played.size() / 2, std::size_t(kStart + 2 * (kLoopEnd - kLoopStart)))
            << "the loop wrapped at least twice";
        if (workers == 0) {
            const std::vector<std::int32_t> mixed =
                Mixed(kStart, played.size() / 2, kLoopStart, kLoopEnd);
            ASSERT_EQ(mixed.size(), played.size());
            std::size_t off = 0;
            for (std::size_t i = 0; i < played.size(); ++i) {
                if (std::abs(played[i] - mixed[i]) > 1 && off++ < 5)
                    ADD_FAILURE() << "frame " << i / 2 << " channel " << i % 2 << ": played "
                                  << played[i] << ", mixed " << mixed[i];
            }
            EXPECT_EQ(off, 0u) << "words further than one step from the mix";
            first = played;
        } else {
            const std::size_t common = std::min(first.size(), played.size());
            EXPECT_TRUE(std::equal(played.begin(),
                                   played.begin() + static_cast<std::ptrdiff_t>(common), first.begin()))
                << "worker count never changes what is played";
        }
    }
}

// The audio metronome through the same file device: a project whose first
// two measures are 4/4 at 240 BPM and whose next two are 7/8 at 300 BPM, its
// click set up in the graph by the metronome as the program does it (the
// click player in the click node's bin, routed to the default output and
// connected to the project's host context). The file holds one click per
// beat of the meter in force, each starting at the beat's sample, the first
// beat of each measure at the first beat's level.
class ClickPlaybackTest : public FileDevicePlaybackTest {
protected:
    static constexpr std::int32_t kQuarter44 = 11025;  // 240 BPM at 44.1 kHz
    static constexpr std::int32_t kEighth78 = 4410;    // an eighth at 300 BPM
    static constexpr std::int32_t kSevenEight = 2 * 3840;  // tick of measure 3

    void SetUp() override {
        FileDevicePlaybackTest::SetUp();
        seq = CSeq::Create(nullptr, 0, 0);
        ASSERT_NE(seq, nullptr);
        CTempoEntry fast;
        fast.tempo = 24000;
        ASSERT_TRUE(seq->GetTempoMap()->InsertEntry(nullptr, fast, nullptr));
        CTempoEntry faster;
        faster.tick = kSevenEight;
        faster.tempo = 30000;
        ASSERT_TRUE(seq->GetTempoMap()->InsertEntry(nullptr, faster, nullptr));
        CMeterEntry sevenEight;
        sevenEight.measure = 3;
        sevenEight.beats = 7;
        sevenEight.denominatorCode = 3;
        ASSERT_TRUE(seq->GetMeterMap()->InsertEntry(sevenEight));
        context.Attach(CMidiFxContext::Create(seq));
        ASSERT_TRUE(context);
        // No click files anywhere: each beat plays the tone of its note.
        SetClickSoundFolder(CString(u"/nonexistent-click-folder"));
    }
    void TearDown() override {
        if (click) {
            click->Disconnect();
            click->TearDown(topology->GetClickGraph());
            click->Delete();
        }
        context = nullptr;
        if (seq) {
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        }
        SetClickSoundFolder(CString());
        FileDevicePlaybackTest::TearDown();
    }
    // The metronome's click in the graph, prepared, connected and running.
    void SetUpClick() {
        click = static_cast<CMetronomeAudio*>(MetronomeAudioFactory().CreateMetronomeAudio());
        IClickGraph* graph = topology->GetClickGraph();
        ASSERT_NE(graph, nullptr);
        ASSERT_EQ(click->SetUp(graph), S_OK);
        ASSERT_TRUE(click->HasPlayer());
        ASSERT_EQ(click->PrepareClick(), S_OK);
        click->SetFirstBeatLevel(127.0f);
        click->SetOtherBeatLevel(64.0f);
        ASSERT_EQ(click->Connect(static_cast<IMPTimeInfo*>(context.Get())), S_OK);
        ASSERT_EQ(click->StartClick(graph, FALSE), S_OK);
        EXPECT_EQ(topology->GetClickNode()->GetState(), 0);
        ASSERT_EQ(topology->StopGraph(), S_OK);
        ASSERT_EQ(topology->RebuildGraphWith(TRUE, TRUE), S_OK);
        ASSERT_EQ(topology->PauseGraph(), S_OK);
        ASSERT_EQ(topology->RunGraph(), S_OK);
        ASSERT_TRUE(topology->HasRoutedProcessorNodes()) << "the click node feeds its output";
    }
    // The frames where a click starts: a sound after at least 64 silent
    // frames, with its first value.
    struct Onset {
        std::int64_t frame;
        double level;
    };
    static std::vector<Onset> Onsets(const std::vector<std::int32_t>& words) {
        std::vector<Onset> found;
        std::int64_t quiet = 64;
        for (std::size_t k = 0; k + 1 < words.size(); k += 2) {
            const double left = words[k] / double(1 << 23);
            EXPECT_EQ(words[k], words[k + 1]) << "the click is centred, frame " << k / 2;
            if (std::abs(left) < 1e-4) {
                ++quiet;
                continue;
            }
            if (quiet >= 64)
                found.push_back({static_cast<std::int64_t>(k / 2), left});
            quiet = 0;
        }
        return found;
    }

    CSeq* seq = nullptr;
    vexil_test::Journal journal;
    vexil_test::FakeAudioDocumentFactory documents{&journal};
    platform::com::ComPtr<CMidiFxContext> context;
    CMetronomeAudio* click = nullptr;
};

TEST_F(ClickPlaybackTest, TheClickSoundsOnEveryBeatOfA44AndA78MeasureAtItsSample) {
    Build(1);
    // Only the click is heard.
    doc->GetTrack(kFirstTrack, false, 0)->SetArchived(true);
    ASSERT_NO_FATAL_FAILURE(SetUpClick());

    // The beats: eight quarters of 4/4, fourteen eighths of 7/8 and the
    // first beat of the measure after them.
    struct Beat {
        std::int64_t frame;
        bool first;
    };
    std::vector<Beat> beats;
    for (std::int32_t k = 0; k < 8; ++k)
        beats.push_back({std::int64_t{k} * kQuarter44, k % 4 == 0});
    for (std::int32_t k = 0; k < 15; ++k)
        beats.push_back({8 * kQuarter44 + std::int64_t{k} * kEighth78, k % 7 == 0});
    const std::int64_t end = beats.back().frame + kEighth78 / 2;

    ASSERT_NO_FATAL_FAILURE(StartLayer(0));
    const int cycles = static_cast<int>(end / block) + 1;
    IWaveDev* dev = GetAudWaveDev();
    ASSERT_NE(dev, nullptr);
    // The engine keeps its loop across projects: an earlier test's must go.
    ASSERT_EQ(dev->ClearLoopRange(), S_OK);
    ASSERT_EQ(dev->PrepareAt(0, 1), S_OK);
    ASSERT_EQ(dev->StartTransport(), S_OK);
    ASSERT_NO_FATAL_FAILURE(RunCycles(cycles));
    const std::vector<std::int32_t> played = StopLayer();
    ASSERT_GE(played.size(), static_cast<std::size_t>(2 * end));

    std::vector<Onset> onsets = Onsets(played);
    // What the real clock may add while the layer stops is not compared.
    while (!onsets.empty() && onsets.back().frame >= end)
        onsets.pop_back();
    std::string heard;
    for (const Onset& onset : onsets)
        heard += " " + std::to_string(onset.frame);
    ASSERT_EQ(onsets.size(), beats.size()) << "clicks at" << heard;
    const double firstLevel = CClickPlayer::kHeadroom;
    const double otherLevel = CClickPlayer::kHeadroom * 64.0 / 127.0;
    for (std::size_t i = 0; i < beats.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(std::abs(onsets[i].frame - beats[i].frame), 1);
        EXPECT_NEAR(onsets[i].level, beats[i].first ? firstLevel : otherLevel, 1e-3);
    }
}

}  // namespace
