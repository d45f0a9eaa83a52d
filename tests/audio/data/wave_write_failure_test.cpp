// Wave files whose disk refuses a write part-way through a recording: every
// frame that ends up in the file sits at its own place, whether the refused
// half is written later or lost. The refusals are real: a child process
// lowers its file size limit so that writes past a chosen byte fail, and
// lifts it again to make the failure transient.
#include "audio/data/riff_wave_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/data/aud_config.h"
#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"

namespace {

class WaveWriteFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One-page halves: a 16-bit mono half is 2048 frames.
        GetAudConfig().diskRecBufSize = 2;
        GetAudConfig().readCache = 0;
        GetAudConfig().writeCache = 0;
        format_.wFormatTag = WAVE_FORMAT_PCM;
        format_.nChannels = 1;
        format_.nSamplesPerSec = 8000;
        format_.nBlockAlign = 2;
        format_.nAvgBytesPerSec = 16000;
        format_.wBitsPerSample = 16;
        format_.cbSize = 0;
    }
    void TearDown() override { GetAudConfig().diskRecBufSize = 128; }

    std::u16string Name(const char* leaf) const {
        return platform::text::fromUtf8((folder_.path() / leaf).string());
    }

    // Frame i holds the value i, so a frame out of place shows.
    static std::vector<std::int16_t> Ramp(std::int32_t frames) {
        std::vector<std::int16_t> v(static_cast<std::size_t>(frames));
        for (std::int32_t i = 0; i < frames; ++i) {
            v[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
        }
        return v;
    }

    // Runs `body` in a child process (the size limit is process-wide) and
    // answers its exit code; 0 means every step went as the body expected.
    static int InChild(const std::function<int()>& body) {
        const pid_t child = fork();
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            _exit(body());
        }
        if (child < 0) {
            return -1;
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
            return -2;
        }
        return WEXITSTATUS(status);
    }

    // Writes past `bytes` from the file's start fail from now on (0 lifts it).
    static bool LimitFileSize(std::int64_t bytes) {
        const rlimit limit{bytes > 0 ? static_cast<rlim_t>(bytes) : RLIM_INFINITY, RLIM_INFINITY};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }

    static HRESULT Flush() {
        platform::RecursiveLockGuard flush(WaveFlushLock());
        return FlushPending();
    }

    // The frames the file reads back, checked against the ramp: each must
    // hold its own index. Answers the frame count.
    std::int32_t ReadBackInOrder(const std::u16string& name) {
        CRiffWaveFile back;
        EXPECT_EQ(back.Open(name.c_str(), kWaveRead, 0, 0), S_OK);
        const std::int32_t frames = back.Seek(0, 2);
        std::vector<std::int16_t> got(static_cast<std::size_t>(std::max(frames, 0)));
        EXPECT_EQ(back.Read(0, 0, got.data(), frames), frames);
        for (std::int32_t i = 0; i < frames; ++i) {
            if (got[static_cast<std::size_t>(i)] != static_cast<std::int16_t>(i)) {
                ADD_FAILURE() << "frame " << i << " holds " << got[static_cast<std::size_t>(i)];
                break;
            }
        }
        back.Close();
        return frames;
    }

    vexil_test::ScopedConfigFolder folder_;
    WAVEFORMATEX format_{};
};

// Write-behind: the second half's write is refused. That half stays waiting
// (the writer cannot complete the next one past it); when the disk recovers
// before the close it is written at its own place and the take goes on whole,
// otherwise the file ends in front of it and nothing later takes its place.
TEST_F(WaveWriteFailureTest, RefusedHalfWaitsAndIsNeverOvertaken) {
    constexpr std::int32_t kHalf = 2048;
    constexpr std::int32_t kTotal = 5 * kHalf + 300;
    struct Case {
        const char* leaf;
        bool recovers;
        std::int32_t frames;  // what the closed file holds
    };
    for (const Case& c : {Case{"recovers.wav", true, kTotal}, Case{"lost.wav", false, kHalf}}) {
        SCOPED_TRACE(c.leaf);
        const std::u16string name = Name(c.leaf);
        const std::vector<std::int16_t> ramp = Ramp(kTotal);
        const int code = InChild([&] {
            CRiffWaveFile file;
            if (file.Open(name.c_str(), kWaveCreate | kWaveUnbuffered, 2, 0) != S_OK ||
                file.SetFormat(&format_) != S_OK) {
                return 10;
            }
            file.SetWriteBehind(true);
            const std::int64_t dataOffset = file.GetDataOffset();
            if (file.WriteDeferred(ramp.data(), kHalf) != kHalf || file.GetPending() != 1 ||
                Flush() != S_OK) {
                return 11;
            }
            // The first half is on disk; the second may not be.
            if (!LimitFileSize(dataOffset + 2 * kHalf)) {
                return 12;
            }
            if (file.WriteDeferred(ramp.data() + kHalf, kHalf) != kHalf ||
                file.GetPending() != 2) {
                return 13;
            }
            if (Flush() != WAVE_E_WRITE) {
                return 14;
            }
            // Still waiting, counted, and in the writer's way: the next half
            // fills only short of its end.
            if (file.GetPending() != 2 || GetPendingHalves() != 1) {
                return 15;
            }
            std::int32_t at = 2 * kHalf;
            const std::int32_t took = file.WriteDeferred(ramp.data() + at, kHalf);
            if (took <= 0 || took >= kHalf) {
                return 16;
            }
            at += took;
            if (Flush() != WAVE_E_WRITE) {  // the disk still refuses it
                return 17;
            }
            if (c.recovers) {
                if (!LimitFileSize(0) || Flush() != S_OK || file.GetPending() != 0 ||
                    GetPendingHalves() != 0) {
                    return 18;
                }
                while (at < kTotal) {
                    const std::int32_t n = file.WriteDeferred(ramp.data() + at, kTotal - at);
                    if (n == 0 && Flush() != S_OK) {
                        return 19;
                    }
                    at += n;
                }
            }
            // Closing tries the waiting half once more; a file that loses it
            // still closes as a valid file.
            if (file.Close() != S_OK || GetWriteBehindFiles() != 0 || GetPendingHalves() != 0) {
                return 20;
            }
            return 0;
        });
        ASSERT_EQ(code, 0);
        EXPECT_EQ(ReadBackInOrder(name), c.frames);
    }
}

