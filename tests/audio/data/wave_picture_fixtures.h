// Test helpers for waveform pictures: a picture folder of the test's own,
// default picture settings, a renderer whose steps the test allows, and
// waiting for a picture to be built. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "audio/data/aud_config.h"
#include "audio/data/wave_picture.h"
#include "tests/audio/data/file_ref_fixtures.h"

namespace wave_picture_test {

// Steps the renderer may still take; negative: any number.
inline std::atomic<int> g_pictureSteps{-1};

inline bool PictureHeld() {
    int steps = g_pictureSteps.load();
    while (steps != 0) {
        if (steps < 0)
            return false;
        if (g_pictureSteps.compare_exchange_weak(steps, steps - 1))
            return false;
    }
    return true;
}

// Picture settings at their defaults with a picture folder of the test's own,
// and a renderer that steps only as g_pictureSteps allows (any number to
// begin with); everything is restored when the scope ends.
class PictureSettingsScope {
public:
    explicit PictureSettingsScope(const std::u16string& folder) {
        CAudConfig& config = GetAudConfig();
        saved_[0] = config.picCacheMB;
        saved_[1] = config.picCacheZoom;
        saved_[2] = config.picCacheLevels;
        savedDir_ = config.pictureDir;
        config.picCacheMB = 500;
        config.picCacheZoom = 128;
        config.picCacheLevels = 2;
        std::filesystem::create_directories(platform::text::toUtf8(folder));
        config.pictureDir = folder;
        g_pictureSteps = -1;
        CFileRef::GetRenderer().SetTransportQuery(&PictureHeld);
    }
    ~PictureSettingsScope() {
        g_pictureSteps = -1;
        CFileRef::GetRenderer().Stop();
        CFileRef::GetRenderer().SetTransportQuery(nullptr);
        CAudConfig& config = GetAudConfig();
        config.picCacheMB = saved_[0];
        config.picCacheZoom = saved_[1];
        config.picCacheLevels = saved_[2];
        config.pictureDir = savedDir_;
    }
    PictureSettingsScope(const PictureSettingsScope&) = delete;
    PictureSettingsScope& operator=(const PictureSettingsScope&) = delete;

private:
    std::int32_t saved_[3] = {};
    std::u16string savedDir_;
};

class PictureFixture : public file_ref_test::FileRefFixture {
protected:
    void SetUp() override {
        FileRefFixture::SetUp();
        settings_.emplace(Path("pics"));
    }
    void TearDown() override {
        g_pictureSteps = -1;
        FileRefFixture::TearDown();
        settings_.reset();
    }
    // Waits (generously) until the renderer holds no request for the record.
    static bool WaitForPicture(CFileRef* ref) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (CFileRef::GetRenderer().Contains(ref)) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    // A 16-bit wave; every sample of frame f, channel c holds value(f, c).
    std::u16string Wave16(const std::string& leaf, std::uint16_t channels, std::int32_t frames,
                          const std::function<std::int32_t(std::int64_t, int)>& value) {
        const std::u16string path = Path(leaf);
        file_ref_test::WriteWave(
            path, file_ref_test::PcmFormat(channels, 44100, 16), frames,
            [&](std::int64_t s) { return value(s / channels, static_cast<int>(s % channels)); });
        return path;
    }

    std::optional<PictureSettingsScope> settings_;
};

}  // namespace wave_picture_test
