// The internal clipboard: each of the three formats is the project followed by From and Thru as
// two little-endian 48.16 tick values (bytes written by hand below); other formats are refused
// without a byte written; the native data goes through the system clipboard and loads again;
// data without its tail loads with From 0 and Thru at the project's end; a partly read file shows
// its warning and still fills the clipboard; failed loads report and leave the clipboard empty;
// a range with From equal to Thru keeps Thru one tick later.
#include "tests/ui/shell/project_doc_fixture.h"

#include <vector>
#include <cstring>

#include "files/project_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "foundation/text/string_helpers.h"
#include "model/time/xtime.h"
#include "platform/ui/clipboard.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/smf_builder.h"
#include "ui/shell/clipboard_seq.h"

namespace {

using shell_doc_test::ProjectDocTest;
using Bytes = std::vector<std::uint8_t>;

Bytes ClipboardSong() {
    return smf_test::File(1, 480,
                          {smf_test::Track().Text(0, 0x03, "Lead").Msg(0, 0x90, {60, 100}).Msg(480, 0x80, {60, 0}).End(),
                           smf_test::Track().Text(0, 0x03, "Bass").Msg(0, 0x91, {36, 110}).Msg(960, 0x81, {36, 0})
                               .End()});
}

// 960 and 2880 ticks as 48.16 fixed point, little-endian.
const Bytes kRangeTail = {0x00, 0x00, 0xC0, 0x03, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x40, 0x0B, 0x00, 0x00, 0x00, 0x00};

class ClipboardSeqTest : public ProjectDocTest {
protected:
    void SetUp() override {
        ProjectDocTest::SetUp();
        RegisterClipboardFormats();
    }
    void TearDown() override {
        ClearClipboardSeq();
        ProjectDocTest::TearDown();
    }
    // The song in the clipboard with the range 960..2880.
    void FillWithSong() {
        const auto path = Write("song.mid", ClipboardSong());
        ASSERT_TRUE(LoadFileIntoClipboard(Wide(path).c_str()));
        // A file fills the range from 0 to the end of its last event (the bass note, 1920 ticks).
        EXPECT_EQ(GetClipboardSeqRecord().fromTicks, 0);
        EXPECT_EQ(GetClipboardSeqRecord().thruTicks, 1920);
        CSeq* seq = GetClipboardSeqRecord().project;
        SetClipboardTimeRange(CXTime(seq->GetTimeServer(), std::int32_t{960}),
                              CXTime(seq->GetTimeServer(), std::int32_t{2880}));
    }
    static Bytes Render(UINT format) {
        CMemStreamFile file;
        EXPECT_TRUE(RenderClipboardSeq(format, &file));
        return file.GetBytes();
    }
    static BOOL LoadFromBytes(const Bytes& bytes) {
        CMemStreamFile file(bytes);
        return LoadClipboardFromSystem(&file);
    }
    static std::int32_t Notes() { return GetClipboardSeqRecord().project->GetMaxTrackEnd(); }
};

TEST_F(ClipboardSeqTest, EachFormatIsTheProjectFollowedByTheRange) {
    const UINT formats[] = {g_cfQuorvaneVexil, g_cfStandardMidiFile, CF_RIFF};
    const char* signatures[] = {nullptr, "MThd", "RIFF"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        FillWithSong();
        CSeq* seq = GetClipboardSeqRecord().project;
        seq->SetText(0, u"Kept title");
        const std::int32_t kindBefore = seq->GetFileKind();
        CMemStreamFile file;
        const BOOL written = RenderClipboardSeq(formats[i], &file);
        // The MIDI writers need the automation engine's renderer, which the test rig's automation
        // document does not offer; the native form is written whole.
        if (i == 0) EXPECT_TRUE(written);
        const Bytes& bytes = file.GetBytes();
        ASSERT_GT(bytes.size(), kRangeTail.size());
        EXPECT_EQ(Bytes(bytes.end() - 16, bytes.end()), kRangeTail);
        EXPECT_EQ(seq->GetFileKind(), kindBefore) << "the file kind is put back";
        EXPECT_EQ(seq->GetText(0), CString(u"Kept title"));
        if (signatures[i]) EXPECT_EQ(std::memcmp(bytes.data(), signatures[i], 4), 0);
    }

    // Native data loads back with its range.
    FillWithSong();
    const std::int32_t end = Notes();
    const std::int32_t tracks = GetClipboardSeqRecord().project->GetTrackCount(FALSE);
    ASSERT_TRUE(LoadFromBytes(Render(g_cfQuorvaneVexil)));
    const CClipboardSeqRecord& record = GetClipboardSeqRecord();
    EXPECT_EQ(record.fromTicks, 960);
    EXPECT_EQ(record.thruTicks, 2880);
    EXPECT_EQ(record.loadedFlags[0], 1);
    EXPECT_EQ(record.loadedFlags[1], 1);
    EXPECT_EQ(record.project->GetTrackCount(FALSE), tracks);
    EXPECT_EQ(Notes(), end);

    // MIDI data from elsewhere, bare and in its RIFF form, each with the range after it.
    Bytes midi = ClipboardSong();
    for (const Bytes& form : {midi, smf_test::Riff({{"data", midi}})}) {
        Bytes withTail = form;
        withTail.insert(withTail.end(), kRangeTail.begin(), kRangeTail.end());
        ASSERT_TRUE(LoadFromBytes(withTail));
        EXPECT_EQ(GetClipboardSeqRecord().fromTicks, 960);
        EXPECT_EQ(GetClipboardSeqRecord().thruTicks, 2880);
        EXPECT_EQ(GetClipboardSeqRecord().project->GetTrackCount(FALSE), 2);
    }
}

TEST_F(ClipboardSeqTest, AnotherFormatIsRefusedWithoutWriting) {
    FillWithSong();
    for (UINT format : {g_cfQuorvane40, g_cfZrbSeq, UINT{CF_UNICODETEXT}, UINT{0}}) {
        SCOPED_TRACE(format);
        CMemStreamFile file;
        EXPECT_FALSE(RenderClipboardSeq(format, &file));
        EXPECT_TRUE(file.GetBytes().empty());
    }
    ClearClipboardSeq();
    CMemStreamFile file;
    EXPECT_FALSE(RenderClipboardSeq(g_cfQuorvaneVexil, &file)) << "an empty clipboard renders nothing";
    EXPECT_TRUE(file.GetBytes().empty());
}

TEST_F(ClipboardSeqTest, TheNativeDataTravelsThroughTheSystemClipboard) {
    CSeq* engineProject = engine_.GetCurrentSeq();
    FillWithSong();
    EXPECT_EQ(engine_.GetCurrentSeq(), engineProject) << "the clipboard project never takes the engine";
    const std::int32_t end = Notes();
    const Bytes rendered = Render(g_cfQuorvaneVexil);
    ASSERT_TRUE(OpenClipboard(main_->GetSafeHwnd()));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(g_cfQuorvaneVexil, rendered.data(), rendered.size()));
    ASSERT_TRUE(CloseClipboard());
    ClearClipboardSeq();
    EXPECT_FALSE(HasClipboardSeq());

