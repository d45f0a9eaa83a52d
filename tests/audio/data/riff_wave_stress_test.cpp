// Write-behind under threads: one thread records into eight files, another
// flushes their waiting halves; every file must come out byte-exact. And a
// file writing behind on its own thread while its producer converts into the
// other half in place: the file equals one written plainly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/riff_wave_file.h"
#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"

namespace {

// Reads the whole file into memory. A file that cannot be opened gives an empty vector, so callers
// check the size before they compare contents.
std::vector<unsigned char> WaveStressLoad(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

TEST(RiffWaveStress, EightFilesWrittenBehindAndFlushedElsewhere) {
    vexil_test::ScopedConfigFolder folder;
    GetAudConfig().diskRecBufSize = 2;
    constexpr int kFiles = 8;
    // 40000 frames of 6 bytes, 240000 bytes for each file.
    constexpr std::size_t kBytes = 6 * 40000;  // 24-bit stereo frames
    WAVEFORMATEX format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 48000;
    format.nBlockAlign = 6;
    format.nAvgBytesPerSec = 48000 * 6;
    format.wBitsPerSample = 24;
    std::vector<std::vector<unsigned char>> samples(kFiles, std::vector<unsigned char>(kBytes));
    std::vector<std::unique_ptr<CRiffWaveFile>> files;
    for (int f = 0; f < kFiles; ++f) {
        for (std::size_t i = 0; i < kBytes; ++i) {
            // 31 * i alone repeats every 256 bytes, so a block written one page off would look
            // right. The i >> 9 term adds 8 per 4096 bytes and makes neighbouring pages differ; f
            // * 17 keeps the eight files apart at equal offsets.
            samples[f][i] = static_cast<unsigned char>(i * 31 + f * 17 + (i >> 9));
        }
        const auto name = platform::text::fromUtf8(
            (folder.path() / ("take" + std::to_string(f) + ".wav")).string());
        // Held by pointer, so each file object keeps its address while the vector grows.
        files.push_back(std::make_unique<CRiffWaveFile>());
        ASSERT_EQ(files.back()->Open(name.c_str(), kWaveCreate | kWaveUnbuffered, 6, 0), S_OK);
        ASSERT_EQ(files.back()->SetFormat(&format), S_OK);
        files.back()->SetWriteBehind(true);
    }
    std::atomic<bool> done{false};
    // The flusher only records a failure here; the main thread checks it after the join.
    std::atomic<bool> flushFailed{false};
    std::thread flusher([&] {
        while (!done.load()) {
            // Taken anew on every pass and released at its end, so another thread that wants the
            // lock can get it between flushes.
            platform::RecursiveLockGuard flush(WaveFlushLock());
            if (FlushPending() != S_OK) {
                flushFailed = true;
            }
        }
    });
    std::vector<std::size_t> at(kFiles, 0);
    bool left = true;
    while (left) {
        left = false;
        for (int f = 0; f < kFiles; ++f) {
            if (at[f] == kBytes) {
                continue;
            }
            const std::size_t chunk = std::min<std::size_t>(6 * 300, kBytes - at[f]);
            // WriteDeferred returns the frames it took, which may be fewer than offered. Only
            // those advance the position, and the remainder is offered again in the next round. A
            // full chunk is 300 frames, 1800 bytes; taking one per file in turn keeps all eight
            // recordings in progress together.
            at[f] += static_cast<std::size_t>(files[f]->WriteDeferred(
                         samples[f].data() + at[f], static_cast<std::int32_t>(chunk / 6))) *
                     6;
            left = left || at[f] < kBytes;
        }
        std::this_thread::yield();
    }
    done = true;
    // The flusher must be gone before the files are closed. It may stop with samples still
    // waiting, so the contents are checked only after Close.
    flusher.join();
    EXPECT_FALSE(flushFailed.load());
    for (int f = 0; f < kFiles; ++f) {
        ASSERT_EQ(files[f]->Close(), S_OK);
        const auto bytes = WaveStressLoad(folder.path() / ("take" + std::to_string(f) + ".wav"));
        // The samples start at byte 4096 of the file. The size is asserted first because
        // std::equal would otherwise read past the end of a short file.
        ASSERT_GE(bytes.size(), 4096 + kBytes);
        EXPECT_TRUE(std::equal(samples[f].begin(), samples[f].end(), bytes.begin() + 4096)) << f;
    }
    GetAudConfig().diskRecBufSize = 128;
}

// The mixdown's way: frames stored straight into the write buffer where it
// has room for whole frames, the frame that straddles a half's end (6-byte
// frames, 4096-byte halves) and the rest of its block through WriteBehind,
// while the file's own thread writes each completed half. Blocks of several
// lengths; each file must equal the same samples written plainly.
TEST(RiffWaveStress, HalvesWrittenOnTheFilesOwnThreadEqualAPlainFile) {
    vexil_test::ScopedConfigFolder folder;
    GetAudConfig().diskRecBufSize = 2;
    GetAudConfig().writeCache = 0;
    constexpr std::int32_t kFrames = 40000;
    WAVEFORMATEX format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 48000;
    format.nBlockAlign = 6;
    format.nAvgBytesPerSec = 48000 * 6;
    format.wBitsPerSample = 24;
    format.cbSize = 0;
    std::vector<unsigned char> samples(static_cast<std::size_t>(kFrames) * 6);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Pages 4096 bytes apart differ by 2 through the i >> 11 term, and the pattern does not
        // repeat within the 240000 bytes, so a half that is lost, doubled or swapped changes the
        // file.
        samples[i] = static_cast<unsigned char>(i * 29 + (i >> 11));
    }
    const auto nameOf = [&folder](const std::string& leaf) {
        return platform::text::fromUtf8((folder.path() / leaf).string());
    };
    const auto plainName = nameOf("plain.wav");
    {
        CRiffWaveFile plain;
        ASSERT_EQ(plain.Open(plainName.c_str(), kWaveCreate | kWaveUnbuffered, 6, 0), S_OK);
        ASSERT_EQ(plain.SetFormat(&format), S_OK);
        ASSERT_EQ(plain.Write(samples.data(), kFrames), kFrames);
        ASSERT_EQ(plain.Close(), S_OK);
    }
    // The whole file is kept, header included, so the comparisons below cover more than the
    // samples.
    const std::vector<unsigned char> expected = WaveStressLoad(folder.path() / "plain.wav");
    // In bytes the blocks are 6, 582, 4098, 6144 and 30000: far below a half, just over one, one
    // and a half, and more than seven.
    for (const std::int32_t block : {1, 97, 683, 1024, 5000}) {
        SCOPED_TRACE(block);
        const std::string leaf = "behind" + std::to_string(block) + ".wav";
        const auto name = nameOf(leaf);
        CRiffWaveFile file;
        ASSERT_EQ(file.Open(name.c_str(), kWaveCreate | kWaveUnbuffered, 6, 0), S_OK);
        ASSERT_EQ(file.SetFormat(&format), S_OK);
        ASSERT_TRUE(file.StartWritingBehind(0));  // its own one-page halves
        for (std::int32_t at = 0; at < kFrames;) {
            const std::int32_t n = std::min(block, kFrames - at);
            std::int32_t done = 0;
            while (done < n) {
                std::int32_t room = 0;
                // The room is counted in frames. A fresh half holds 682 whole frames, 4092 bytes;
                // the next frame would put 4 bytes in this half and 2 in the other, so no space is
                // offered for it.
                void* space = file.GetWriteSpace(&room);
                if (space == nullptr) {
                    break;
                }
                const std::int32_t k = std::min(room, n - done);
                std::memcpy(space, samples.data() + static_cast<std::size_t>(at + done) * 6,
                            static_cast<std::size_t>(k) * 6);
                ASSERT_EQ(file.CommitWriteSpace(k), k);
                done += k;
            }
            // Takes everything the loop could not place, in sample order. With 5000-frame blocks
            // the first one stores 682 frames in place and passes 4318 here; with one-frame blocks
            // only the straddling frame itself comes this way.
            if (done < n) {
                ASSERT_EQ(file.WriteBehind(samples.data() + static_cast<std::size_t>(at + done) * 6,
                                           n - done),
                          n - done);
            }
            at += n;
        }
        // 240000 bytes are 58 halves and 2432 bytes over, so Close also has to bring out a partly
        // filled half before the sizes can agree.
        ASSERT_EQ(file.Close(), S_OK);
        EXPECT_FALSE(file.IsWritingBehind());
        const std::vector<unsigned char> bytes = WaveStressLoad(folder.path() / leaf);
        ASSERT_EQ(bytes.size(), expected.size());
        EXPECT_TRUE(bytes == expected);
    }
    GetAudConfig().diskRecBufSize = 128;
}

}  // namespace
