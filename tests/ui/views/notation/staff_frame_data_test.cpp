// The staff views' shared settings object, the window data record they keep in the project's
// window layout, and the meter check that keeps a score from opening.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "model/seq/seq.h"
#include "model/time/meter_map.h"
#include "platform/com/memory_stream.h"
#include "model/seq/track.h"
#include "tests/support/fake_seq_project.h"
#include "tests/ui/views/notation/notation_test_support.h"
#include "ui/views/notation/frame/meter_support.h"
#include "ui/views/notation/frame/staff_doc.h"
#include "ui/framework/views/stream_io.h"
#include "ui/views/notation/frame/staff_window_data.h"

namespace {

using WindowBytes = std::vector<std::uint8_t>;

// Appends each word low byte first, so 0x01020304 goes in as 04 03 02 01. Shifting instead of
// copying memory fixes the byte order of the expected records whatever the host's own order is.
void putWindowWords(WindowBytes& out, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
}

// A placement of 44 bytes: length, flags, show command, two points, the normal rectangle.
void putWindowPlacement(WindowBytes& out) {
    // Eleven words give the 44 bytes that the first word states. The four 0xFFFFFFFF words are the
    // minimised and maximised points, each coordinate -1 when read as signed.
    putWindowWords(out, {44, 0, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 10, 20, 650, 420});
}

// Reads a record; *consumed is how far the reader went into the stream.
bool readWindowRecord(const WindowBytes& bytes, const GUID& tag, std::uint32_t size,
                      notation::StaffWindowData* out, std::int64_t* consumed = nullptr) {
    // The stated size is passed apart from the bytes, so a test can make the two disagree. The
    // stream outlives the CFile built on it, because locals are destroyed in reverse order.
    platform::com::ComPtr<IStream> stream;
    EXPECT_EQ(platform::com::CreateMemoryStream(bytes, stream.ReleaseAndGetAddressOf()), S_OK);
    CFile file(stream.Get());
    const bool ok = notation::ReadStaffWindowData(&file, tag, size, out);
    // The position is taken before the result is looked at, so a refused record reports how far it
    // was read as well.
    if (consumed) *consumed = ui::framework::io::tell(&file);
    return ok;
}

// The current form of a view showing tracks 0, 2 and 5.
WindowBytes currentRecordOfThree() {
    // The head is 11 placement words and 8 view words, 19 * 4 = 76 bytes. Three track indexes of 4
    // bytes bring the record to 88. Both the reading and the writing test rest on this layout.
    WindowBytes b;
    putWindowPlacement(b);
    // snap, fill, trim, resolution -1, top staff 2, point size 30, 3 tracks, erase tool
    putWindowWords(b, {1, 1, 0, 0xFFFFFFFF, 2, 30, 3, 2});
    putWindowWords(b, {0, 2, 5});
    return b;
}

}  // namespace

TEST(StaffWindowDataTest, HandWrittenRecordsOfBothFormsRead) {
    const WindowBytes current = currentRecordOfThree();
    ASSERT_EQ(current.size(), 76u + 12u);
    notation::StaffWindowData d;
    ASSERT_TRUE(readWindowRecord(current, notation::kStaffWindowDataTag, 88, &d));
    EXPECT_TRUE(d.hasViewState);
    EXPECT_EQ(d.placement.rcNormalPosition.right, 650);
    EXPECT_EQ(d.placement.ptMinPosition.x, -1);
    EXPECT_EQ(d.snapOn, 1u);
    EXPECT_EQ(d.durationFill, 1u);
    EXPECT_EQ(d.durationTrim, 0u);
    EXPECT_EQ(d.resolution, -1);
    EXPECT_EQ(d.topStaff, 2);
    EXPECT_EQ(d.pointSize, 30);
    EXPECT_EQ(d.tool, notation::kToolErase);
    EXPECT_EQ(d.trackIndexes, (std::vector<std::uint32_t>{0, 2, 5}));

    // The older head: snap, three unused words, the count and the tool; no top staff or size.
    WindowBytes older;
    putWindowPlacement(older);
    // Six head words follow the placement, 44 + 24 = 68 bytes: the count is 2 and the tool 3. The
    // last two words, 4 and 1, are already the track indexes.
    putWindowWords(older, {0, 7, 7, 7, 2, 3, 4, 1});
    ASSERT_EQ(older.size(), 68u + 8u);
    notation::StaffWindowData o;
    // A value that the record cannot supply: finding 0 afterwards shows that the reader resets the
    // field instead of leaving what the caller had there.
    o.topStaff = 99;
    ASSERT_TRUE(readWindowRecord(older, notation::kStaffWindowDataTagOlder, 76, &o));
    EXPECT_FALSE(o.hasViewState);
    EXPECT_EQ(o.snapOn, 0u);
    EXPECT_EQ(o.topStaff, 0) << "the older form stores no top staff";
    EXPECT_EQ(o.tool, notation::kToolScrub);
    // The indexes keep their stored order; reading does not sort them.
    EXPECT_EQ(o.trackIndexes, (std::vector<std::uint32_t>{4, 1}));
}

