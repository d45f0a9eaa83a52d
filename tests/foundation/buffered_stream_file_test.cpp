// The buffered project file: what lands on disk and what reads back must be
// what an unbuffered file gives, across buffer boundaries, seeks back to
// patch lengths, and reads after writes.
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/persist/buffered_stream_file.h"

namespace {

namespace fs = std::filesystem;
using Image = std::vector<std::uint8_t>;

class BufferedStreamFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        static std::atomic<int> serial{0};
        m_dir = fs::path(base ? base : fs::temp_directory_path().string()) /
                ("buffered_file_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path Path() const { return m_dir / "f.bin"; }
    static Image OnDisk(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Image(std::istreambuf_iterator<char>(in), {});
    }
    Image OnDisk() const { return OnDisk(Path()); }
    static void Store(const fs::path& path, const Image& image) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
    }
    fs::path m_dir;
};

using Status = CStreamFile::Status;

TEST_F(BufferedStreamFileTest, SmallWritesAcrossTheBufferPatchedAndReadBack) {
    constexpr std::uint32_t kTotal = CBufferedStreamFile::kBufferBytes * 2 + 123;
    Image expected(kTotal);
    for (std::uint32_t i = 0; i < kTotal; ++i)
        expected[i] = static_cast<std::uint8_t>(i * 7);
    {
        CBufferedStreamFile file;
        ASSERT_TRUE(file.Open(Path(), CStreamFile::Mode::kCreate));
        // A placeholder that is patched afterwards, as chunk lengths are.
        std::uint32_t put = 0;
        const std::uint32_t zero = 0;
        ASSERT_EQ(file.Write(&zero, 4, &put), Status::kOk);
        for (std::uint32_t i = 4; i < kTotal; i += 3) {
            const std::uint32_t n = std::min<std::uint32_t>(3, kTotal - i);
            ASSERT_EQ(file.Write(&expected[i], n, &put), Status::kOk);
            ASSERT_EQ(put, n);
        }
        std::uint64_t length = 0;
        ASSERT_EQ(file.GetLength(&length), Status::kOk);
        EXPECT_EQ(length, kTotal);
        std::uint64_t at = 0;
        ASSERT_EQ(file.Seek(0, SEEK_SET, &at), Status::kOk);
        ASSERT_EQ(file.Write(expected.data(), 4, &put), Status::kOk);
        ASSERT_EQ(file.Seek(0, SEEK_END, &at), Status::kOk);
        EXPECT_EQ(at, kTotal);

        // Reading after writing sees the written bytes.
        ASSERT_EQ(file.Seek(CBufferedStreamFile::kBufferBytes - 2, SEEK_SET, &at), Status::kOk);
        std::uint8_t four[4];
        std::uint32_t got = 0;
        ASSERT_EQ(file.Read(four, 4, &got), Status::kOk);
        ASSERT_EQ(got, 4u);
        EXPECT_EQ(Image(four, four + 4),
                  Image(expected.begin() + CBufferedStreamFile::kBufferBytes - 2,
                        expected.begin() + CBufferedStreamFile::kBufferBytes + 2));
        ASSERT_EQ(file.Flush(), Status::kOk);
    }
    EXPECT_EQ(OnDisk(), expected);

    CBufferedStreamFile in;
    ASSERT_TRUE(in.Open(Path(), CStreamFile::Mode::kRead));
    Image back(kTotal + 10);
    std::uint32_t got = 0;
    ASSERT_EQ(in.Read(back.data(), 5, &got), Status::kOk);
    ASSERT_EQ(in.Read(back.data() + 5, kTotal + 5, &got), Status::kOk);
    // A read at the end comes back short.
    EXPECT_EQ(got, kTotal - 5);
    back.resize(kTotal);
    EXPECT_EQ(back, expected);
    std::uint64_t at = 0;
    EXPECT_EQ(in.Seek(-1, SEEK_SET, &at), Status::kError);
}

