// An uncached wave file being written: each full half is already on its way
// to the disk while the writer fills the next one, and Close answers only
// once everything written (samples and header) has left the system cache.
// The cache state of the file's pages is read with the system's cache
// statistics call; a kernel without it, or a memory file system (whose pages
// never go to a disk), skips the test.
#include "audio/data/riff_wave_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/data/aud_config.h"
#include "platform/system/text.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/support/config_folder_fixture.h"

namespace {

// The kernel's cache statistics of a byte range of a file (Linux 6.5).
struct WaveBackRange {
    std::uint64_t offset;
    std::uint64_t length;  // 0: to the end of the file
};
struct WaveBackStat {
    std::uint64_t cached;
    std::uint64_t dirty;
    std::uint64_t writeback;
    std::uint64_t evicted;
    std::uint64_t recentlyEvicted;
};
constexpr long kWaveBackCacheStatCall = 451;

// False when the kernel has no such call.
bool WaveBackPages(const std::string& path, std::uint64_t offset, std::uint64_t length,
                   WaveBackStat* stat) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    WaveBackRange range{offset, length};
    const long rc = ::syscall(kWaveBackCacheStatCall, fd, &range, stat, 0);
    ::close(fd);
    return rc == 0;
}

class WaveWriteBackTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetAudConfig().diskRecBufSize = 64;  // a mono file's halves are 64 KiB
        GetAudConfig().writeCache = 0;
    }
    void TearDown() override { GetAudConfig().diskRecBufSize = 128; }

    vexil_test::ScopedConfigFolder folder_;
    const WAVEFORMATEX format_ = file_ref_test::PcmFormat(1, 44100, 16);
};

TEST_F(WaveWriteBackTest, HalvesLeaveAsTheyFillAndCloseWaitsForTheRest) {
    struct statfs fs {};
    ASSERT_EQ(::statfs(folder_.path().c_str(), &fs), 0);
    if (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC)
        GTEST_SKIP() << "a memory file system has no disk to write to";
    const std::string path = (folder_.path() / "take.wav").string();
    const std::u16string name = platform::text::fromUtf8(path);
    CRiffWaveFile file;
    ASSERT_EQ(file.Open(name.c_str(), kWaveCreate | kWaveUnbuffered, 2, 0), S_OK);
    ASSERT_EQ(file.SetFormat(&format_), S_OK);
    const std::int64_t halfBytes = 64 * 1024;
    // Eight whole halves and a part of the ninth, which waits in the buffer.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(halfBytes * 4 + 1000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i * 7);
    const auto frames = static_cast<std::int32_t>(samples.size());
    ASSERT_EQ(file.Write(samples.data(), frames), frames);
    WaveBackStat stat{};
    if (!WaveBackPages(path, static_cast<std::uint64_t>(file.GetDataOffset()),
                       static_cast<std::uint64_t>(8 * halfBytes), &stat))
        GTEST_SKIP() << "no cache statistics call (errno " << errno << ")";
    EXPECT_EQ(stat.dirty, 0u) << "written halves still wait in the cache";

    ASSERT_EQ(file.Close(), S_OK);
    ASSERT_TRUE(WaveBackPages(path, 0, 0, &stat));
    EXPECT_EQ(stat.dirty, 0u);
    EXPECT_EQ(stat.writeback, 0u);

    // Every sample is in the closed file.
    CRiffWaveFile back;
    ASSERT_EQ(back.Open(name.c_str(), kWaveRead, 0, 0), S_OK);
    std::vector<std::int16_t> got(samples.size());
    EXPECT_EQ(back.Read(0, 0, got.data(), frames), frames);
    EXPECT_EQ(got, samples);
}

}  // namespace