TEST(StaffWindowDataTest, WritesTheCurrentFormByteForByte) {
    // The trim flag and the placement's length are not set here, yet the expected bytes hold 0 and
    // 44 for them. The comparison therefore also covers the defaults of a new record or what the
    // writer fills in.
    notation::StaffWindowData d;
    d.placement.flags = 0;
    d.placement.showCmd = 1;
    d.placement.ptMinPosition = {-1, -1};
    d.placement.ptMaxPosition = {-1, -1};
    d.placement.rcNormalPosition = {10, 20, 650, 420};
    d.snapOn = 1;
    d.durationFill = 1;
    d.resolution = -1;
    d.topStaff = 2;
    d.pointSize = 30;
    d.tool = notation::kToolErase;
    d.trackIndexes = {0, 2, 5};
    platform::com::ComPtr<IStream> stream;
    ASSERT_EQ(platform::com::CreateMemoryStream({}, stream.ReleaseAndGetAddressOf()), S_OK);
    {
        // The CFile ends with this block, before the bytes are fetched below; the stream stays
        // alive through its ComPtr.
        CFile file(stream.Get());
        ASSERT_TRUE(notation::WriteStaffWindowData(&file, d));
    }
    WindowBytes written;
    ASSERT_EQ(platform::com::GetMemoryStreamBytes(stream.Get(), &written), S_OK);
    EXPECT_EQ(written, currentRecordOfThree());
    EXPECT_EQ(notation::StaffWindowDataSize(3), 88u);
}

TEST(StaffWindowDataTest, RefusesWrongSizesTagsAndShortRecords) {
    const WindowBytes good = currentRecordOfThree();
    notation::StaffWindowData d;
    // A marker shared by all the cases. The record is not reset between them, so a refused read
    // that stored its top staff, 2 in the good bytes, would show.
    d.topStaff = 77;
    struct Case {
        const char* what;
        WindowBytes bytes;
        GUID tag;
        std::uint32_t size;
        // The default limit is the 76-byte head. The case with a missing index may go to 84, since
        // two of its three indexes are there to be read: 76 + 2 * 4.
        std::int64_t maxConsumed = 76;
    };
    // The count is the seventh word after the placement, so it starts at byte 44 + 6 * 4 = 68, and
    // byte 71 is its highest. With a wrapped product the size would come to 76 + 12 = 88, just
    // what the case passes, so a 32-bit check would let it through.
    WindowBytes huge = good;
    // A count whose four-byte product wraps in 32 bits to the twelve bytes present:
    // 0x40000003 * 4 = 0x10000000C.
    huge[68] = 3;
    huge[71] = 0x40;
    // Sixty bytes end inside the head. They serve two cases: one states 88 and runs out of data,
    // the other states 60, which matches the bytes but is too small for a head.
    WindowBytes shortHead(good.begin(), good.begin() + 60);
    WindowBytes missingIndex(good.begin(), good.end() - 4);
    const GUID other = platform::com::guidOf("{00000000-0000-0000-0000-000000000001}");
    // In the last case the older form finds its count where the current one keeps the top staff,
    // which is 2. That makes 68 + 2 * 4 = 76, not the stated 88, so the mismatch is caught by
    // size.
    const Case cases[] = {
        {"size one word long", good, notation::kStaffWindowDataTag, 92},
        {"size one word short", good, notation::kStaffWindowDataTag, 84},
        {"head only", good, notation::kStaffWindowDataTag, 76},
        {"count wrapping the size", huge, notation::kStaffWindowDataTag, 88},
        {"another tag", good, other, 88},
        {"head cut short", shortHead, notation::kStaffWindowDataTag, 88},
        {"size below the head", shortHead, notation::kStaffWindowDataTag, 60},
        {"an index missing", missingIndex, notation::kStaffWindowDataTag, 88, 84},
        {"current record read as older", good, notation::kStaffWindowDataTagOlder, 88},
    };
    for (const Case& c : cases) {
        std::int64_t consumed = 0;
        EXPECT_FALSE(readWindowRecord(c.bytes, c.tag, c.size, &d, &consumed)) << c.what;
        // The count is checked against the size before any track index is read, so a refused
        // record never reaches into what follows it in the layout stream.
        EXPECT_LE(consumed, c.maxConsumed) << c.what;
        EXPECT_EQ(d.topStaff, 77) << c.what << ": a refused record changes nothing";
    }
}

