/*
 * Runs memory streams and file streams through the IStream contract: seeking, short reads, writes
 * past the end, resizing, cloning, copying and error codes. Small helpers wrap the calls and check
 * the results that the tests rely on, while the tests compare contents, size and position after
 * each step. Most expected values depend on where the previous call left the position, so the
 * order of calls within a test matters. File tests work in a temporary folder, except the one that
 * writes to /dev/full.
 */
#include "platform/com/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/file_stream.h"
#include "platform/com/memory_stream.h"
#include "platform/com/task_mem.h"
#include "tests/platform/com/temp_folder.h"

namespace {

using platform::com::ComPtr;
using platform::com::CreateFileStream;
using platform::com::CreateMemoryStream;
using platform::com::GetMemoryStreamBytes;
namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// Takes a snapshot of the whole contents, whatever the position. Tests check the position right
// after calling this, so their numbers hold only while the snapshot does not move it.
Bytes bytesOf(IStream* s) {
    Bytes b;
    EXPECT_EQ(GetMemoryStreamBytes(s, &b), S_OK);
    return b;
}

// A move of zero from the current position changes nothing and reports where the stream is. The
// helpers use EXPECT because gtest's ASSERT macros can't be used in functions that return a value.
std::uint64_t position(IStream* s) {
    ULARGE_INTEGER pos{};
    EXPECT_EQ(s->Seek(MakeLargeInteger(0), STREAM_SEEK_CUR, &pos), S_OK);
    return pos.QuadPart;
}

// STATFLAG_NONAME asks for no name, so there is no string to free afterwards; the null check
// confirms it.
std::uint64_t statSize(IStream* s) {
    STATSTG st{};
    EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.pwcsName, nullptr);
    EXPECT_EQ(st.type, STGTY_STREAM);
    return st.cbSize.QuadPart;
}

HRESULT writeText(IStream* s, std::string_view text, ULONG* written = nullptr) {
    return s->Write(text.data(), static_cast<ULONG>(text.size()), written);
}

std::string readText(IStream* s, ULONG n, HRESULT* hr = nullptr) {
    std::string out(n, '\0');
    // The odd starting count exposes a Read that leaves it unset: the result would be 12345
    // characters long and match no expected text.
    ULONG got = 12345;
    const HRESULT r = s->Read(out.data(), n, &got);
    if (hr)
        *hr = r;
    out.resize(got);
    return out;
}

using vexil_test::TempFolder;

// ------------------------------------------------------------ memory

TEST(MemoryStreamTest, SeekWithTheThreeOrigins) {
    ComPtr<IStream> s;
    const Bytes ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(CreateMemoryStream(ten, s.GetAddressOf()), S_OK);

    // With ten bytes and a start at 4, a move of -4 from the current position lands on 0 and is
    // accepted, while -5 would give -1 and is refused. A refused seek must leave the position at
    // 4.
    struct Case {
        std::int64_t move;
        DWORD origin;
        HRESULT hr;
        std::uint64_t expected;  // position afterwards
    };
    // Each case starts at position 4.
    const Case cases[] = {
        {2, STREAM_SEEK_SET, S_OK, 2},
        {0, STREAM_SEEK_SET, S_OK, 0},
        {3, STREAM_SEEK_CUR, S_OK, 7},
        {-4, STREAM_SEEK_CUR, S_OK, 0},
        {-1, STREAM_SEEK_END, S_OK, 9},
        {0, STREAM_SEEK_END, S_OK, 10},
        {5, STREAM_SEEK_END, S_OK, 15},  // past the end is allowed
        {-1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 4},
        {-5, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 4},
        {-11, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 4},
        {0, 3, STG_E_INVALIDFUNCTION, 4},  // unknown origin
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.move << " from " << c.origin);
        ASSERT_EQ(s->Seek(MakeLargeInteger(4), STREAM_SEEK_SET, nullptr), S_OK);
        ULARGE_INTEGER pos{};
        // A value that no case expects, so a successful Seek that forgets to report the position
        // fails the comparison.
        pos.QuadPart = 777;
        EXPECT_EQ(s->Seek(MakeLargeInteger(c.move), c.origin, &pos), c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(pos.QuadPart, c.expected);
        }
        // Asks the stream itself, which also covers the refused cases, where the reported value is
        // not compared.
        EXPECT_EQ(position(s.Get()), c.expected);
    }
    EXPECT_EQ(statSize(s.Get()), 10u);  // seeking never changes the size
}

