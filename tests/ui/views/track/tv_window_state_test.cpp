// The track view's window-state record: the 176-byte current form written byte for byte, the
// versions read by their lengths, the three older unversioned forms, the values the frame takes
// from stored zooms, and every cut of a record read under the sanitizers with the fields that
// did not arrive left at their defaults.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "platform/com/memory_stream.h"
#include "ui/views/track/tv_window_state.h"

namespace {

using TVStateBytes = std::vector<std::uint8_t>;

// Serialises a record through the same CFile and IStream path the reader uses and returns the raw
// bytes. Tests use it to obtain reference images, and again on a record just read, to compare two
// records in full without listing their fields.
TVStateBytes TVStateWritten(const TVWindowStateRecord& record) {
    platform::com::ComPtr<IStream> stream;
    EXPECT_EQ(platform::com::CreateMemoryStream(stream.GetAddressOf()), S_OK);
    {
        // The file object lives in its own block so that it is finished with the stream before the
        // bytes are fetched below.
        CFile file(stream.Get());
        EXPECT_TRUE(WriteTVWindowState(&file, record));
    }
    TVStateBytes out;
    EXPECT_EQ(platform::com::GetMemoryStreamBytes(stream.Get(), &out), S_OK);
    return out;
}

// Reads the bytes under the GUID from defaults with display format 2; `left` gets the bytes the
// reader did not consume.
TVWindowStateRecord TVStateRead(const TVStateBytes& bytes, const GUID& guid, TVStateForm* form = nullptr,
                                std::size_t* left = nullptr, std::int32_t timebase = 960) {
    platform::com::ComPtr<IStream> stream;
    EXPECT_EQ(platform::com::CreateMemoryStream(std::span(bytes.data(), bytes.size()), stream.GetAddressOf()), S_OK);
    CFile file(stream.Get());
    // Starting from defaults rather than a blank record lets callers tell a field the reader
    // filled from one it never reached: an untouched track row height shows 1000, an untouched
    // video row height 50.
    TVWindowStateRecord r = TVWindowStateRecord::Defaults(2);
    const TVStateForm got = ReadTVWindowState(&file, guid, timebase, &r);
    if (form)
        *form = got;
    if (left) {
        // Drains the rest of the file to count it, looping until a read returns 0 because a single
        // read may be shorter than what remains. A count of 1 after one appended byte proves the
        // reader stopped exactly at the end of its record.
        std::uint8_t sink[256];
        std::size_t n = 0, k;
        while ((k = file.Read(sink, sizeof sink)) != 0)
            n += k;
        *left = n;
    }
    return r;
}

// Stores a 32-bit value in little-endian order at a byte offset. It both patches an existing
// record, such as its version at offset 0, and builds one from nothing, since the buffer grows
// with zeros when the word does not fit.
void TVStatePut(TVStateBytes& b, std::size_t at, std::int32_t v) {
    // Shifting the unsigned form keeps negative values well defined: -2 becomes FE FF FF FF.
    const auto u = static_cast<std::uint32_t>(v);
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Reads back what TVStatePut stores. There is no bounds check, so the caller must make sure that
// at + 4 does not exceed the size.
std::int32_t TVStateWord(const TVStateBytes& b, std::size_t at) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= std::uint32_t{b[at + i]} << (8 * i);
    return static_cast<std::int32_t>(u);
}

// The reference window behind most of the tests. Many values differ from their neighbours and from
// the defaults (track row height 612 against 1000, video row height 80 against 50), so a swapped
// or skipped field shows up. Changing a value here means changing the offset table and the
// literals in the tests that read this record back.
TVWindowStateRecord TVStateKnownWindow() {
    TVWindowStateRecord r = TVWindowStateRecord::Defaults(1);
    // The placement takes the 44 bytes after the version word, eleven 32-bit words, so its last
    // one, the bottom edge 620, lies at offset 44 of the record.
    r.placement = WINDOWPLACEMENT{44, 2, 1, POINT{-1, -2}, POINT{-3, -4}, RECT{10, 20, 810, 620}};
    r.stripColumnWidth = 240;
    r.horizontalZoom = 37;
    r.trackRowZoom = 17;
    r.snapOn = 1;
    r.snapChoice = 1;
    r.snapAmount = 480;
    r.snapGridValue1 = 6;
    r.snapGridValue2 = 9;
    r.snapMode = 4;
    r.selectedTab = 3;
    r.snapGridEnabled = 1;
    r.documentValue = 7;
    r.trackRowHeight = 612;
    r.busRowHeight = 120;
    r.displayFormat = 2;
    r.scaleShown = 0;
    r.scaleLabelMode = 2;
    r.fadeKinds[0] = 1;
    r.fadeKinds[1] = -2;
    r.fadeKinds[2] = 2;
    r.fadeKinds[3] = 1;
    r.navigatorShown = 1;
    r.navigatorHeight = 64;
    r.navigatorHZoomPlus1 = 3;
    r.navigatorVZoomPlus1 = 2;
    r.videoRowHeight = 80;
    r.videoRowShown = 1;
    r.videoFlagA = 0;
    r.videoFlagB = 1;
    return r;
}

// Pins the layout by offset, so that reordering or resizing a field fails here even when writer
// and reader still agree with each other. The version at offset 0 is expected as 10 although the
// reference window never sets it.
TEST(TVWindowStateRecordTest, WritesTheCurrentFormByteForByte) {
    const TVStateBytes b = TVStateWritten(TVStateKnownWindow());
    ASSERT_EQ(b.size(), 176u);
    const std::pair<std::size_t, std::int32_t> words[] = {
        {0, 10},    {4, 44},     {8, 2},     {12, 1},    {16, -1},   {20, -2},   {24, -3},   {28, -4},
        {32, 10},   {36, 20},    {40, 810},  {44, 620},  {48, 240},  {52, 37},   {56, 17},   {60, 1},
        {64, 1},    {68, 480},   {72, 6},    {76, 9},    {80, 4},    {84, 3},    {88, 1},    {92, 0},
        {96, 7},    {100, 0},    {104, 612}, {108, 120}, {112, 2},   {116, 0},   {120, 0},   {124, 2},
        {128, 1},   {132, -2},   {136, 2},   {140, 1},   {144, 1},   {148, 64},  {152, 3},   {156, 2},
        {160, 80},  {164, 1},    {172, -1},
    };
    for (const auto& [at, v] : words)
        EXPECT_EQ(TVStateWord(b, at), v) << "offset " << at;
    // The two video flags are single bytes, not words, which is why offsets 168 to 171 are checked
    // one by one and left out of the table.
    EXPECT_EQ(b[168], 0);
    EXPECT_EQ(b[169], 1);
    EXPECT_EQ(b[170], 0xFF);
    EXPECT_EQ(b[171], 0xFF);

    // Read back under either current GUID, consuming exactly the record.
    for (const GUID& g : {kTrackViewTypeGuid, kTrackViewGuidV2}) {
        TVStateBytes more = b;
        more.push_back(0xAB);  // the strip pane's record would follow
        std::size_t left = 0;
        TVStateForm form{};
        const TVWindowStateRecord r = TVStateRead(more, g, &form, &left);
        EXPECT_EQ(form, TVStateForm::kCurrent);
        EXPECT_EQ(left, 1u);
        // Writing the read record again and comparing all 176 bytes covers each stored field at
        // once.
        EXPECT_EQ(TVStateWritten(r), b);
    }
}

// Every older version is a prefix of the current layout, so one full image, cut to length and
// given another version number, stands in for each of the ten.
TEST(TVWindowStateRecordTest, VersionsReadTheirOwnLengthAndKeepDefaultsBeyond) {
    const TVStateBytes full = TVStateWritten(TVStateKnownWindow());
    const TVWindowStateRecord defaults = TVWindowStateRecord::Defaults(2);
    for (std::int32_t version = 1; version <= 10; ++version) {
        // The rest length excludes the version word itself: version 7 gives 140, so the record is
        // 144 bytes long and ends just after the fourth fade kind at offset 140.
        const std::int32_t rest = TVWindowStateRestLength(version);
        ASSERT_GT(rest, 0);
        TVStateBytes b(full.begin(), full.begin() + 4 + rest);
        TVStatePut(b, 0, version);
        b.push_back(0x5A);  // whatever follows the record stays unread
        std::size_t left = 0;
        const TVWindowStateRecord r = TVStateRead(b, kTrackViewTypeGuid, nullptr, &left);
        EXPECT_EQ(left, 1u) << "version " << version;
        EXPECT_EQ(r.version, version);
        EXPECT_EQ(r.placement.rcNormalPosition.right, 810);
        // The selected tab at offset 84 is the last word of the shortest record, version 1 with 4
        // + 84 = 88 bytes, so this holds for all ten versions.
        EXPECT_EQ(r.selectedTab, 3);
        // Version 7 holds up to the fade kinds: no navigator, no video row.
        const bool hasFades = version >= 7, hasNavigator = version >= 9, hasVideo = version >= 10;
        EXPECT_EQ(r.fadeKinds[3], hasFades ? 1 : defaults.fadeKinds[3]) << version;
        EXPECT_EQ(r.navigatorHeight, hasNavigator ? 64 : 0) << version;
        EXPECT_EQ(r.videoRowShown, hasVideo ? 1 : 0) << version;
        EXPECT_EQ(r.videoRowHeight, hasVideo ? 80 : 50) << version;
        EXPECT_EQ(r.videoFlagA, hasVideo ? 0 : 1) << version;
        // The row height fills bytes 104 to 107, which arrive from version 4 on; earlier versions
        // must leave the default 1000.
        EXPECT_EQ(r.trackRowHeight, version >= 4 ? 612 : 1000) << version;
        EXPECT_EQ(r.displayFormat, version >= 5 ? 2 : defaults.displayFormat) << version;
    }
    EXPECT_EQ(TVWindowStateRestLength(7), 140);
    EXPECT_EQ(TVWindowStateRestLength(1), 84);
}

// A version outside 1 to 10 has no known length, so nothing after it may be consumed or
// interpreted. The values include both neighbours of the valid range, a negative one and the
// largest integer.
TEST(TVWindowStateRecordTest, UnknownVersionReadsOnlyTheVersion) {
    for (std::int32_t version : {0, 11, -1, 0x7FFFFFFF}) {
        TVStateBytes b = TVStateWritten(TVStateKnownWindow());
        TVStatePut(b, 0, version);
        std::size_t left = 0;
        TVStateForm form{};
        const TVWindowStateRecord r = TVStateRead(b, kTrackViewTypeGuid, &form, &left);
        EXPECT_EQ(form, TVStateForm::kCurrent);
        // 176 bytes less the 4 of the version word.
        EXPECT_EQ(left, 172u);
        EXPECT_EQ(r.stripColumnWidth, 0);
        EXPECT_EQ(r.trackRowHeight, 1000);
    }
}

// The GUID alone selects the form. With one that matches no form the file position must not move,
// so whatever reads next still finds all 176 bytes.
TEST(TVWindowStateRecordTest, OtherGuidReadsNothing) {
    const TVStateBytes b = TVStateWritten(TVStateKnownWindow());
    std::size_t left = 0;
    TVStateForm form{};
    TVStateRead(b, GUID_NULL, &form, &left);
    EXPECT_EQ(form, TVStateForm::kNone);
    EXPECT_EQ(left, b.size());
}

// The three older forms share one sequence and differ in where it stops: 60 bytes end after the
// snap switch, 68 after the amount, 72 after the tab. One buffer cut to three sizes therefore
// serves them all, and the fields past each end must come from elsewhere than the file.
TEST(TVWindowStateRecordTest, OlderFormsMapOntoTheCurrentFields) {
    TVStateBytes b;
    // The placement's eleven words hold 100 to 110, so the bottom edge, the last of them, is
    // expected as 110.
    for (int i = 0; i < 11; ++i)
        TVStatePut(b, 4 * i, 100 + i);
    const std::int32_t words[] = {30, 55, 20, 1, 0, 240, 2};  // width, zoom, row zoom, snap, choice, amount, tab
    for (int i = 0; i < 7; ++i)
        TVStatePut(b, 44 + 4 * i, words[i]);
    b.push_back(0x11);

    struct Case {
        GUID guid;
        std::size_t size;
        TVStateForm form;
        std::int32_t amount;
        std::int32_t tab;
    };
    // Timebase 480: the 68-byte form's 240 project ticks are an eighth, 480 of ours.
    const Case cases[] = {
        {kTrackViewGuid72, 72, TVStateForm::kForm72, 240, 2},
        {kTrackViewGuid68, 68, TVStateForm::kForm68, 480, 0},
        {kTrackViewGuid60, 60, TVStateForm::kForm60, 3840, 0},
    };
    for (const Case& c : cases) {
        TVStateBytes in(b.begin(), b.begin() + c.size);
        in.push_back(0x11);
        std::size_t left = 0;
        TVStateForm form{};
        // The timebase of 480 matters to the 68-byte form alone: 240 * 960 / 480 = 480, whereas
        // the 72-byte form keeps its 240 unscaled.
        const TVWindowStateRecord r = TVStateRead(in, c.guid, &form, &left, 480);
        EXPECT_EQ(form, c.form);
        EXPECT_EQ(left, 1u) << c.size;
        EXPECT_EQ(r.placement.rcNormalPosition.bottom, 110);
        EXPECT_EQ(r.stripColumnWidth, 30);
        EXPECT_EQ(r.horizontalZoom, 55);
        EXPECT_EQ(r.trackRowZoom, 20);
        EXPECT_EQ(r.snapOn, 1);
        EXPECT_EQ(r.snapAmount, c.amount) << c.size;
        EXPECT_EQ(r.selectedTab, c.tab) << c.size;
        // These forms carry no version word, and the record reports 0 for them.
        EXPECT_EQ(r.version, 0);
        EXPECT_EQ(r.snapGridValue1, 0);
        EXPECT_EQ(r.snapMode, 0);
        EXPECT_EQ(r.trackRowHeight, 1000);
        EXPECT_EQ(r.scaleLabelMode, 1);
    }
    // Without a positive timebase the 68-byte amount stays as stored.
    TVStateBytes in(b.begin(), b.begin() + 68);
    // A timebase of 0 cannot serve as a divisor, so the conversion is skipped.
    EXPECT_EQ(TVStateRead(in, kTrackViewGuid68, nullptr, nullptr, 0).snapAmount, 240);
    // 100 * 960 / 96 = 1000.
    EXPECT_EQ(TVSnapAmountFromProjectTicks(100, 96), 1000);
}

// Truncates the record at every length from 0 to one byte short of complete. Each threshold below
// is the offset of the byte just past the field, so a field cut in its middle must keep its
// default instead of a half-assembled value.
TEST(TVWindowStateRecordTest, EveryCutKeepsTheFieldsThatDidNotArrive) {
    const TVStateBytes full = TVStateWritten(TVStateKnownWindow());
    const TVWindowStateRecord complete = TVStateRead(full, kTrackViewTypeGuid);
    const TVWindowStateRecord defaults = TVWindowStateRecord::Defaults(2);
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        const TVStateBytes part(full.begin(), full.begin() + cut);
        const TVWindowStateRecord r = TVStateRead(part, kTrackViewTypeGuid);
        // A field counts as received only when all four of its bytes arrived.
        EXPECT_EQ(r.trackRowHeight, cut >= 108 ? complete.trackRowHeight : defaults.trackRowHeight) << cut;
        EXPECT_EQ(r.videoRowHeight, cut >= 164 ? 80 : 50) << cut;
        // This flag is the single byte at offset 169, so 170 bytes are enough.
        EXPECT_EQ(r.videoFlagB, cut >= 170 ? 1 : 0) << cut;
        EXPECT_EQ(r.placement.rcNormalPosition.bottom, cut >= 48 ? 620 : 0) << cut;
    }
    for (const GUID& g : {kTrackViewGuid72, kTrackViewGuid68, kTrackViewGuid60}) {
        for (std::size_t cut = 0; cut < 72; ++cut) {
            // The older forms start directly with the placement, so the source skips the version
            // word. The strip width then sits at offset 44 and is complete from 48 bytes on, in
            // all three forms.
            const TVStateBytes part(full.begin() + 4, full.begin() + 4 + cut);
            const TVWindowStateRecord r = TVStateRead(part, g);
            EXPECT_EQ(r.stripColumnWidth, cut >= 48 ? 240 : 0) << cut;
        }
    }
}