TEST(StaffWindowDataTest, RestoredPointSizeAndToolCommands) {
    struct SizeCase {
        std::int32_t stored, shown;
    };
    // Sizes from 7 to 128 are kept, both ends included; anything outside, negative values too,
    // falls back to 26.
    for (const SizeCase c : {SizeCase{200, 26}, SizeCase{6, 26}, SizeCase{7, 7}, SizeCase{128, 128},
                             SizeCase{129, 26}, SizeCase{-30, 26}, SizeCase{40, 40}})
        EXPECT_EQ(notation::RestoredPointSize(c.stored), c.shown) << c.stored;
    EXPECT_EQ(notation::ToolCommandOf(notation::kToolSelect), 32810u);
    EXPECT_EQ(notation::ToolCommandOf(notation::kToolDraw), 32814u);
    EXPECT_EQ(notation::ToolCommandOf(notation::kToolErase), 32813u);
    EXPECT_EQ(notation::ToolCommandOf(notation::kToolScrub), 32812u);
    // A tool number outside the four known ones gives the draw command.
    EXPECT_EQ(notation::ToolCommandOf(9), 32814u);
}

namespace {

class StaffWindowTracksTest : public vexil_test::SeqFixture {
protected:
    StaffWindowTracksTest() { CreateSeq(); }
};

}  // namespace

TEST_F(StaffWindowTracksTest, TrackPositionsResolveAndMissingOnesAreSkipped) {
    // Three tracks fill positions 0 to 2, so 7 and 0xFFFFFFFF below have no track. The latter is
    // -1 if taken as signed and must be skipped in that reading too.
    AddTracks({21, 22, 23});
    CTrack* first = nullptr;
    CTrack* third = nullptr;
    ASSERT_EQ(seq->GetTrack(0, &first), S_OK);
    ASSERT_EQ(seq->GetTrack(2, &third), S_OK);
    auto set = notation::TrackSetFromIndexes({2, 7, 0, 0xFFFFFFFF}, seq);
    ASSERT_EQ(set->size(), 2u);
    EXPECT_EQ((*set)[0], first);
    EXPECT_EQ((*set)[2], third);
    // The set is keyed by track position, so the request order 2, 0 comes back as 0, 2.
    EXPECT_EQ(notation::TrackIndexesOf(*set), (std::vector<std::uint32_t>{0, 2}));
    // With nothing to resolve, or no project at all, the result is an empty set and not a null
    // pointer.
    EXPECT_TRUE(notation::TrackSetFromIndexes({5, 6}, seq)->empty());
    EXPECT_TRUE(notation::TrackSetFromIndexes({0}, nullptr)->empty());
}

namespace {

class StaffDocTest : public vexil_test::NotationTest {
protected:
    // The registry only knows documents and views by address.
    CQuorvaneDoc* project(int i) { return reinterpret_cast<CQuorvaneDoc*>(&projects[i]); }
    // These pointers really point at ints, so they may be compared but not dereferenced. Both
    // tests detach the views they attach, so that no entry is left holding an address of this
    // fixture's arrays.
    CStaffView* view(int i) { return reinterpret_cast<CStaffView*>(&views[i]); }
    int projects[2] = {};
    int views[4] = {};
};

}  // namespace

TEST_F(StaffDocTest, ViewsOfOneProjectShareOneStaffDocUntilTheLastGoes) {
    using namespace notation;
    CStaffDoc* first = AttachStaffDoc(view(0), project(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Document, project(0));
    EXPECT_EQ(AttachStaffDoc(view(1), project(0)), first);
    CStaffDoc* second = AttachStaffDoc(view(2), project(1));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first) << "another project, another staff document";
    EXPECT_EQ(GetStaffSettings(view(1)), first);
    EXPECT_EQ(GetStaffSettings(view(3)), nullptr);

    // A setting changed through one view is the other's.
    GetStaffSettings(view(0))->Settings.PointSizeDisplay = 40;
    EXPECT_EQ(GetStaffSettings(view(1))->Settings.PointSizeDisplay, 40);

    DetachStaffDoc(view(3));  // never attached: nothing happens
    DetachStaffDoc(view(0));
    EXPECT_EQ(GetStaffSettings(view(0)), nullptr);
    EXPECT_EQ(FindStaffDoc(project(0)), first) << "the second view still uses it";
    DetachStaffDoc(view(1));
    // With its last view gone the staff document can no longer be found, so first must not be
    // dereferenced from here on.
    EXPECT_EQ(FindStaffDoc(project(0)), nullptr);
    EXPECT_EQ(FindStaffDoc(project(1)), second);
    DetachStaffDoc(view(2));
    EXPECT_EQ(FindStaffDoc(project(1)), nullptr);
}