TEST(MemoryStreamTest, ReadPastTheEndReportsTheShortCount) {
    ComPtr<IStream> s;
    const Bytes five{'a', 'b', 'c', 'd', 'e'};
    ASSERT_EQ(CreateMemoryStream(five, s.GetAddressOf()), S_OK);
    ASSERT_EQ(s->Seek(MakeLargeInteger(3), STREAM_SEEK_SET, nullptr), S_OK);
    // Starting from a failure code shows that the S_OK checked below was really set by the call.
    HRESULT hr = E_FAIL;
    // From position 3 of 5 only two bytes are left. The end shows in the count alone, not in the
    // result code, so a reader that loops must stop on a short or zero count.
    EXPECT_EQ(readText(s.Get(), 10, &hr), "de");
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(position(s.Get()), 5u);
    EXPECT_EQ(readText(s.Get(), 4, &hr), "");
    EXPECT_EQ(hr, S_OK);
    // Beyond the end, too.
    ASSERT_EQ(s->Seek(MakeLargeInteger(100), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(readText(s.Get(), 4, &hr), "");
    // A read beyond the end neither fails nor pulls the position back to the end.
    EXPECT_EQ(position(s.Get()), 100u);
    EXPECT_EQ(s->Read(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
}

TEST(MemoryStreamTest, WritePastTheEndFillsTheGapWithZeros) {
    ComPtr<IStream> s;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.GetAddressOf()), S_OK);
    ASSERT_EQ(writeText(s.Get(), "ab"), S_OK);
    // The position goes from 2 to 5, so writing two bytes makes the size 7 and leaves offsets 2 to
    // 4 as the zero-filled gap.
    ASSERT_EQ(s->Seek(MakeLargeInteger(3), STREAM_SEEK_CUR, nullptr), S_OK);
    ULONG written = 0;
    ASSERT_EQ(writeText(s.Get(), "XY", &written), S_OK);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(bytesOf(s.Get()), (Bytes{'a', 'b', 0, 0, 0, 'X', 'Y'}));
    EXPECT_EQ(position(s.Get()), 7u);

    // Overwriting inside keeps the size.
    ASSERT_EQ(s->Seek(MakeLargeInteger(1), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(writeText(s.Get(), "Q"), S_OK);
    EXPECT_EQ(bytesOf(s.Get()), (Bytes{'a', 'Q', 0, 0, 0, 'X', 'Y'}));
    EXPECT_EQ(s->Write(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
}

TEST(MemoryStreamTest, SetSizeTruncatesAndExtendsWithoutMovingThePosition) {
    ComPtr<IStream> s;
    ASSERT_EQ(CreateMemoryStream(Bytes{1, 2, 3, 4, 5, 6}, s.GetAddressOf()), S_OK);
    ASSERT_EQ(s->Seek(MakeLargeInteger(5), STREAM_SEEK_SET, nullptr), S_OK);
    // The position stays at 5 although only two bytes remain, so it may lie beyond the end after a
    // cut.
    ASSERT_EQ(s->SetSize(MakeULargeInteger(2)), S_OK);
    EXPECT_EQ(bytesOf(s.Get()), (Bytes{1, 2}));
    EXPECT_EQ(position(s.Get()), 5u);
    ASSERT_EQ(s->SetSize(MakeULargeInteger(4)), S_OK);
    EXPECT_EQ(bytesOf(s.Get()), (Bytes{1, 2, 0, 0}));  // old bytes do not come back
    EXPECT_EQ(statSize(s.Get()), 4u);
    // The largest 64-bit size cannot be met. The test accepts any result but S_OK, and requires
    // that the failed call leaves the size at 4.
    EXPECT_NE(s->SetSize(MakeULargeInteger(~std::uint64_t{0})), S_OK);
    EXPECT_EQ(statSize(s.Get()), 4u);
}

TEST(MemoryStreamTest, CopyToCopiesFromThePositionAndReportsCounts) {
    ComPtr<IStream> src, dst;
    ASSERT_EQ(CreateMemoryStream(Bytes{1, 2, 3, 4, 5, 6, 7}, src.GetAddressOf()), S_OK);
    ASSERT_EQ(CreateMemoryStream(Bytes{9, 9}, dst.GetAddressOf()), S_OK);
    ASSERT_EQ(src->Seek(MakeLargeInteger(2), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(dst->Seek(MakeLargeInteger(1), STREAM_SEEK_SET, nullptr), S_OK);

    ULARGE_INTEGER read{}, written{};
    // Copies 3, 4, 5 from offset 2 over offset 1 of the target: the second 9 is overwritten, the
    // target grows to four bytes, and both positions advance by three.
    ASSERT_EQ(src->CopyTo(dst.Get(), MakeULargeInteger(3), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 3u);
    EXPECT_EQ(written.QuadPart, 3u);
    EXPECT_EQ(bytesOf(dst.Get()), (Bytes{9, 3, 4, 5}));
    EXPECT_EQ(position(src.Get()), 5u);
    EXPECT_EQ(position(dst.Get()), 4u);

    // Asking for more than is left copies what is left.
    ASSERT_EQ(src->CopyTo(dst.Get(), MakeULargeInteger(100), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 2u);
    EXPECT_EQ(written.QuadPart, 2u);
    EXPECT_EQ(bytesOf(dst.Get()), (Bytes{9, 3, 4, 5, 6, 7}));
    EXPECT_EQ(src->CopyTo(nullptr, MakeULargeInteger(1), &read, &written), STG_E_INVALIDPOINTER);

    // Larger than one internal chunk, into a clone of itself (shared bytes).
    Bytes big(200000);
    // The cast wraps at 256, so index 37 gives 259 - 256 = 3. Neighbouring bytes differ, which
    // makes a chunk that is dropped or shifted by a little visible.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    ComPtr<IStream> a;
    ASSERT_EQ(CreateMemoryStream(big, a.GetAddressOf()), S_OK);
    ComPtr<IStream> b;
    ASSERT_EQ(a->Clone(b.GetAddressOf()), S_OK);
    ASSERT_EQ(b->Seek(MakeLargeInteger(0), STREAM_SEEK_END, nullptr), S_OK);
    // The source grows while it is being read, since both streams share the bytes. The requested
    // count of 200000 is what ends the copy, and the result is the original contents twice.
    ASSERT_EQ(a->CopyTo(b.Get(), MakeULargeInteger(big.size()), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, big.size());
    Bytes doubled = big;
    doubled.insert(doubled.end(), big.begin(), big.end());
    EXPECT_EQ(bytesOf(a.Get()), doubled);
}

TEST(MemoryStreamTest, CloneSharesBytesWithOwnPosition) {
    ComPtr<IStream> s;
    ASSERT_EQ(CreateMemoryStream(Bytes{'h', 'e', 'l', 'l', 'o'}, s.GetAddressOf()), S_OK);
    ASSERT_EQ(s->Seek(MakeLargeInteger(1), STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<IStream> c;
    ASSERT_EQ(s->Clone(c.GetAddressOf()), S_OK);
    EXPECT_EQ(position(c.Get()), 1u);  // starts where the original was
    EXPECT_EQ(readText(c.Get(), 2), "el");
    EXPECT_EQ(position(s.Get()), 1u);  // the original did not move

    // The original writes at its own position 1, replacing offsets 1 and 2. The clone already
    // stands at 3, so it reads "lo" next and sees the new letters only after going back to the
    // start.
    ASSERT_EQ(writeText(s.Get(), "EL"), S_OK);
    EXPECT_EQ(readText(c.Get(), 2), "lo");
    ASSERT_EQ(c->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(readText(c.Get(), 5), "hELlo");

    s.Reset();  // the bytes live as long as a clone does
    ASSERT_EQ(c->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(readText(c.Get(), 5), "hELlo");
    EXPECT_EQ(c->Clone(nullptr), STG_E_INVALIDPOINTER);
}

TEST(MemoryStreamTest, AnswersItsInterfacesAndRefusesRegionLocks) {
    ComPtr<IStream> s;
    ASSERT_EQ(CreateMemoryStream(s.GetAddressOf()), S_OK);
    EXPECT_TRUE(s.As<ISequentialStream>());
    EXPECT_TRUE(s.As<IUnknown>());
    // Region locking is optional for streams; this one refuses it with an error rather than
    // pretending to hold a lock.
    EXPECT_EQ(s->LockRegion(MakeULargeInteger(0), MakeULargeInteger(1), LOCK_WRITE),
              STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(s->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);
    EXPECT_EQ(CreateMemoryStream(nullptr), E_POINTER);
}

TEST(MemoryStreamTest, StreamsOnACallersBlock) {
    // GHND makes the block movable, so it can be resized while the handle stays the same. It
    // starts with no bytes and grows with the writes.
    HGLOBAL block = GlobalAlloc(GHND, 0);
    ASSERT_NE(block, nullptr);
    {
        // The first stream saves into the block and leaves it to the caller.
        ComPtr<IStream> save;
        // FALSE keeps ownership with the caller, so the block must outlive this stream's release.
        ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, save.GetAddressOf()), S_OK);
        ASSERT_EQ(writeText(save.Get(), "state"), S_OK);
    }
    // The exact size matters, because the second stream takes its length from the block.
    ASSERT_EQ(GlobalSize(block), 5u);
    {
        auto* p = static_cast<const char*>(GlobalLock(block));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(p, 5), "state");
        // GlobalUnlock returns FALSE once the lock count reaches zero, so false is the expected
        // result here, not a failure.
        EXPECT_FALSE(GlobalUnlock(block));
    }
    // A second stream on the same block reads it from the start and frees
    // the block when it is released.
    ComPtr<IStream> load;
    // TRUE hands the block to the stream, so the caller must not free it or use it after the reset
    // below.
    ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, load.GetAddressOf()), S_OK);
    EXPECT_EQ(statSize(load.Get()), 5u);
    EXPECT_EQ(readText(load.Get(), 10), "state");
    load.Reset();  // frees the block; leak checkers see it otherwise
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
}

// -------------------------------------------------------------- file

TEST(FileStreamTest, RoundTripAndReadPastTheEnd) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "data.bin";
    {
        // The inner scope releases the writer before the file is opened again for reading.
        ComPtr<IStream> w;
        ASSERT_EQ(CreateFileStream(file, STGM_WRITE | STGM_CREATE, w.GetAddressOf()), S_OK);
        ASSERT_EQ(writeText(w.Get(), "header"), S_OK);
        // Past the end: the gap reads as zeros.
        ASSERT_EQ(w->Seek(MakeLargeInteger(2), STREAM_SEEK_END, nullptr), S_OK);
        ULONG written = 0;
        ASSERT_EQ(writeText(w.Get(), "tail", &written), S_OK);
        EXPECT_EQ(written, 4u);
        // Six bytes of "header", a gap of two and four of "tail" make 12.
        EXPECT_EQ(statSize(w.Get()), 12u);
        EXPECT_EQ(w->Commit(STGC_DEFAULT), S_OK);
        // A write-only stream cannot read.
        char c;
        EXPECT_NE(w->Read(&c, 1, nullptr), S_OK);
    }
    ComPtr<IStream> r;
    ASSERT_EQ(CreateFileStream(file, STGM_READ, r.GetAddressOf()), S_OK);
    HRESULT hr = E_FAIL;
    // The length is given explicitly because the text contains zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(readText(r.Get(), 100, &hr), std::string("header\0\0tail", 12));
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(readText(r.Get(), 1, &hr), "");
    EXPECT_EQ(hr, S_OK);
    // 13 back from the end of 12 bytes would be -1, so the seek is refused and the position stays
    // at 12.
    EXPECT_EQ(r->Seek(MakeLargeInteger(-13), STREAM_SEEK_END, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(position(r.Get()), 12u);
    EXPECT_EQ(writeText(r.Get(), "x"), STG_E_ACCESSDENIED);  // opened for reading

    STATSTG st{};
    ASSERT_EQ(r->Stat(&st, STATFLAG_DEFAULT), S_OK);
    ASSERT_NE(st.pwcsName, nullptr);
    EXPECT_EQ(std::u16string(st.pwcsName), file.u16string());
    // Stat allocated the name with the task allocator, and the caller owns it.
    CoTaskMemFree(st.pwcsName);
}

TEST(FileStreamTest, OpenModes) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "modes.bin";
    ComPtr<IStream> s;
    // Without STGM_CREATE a missing file is an error, even when writing is allowed.
    EXPECT_EQ(CreateFileStream(file, STGM_READ, s.GetAddressOf()), STG_E_FILENOTFOUND);
    EXPECT_EQ(CreateFileStream(file, STGM_READWRITE, s.GetAddressOf()), STG_E_FILENOTFOUND);
    // The missing part here is the parent folder, which STGM_CREATE does not make.
    EXPECT_EQ(CreateFileStream(tmp.path() / "no" / "such", STGM_READWRITE | STGM_CREATE,
                               s.GetAddressOf()),
              STG_E_FILENOTFOUND);
    EXPECT_EQ(CreateFileStream(tmp.path(), STGM_READ, s.GetAddressOf()), STG_E_ACCESSDENIED);
    EXPECT_EQ(CreateFileStream(file, STGM_READ | STGM_CREATE, s.GetAddressOf()), STG_E_INVALIDFLAG);
    // None of the failed opens may leave a stream behind in the out pointer.
    EXPECT_FALSE(s);

    ASSERT_EQ(CreateFileStream(file, STGM_READWRITE | STGM_CREATE, s.GetAddressOf()), S_OK);
    ASSERT_EQ(writeText(s.Get(), "0123456789"), S_OK);
    ASSERT_EQ(s->Seek(MakeLargeInteger(2), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(readText(s.Get(), 3), "234");
    s.Reset();

    // Read-write on an existing file keeps its bytes; create truncates.
    ASSERT_EQ(CreateFileStream(file, STGM_READWRITE, s.GetAddressOf()), S_OK);
    EXPECT_EQ(statSize(s.Get()), 10u);
    // The newly opened stream stands at 0, so the read after the cut returns the four remaining
    // bytes and leaves the position at 4. That is why a rewind precedes the next read.
    ASSERT_EQ(s->SetSize(MakeULargeInteger(4)), S_OK);
    EXPECT_EQ(readText(s.Get(), 10), "0123");
    ASSERT_EQ(s->SetSize(MakeULargeInteger(6)), S_OK);
    ASSERT_EQ(s->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(readText(s.Get(), 10), std::string("0123\0\0", 6));
    s.Reset();
    ASSERT_EQ(CreateFileStream(file, STGM_WRITE | STGM_CREATE, s.GetAddressOf()), S_OK);
    // Opening with STGM_CREATE has emptied the existing six-byte file.
    EXPECT_EQ(statSize(s.Get()), 0u);
}

TEST(FileStreamTest, CloneHasItsOwnPositionAndCopyToWorksAcrossKinds) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "clone.bin";
    ComPtr<IStream> s;
    ASSERT_EQ(CreateFileStream(file, STGM_READWRITE | STGM_CREATE, s.GetAddressOf()), S_OK);
    ASSERT_EQ(writeText(s.Get(), "abcdef"), S_OK);
    ComPtr<IStream> c;
    ASSERT_EQ(s->Clone(c.GetAddressOf()), S_OK);
    EXPECT_EQ(position(c.Get()), 6u);
    ASSERT_EQ(c->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(readText(c.Get(), 2), "ab");
    EXPECT_EQ(position(s.Get()), 6u);
    s.Reset();  // the clone keeps the file open
    EXPECT_EQ(readText(c.Get(), 2), "cd");

    ComPtr<IStream> mem;
    ASSERT_EQ(CreateMemoryStream(mem.GetAddressOf()), S_OK);
    ULARGE_INTEGER read{}, written{};
    // The clone has read "ab" and "cd", so only two of the ten bytes asked for are left, and they
    // go into a stream of the other kind.
    ASSERT_EQ(c->CopyTo(mem.Get(), MakeULargeInteger(10), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 2u);
    EXPECT_EQ(written.QuadPart, 2u);
    EXPECT_EQ(bytesOf(mem.Get()), (Bytes{'e', 'f'}));
    EXPECT_EQ(GetMemoryStreamBytes(c.Get(), nullptr), E_POINTER);
    Bytes none;
    EXPECT_EQ(GetMemoryStreamBytes(c.Get(), &none), E_INVALIDARG);  // not a memory stream
}

TEST(FileStreamTest, FullDeviceIsNeverReportedAsSuccess) {
    // On Linux, opening /dev/full works but writing to it fails for lack of space, which tests a
    // full disk without filling one.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    ComPtr<IStream> s;
    ASSERT_EQ(CreateFileStream("/dev/full", STGM_WRITE, s.GetAddressOf()), S_OK);
    ULONG written = 99;
    const HRESULT hr = writeText(s.Get(), "data", &written);
    // Either error is accepted; what counts is a failure with a written count of 0, which replaces
    // the preset 99.
    EXPECT_TRUE(hr == STG_E_MEDIUMFULL || hr == STG_E_WRITEFAULT) << std::hex << hr;
    EXPECT_EQ(written, 0u);

    // CopyTo into it passes the failure on.
    ComPtr<IStream> mem;
    ASSERT_EQ(CreateMemoryStream(Bytes{1, 2, 3}, mem.GetAddressOf()), S_OK);
    ULARGE_INTEGER read{}, put{};
    // Reading the source works and only the write fails, so the copy must not report success just
    // because bytes were read.
    EXPECT_TRUE(FAILED(mem->CopyTo(s.Get(), MakeULargeInteger(3), &read, &put)));
    EXPECT_EQ(put.QuadPart, 0u);
}

TEST(FileStreamTest, StatNameNeedsTheTaskAllocator) {
    TempFolder tmp;
    ComPtr<IStream> s;
    ASSERT_EQ(
        CreateFileStream(tmp.path() / "n.bin", STGM_READWRITE | STGM_CREATE, s.GetAddressOf()),
        S_OK);
    STATSTG st{};
    {
        // With zero successes allowed, the first task allocation fails, which is the one Stat
        // needs for the name. The pointer must then be null, so that a caller has nothing to free.
        platform::com::TaskMemFailureGuard fail(0);
        EXPECT_EQ(s->Stat(&st, STATFLAG_DEFAULT), STG_E_INSUFFICIENTMEMORY);
        EXPECT_EQ(st.pwcsName, nullptr);
    }
    EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);  // no name: no allocation
    EXPECT_EQ(st.pwcsName, nullptr);
}

}  // namespace