// A plain write whose half is refused, uncached or collected for the cache:
// the call reports it with a short count, and the file takes nothing more,
// even once the disk recovers, so the frames after the lost half never land
// where it should have been.
TEST_F(WaveWriteFailureTest, RefusedPlainHalfEndsTheFileInFrontOfIt) {
    constexpr std::int32_t kHalf = 2048;
    struct Case {
        const char* leaf;
        std::int32_t mode;
        std::int32_t before;  // frames taken in front of the refused half
    };
    for (const Case& c : {Case{"plain.wav", kWaveCreate | kWaveUnbuffered, 0},
                          Case{"cached.wav", kWaveCreate, 0},
                          Case{"cached-collected.wav", kWaveCreate, 100}}) {
        SCOPED_TRACE(c.leaf);
        const std::u16string name = Name(c.leaf);
        const std::vector<std::int16_t> ramp = Ramp(4 * kHalf);
        const int code = InChild([&] {
            CRiffWaveFile file;
            if (file.Open(name.c_str(), c.mode, 2, 0) != S_OK || file.SetFormat(&format_) != S_OK) {
                return 10;
            }
            if (!LimitFileSize(file.GetDataOffset() + kHalf * 2)) {
                return 11;
            }
            // One half reaches the disk, the next is refused (the cached
            // file may first collect a few frames of it).
            if (file.Write(ramp.data(), kHalf) != kHalf) {
                return 12;
            }
            if (c.before > 0 && file.Write(ramp.data() + kHalf, c.before) != c.before) {
                return 13;
            }
            if (file.Write(ramp.data() + kHalf + c.before, kHalf + 100) != 0) {
                return 14;
            }
            if (!LimitFileSize(0) || file.Write(ramp.data() + 2 * kHalf, 100) != 0) {
                return 15;
            }
            return file.Close() == S_OK ? 0 : 16;
        });
        ASSERT_EQ(code, 0);
        EXPECT_EQ(ReadBackInOrder(name), kHalf);
    }
}

// A cached file whose last collected samples are refused at Close: that
// close fails and leaves the file open; the next one closes it as a valid
// file that ends in front of the lost samples.
TEST_F(WaveWriteFailureTest, RefusedLastSamplesFailTheCloseThenEndTheFile) {
    constexpr std::int32_t kHalf = 2048;
    const std::u16string name = Name("cached-close.wav");
    const std::vector<std::int16_t> ramp = Ramp(kHalf + 100);
    const int code = InChild([&] {
        CRiffWaveFile file;
        if (file.Open(name.c_str(), kWaveCreate, 2, 0) != S_OK || file.SetFormat(&format_) != S_OK) {
            return 10;
        }
        if (file.Write(ramp.data(), kHalf + 100) != kHalf + 100 ||
            !LimitFileSize(file.GetDataOffset() + kHalf * 2)) {
            return 11;
        }
        if (file.Close() != WAVE_E_WRITE || !file.IsOpen()) {
            return 12;
        }
        return LimitFileSize(0) && file.Close() == S_OK && !file.IsOpen() ? 0 : 13;
    });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(ReadBackInOrder(name), kHalf);
}

