// Helpers of the render-round tests: a device set that keeps what the
// hardware renderer writes to its first output, and a fixture of WAVE tracks
// whose buses all feed the output bus of the renderer's first pair.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "audio/data/aud_track.h"
#include "audio/data/riff_wave_file.h"
#include "audio/graph/audio_bus.h"
#include "audio/graph/topology_manager.h"
#include "audio/plugins/alloc/aud_media_sample.h"
#include "tests/audio/graph/node_test_support.h"
#include "tests/audio/graph/stream_test_support.h"
#include "tests/support/fake_graph_engine_values.h"
#include "tests/support/wave_file_renderer.h"

namespace round_test {

// Keeps the floats written to the first hardware output, one round after
// another.
class RoundCaptureDevices final : public IOutputDeviceSet {
public:
    RoundCaptureDevices() { SetOutputDeviceSet(this); }
    ~RoundCaptureDevices() { SetOutputDeviceSet(nullptr); }
    std::int32_t GetOutputDeviceCount() override { return outputs; }
    HRESULT WriteOutputDevice(std::int32_t position, IMediaSample* sample,
                              std::uint32_t) override {
        ++writes;
        if (position != 0 || !record)
            return S_OK;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        const auto floats = static_cast<std::size_t>(sample->GetActualDataLength()) / 4;
        // A sample still waiting for its silence reads as silence.
        if (IsZeroFilled(sample, FALSE)) {
            written.insert(written.end(), floats, 0.0f);
        } else {
            const auto* f = reinterpret_cast<const float*>(p);
            written.insert(written.end(), f, f + floats);
        }
        return S_OK;
    }
    HRESULT WriteSilentBlock(std::int32_t) override {
        ++silentBlocks;
        return S_OK;
    }
    HRESULT EnableOutputDevice(std::int32_t, std::uint32_t) override { return S_OK; }
    bool AlwaysOpenAllDevices() override { return false; }

    // The floats written since the last call.
    std::vector<float> Take() {
        std::vector<float> out;
        out.swap(written);
        return out;
    }
    bool record = true;
    std::int32_t outputs = 2;
    std::atomic<int> writes{0};
    std::atomic<int> silentBlocks{0};
    std::vector<float> written;
};

// Connects one output of bus `from` to a new input of bus `to`; `index` gets
// the new input's place among `to`'s inputs (its mixer pin).
inline HRESULT ConnectToNewInput(CTopologyManager* topology, std::int32_t from, std::uint32_t output,
                                 std::int32_t to, std::uint32_t* index) {
    IAudioBus* source = nullptr;
    IAudioBus* target = nullptr;
    HRESULT hr = topology->GetBus(from, &source);
    if (hr == S_OK)
        hr = topology->GetBus(to, &target);
    std::int32_t outputId = 0;
    std::int32_t input = 0;
    if (hr == S_OK)
        hr = static_cast<CAudioBus*>(target)->GetInputCount(index);
    if (hr == S_OK)
        hr = static_cast<CAudioBus*>(source)->GetOutputId(output, &outputId);
    if (hr == S_OK)
        hr = topology->AddNodeInput(to, &input);
    if (hr == S_OK)
        hr = topology->Connect(from, outputId, to, input);
    return hr;
}

// The mixers keep a tiny offset against denormals: far below any sound.
inline bool RoundIsSilent(const std::vector<float>& v) {
    for (float f : v) {
        if (std::abs(f) > 1e-9f)
            return false;
    }
    return !v.empty();
}

// Tracks 1.. (bus n each, a mono 16-bit wave of 20,000 frames) all feeding
// the output bus of the hardware renderer's first pair; blocks of 256.
class RoundFixture : public stream_test::StreamFixture {
protected:
    // The graph with its hardware renderer; `outputBus` feeds the pair at renderer input
    // `pair` (1, the first pair, unless asked).
    void BuildOutputPath(std::uint32_t pair = 1) {
        values.stereoOutputs = outputPairs;
        MakeGraph(16, kBlock);
        engine.blockSize = kBlock;
        ASSERT_EQ(topology->EnsureHardwareRenderer(), S_OK);
        hw = topology->GetHardwareRenderer();
        std::int32_t stream = 0;
        std::int32_t input = 0;
        ASSERT_EQ(hw->GetInputId(pair, &input), S_OK);
        ASSERT_EQ(topology->GetConnection(static_cast<std::int32_t>(hw->GetRendererId()), input,
                                          &outputBus, &stream),
                  S_OK);
    }
    void Build(std::int32_t trackCount = 1, std::uint32_t pair = 1) {
        ASSERT_NO_FATAL_FAILURE(BuildOutputPath(pair));
        for (std::int32_t id = kFirstTrack; id < kFirstTrack + trackCount; ++id) {
            CAudTrack* track = AddTrack(id);
            AddClip(track, 0,
                    Wave("round" + std::to_string(id) + ".wav",
                         file_ref_test::PcmFormat(1, 44100, 16), 20000,
                         [id](std::int64_t k) { return stream_test::WaveValue(k * id + 17 * id); }));
            AddStream(id);
            IAudioBus* made = nullptr;
            if (topology->GetBus(id, &made) != S_OK) {
                ASSERT_EQ(topology->CreateBus(IAudioBus::kTrackBus, id, 0, &made), S_OK);
            }
            std::int32_t in = 0;
            std::uint32_t inputs = 0;
            ASSERT_EQ(Bus(id)->GetInputCount(&inputs), S_OK);
            if (inputs == 0) {
                ASSERT_EQ(topology->AddNodeInput(id, &in), S_OK);
            }
            std::int32_t main = 0;
            ASSERT_EQ(Bus(id)->GetOutputId(0, &main), S_OK);
            ASSERT_EQ(topology->AddNodeInput(outputBus, &in), S_OK);
            ASSERT_EQ(topology->Connect(id, main, outputBus, in), S_OK);
        }
        ASSERT_EQ(topology->RebuildGraphWith(TRUE, TRUE), S_OK);
        ASSERT_EQ(topology->PauseGraph(), S_OK);
        ASSERT_EQ(topology->RunGraph(), S_OK);
        ASSERT_GT(hw->ExpectedInputs(), 0u);
    }
    CAudioBus* Bus(std::int32_t id) {
        IAudioBus* bus = nullptr;
        EXPECT_EQ(topology->GetBus(id, &bus), S_OK);
        return static_cast<CAudioBus*>(bus);
    }
    // One real-time round of the engine's block; the floats it wrote.
    std::vector<float> Round() {
        EXPECT_EQ(source->RenderAudioRound(FALSE, 0), S_OK);
        return devices.Take();
    }
    // What a round from `position` plays when nothing else is going on.
    std::vector<float> RoundAt(std::int32_t position) {
        EXPECT_EQ(source->Seek(position), S_OK);
        EXPECT_EQ(source->StartStreaming(), S_OK);
        return Round();
    }
    // `rounds` rounds from `position`, one after another.
    std::vector<float> Play(std::int32_t position, int rounds) {
        EXPECT_EQ(source->Seek(position), S_OK);
        EXPECT_EQ(source->StartStreaming(), S_OK);
        std::vector<float> all;
        for (int i = 0; i < rounds; ++i) {
            const std::vector<float> round = Round();
            all.insert(all.end(), round.begin(), round.end());
        }
        return all;
    }