// Checks how live view state turns into stored fields when parts of the window are absent, hidden
// or without a height.
TEST(TVWindowStateRecordTest, CaptureOfNavigatorVideoAndSnap) {
    struct Case {
        TVWindowStateView view;
        std::int32_t navShown, navHeight, navH, videoShown, videoHeight, grid1, grid2;
        std::uint8_t flagA;
    };
    TVWindowStateView hiddenVideo;
    hiddenVideo.videoRowRemembered = 20;
    TVWindowStateView shownNoHeight;
    shownNoHeight.navigatorExists = TRUE;
    shownNoHeight.navigatorRowShown = TRUE;
    shownNoHeight.navigatorRowHeight = 0;
    shownNoHeight.navigatorHZoom = 4;
    shownNoHeight.snapOn = TRUE;
    shownNoHeight.snapGridValue1 = 7;
    shownNoHeight.snapGridValue2 = 8;
    // Copied after the fields above are set, so this view inherits the navigator zoom and the snap
    // settings; a change to those alters both cases.
    TVWindowStateView shown = shownNoHeight;
    shown.navigatorRowHeight = 55;
    shown.videoRowShown = TRUE;
    shown.videoRowCurrentHeight = 30;
    shown.videoPaneExists = TRUE;
    shown.videoFlagA = 0;
    TVWindowStateView hiddenNav;
    hiddenNav.navigatorHiddenHeight = 77;
    hiddenNav.videoRowRemembered = 90;
    // Read across the rows: a navigator shown with height 0 is stored as hidden with height 40.
    // Its zoom is stored plus one, 4 as 5, leaving 0 for no navigator. A hidden video row's
    // remembered 20 is raised to 50 while 90 is kept, but a shown row's 30 is stored as it is. The
    // grid values 7 and 8 are stored only with snap on, otherwise 1 and 0.
    const Case cases[] = {
        {hiddenVideo, 0, 0, 0, 0, 50, 1, 0, 1},
        {shownNoHeight, 0, 40, 5, 0, 50, 7, 8, 1},
        {shown, 1, 55, 5, 1, 30, 7, 8, 0},
        {hiddenNav, 0, 77, 0, 0, 90, 1, 0, 1},
    };
    for (const Case& c : cases) {
        TVWindowStateRecord r;
        CaptureTVWindowStateView(c.view, &r);
        EXPECT_EQ(r.navigatorShown, c.navShown);
        EXPECT_EQ(r.navigatorHeight, c.navHeight);
        EXPECT_EQ(r.navigatorHZoomPlus1, c.navH);
        EXPECT_EQ(r.videoRowShown, c.videoShown);
        EXPECT_EQ(r.videoRowHeight, c.videoHeight);
        EXPECT_EQ(r.snapGridValue1, c.grid1);
        EXPECT_EQ(r.snapGridValue2, c.grid2);
        EXPECT_EQ(r.videoFlagA, c.flagA);
    }
}

