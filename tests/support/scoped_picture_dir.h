// Test helper: waveform pictures of the audio files a test opens go to a folder of the test's
// while it lives, never into the working folder; the earlier folder comes back afterwards.
#pragma once

#include <filesystem>
#include <string>

#include "audio/data/aud_config.h"
#include "platform/system/text.h"

namespace vexil_test {

class ScopedPictureDir {
public:
    explicit ScopedPictureDir(const std::filesystem::path& folder) : saved_(GetAudConfig().pictureDir) {
        GetAudConfig().pictureDir = platform::text::fromUtf8(folder.string());
    }
    ~ScopedPictureDir() { GetAudConfig().pictureDir = saved_; }
    ScopedPictureDir(const ScopedPictureDir&) = delete;
    ScopedPictureDir& operator=(const ScopedPictureDir&) = delete;

private:
    decltype(GetAudConfig().pictureDir) saved_;
};

}  // namespace vexil_test