// Writing behind on the file's own thread, the second half's write is
// refused. The call that next completes a half (or a plain Write, which
// waits for what it handed over) answers 0; without such a call the first
// Close fails and leaves the file open. Either way the file takes nothing
// more once the disk recovers, and closes as a valid file that ends in front
// of the lost half.
TEST_F(WaveWriteFailureTest, HalfLostBehindShowsAtTheNextCallOrTheClose) {
    constexpr std::int32_t kHalf = 2048;
    enum class Shows { NextWrite, PlainWrite, Close };
    struct Case {
        const char* leaf;
        Shows shows;
    };
    for (const Case& c : {Case{"next.wav", Shows::NextWrite}, Case{"plain-write.wav", Shows::PlainWrite},
                          Case{"close.wav", Shows::Close}}) {
        SCOPED_TRACE(c.leaf);
        const std::u16string name = Name(c.leaf);
        const std::vector<std::int16_t> ramp = Ramp(4 * kHalf);
        const int code = InChild([&] {
            CRiffWaveFile file;
            if (file.Open(name.c_str(), kWaveCreate | kWaveUnbuffered, 2, 0) != S_OK ||
                file.SetFormat(&format_) != S_OK || !file.StartWritingBehind(0)) {  // keeping its one-page halves
                return 10;
            }
            if (!LimitFileSize(file.GetDataOffset() + kHalf * 2)) {
                return 11;
            }
            if (c.shows == Shows::PlainWrite) {
                if (file.Write(ramp.data(), 2 * kHalf) != 0) {
                    return 12;
                }
            } else {
                // Both halves are handed over; the second one's write fails
                // behind the call.
                if (file.WriteBehind(ramp.data(), 2 * kHalf) != 2 * kHalf) {
                    return 13;
                }
                if (c.shows == Shows::NextWrite &&
                    file.WriteBehind(ramp.data() + 2 * kHalf, kHalf + 100) != 0) {
                    return 14;
                }
            }
            if (c.shows == Shows::Close) {
                if (file.Close() != WAVE_E_WRITE || !file.IsOpen()) {
                    return 15;
                }
            } else {
                std::int32_t room = 0;
                if (!LimitFileSize(0) || file.WriteBehind(ramp.data() + 3 * kHalf, 100) != 0 ||
                    file.GetWriteSpace(&room) != nullptr || room != 0 || file.CommitWriteSpace(1) != 0) {
                    return 16;
                }
            }
            return LimitFileSize(0) && file.Close() == S_OK && !file.IsOpen() ? 0 : 17;
        });
        ASSERT_EQ(code, 0);
        EXPECT_EQ(ReadBackInOrder(name), kHalf);
    }
}

// Writing behind, the file's thread reserves blocks ahead of the samples
// while it waits for the next half. Close gives back those behind the end,
// so the finished file holds no more blocks than its bytes need. Under a
// file size limit the reservation stops short of it: past it (tmpfs checks
// the limit even for blocks behind the end) it would raise the signal that
// ends the process, here left at its default, while the writes below the
// limit are sound.
TEST_F(WaveWriteFailureTest, BlocksReservedAheadAreGivenBackAndStopShortOfTheSizeLimit) {
    constexpr std::int32_t kFrames = 3 * 2048 + 100;
    const auto blockBytes = [](int fd) {
        struct stat st {};
        return fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_blocks) * 512 : -1;
    };
    for (const bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "size limit" : "no limit");
        const std::u16string name = Name(limited ? "reserve-limited.wav" : "reserve.wav");
        const std::vector<std::int16_t> ramp = Ramp(kFrames);
        const int code = InChild([&] {
            CRiffWaveFile file;
            if (file.Open(name.c_str(), kWaveCreate | kWaveUnbuffered, 2, 0) != S_OK ||
                file.SetFormat(&format_) != S_OK) {
                return 10;
            }
            if (limited) {
                if (!LimitFileSize(file.GetDataOffset() + 65536)) {
                    return 11;
                }
                std::signal(SIGXFSZ, SIG_DFL);
            }
            if (!file.StartWritingBehind(0)) {
                return 12;
            }
            if (!limited) {
                // The idle thread reserves well past the samples to come.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (blockBytes(file.GetHandle()) < file.GetDataOffset() + (1 << 20)) {
                    if (std::chrono::steady_clock::now() > until) {
                        return 13;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (file.WriteBehind(ramp.data(), kFrames) != kFrames || file.Close() != S_OK) {
                return 14;
            }
            return 0;
        });
        ASSERT_EQ(code, 0);
        EXPECT_EQ(ReadBackInOrder(name), kFrames);
        CRiffWaveFile back;
        ASSERT_EQ(back.Open(name.c_str(), kWaveRead, 0, 0), S_OK);
        struct stat st {};
        ASSERT_EQ(fstat(back.GetHandle(), &st), 0);
        const std::int64_t pages = (static_cast<std::int64_t>(st.st_size) + 4095) / 4096 * 4096;
        EXPECT_LE(static_cast<std::int64_t>(st.st_blocks) * 512, pages + 4096) << "size " << st.st_size;
        back.Close();
    }
}

}  // namespace