// Large reads go past the buffer into the caller's memory; reads that step
// back a few bytes, small reads after them and reads within the buffer still
// see the file's bytes in order.
TEST_F(BufferedStreamFileTest, LargeReadsSmallReadsAndStepsBackAgree) {
    constexpr std::uint32_t kTotal = CBufferedStreamFile::kBufferBytes * 3 + 77;
    Image expected(kTotal);
    for (std::uint32_t i = 0; i < kTotal; ++i)
        expected[i] = static_cast<std::uint8_t>((i * 131u) ^ (i >> 9));
    std::ofstream(Path(), std::ios::binary)
        .write(reinterpret_cast<const char*>(expected.data()), kTotal);

    CBufferedStreamFile in;
    ASSERT_TRUE(in.Open(Path(), CStreamFile::Mode::kRead));
    struct Step {
        std::int64_t back;    // bytes to step back before reading
        std::uint32_t bytes;  // bytes asked for
    };
    const Step steps[] = {{0, 20000}, {7, 40000}, {0, 3}, {2, 9}, {0, 70000},
                          {5, 30000}, {0, kTotal}};
    std::uint64_t position = 0;
    for (const Step& step : steps) {
        std::uint64_t at = 0;
        position -= static_cast<std::uint64_t>(step.back);
        ASSERT_EQ(in.Seek(static_cast<std::int64_t>(position), SEEK_SET, &at), Status::kOk);
        Image got(step.bytes);
        std::uint32_t n = 0;
        ASSERT_EQ(in.Read(got.data(), step.bytes, &n), Status::kOk);
        ASSERT_EQ(n, std::min<std::uint64_t>(step.bytes, kTotal - position)) << position;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, expected.begin() +
                                                                 static_cast<std::ptrdiff_t>(position)))
            << "read of " << step.bytes << " at " << position;
        position += n;
    }
    EXPECT_EQ(position, kTotal);
}

// Writes at any place, as a nested chunk writer makes them (lengths patched
// inside the pending stretch, before it, across its start and its end,
// past the end of the file), give the bytes of the same writes applied to
// an image in memory, also when read back before the file is closed.
TEST_F(BufferedStreamFileTest, PatchesAnywhereGiveTheBytesOfAnImage) {
    constexpr std::uint32_t kBuffer = CBufferedStreamFile::kBufferBytes;
    Image image;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    {
        CBufferedStreamFile file;
        ASSERT_TRUE(file.Open(Path(), CStreamFile::Mode::kCreate));
        const auto write = [&](std::uint64_t at, std::uint32_t n) {
            Image bytes(n);
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(next());
            std::uint64_t moved = 0;
            ASSERT_EQ(file.Seek(static_cast<std::int64_t>(at), SEEK_SET, &moved), Status::kOk);
            std::uint32_t put = 0;
            ASSERT_EQ(file.Write(bytes.data(), n, &put), Status::kOk);
            ASSERT_EQ(put, n);
            if (image.size() < at + n)
                image.resize(at + n);
            std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
        };
        for (int step = 0; step < 3000; ++step) {
            const std::uint64_t end = image.size();
            switch (next() % 8) {
                case 0:  // a length patched somewhere before
                    if (end > 8)
                        write(next() % (end - 8), 8);
                    break;
                case 1:  // a patch across a buffer's start
                    if (end > kBuffer + 4)
                        write(kBuffer * (next() % (end / kBuffer)) + kBuffer - 3 + next() % 2, 6);
                    break;
                case 2:  // a gap past the end
                    write(end + next() % 5, 3);
                    break;
                case 3:  // a block, now and then larger than the buffer's half
                    write(end, next() % 4 == 0 ? kBuffer / 2 + next() % kBuffer : 100 + next() % 3000);
                    break;
                case 4: {  // read back a stretch
                    if (end == 0)
                        break;
                    const std::uint64_t at = next() % end;
                    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(end - at, 1 + next() % 100));
                    std::uint64_t moved = 0;
                    ASSERT_EQ(file.Seek(static_cast<std::int64_t>(at), SEEK_SET, &moved), Status::kOk);
                    Image got(n);
                    std::uint32_t read = 0;
                    ASSERT_EQ(file.Read(got.data(), n, &read), Status::kOk);
                    ASSERT_EQ(read, n);
                    ASSERT_TRUE(std::equal(got.begin(), got.end(),
                                           image.begin() + static_cast<std::ptrdiff_t>(at)))
                        << "step " << step;
                    break;
                }
                default:  // small fields appended
                    write(end, 1 + next() % 16);
                    break;
            }
            if (HasFatalFailure())
                return;
        }
        std::uint64_t length = 0;
        ASSERT_EQ(file.GetLength(&length), Status::kOk);
        EXPECT_EQ(length, image.size());
        ASSERT_EQ(file.Flush(), Status::kOk);
    }
    EXPECT_EQ(OnDisk(), image);
}