    // A file renderer (of `type`, in `format` when given; the caller has installed its maker)
    // writing `path`, fed by a further output of the output bus; the graph rebuilt and running
    // again. Null on failure.
    IAudioRenderer* AddFileRenderer(const std::u16string& path, std::uint32_t type = 2,
                                    const WAVEFORMATEX* format = nullptr) {
        IAudioRenderer* renderer = nullptr;
        EXPECT_EQ(topology->CreateRenderer(type, &renderer), S_OK);
        if (renderer == nullptr)
            return nullptr;
        if (format != nullptr) {
            EXPECT_EQ(renderer->SetFormat(format, 0, 0), S_OK);
        }
        const auto id = static_cast<std::int32_t>(renderer->GetRendererId());
        std::int32_t out = 0;
        std::int32_t in = 0;
        std::uint32_t position = 0;
        const bool connected =
            renderer->SetFileName(0, path.c_str()) == S_OK &&
            topology->AddNodeOutput(outputBus, &out) == S_OK &&
            topology->AddNodeInput(id, &in) == S_OK &&
            topology->Connect(outputBus, out, id, in) == S_OK &&
            Bus(outputBus)->GetOutputIndex(out, &position) == S_OK &&
            topology->EnableNodeOutput(outputBus, position, TRUE) == S_OK &&
            topology->RebuildGraphWith(TRUE, TRUE) == S_OK && topology->PauseGraph() == S_OK &&
            topology->RunGraph() == S_OK;
        EXPECT_TRUE(connected) << "the file renderer is not fed";
        return connected ? renderer : nullptr;
    }
    // The test's WAVE renderer added as AddFileRenderer adds one (the caller
    // installs its maker), its writes failing past `failAfterFrames` frames
    // (-1: never) and its close failing when asked. Null on failure.
    vexil_test::WaveFileRenderer* AddWaveRenderer(const std::u16string& path,
                                                  std::int64_t failAfterFrames = -1,
                                                  bool failClose = false) {
        auto* file = dynamic_cast<vexil_test::WaveFileRenderer*>(AddFileRenderer(path));
        EXPECT_NE(file, nullptr) << "no WAVE renderer";
        if (file != nullptr) {
            file->failAfterFrames = failAfterFrames;
            file->failClose = failClose;
        }
        return file;
    }
    // The interleaved float frames of a rendered WAVE file, and its format.
    static std::vector<float> ReadRenderedWave(const std::u16string& path, WAVEFORMATEX* format) {
        CRiffWaveFile file;
        if (file.Open(path.c_str(), kWaveRead, 0, 0) != S_OK || file.GetFormat() == nullptr) {
            ADD_FAILURE() << "no rendered file";
            return {};
        }
        *format = *file.GetFormat();
        const std::int32_t frames = file.GetLength();
        std::vector<float> out(static_cast<std::size_t>(frames) * format->nChannels);
        if (frames > 0) {
            EXPECT_EQ(file.Read(0, 0, out.data(), frames), frames);
        }
        file.Close();
        return out;
    }

    static constexpr std::int32_t kBlock = 256;
    // Track ids double as their buses' node ids: clear of the renderer's.
    static constexpr std::int32_t kFirstTrack = 10;
    vexil_test::FakeGraphEngineValues values;
    // The hardware renderer's stereo pairs (the engine's output devices).
    std::int32_t outputPairs = 2;
    RoundCaptureDevices devices;
    CHwRenderer* hw = nullptr;
    std::int32_t outputBus = 0;
};

}  // namespace round_test
