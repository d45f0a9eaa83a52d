// The picture renderer builds pictures on its worker while the user-interface
// thread asks for peaks at several resolutions and releases records, some in
// the middle of their building. No request may fail or see a torn picture,
// and no unfinished picture file may stay behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/audio/data/wave_picture_fixtures.h"

namespace {

using wave_picture_test::PictureFixture;

class WavePictureStress : public PictureFixture {};

// Frame f of every channel holds (f / 1000) mod 30000: entries of a picture
// show a rising staircase.
std::int32_t PictureStressValue(std::int64_t f, int) {
    return static_cast<std::int32_t>((f / 1000) % 30000);
}

TEST_F(WavePictureStress, RendererBuildsWhileTheInterfaceAsksAndReleases) {
    constexpr int kFiles = 4;
    constexpr std::int32_t kFrames = 200000;
    std::vector<std::u16string> paths;
    for (int i = 0; i < kFiles; ++i)
        paths.push_back(
            Wave16("stress" + std::to_string(i) + ".wav", 2, kFrames, PictureStressValue));

    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::vector<CFileRef*> refs;
        for (const std::u16string& path : paths) {
            CFileRef* ref = CFileRef::Open(nullptr, path.c_str(), false);
            ASSERT_NE(ref, nullptr);
            refs.push_back(ref);
        }
        // Ask until every picture is there, releasing one record early in
        // odd rounds.
        bool released = false;
        for (int tries = 0; tries < 100000; ++tries) {
            int ready = 0;
            for (CFileRef*& ref : refs) {
                if (ref == nullptr) {
                    ++ready;
                    continue;
                }
                for (double f : {64.0, 300.0, 1000.0}) {
                    std::int16_t out[4 * 8] = {};
                    void* cursor = out;
                    const HRESULT hr = ref->GetPeaks(1000, 101000, f, &cursor, 8);
                    ASSERT_GE(hr, 0);
                    if (hr == 0) {
                        // Column 0 covers about frames 1000..13500: the
                        // staircase's first steps, never garbage.
                        EXPECT_GE(out[0], 0);
                        EXPECT_LE(out[0], out[2]);
                        EXPECT_LE(out[2], 101);
                        if (f == 1000.0)
                            ++ready;
                    }
                }
            }
            if (!released && round % 2 == 1) {
                refs[0]->Release();
                refs[0] = nullptr;
                released = true;
            }
            if (ready == kFiles)
                break;
            std::this_thread::yield();
        }
        for (CFileRef* ref : refs)
            if (ref != nullptr)
                ref->Release();
        // Every picture left in the folder is a finished one.
        for (const auto& entry :
             std::filesystem::directory_iterator(platform::text::toUtf8(Path("pics")))) {
            CRiffWaveFile wave;
            const std::u16string name = platform::text::fromUtf8(entry.path().string());
            ASSERT_EQ(wave.Open(name.c_str(), kWaveRead, 0, 0), S_OK);
            EXPECT_EQ(wave.GetLength(), 2 * (kFrames / 128));
        }
        // Odd rounds start over from nothing.
        if (round % 2 == 1)
            std::filesystem::remove_all(platform::text::toUtf8(Path("pics")) + "/");
        std::filesystem::create_directories(platform::text::toUtf8(Path("pics")));
    }
}

}  // namespace
