// Frame state records: the docking record (with and without a placement, versions 1 and 2), the
// MDI record, the older MDI record, an MDI frame taking a docking record, and records cut short.
// Expected bytes are written out by hand from the record layouts.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/ui/framework/view_test_fixture.h"
#include "ui/framework/views/base_app_frame.h"

namespace {

using view_test::ByteFile;
using view_test::bytesOf;
using Bytes = std::vector<std::uint8_t>;

// Sixteen-byte tags that open the records; by them a frame decides whether to read, skip or refuse
// what follows.
const Bytes kDockTag = {0x83, 0xE9, 0x19, 0x8B, 0x82, 0x0C, 0xD4, 0x11, 0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1};
const Bytes kMdiTag = {0x41, 0x59, 0x59, 0xC5, 0x87, 0x67, 0xD4, 0x11, 0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1};
const Bytes kOldMdiTag = {0x02, 0x80, 0xB2, 0x8B, 0x82, 0x0C, 0xD4, 0x11, 0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Low byte first, as the records hold their numbers: le(2) gives 02 00 00 00.
Bytes le(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// A docking frame without a window whose current placement is given.
class FsDockFrame : public CDummyDockingFrame {
public:
    // Saving takes the placement from here and not from a window, so a test can fix the bytes it
    // expects.
    void CaptureWindowPlacement(WINDOWPLACEMENT* out) override { *out = current; }
    void ShowFrame() override {}
    WINDOWPLACEMENT current{};
};

// The overrides do nothing, which lets the frame load and save without a window. The MDI record
// holds no placement, so the untouched out parameter does not show in it.
class FsMdiFrame : public CBaseAppMDIFrame {
public:
    void CaptureWindowPlacement(WINDOWPLACEMENT*) override {}
    void CloseFrame() override {}
    void ShowFrame() override {}
    void ActivateAppFrame() override {}
};

// length 44, flags 2, showCmd 3, min (-1, -1), max (5, 6), normal (10, 20, 410, 320)
const WINDOWPLACEMENT kPlacement{44, 2, 3, POINT{-1, -1}, POINT{5, 6}, RECT{10, 20, 410, 320}};
// 44 bytes: three words, two points and a rectangle, 12 + 16 + 16. A coordinate of -1 becomes four
// FF bytes, 410 is 0x19A and so 9A 01, 320 is 0x140 and so 40 01.
const Bytes kPlacementBytes = {0x2C, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 5,    0, 0, 0, 6, 0, 0, 0, 10, 0, 0, 0, 20, 0,    0,    0,    0x9A, 0x01,
                               0,    0,    0x40, 0x01, 0, 0};

TEST(FrameStateRecord, DockingRecordWithPlacementIs72BytesAndReadsBack) {
    FsDockFrame frame;
    frame.current = kPlacement;
    frame.SetLockState(7);
    const Bytes written = bytesOf([&](CFile* f) { EXPECT_TRUE(frame.SaveFrameState(f)); });
    // Tag 16, version 4, placement flag 4, placement 44, lock state 4: 72 bytes.
    const Bytes expected = cat({kDockTag, le(2), le(1), kPlacementBytes, le(7)});
    ASSERT_EQ(expected.size(), 72u);
    EXPECT_EQ(written, expected);

    FsDockFrame reader;
    ByteFile in(expected);
    ASSERT_TRUE(reader.LoadFrameState(in.file));
    EXPECT_EQ(in.position(), 72);
    EXPECT_TRUE(reader.HasPlacement());
    EXPECT_EQ(reader.GetLockState(), 7u);
    WINDOWPLACEMENT got{};
    reader.GetSavedPlacement(&got);
    EXPECT_EQ(got.showCmd, 3u);
    EXPECT_EQ(got.ptMaxPosition.y, 6);
    EXPECT_EQ(got.rcNormalPosition.right, 410);
    EXPECT_EQ(got.rcNormalPosition.bottom, 320);
}

TEST(FrameStateRecord, DockingRecordWithoutPlacementIs28BytesAndReadsNoPlacement) {
    // With a flag of 0 the lock state follows at once: 16 + 4 + 4 + 4 = 28. The extra 0xEE shows
    // whether reading goes too far.
    const Bytes record = cat({kDockTag, le(2), le(0), le(9), {0xEE}});
    FsDockFrame reader;
    ByteFile in(record);
    ASSERT_TRUE(reader.LoadFrameState(in.file));
    EXPECT_EQ(in.position(), 28);
    EXPECT_FALSE(reader.HasPlacement());
    EXPECT_EQ(reader.GetLockState(), 9u);
    WINDOWPLACEMENT got{};
    reader.GetSavedPlacement(&got);
    EXPECT_EQ(got.rcNormalPosition.left, -1);  // still never placed
}

TEST(FrameStateRecord, VersionOneDockingRecordEndsAfterThePlacement) {
    // Version 1 has no lock state, so reading stops at 16 + 4 + 4 + 44 = 68 and the 0x55 word is
    // left for whatever reads next. The lock set beforehand stays at 4.
    const Bytes record = cat({kDockTag, le(1), le(1), kPlacementBytes, le(0x55)});
    FsDockFrame reader;
    reader.SetLockState(4);
    ByteFile in(record);
    ASSERT_TRUE(reader.LoadFrameState(in.file));
    EXPECT_EQ(in.position(), 68);
    EXPECT_EQ(reader.GetLockState(), 4u);
}

TEST(FrameStateRecord, UnknownShowCommandRestoresNormally) {
    Bytes placement = kPlacementBytes;
    // Offset 8, after length and flags, is the low byte of the show command: 3 becomes 0x63. An
    // unknown command is replaced, not refused, and the load succeeds.
    placement[8] = 0x63;  // show command 99
    const Bytes record = cat({kDockTag, le(2), le(1), placement, le(0)});
    FsDockFrame reader;
    ByteFile in(record);
    ASSERT_TRUE(reader.LoadFrameState(in.file));
    WINDOWPLACEMENT got{};
    reader.GetSavedPlacement(&got);
    EXPECT_EQ(got.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
}

TEST(FrameStateRecord, MdiRecordIs24Bytes) {
    FsMdiFrame frame;
    frame.SetLockState(3);
    const Bytes written = bytesOf([&](CFile* f) { EXPECT_TRUE(frame.SaveFrameState(f)); });
    const Bytes expected = cat({kMdiTag, le(1), le(3)});
    EXPECT_EQ(written, expected);

    FsMdiFrame reader;
    ByteFile in(cat({expected, {0xAB}}));
    ASSERT_TRUE(reader.LoadFrameState(in.file));
    EXPECT_EQ(in.position(), 24);
    EXPECT_EQ(reader.GetLockState(), 3u);
}

TEST(FrameStateRecord, MdiFrameSkipsAnOldRecordBy72Bytes) {
    // The old record is its tag and 72 bytes that are passed over: 16 + 72 = 88. Reading stops in
    // front of the tag that follows and takes no lock state from the body.
    Bytes body(72, 0x11);
    FsMdiFrame reader;
    ByteFile in(cat({kOldMdiTag, body, kMdiTag}));
    ASSERT_TRUE(reader.LoadFrameState(in.file));
    EXPECT_EQ(in.position(), 88);
    EXPECT_EQ(reader.GetLockState(), 0u);
}

TEST(FrameStateRecord, MdiFrameConsumesADockingRecordWhole) {
    const Bytes next = {0x20, 0x98, 0x77, 0x94};
    // The two records are 72 and 28 bytes long, so the frame has to follow the placement flag to
    // find the end; a fixed skip would miss next in one of them.
    for (const Bytes& record : {cat({kDockTag, le(2), le(1), kPlacementBytes, le(1)}), cat({kDockTag, le(2), le(0), le(1)})}) {
        FsMdiFrame reader;
        ByteFile in(cat({record, next}));
        ASSERT_TRUE(reader.LoadFrameState(in.file));
        EXPECT_EQ(in.position(), static_cast<std::int64_t>(record.size()));
        EXPECT_EQ(reader.GetLockState(), 0u);  // the floating frame's lock is not taken over
    }
}

TEST(FrameStateRecord, ForeignTagLeavesThePositionAlone) {
    const Bytes other(40, 0x42);
    FsMdiFrame mdi;
    FsDockFrame dock;
    ByteFile a(other);
    EXPECT_FALSE(mdi.LoadFrameState(a.file));
    EXPECT_EQ(a.position(), 0);
    // The exchange goes one way: an MDI frame accepts a docking record, a docking frame refuses an
    // MDI one. With the position back at 0 a caller can offer the same bytes to another reader.
    ByteFile b(cat({kMdiTag, le(1), le(2)}));
    EXPECT_FALSE(dock.LoadFrameState(b.file));
    EXPECT_EQ(b.position(), 0);
}

// Every record cut short fails at its start and leaves the frame as it was.
TEST(FrameStateRecord, RecordsCutShortFailWithoutPartialData) {
    const Bytes docking = cat({kDockTag, le(2), le(1), kPlacementBytes, le(7)});
    const Bytes mdi = cat({kMdiTag, le(1), le(3)});
    const Bytes old = cat({kOldMdiTag, Bytes(72, 0)});
    for (std::size_t n = 0; n < docking.size(); ++n) {
        FsDockFrame reader;
        // A lock other than the default of 0 shows whether a failed load resets or half-fills the
        // frame.
        reader.SetLockState(5);
        ByteFile in(Bytes(docking.begin(), docking.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_FALSE(reader.LoadFrameState(in.file)) << n;
        EXPECT_EQ(in.position(), 0) << n;
        EXPECT_FALSE(reader.HasPlacement()) << n;
        EXPECT_EQ(reader.GetLockState(), 5u) << n;
        FsMdiFrame mdiReader;
        ByteFile in2(Bytes(docking.begin(), docking.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_FALSE(mdiReader.LoadFrameState(in2.file)) << n;
        EXPECT_EQ(in2.position(), 0) << n;
    }
    for (const Bytes* record : {&mdi, &old}) {
        // n stops short of the full length, 24 and 88 bytes here. For the old record a cut within
        // the 72 skipped bytes has to fail too, though they carry no lock state into the frame.
        for (std::size_t n = 0; n < record->size(); ++n) {
            FsMdiFrame reader;
            reader.SetLockState(6);
            ByteFile in(Bytes(record->begin(), record->begin() + static_cast<std::ptrdiff_t>(n)));
            EXPECT_FALSE(reader.LoadFrameState(in.file)) << n;
            EXPECT_EQ(in.position(), 0) << n;
            EXPECT_EQ(reader.GetLockState(), 6u) << n;
        }
    }
}

}  // namespace