// Stored zooms come from a file and may hold any integer, so both ends are tested along with a
// value that passes unchanged. The ruler accepts 0.25 to 3200000, the faders 3 to 96.
TEST(TVWindowStateRecordTest, StoredZoomsAreClampedForTheRulerAndFaders) {
    EXPECT_FLOAT_EQ(TVStoredZoomToRuler(0), 0.25f);
    EXPECT_FLOAT_EQ(TVStoredZoomToRuler(5000000), 3200000.0f);
    EXPECT_FLOAT_EQ(TVStoredZoomToRuler(37), 37.0f);
    EXPECT_EQ(TVRowZoomForFaders(200), 96);
    EXPECT_EQ(TVRowZoomForFaders(1), 3);
    EXPECT_EQ(TVRowZoomForFaders(17), 17);
}

TEST(TVWindowStateRecordTest, StoredPlacementIsFittedBeforeItIsApplied) {
    struct Case {
        RECT stored;
        RECT fitted;
        BOOL maximised;
    };
    // A side longer than the screen is replaced by the client extent from 0, with the last
    // coordinate one less than the size: 3000 - (-100) = 3100 exceeds 1920, so left and right
    // become 0 and 1499 while top and bottom stay.
    const SIZE screen{1920, 1080}, client{1500, 900};
    const Case cases[] = {
        {RECT{10, 20, 810, 620}, RECT{10, 20, 810, 620}, FALSE},
        {RECT{810, 620, 10, 20}, RECT{10, 20, 810, 620}, FALSE},             // inverted
        {RECT{-100, 50, 3000, 400}, RECT{0, 50, 1499, 400}, FALSE},          // wider than the screen
        {RECT{5, 0, 600, 0x7FFFFFFF}, RECT{5, 0, 600, 899}, FALSE},          // taller, and beyond 16 bits
        {RECT{0, -40, 600, 400}, RECT{0, -40, 600, 400}, TRUE},              // caption above the screen
        {RECT{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, RECT{0, 0, 1499, 899}, TRUE},
    };
    for (const Case& c : cases) {
        // The minimum and maximum points hold extreme values in every case, to show they are
        // limited to the signed 16-bit range whatever happens to the rectangle.
        WINDOWPLACEMENT wp{44, 0, 1, POINT{INT32_MIN, 0}, POINT{0, INT32_MAX}, c.stored};
        // The result follows the stored top, not the fitted one: the last case is fitted to top 0
        // and still returns TRUE, while the fourth, stored with top 0, returns FALSE. In that last
        // case right minus left also exceeds a 32-bit int, so the size comparison has to cope with
        // that.
        EXPECT_EQ(FitTVStoredPlacement(&wp, screen, client, 20), c.maximised);
        EXPECT_EQ(wp.rcNormalPosition.left, c.fitted.left);
        EXPECT_EQ(wp.rcNormalPosition.top, c.fitted.top);
        EXPECT_EQ(wp.rcNormalPosition.right, c.fitted.right);
        EXPECT_EQ(wp.rcNormalPosition.bottom, c.fitted.bottom);
        EXPECT_EQ(wp.ptMinPosition.x, -32768);
        EXPECT_EQ(wp.ptMaxPosition.y, 32767);
    }
}

}  // namespace