// Lent bytes are the file's bytes from the position, however the reader
// moves: passing over what it used (a record cut at the buffer's end moves
// to its front), seeking back before the buffer, mixing in ordinary reads,
// asking for more than is left, and after bytes were written.
TEST_F(BufferedStreamFileTest, LentBytesAreTheFileFromThePosition) {
    constexpr std::uint32_t kBuffer = CBufferedStreamFile::kBufferBytes;
    Image image(kBuffer * 3 + 777);
    std::uint32_t seed = 777;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (auto& b : image)
        b = static_cast<std::uint8_t>(next());
    {
        std::ofstream out(Path(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    CBufferedStreamFile file;
    ASSERT_TRUE(file.Open(Path(), CStreamFile::Mode::kReadWrite));
    std::uint64_t position = 0;
    const auto peekAndCheck = [&](std::uint32_t atLeast) -> std::uint32_t {
        const std::uint8_t* data = nullptr;
        std::uint32_t available = 0;
        EXPECT_EQ(file.PeekBuffered(atLeast, &data, &available), Status::kOk);
        const std::uint64_t left = image.size() - std::min<std::uint64_t>(position, image.size());
        EXPECT_GE(available, std::min<std::uint64_t>({atLeast, left, kBuffer}));
        EXPECT_LE(available, left);
        if (available > 0) {
            EXPECT_TRUE(data != nullptr);
            EXPECT_TRUE(std::equal(data, data + available,
                                   image.begin() + static_cast<std::ptrdiff_t>(position)));
        }
        std::uint64_t still = 0;
        EXPECT_EQ(file.GetPosition(&still), Status::kOk);
        EXPECT_EQ(still, position);
        return available;
    };
    const auto seekTo = [&](std::uint64_t at) {
        std::uint64_t moved = 0;
        ASSERT_EQ(file.Seek(static_cast<std::int64_t>(at), SEEK_SET, &moved), Status::kOk);
        position = at;
    };
    for (int step = 0; step < 2000 && !HasFailure(); ++step) {
        switch (next() % 6) {
            case 0:  // somewhere else, often before the buffered stretch
                seekTo(next() % (image.size() + 2));
                break;
            case 1: {  // an ordinary read
                const std::uint32_t n = 1 + next() % 40;
                Image got(n);
                std::uint32_t read = 0;
                ASSERT_EQ(file.Read(got.data(), n, &read), Status::kOk);
                ASSERT_EQ(read, std::min<std::uint64_t>(n, image.size() - std::min<std::uint64_t>(position, image.size())));
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + read,
                                       image.begin() + static_cast<std::ptrdiff_t>(position)));
                position += read;
                break;
            }
            case 2: {  // a few bytes written, then lent back
                if (position + 8 > image.size())
                    break;
                for (std::uint32_t i = 0; i < 8; ++i)
                    image[position + i] = static_cast<std::uint8_t>(next());
                std::uint32_t put = 0;
                ASSERT_EQ(file.Write(image.data() + position, 8, &put), Status::kOk);
                seekTo(position);
                peekAndCheck(8);
                break;
            }
            default: {  // lent bytes used in part, as a record reader does
                const std::uint32_t atLeast = next() % 3 == 0 ? kBuffer + 10 : 17;
                const std::uint32_t available = peekAndCheck(atLeast);
                if (available > 0)
                    seekTo(position + std::max<std::uint32_t>(1, available - next() % 17));
                break;
            }
        }
    }
    // At the end of the file nothing is lent.
    seekTo(image.size());
    EXPECT_EQ(peekAndCheck(17), 0u);
}

TEST_F(BufferedStreamFileTest, PendingBytesReachTheFileWhenItIsDestroyed) {
    {
        CBufferedStreamFile file;
        ASSERT_TRUE(file.Open(Path(), CStreamFile::Mode::kCreate));
        std::uint32_t put = 0;
        ASSERT_EQ(file.Write("abc", 3, &put), Status::kOk);
        std::uint64_t at = 0;
        // A write past the end leaves a gap of zeros.
        ASSERT_EQ(file.Seek(5, SEEK_SET, &at), Status::kOk);
        ASSERT_EQ(file.Write("z", 1, &put), Status::kOk);
    }
    EXPECT_EQ(OnDisk(), (Image{'a', 'b', 'c', 0, 0, 'z'}));
}

// A file object opened again, or closed, keeps nothing of the file before:
// not its buffered bytes, its position or its length.
TEST_F(BufferedStreamFileTest, ReopenedOrClosedFileServesNothingOfTheOldFile) {
    enum class Then { kSamePathRewritten, kOtherPath, kClosed };
    const struct {
        const char* name;
        Then then;
    } cases[] = {
        {"same path rewritten", Then::kSamePathRewritten},
        {"another path", Then::kOtherPath},
        {"closed", Then::kClosed},
    };
    Image first(3000);
    Image second(1000);
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<std::uint8_t>(i * 5 + 1);
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<std::uint8_t>(i * 11 + 200);
    const fs::path other = m_dir / "other.bin";

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Store(Path(), first);
        CBufferedStreamFile file;
        ASSERT_TRUE(file.Open(Path(), CStreamFile::Mode::kRead));
        std::uint64_t at = 0;
        std::uint64_t length = 0;
        std::uint8_t bytes[16];
        std::uint32_t got = 0;
        // The whole first file is buffered and its length cached.
        ASSERT_EQ(file.Seek(100, SEEK_SET, &at), Status::kOk);
        ASSERT_EQ(file.Read(bytes, 16, &got), Status::kOk);
        ASSERT_EQ(file.GetLength(&length), Status::kOk);
        ASSERT_EQ(length, first.size());

        switch (c.then) {
            case Then::kSamePathRewritten:
                Store(Path(), second);
                ASSERT_TRUE(file.Open(Path(), CStreamFile::Mode::kRead));
                break;
            case Then::kOtherPath:
                Store(other, second);
                ASSERT_TRUE(file.Open(other, CStreamFile::Mode::kRead));
                break;
            case Then::kClosed: {
                ASSERT_EQ(file.Close(), Status::kOk);
                ASSERT_EQ(file.Seek(100, SEEK_SET, &at), Status::kOk);
                EXPECT_EQ(file.Read(bytes, 16, &got), Status::kError);
                EXPECT_EQ(file.GetLength(&length), Status::kError);
                const std::uint8_t* data = nullptr;
                std::uint32_t available = 0;
                EXPECT_EQ(file.PeekBuffered(16, &data, &available), Status::kError);
                continue;
            }
        }
        // Reading starts at the front of the new file.
        ASSERT_EQ(file.GetPosition(&at), Status::kOk);
        EXPECT_EQ(at, 0u);
        ASSERT_EQ(file.Read(bytes, 16, &got), Status::kOk);
        ASSERT_EQ(got, 16u);
        EXPECT_EQ(Image(bytes, bytes + 16), Image(second.begin(), second.begin() + 16));
        ASSERT_EQ(file.Seek(100, SEEK_SET, &at), Status::kOk);
        ASSERT_EQ(file.Read(bytes, 16, &got), Status::kOk);
        EXPECT_EQ(Image(bytes, bytes + 16), Image(second.begin() + 100, second.begin() + 116));
        const std::uint8_t* data = nullptr;
        std::uint32_t available = 0;
        ASSERT_EQ(file.PeekBuffered(16, &data, &available), Status::kOk);
        ASSERT_EQ(available, second.size() - 116);
        EXPECT_EQ(Image(data, data + available), Image(second.begin() + 116, second.end()));
        ASSERT_EQ(file.GetLength(&length), Status::kOk);
        EXPECT_EQ(length, second.size());
    }
}