TEST_F(StaffDocTest, AFreshStaffDocStartsFromTheSavedSettings) {
    using namespace notation;
    CStaffDoc* doc = AttachStaffDoc(view(0), project(0));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(InitialDisplayPointSize(doc->Settings), 26);
    doc->Settings.PointSizeDisplay = 48;
    SaveStaffViewSettings(doc->Settings);
    doc->Settings.PointSizeDisplay = 12;  // not saved
    // This was the project's last view, so the next attach has to build a new staff document.
    // Otherwise it would return the old one, with the unsaved 12.
    DetachStaffDoc(view(0));

    CStaffDoc* again = AttachStaffDoc(view(1), project(0));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Settings.PointSizeDisplay, 48);
    EXPECT_EQ(InitialDisplayPointSize(again->Settings), 48);
    again->Settings.PointSizeDisplay = 200;
    EXPECT_EQ(InitialDisplayPointSize(again->Settings), 26);
    // Attaching the same view again keeps its entry.
    EXPECT_EQ(AttachStaffDoc(view(1), project(1)), again);
    // The view was attached a second time with project 1 but kept its staff document of project 0.
    // Project 1 must therefore have none, now or before this call.
    DetachStaffDoc(view(1));
    EXPECT_EQ(FindStaffDoc(project(1)), nullptr) << "the staff document of project 1 has no view";
    // Detaching a view once more must be harmless, as it is for one that was never attached.
    DetachStaffDoc(view(1));
}

namespace {

class StaffMeterCheckTest : public vexil_test::SeqFixture {
protected:
    StaffMeterCheckTest() { CreateSeq(); }
    vexil_test::NotationTestApp app;
};

}  // namespace

TEST_F(StaffMeterCheckTest, MetersTheScoreCannotHoldAreRefusedOnce) {
    struct Case {
        // The code is the exponent of the denominator: 2 means 4 and 3 means 8. A meter lasts
        // beats * 32 / 2^code thirty-seconds, and 128 or more is refused. The 4/64 case lasts just
        // 2, so there it is the denominator that is refused, not the length.
        std::int32_t beats, code;
        bool refused;
    };
    // 32/4 = 256 thirty-seconds; 31/8 = 124; 8/2 = 128 exactly; 7/2 = 112; 72/4 = 288, whose low
    // byte (32) would pass.
    const Case cases[] = {{4, 2, false}, {31, 3, false}, {32, 2, true},
                          {33, 2, true}, {7, 1, false}, {8, 1, true}, {4, 6, true}, {72, 2, true}};
    for (const Case& c : cases) {
        CMeterEntry entry;
        entry.beats = c.beats;
        entry.denominatorCode = c.code;
        seq->GetMeterMap()->Reset(entry);
        if (seq->GetMeterMap()->GetEntry(0)->beats != c.beats ||
            seq->GetMeterMap()->GetEntry(0)->denominatorCode != c.code)
            continue;  // the map itself refused it
        // Emptied for each case, so comparing the whole list proves exactly one message for a
        // refused meter and none for an accepted one.
        app.messageIds.clear();
        EXPECT_EQ(notation::MeterMapUnsupported(seq), c.refused) << c.beats << '/' << (1 << c.code);
        EXPECT_EQ(app.messageIds, c.refused ? std::vector<UINT>{16538} : std::vector<UINT>{})
            << c.beats << '/' << (1 << c.code);
    }
    // Two bad meters: one message.
    CMeterEntry good, bad;
    bad.beats = 32;
    // A supported meter comes first, so the check has to look past entry 0 to find the bad ones at
    // measures 3 and 5.
    seq->GetMeterMap()->Reset(good);
    bad.measure = 3;
    // A negative result means the entry did not go in. Stopping there keeps the one-message check
    // from passing with fewer than two bad meters in the map.
    ASSERT_GE(seq->GetMeterMap()->InsertEntry(bad), 0);
    bad.measure = 5;
    bad.beats = 40;
    ASSERT_GE(seq->GetMeterMap()->InsertEntry(bad), 0);
    app.messageIds.clear();
    EXPECT_TRUE(notation::MeterMapUnsupported(seq));
    EXPECT_EQ(app.messageIds, std::vector<UINT>{16538});
    // Without a project there is no meter to refuse, so the answer is false.
    EXPECT_FALSE(notation::MeterMapUnsupported(nullptr));
}