    ASSERT_TRUE(IsClipboardFormatAvailable(g_cfQuorvaneVexil));
    Bytes fromSystem;
    ASSERT_TRUE(GetClipboardData(g_cfQuorvaneVexil, &fromSystem));
    ASSERT_TRUE(LoadFromBytes(fromSystem));
    EXPECT_TRUE(HasClipboardSeq());
    EXPECT_TRUE(HasClipboardSeqCopy());
    EXPECT_EQ(GetClipboardSeqRecord().fromTicks, 960);
    EXPECT_EQ(GetClipboardSeqRecord().thruTicks, 2880);
    EXPECT_EQ(Notes(), end);
}

TEST_F(ClipboardSeqTest, LoadedContentSaysWhatItHoldsForPaste) {
    // A MIDI file: notes, a tempo and a meter, no audio and no envelopes.
    FillWithSong();
    const auto flags = [] {
        const CClipboardSeqRecord& r = GetClipboardSeqRecord();
        return std::vector<BOOL>{r.hasMidi,     r.hasAudio,          r.hasTempos,
                                 r.hasMeterKey, r.hasClipAutomation, r.hasTrackBusAutomation};
    };
    const std::vector<BOOL> song{TRUE, FALSE, TRUE, TRUE, FALSE, FALSE};
    EXPECT_EQ(flags(), song);
    // The same through the system clipboard's native data.
    const Bytes rendered = Render(g_cfQuorvaneVexil);
    ClearClipboardSeq();
    ASSERT_TRUE(LoadFromBytes(rendered));
    EXPECT_EQ(flags(), song);
}