// Bytes still pending when the file is closed or another is opened go to the
// file they were written for, and Close reports when they cannot.
TEST_F(BufferedStreamFileTest, PendingBytesGoToTheirOwnFileOnCloseOrReopen) {
    const fs::path other = m_dir / "other.bin";
    {
        CBufferedStreamFile file;
        ASSERT_TRUE(file.Open(Path(), CStreamFile::Mode::kCreate));
        std::uint32_t put = 0;
        ASSERT_EQ(file.Write("abc", 3, &put), Status::kOk);
        ASSERT_TRUE(file.Open(other, CStreamFile::Mode::kCreate));
        ASSERT_EQ(file.Write("xy", 2, &put), Status::kOk);
        EXPECT_EQ(OnDisk(Path()), (Image{'a', 'b', 'c'}));
        ASSERT_EQ(file.Close(), Status::kOk);
        EXPECT_EQ(OnDisk(other), (Image{'x', 'y'}));

        // A file opened for reading cannot take the write it buffered.
        ASSERT_TRUE(file.Open(Path(), CStreamFile::Mode::kRead));
        ASSERT_EQ(file.Write("q", 1, &put), Status::kOk);
        EXPECT_EQ(file.Close(), Status::kError);
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ(OnDisk(Path()), (Image{'a', 'b', 'c'}));
    EXPECT_EQ(OnDisk(other), (Image{'x', 'y'}));
}

}  // namespace
