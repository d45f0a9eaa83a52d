// Test helpers for wave-file records: an audio layer started over a fake
// engine root (which rates and depths the engine accepts, what it reports as
// defaults), small wave files written with the program's writer, and a base
// fixture that frees every record after each test. Tests only; one thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_layer.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/file_ref.h"
#include "audio/data/file_sys.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "platform/system/text.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/audio/data/aud_layer_fakes.h"
#include "tests/support/fake_aud_engine.h"
#include "tests/support/fake_seq_services.h"

namespace file_ref_test {

// The audio layer started over the fake root for the object's lifetime.
class ScopedFakeAudioLayer {
public:
    ScopedFakeAudioLayer() {
        SetAudioExtensionFactory(&factory);
        EXPECT_EQ(StartAudioEngine(32), 0);
    }
    ~ScopedFakeAudioLayer() {
        while (GetAudioStartCount() > 0)
            StopAudioEngine();
        SetAudioExtensionFactory(nullptr);
        FreeDiskBufferPool();
    }
    FakeRefWaveDev& Engine() { return factory.root_.engine; }

    FakeRefFactory factory;
};

inline WAVEFORMATEX PcmFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = bits;
    return f;
}

// Writes a wave whose sample i (counted over all channels) holds the
// little-endian bytes of value(i) at the format's width.
inline void WriteWave(const std::u16string& path, const WAVEFORMATEX& format, std::int32_t frames,
                      const std::function<std::int32_t(std::int64_t)>& value) {
    const int width = format.wBitsPerSample / 8;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(frames) * format.nBlockAlign);
    for (std::size_t i = 0; i < bytes.size() / width; ++i) {
        const std::int32_t v = value(static_cast<std::int64_t>(i));
        for (int b = 0; b < width; ++b)
            bytes[i * width + b] = static_cast<unsigned char>(v >> (8 * b));
    }
    CRiffWaveFile file;
    ASSERT_EQ(file.Open(path.c_str(), kWaveCreate, format.nBlockAlign, 0), S_OK);
    ASSERT_EQ(file.SetFormat(&format), S_OK);
    ASSERT_EQ(file.Write(bytes.data(), frames), frames);
    ASSERT_EQ(file.Close(), S_OK);
}

// Each test starts and ends with an empty record list, in its own folder.
class FileRefFixture : public ::testing::Test {
protected:
    void SetUp() override {
        CFileRef::FreeAll();
        TakeLastAudioError();
    }
    void TearDown() override {
        CFileRef::FreeAll();
        SetActiveAudioDocument(nullptr);
    }

    std::u16string Path(const std::string& leaf) const {
        return platform::text::fromUtf8((std::filesystem::path(home_.path()) / leaf).string());
    }
    static bool Exists(const std::u16string& path) {
        return std::filesystem::exists(platform::text::toUtf8(path));
    }
    // A 16-bit mono wave of `frames` frames holding 0, 1, 2, ...
    std::u16string MonoWave(const std::string& leaf, std::int32_t frames,
                            std::uint32_t rate = 44100) {
        const std::u16string path = Path(leaf);
        WriteWave(path, PcmFormat(1, rate, 16), frames, [](std::int64_t i) {
            return static_cast<std::int32_t>(i);
        });
        return path;
    }
    CAudDocument* NewDocument(std::int32_t rate = 44100, std::int32_t bits = 16) {
        CAudDocument* doc = CAudDocument::Create(
            automationOverride_ ? automationOverride_ : &automation_, rate, bits, 0, nullptr);
        EXPECT_NE(doc, nullptr);
        return doc;
    }

    vexil_test::ScopedConfigFolder home_;
    automation_test::FakeAutomationDoc automation_;
    // When set, new documents keep their automation here instead (a real automation library).
    IAutomationDoc* automationOverride_ = nullptr;
};

}  // namespace file_ref_test
