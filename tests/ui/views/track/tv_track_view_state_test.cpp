// The track pane's view state: the record's bytes written by hand (version 10 with track
// records, the seven fields, the rows' hide flags and the folder records; a non-zero mode
// without them; no size-state manager), reading it back (another identifier, mode 3, lengths
// below 4 or past the end, a cut at every byte) and applying kept blocks of older versions.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/ui/views/track/tv_track_pane_fixture.h"

namespace track_pane_test {
namespace {

// Little-endian bytes of a record, as a test writes them.
struct ViewStateBytes {
    std::vector<std::uint8_t> b;
    ViewStateBytes& u32(std::uint32_t v) {
        strip_test::PutWord(b, v);
        return *this;
    }
    ViewStateBytes& u16(std::uint16_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    ViewStateBytes& raw(const std::vector<std::uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    ViewStateBytes& id() {
        const std::uint8_t guid[16] = {0xC1, 0x44, 0x0E, 0x8D, 0xBC, 0x3B, 0xD4, 0x11,
                                       0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1};
        b.insert(b.end(), guid, guid + 16);
        return *this;
    }
};

class ViewStateTest : public TrackPaneTest {
protected:
    // Options that differ from each other and from the defaults, to see every field's place.
    void SetDistinctOptions() {
        CTrackView::DisplayOptions& o = pane->Options();
        pane->SetPlaybackMeters(FALSE);  // the pane's own switches, as the header sets them
        o.audioMeterSwitch = 1;
        o.settingC = 7;
        o.audioSettingC = 8;
        o.meterRange = 4;       // 24 dB
        o.audioMeterRange = 5;  // 12 dB
        o.legacySize = 9;
        o.audioLegacySize = 10;
        o.meterBits = 1;       // saved as 2
        o.audioMeterBits = 3;  // saved as 3
        o.documentValue = 11;
        o.sizeMode = 12;
        o.audioSizeMode = 13;
        o.settingA = 14;
        o.settingB = 15;
        pane->SetRecordMeters(FALSE);
    }
    // The head up to the document value, for the options above.
    ViewStateBytes Head(std::uint32_t length) {
        ViewStateBytes v;
        v.id().u32(length).u32(10).u32(0).u32(1).u32(7).u32(8).u32(24).u32(12).u32(9).u32(10).u32(2).u32(3).u32(11);
        return v;
    }
    ViewStateBytes& Seven(ViewStateBytes& v) { return v.u32(12).u32(13).u32(14).u32(15).u32(0).u32(1).u32(3); }
    std::vector<std::uint8_t> StripRecord(CTVStripBase* strip) {
        strip_test::MemFile f;
        EXPECT_TRUE(strip->SaveState(f.file.get()));
        return f.Bytes();
    }
    std::vector<std::uint8_t> Saved(int mode, BOOL* result = nullptr) {
        strip_test::MemFile f;
        const BOOL ok = pane->SaveViewState(f.file.get(), mode);
        if (result)
            *result = ok;
        return f.Bytes();
    }
    // Keeps a body (from the version word on) and applies it with a load mode.
    void Apply(const std::vector<std::uint8_t>& body, int mode = 0) {
        ViewStateBytes v;
        v.id().u32(static_cast<std::uint32_t>(body.size() + 4)).raw(body);
        strip_test::MemFile f(v.b);
        ASSERT_TRUE(pane->LoadViewState(f.file.get(), mode));
        ASSERT_EQ(pane->GetViewStateBlock(), body);
        pane->ApplyViewState(pane->GetViewStateBlock());
    }
};

TEST_F(ViewStateTest, Version10RecordWithTrackRowAndFolderRecordsByHand) {
    const std::int32_t folder = MakeFolder({3, 4});
    Rebuild();
    SetHideFlags(1, CStripSizeInfo::kHiddenByUser);
    pane->SetFolderState(folder, FALSE);
    SetDistinctOptions();
    // A first save hands the strips their rows' visibility, which their records then carry.
    Saved(0);
    ViewStateBytes body;
    body.u32(0xFFFFFFFF).u32(4);
    for (int row : {0, 1, 3, 4})
        body.u32(static_cast<std::uint32_t>(StripAt(row)->GetObjectId())).raw(StripRecord(StripAt(row)));
    Seven(body);
    body.u32(5).u16(0).u16(1).u16(0).u16(2).u16(2);
    body.u32(1).u32(static_cast<std::uint32_t>(folder)).raw(StripRecord(StripAt(2)));
    ViewStateBytes expected = Head(static_cast<std::uint32_t>(4 + 4 * 12 + body.b.size()));
    expected.raw(body.b);
    BOOL ok = FALSE;
    EXPECT_EQ(Saved(0, &ok), expected.b);
    EXPECT_TRUE(ok);
    // Written and read back into a fresh pane state: the options, flags and open flag return.
    const std::vector<std::uint8_t> saved = Saved(0);
    pane->Options() = CTrackView::DisplayOptions();
    for (int row = 0; row < 5; ++row)
        SetHideFlags(row, 0);
    static_cast<CTVFolderTrackStrip*>(StripAt(2))->SetOpen(TRUE);
    strip_test::MemFile f(saved);
    ASSERT_TRUE(pane->LoadViewState(f.file.get(), 0));
    EXPECT_EQ(f.Position(), static_cast<std::int64_t>(saved.size()));
    pane->RecalcLayout();
    EXPECT_EQ(pane->GetOptions().settingC, 7);
    EXPECT_EQ(pane->GetOptions().meterRange, 4);
    EXPECT_EQ(pane->GetOptions().audioMeterRange, 5);
    EXPECT_EQ(pane->GetOptions().meterBits, 1u);
    EXPECT_EQ(pane->GetOptions().audioSizeMode, 13);
    EXPECT_EQ(pane->GetOptions().documentValue, 11);
    EXPECT_EQ(HideFlags(1), CStripSizeInfo::kHiddenByUser);
    EXPECT_EQ(HideFlags(3), CStripSizeInfo::kInCollapsedFolder);
    EXPECT_FALSE(static_cast<CTVFolderTrackStrip*>(StripAt(2))->IsOpen());
}

TEST_F(ViewStateTest, NonZeroModeWritesNoTrackRowOrFolderRecords) {
    MakeFolder({3});
    Rebuild();
    SetDistinctOptions();
    ViewStateBytes body;
    body.u32(0xFFFFFFFF).u32(0);
    Seven(body).u32(0).u32(0);
    ViewStateBytes expected = Head(static_cast<std::uint32_t>(4 + 4 * 12 + body.b.size()));
    expected.raw(body.b);
    EXPECT_EQ(Saved(1), expected.b);
}

TEST_F(ViewStateTest, WithoutStateManagerTheRecordStopsWellFormedAndReadersPassOverIt) {
    SetDistinctOptions();
    pane->SetStateManager(nullptr);
    BOOL ok = TRUE;
    std::vector<std::uint8_t> bytes = Saved(0, &ok);
    pane->SetStateManager(&manager);
    EXPECT_FALSE(ok);
    EXPECT_EQ(bytes, Head(4 + 4 * 12).b);
    // A reader behind it still finds its word.
    bytes.push_back(0x5A);
    strip_test::MemFile f(bytes);
    ASSERT_TRUE(pane->LoadViewState(f.file.get(), 0));
    std::uint8_t next = 0;
    EXPECT_EQ(f.file->Read(&next, 1), 1u);
    EXPECT_EQ(next, 0x5A);
}

TEST_F(ViewStateTest, LoadingKeepsSkipsOrRefusesTheRecord) {
    const std::vector<std::uint8_t> body = {10, 0, 0, 0, 1, 0, 0, 0};
    ViewStateBytes good;
    good.id().u32(12).raw(body).u32(0xABCD);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int mode;
        std::int64_t position;  // where the file stands afterwards
        bool kept;
    };
    ViewStateBytes other;
    other.u32(1).u32(2).u32(3).u32(4).u32(12);
    ViewStateBytes shortLength;
    shortLength.id().u32(3).u32(0xABCD);
    ViewStateBytes longLength;
    longLength.id().u32(0x7FFFFFF0).raw(body);
    const Case cases[] = {
        {"kept with mode 0", good.b, 0, 28, true},
        {"kept with mode 2", good.b, 2, 28, true},
        {"mode 3 passes over it", good.b, 3, 28, false},
        {"another identifier", other.b, 0, 0, false},
        {"length below 4: no body", shortLength.b, 0, 20, false},
        {"length past the end: refused, back at the start", longLength.b, 0, 0, false},
        {"length past the end with mode 3", longLength.b, 3, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Apply({7, 0, 0, 0}, 1);
        strip_test::MemFile f(c.bytes);
        EXPECT_TRUE(pane->LoadViewState(f.file.get(), c.mode));
        EXPECT_EQ(f.Position(), c.position);
        EXPECT_EQ(pane->GetViewStateBlock(), c.kept ? body : std::vector<std::uint8_t>({7, 0, 0, 0}));
        EXPECT_EQ(pane->GetViewStateLoadMode(), c.kept ? c.mode : 1);
    }
}

// The strip-hosting view's strip settings, loaded through the base from a file holding the
// kept body, restore the display options as a rebuild does.
TEST_F(ViewStateTest, LoadingStripSettingsThroughTheBaseRestoresTheKeptBody) {
    SetDistinctOptions();
    const std::vector<std::uint8_t> saved = Saved(0);
    const std::size_t strips = pane->GetStrips().size();
    ASSERT_GT(strips, 0u);
    const CTrackView::DisplayOptions distinct = pane->GetOptions();
    pane->Options() = CTrackView::DisplayOptions();
    ASSERT_NE(pane->GetOptions().settingC, distinct.settingC);
    strip_test::MemFile body(std::vector<std::uint8_t>(saved.begin() + 20, saved.end()));
    CTVBaseView* base = pane;
    base->LoadStripSettings(body.file.get());
    const CTrackView::DisplayOptions& o = pane->GetOptions();
    EXPECT_EQ(o.settingC, distinct.settingC);
    EXPECT_EQ(o.audioSettingC, distinct.audioSettingC);
    EXPECT_EQ(o.meterRange, distinct.meterRange);
    EXPECT_EQ(o.audioMeterRange, distinct.audioMeterRange);
    EXPECT_EQ(o.sizeMode, distinct.sizeMode);
    EXPECT_EQ(o.settingB, distinct.settingB);
    EXPECT_EQ(pane->GetStrips().size(), strips);
}

TEST_F(ViewStateTest, OlderVersionsSpansBitsAndLegacySizeCodes) {
    struct Case {
        const char* name;
        std::uint32_t version, span, audioSpan, legacy, saved;
        int range, audioRange, sizeMode;
        std::uint32_t bits;
    };
    const Case cases[] = {
        {"50 dB gives 3, 11 dB gives 2", 1, 50, 11, 3, 1, 3, 2, 2, 2},
        {"90 or more gives 0; legacy 1 gives size mode 0", 1, 120, 90, 1, 2, 0, 0, 0, 1},
        {"legacy 2 gives 2; bits 3 stay 3", 0, 12, 78, 2, 3, 5, 1, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pane->Options() = CTrackView::DisplayOptions();
        pane->Options().settingA = 0;
        ViewStateBytes v;
        v.u32(c.version).u32(0).u32(0).u32(4).u32(6).u32(c.span).u32(c.audioSpan).u32(c.legacy).u32(3).u32(c.saved)
            .u32(c.saved);
        Apply(v.b);
        const CTrackView::DisplayOptions& o = pane->GetOptions();
        EXPECT_EQ(o.meterRange, c.range);
        EXPECT_EQ(o.audioMeterRange, c.audioRange);
        EXPECT_EQ(o.sizeMode, c.sizeMode);
        EXPECT_EQ(o.meterBits, c.bits);
        EXPECT_EQ(o.audioMeterBits, c.bits);
        EXPECT_EQ(o.settingC, 4);
        // Fields a version 1 block lacks keep the view's values, which are pushed again.
        EXPECT_EQ(o.settingA, 0);
        EXPECT_EQ(o.documentValue, 1);
        EXPECT_EQ(StripAt(0)->GetMeterRange(), c.range);
    }
    // A short block leaves the fields after its end alone.
    pane->Options().audioSettingC = 33;
    Apply({1, 0, 0, 0, 1, 0, 0, 0});
    EXPECT_EQ(pane->GetOptions().meterSwitch1, 1);
    EXPECT_EQ(pane->GetOptions().audioSettingC, 33);
}

TEST_F(ViewStateTest, StripHeightRatioSizesTrackStrips) {
    struct Case {
        double ratio;
        int paneHeight;
        int expected;
    };
    for (const Case& c : {Case{8, 400, 100}, Case{1, 300, 18}}) {
        SCOPED_TRACE(c.ratio);
        pane->MoveWindow(0, 0, 200, c.paneHeight, FALSE);
        pane->SetStripHeightRatio(c.ratio);
        ViewStateBytes v;
        v.u32(1);
        Apply(v.b);
        for (CTVStripBase* strip : pane->GetStrips())
            EXPECT_EQ(strip->GetStripSize().cy, c.expected);
    }
}

TEST_F(ViewStateTest, LoadMode1RestoresRowFlagsAndFoldersButNoTrackData) {
    const std::int32_t folder = MakeFolder({4});
    Rebuild();
    static_cast<CTVFolderTrackStrip*>(StripAt(3))->SetOpen(FALSE);
    // Row 2 hidden by the user: its strip's record says so.
    SetHideFlags(2, CStripSizeInfo::kHiddenByUser);
    strip_test::MemFile f;
    ASSERT_TRUE(pane->SaveViewState(f.file.get(), 0));
    const std::vector<std::uint8_t> saved = f.Bytes();
    ASSERT_FALSE(StripAt(2)->IsStripVisible());
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        SetHideFlags(2, 0);
        StripAt(2)->SetVisible(TRUE, FALSE);
        static_cast<CTVFolderTrackStrip*>(StripAt(3))->SetOpen(TRUE);
        strip_test::MemFile again(saved);
        ASSERT_TRUE(pane->LoadViewState(again.file.get(), mode));
        pane->ApplyViewState(pane->GetViewStateBlock());
        EXPECT_EQ(HideFlags(2), CStripSizeInfo::kHiddenByUser);
        EXPECT_FALSE(static_cast<CTVFolderTrackStrip*>(StripAt(3))->IsOpen());
        // Only mode 0 gives the track strips their records back.
        EXPECT_EQ(StripAt(2)->IsStripVisible(), mode == 0 ? FALSE : TRUE);
        EXPECT_EQ(StripAt(3)->GetObjectId(), folder);
    }
}

TEST_F(ViewStateTest, Version2IndexOutsideTheListIsSkipped) {
    // Count 4 (the track count), then index 9 (no strip: its record is passed over) and
    // index 1 with a record the strip reads.
    std::vector<std::uint8_t> record = StripRecord(StripAt(2));
    ASSERT_GT(record.size(), 24u);
    std::memcpy(record.data() + 28, "\0\0\0\0\0\0\x59\x40", 8);  // scale 100.0
    ViewStateBytes v;
    v.u32(2).u32(1).u32(1).u32(1).u32(5).u32(60).u32(60).u32(3).u32(3).u32(1).u32(1).u32(4);
    v.u32(9).raw(record).u32(1).raw(record);
    Apply(v.b);
    EXPECT_EQ(StripAt(1)->GetScale(), 100.0);
    EXPECT_EQ(StripAt(2)->GetScale(), 1.0);
}

TEST_F(ViewStateTest, ContentScaleHundredOfFormat10Point0To10Point2BecomesOne) {
    std::vector<std::uint8_t> record = StripRecord(StripAt(1));
    std::memcpy(record.data() + 28, "\0\0\0\0\0\0\x59\x40", 8);  // scale 100.0
    ViewStateBytes v;
    v.u32(2).u32(1).u32(1).u32(1).u32(5).u32(60).u32(60).u32(3).u32(3).u32(1).u32(1).u32(4);
    v.u32(1).raw(record);
    struct Case {
        const char16_t* version;
        double scale;
    };
    const Case cases[] = {{u"10.0.0.0", 1.0}, {u"10.2.0.0", 1.0}, {u"10.3.0.0", 100.0}, {u"9.2.0.0", 100.0}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        doc->GetSeq()->SetFileVersion(CString(c.version));
        Apply(v.b);
        pane->RecalcLayout();
        CStripSizeInfo info;
        ASSERT_EQ(manager.GetRowState(0, 1, &info), S_OK);
        EXPECT_EQ(info.scale, c.scale);
    }
}

TEST_F(ViewStateTest, CutAtEveryByteLoadsAndAppliesWithoutHarm) {
    MakeFolder({2});
    Rebuild();
    const std::vector<std::uint8_t> saved = Saved(0);
    for (std::size_t cut = 0; cut <= saved.size(); ++cut) {
        std::vector<std::uint8_t> part(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));
        strip_test::MemFile f(part);
        ASSERT_TRUE(pane->LoadViewState(f.file.get(), 0));
        const std::int64_t at = f.Position();
        EXPECT_TRUE(at == 0 || at == static_cast<std::int64_t>(cut)) << cut;
        pane->ApplyViewState(pane->GetViewStateBlock());
        // The body alone, cut anywhere, applies too.
        if (cut > 20)
            pane->ApplyViewState(std::vector<std::uint8_t>(saved.begin() + 20, saved.begin() + cut));
    }
    EXPECT_EQ(pane->GetStrips().size(), 5u);
}

TEST_F(ViewStateTest, ShowHideListKeepsTheTopStripAtTheTop) {
    pane->SetTopRow(2);
    pane->LayoutStrips(FALSE, 0, FALSE, FALSE);
    CTVStripBase* topStrip = StripAt(2);
    selection->SelectTrack(1, TRUE, 0, static_cast<std::uint32_t>(-1));
    // Rows 0 and 3 hidden from the list: row 0 lies above the top row.
    pane->ApplyStripVisibility({2, 3});
    EXPECT_EQ(HideFlags(0), CStripSizeInfo::kHiddenByUser);
    EXPECT_EQ(HideFlags(3), CStripSizeInfo::kHiddenByUser);
    EXPECT_FALSE(Selected(1));
    EXPECT_EQ(pane->GetTopRow(), 1);
    std::int32_t index = -1;
    ASSERT_EQ(manager.RowToStrip(0, pane->GetTopRow(), nullptr, &index), S_OK);
    EXPECT_EQ(StripAt(index), topStrip);
    // Shown again: the top row goes back down.
    pane->ApplyStripVisibility({1, 2, 3, 4});
    EXPECT_EQ(pane->GetTopRow(), 2);
    // A row inside a closed folder keeps its folder bit through the list.
    const std::int32_t folder = MakeFolder({4});
    Rebuild();
    pane->SetFolderState(folder, FALSE);
    pane->ApplyStripVisibility({1, 2, 3, 4, folder});
    EXPECT_EQ(HideFlags(4), CStripSizeInfo::kInCollapsedFolder);
    pane->ApplyStripVisibility({1, 2, 3, folder});
    EXPECT_EQ(HideFlags(4), CStripSizeInfo::kInCollapsedFolder | CStripSizeInfo::kHiddenByUser);
}

}  // namespace
}  // namespace track_pane_test