TEST_F(ClipboardSeqTest, DataWithoutTheTailTakesFromZeroAndThruAtTheProjectEnd) {
    FillWithSong();
    const Bytes rendered = Render(g_cfQuorvaneVexil);
    const std::int32_t end = GetClipboardSeqRecord().project->GetEndTicks(0);
    ASSERT_GT(end, 0);

    ASSERT_TRUE(LoadFromBytes(Bytes(rendered.begin(), rendered.end() - 16)));
    EXPECT_EQ(GetClipboardSeqRecord().fromTicks, 0);
    EXPECT_EQ(GetClipboardSeqRecord().thruTicks, end);

    // From alone, and a cut From.
    ASSERT_TRUE(LoadFromBytes(Bytes(rendered.begin(), rendered.end() - 8)));
    EXPECT_EQ(GetClipboardSeqRecord().fromTicks, 960);
    EXPECT_EQ(GetClipboardSeqRecord().thruTicks, end);
    ASSERT_TRUE(LoadFromBytes(Bytes(rendered.begin(), rendered.end() - 12)));
    EXPECT_EQ(GetClipboardSeqRecord().fromTicks, 0);

    EXPECT_FALSE(LoadFromBytes(Bytes{'n', 'o', 'p', 'e'}));
    EXPECT_FALSE(HasClipboardSeq()) << "a failed load leaves no half-read project";
}

TEST_F(ClipboardSeqTest, APartlyReadFileShowsItsWarningAndFillsTheClipboard) {
    vexil_test::FakeSeqAudBridgeFactory bridges;
    bridges.fixUpResult = 9;
    const auto path = Write("partly.mid", ClipboardSong());
    AnswerBox(QMessageBox::Ok);
    ASSERT_TRUE(LoadFileIntoClipboard(Wide(path).c_str()));
    ASSERT_EQ(boxTexts_.size(), 1u);
    EXPECT_EQ(boxTexts_[0], std::u16string(LoadResString(17147)));
    ASSERT_TRUE(HasClipboardSeq());
    const CClipboardSeqRecord& record = GetClipboardSeqRecord();
    EXPECT_EQ(record.loadedFlags[0], 1);
    EXPECT_EQ(record.loadedFlags[1], 1);
    ClearClipboardSeq();  // before the bridges go
}

TEST_F(ClipboardSeqTest, FailedLoadsReportTheirResultAndLeaveTheClipboardEmpty) {
    // A name without a known extension gets the project extension.
    Write(std::string("bare") + platform::text::toUtf8(LoadResString(17460)), ClipboardSong());
    EXPECT_TRUE(LoadFileIntoClipboard(Wide(dir_ / "bare").c_str()));

    AnswerBox(QMessageBox::Ok);
    EXPECT_FALSE(LoadFileIntoClipboard(Wide(dir_ / "missing.mid").c_str()));
    ASSERT_EQ(boxTexts_.size(), 1u);
    EXPECT_EQ(boxTexts_[0], std::u16string(LoadResString(16419)));
    EXPECT_FALSE(HasClipboardSeq());

    AnswerBox(QMessageBox::Ok);
    EXPECT_FALSE(LoadFileIntoClipboard(Wide(Write("junk.mid", Bytes(40, 0x5A))).c_str()));
    ASSERT_EQ(boxTexts_.size(), 2u);
    EXPECT_FALSE(HasClipboardSeq());

    EXPECT_FALSE(LoadPatternFileIntoClipboard(u""));
    EXPECT_FALSE(LoadPatternFileIntoClipboard(nullptr));
    AnswerBox(QMessageBox::Ok);
    EXPECT_FALSE(LoadPatternFileIntoClipboard(Wide(dir_ / "missing.pat").c_str()));
    EXPECT_EQ(boxTexts_.size(), 3u);
    EXPECT_FALSE(HasClipboardSeq());
}

TEST_F(ClipboardSeqTest, ARangeWithFromEqualToThruKeepsThruOneTickLater) {
    // Without a clipboard project nothing is stored.
    SetClipboardTimeRange(CXTime(nullptr, std::int32_t{5}), CXTime(nullptr, std::int32_t{9}));
    EXPECT_EQ(GetClipboardSeqRecord().thruTicks, 0);

    ASSERT_TRUE(CreateClipboardSeq(FALSE));
    ITimeConvert* time = GetClipboardSeqRecord().project->GetTimeServer();
    struct Case {
        std::int64_t from, thru;  // UTicks
        std::int32_t fromTicks, thruTicks;
    };
    const Case cases[] = {
        {960 * 65536, 960 * 65536, 960, 961},
        {0, 0, 0, 1},
        {960 * 65536, 960 * 65536 + 0x7FFF, 960, 961},  // rounds to From: still one tick later
        {100 * 65536, 300 * 65536, 100, 300},
        {500 * 65536, 400 * 65536, 100, 300},            // From after Thru: the range stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        SetClipboardTimeRange(CXTime(time, c.from), CXTime(time, c.thru));
        EXPECT_EQ(GetClipboardSeqRecord().fromTicks, c.fromTicks);
        EXPECT_EQ(GetClipboardSeqRecord().thruTicks, c.thruTicks);
    }
    EXPECT_EQ(GetClipboardSeqRecord().from->GetConverter(), time) << "the times keep the project's converter";
}

}  // namespace
