// Project statistics and the copy of a project's audio: the FILESTATS bag's bytes (written by
// hand), the first open's record, editing time in whole seconds of the platform clock with one
// interval for all projects, revisions counted only for a save of a modified project, a bag of
// another size taken as a bag without data, the statistics text; command 33799 copying two
// same-named files from different folders without overwriting, asking before it empties a folder,
// and disabled without a path.
#include "tests/ui/shell/project_doc_fixture.h"

#include <ctime>

#include "foundation/text/string_helpers.h"
#include "model/project/seq_bag.h"
#include "platform/system/clock.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/system_info.h"
#include "tests/support/smf_builder.h"
#include "ui/framework/dialogs/percent_done.h"
#include "ui/shell/project_stats.h"

namespace {

using shell_doc_test::ProjectDocTest;
using Bytes = std::vector<std::uint8_t>;
namespace stats_fs = std::filesystem;

// Gives an empty vector for a missing bag, a null bag and a bag without data alike, so a caller
// that must tell these apart also has to look at the set's count. The bytes are copied out, so the
// result stays valid after a later update or PutBag replaces the bag.
Bytes BagBytes(CQuorvaneDoc* doc) {
    CSeqBag* bag = nullptr;
    if (!doc->GetSeq()->GetBagSet()->FindBag(kFileStatsBagName, &bag) || !bag || !bag->GetData()) return {};
    return Bytes(bag->GetData(), bag->GetData() + bag->GetSize());
}

// Takes out any bag of this name first, so repeated calls in a loop leave one bag and not several.
// Empty bytes skip SetData and give a bag that has a name but no data. The ASSERT leaves only this
// helper when it fails; the calling test goes on.
void PutBag(CQuorvaneDoc* doc, const Bytes& bytes) {
    doc->GetSeq()->GetBagSet()->RemoveBag(kFileStatsBagName, TRUE);
    CSeqBag* bag = CSeqBag::Create();
    bag->SetName(kFileStatsBagName);
    if (!bytes.empty()) bag->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_EQ(doc->GetSeq()->GetBagSet()->AddBag(bag), 1);
}

// Lays each value down lowest byte first by shifting, so the expected bytes do not depend on the
// machine's byte order: 159 is 0x9F and becomes 9F 00 00 00. Four values make the 16 bytes of a
// full record.
Bytes Le32s(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (std::uint32_t v : values)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

class StateCmdUI final : public CCmdUI {
public:
    void Enable(BOOL on) override { enabled = on; }
    // Starts at neither TRUE nor FALSE, so a check for a disabled command cannot pass merely
    // because no handler called Enable.
    BOOL enabled = -1;
};

// The start of the editing interval outlives a single test, so SetUp calls the update without a
// document to begin it anew. The clock is a member and therefore exists before SetUp runs; were it
// made inside a test, the interval would still begin on another clock.
class ProjectStatsTest : public ProjectDocTest {
protected:
    void SetUp() override {
        ProjectDocTest::SetUp();
        UpdateFileStats(nullptr, FALSE);  // the interval starts on this test's clock
    }
    platform::ManualClock clock_{100000};
};

TEST_F(ProjectStatsTest, AFirstUpdateWritesTheRecordAndCountsNoTimeYet) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->GetFileStats(nullptr, nullptr, nullptr));
    clock_.advance(5000);  // before any update: not editing time of this project
    // The creation time comes from the calendar clock and not from clock_, so it cannot be
    // foretold; a reading before and one after the update enclose it.
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    UpdateFileStats(doc, FALSE);
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));
    const Bytes bytes = BagBytes(doc);
    ASSERT_EQ(bytes.size(), 16u);
    // Puts the second 32-bit field together again. The record's order is its own size in bytes,
    // the creation time, the editing seconds and the revisions; GetFileStats hands out the last
    // three in the same order.
    const std::uint32_t created = std::uint32_t{bytes[4]} | (std::uint32_t{bytes[5]} << 8) |
                                  (std::uint32_t{bytes[6]} << 16) | (std::uint32_t{bytes[7]} << 24);
    EXPECT_GE(created, before);
    EXPECT_LE(created, after);
    // A new record starts at revision 1 even though no save was counted, and at 0 seconds although
    // 5,000 ms had passed before it was made.
    EXPECT_EQ(bytes, Le32s({16, created, 0, 1}));
    EXPECT_EQ(doc->GetSeq()->GetBagSet()->GetAt(0)->GetName(), std::u16string(kFileStatsBagName))
        << "the new bag goes to the front of the set";
    std::uint32_t got[3] = {};
    ASSERT_TRUE(doc->GetFileStats(&got[0], &got[1], &got[2]));
    EXPECT_EQ(got[0], created);
    EXPECT_EQ(got[1], 0u);
    EXPECT_EQ(got[2], 1u);
}

TEST_F(ProjectStatsTest, EditingTimeCountsWholeSecondsOfOneIntervalSharedByAllProjects) {
    CQuorvaneMFCDoc* first = New();
    ASSERT_NE(first, nullptr);
    first->SetPathName(Wide(dir_ / "first.vxl").c_str(), FALSE);  // an untouched new project would give way
    CQuorvaneMFCDoc* second = New();
    ASSERT_NE(second, nullptr);
    PutBag(first, Le32s({16, 1000, 100, 3}));
    PutBag(second, Le32s({16, 2000, 0, 1}));

    clock_.advance(59999);
    UpdateFileStats(first, FALSE);
    EXPECT_EQ(BagBytes(first), Le32s({16, 1000, 159, 3})) << "59,999 ms are 59 s; the rest is dropped";

    // The interval began at the first project's update, so the second gets 3 seconds and not the
    // 62 that have passed since the test began.
    clock_.advance(3000);
    UpdateFileStats(second, FALSE);
    EXPECT_EQ(BagBytes(second), Le32s({16, 2000, 3, 1}));
    clock_.advance(2000);
    UpdateFileStats(first, FALSE);
    // Only the 2 seconds since the second project's update are added: 159 + 2 = 161. An interval
    // kept for each project would give 159 + 5 = 164.
    EXPECT_EQ(BagBytes(first), Le32s({16, 1000, 161, 3})) << "the second project's update ended the interval";
}

TEST_F(ProjectStatsTest, OnlyACountedSaveOfAModifiedProjectAddsARevision) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    struct Case {
        BOOL countSave, modified;
        std::uint32_t revisions;
    };
    // Both flags are needed for a step from 5 to 6; the other three combinations leave the count
    // alone. The clock stands still throughout, so the seconds stay 0 and the revisions are the
    // one field that can change.
    const Case cases[] = {{TRUE, TRUE, 6}, {TRUE, FALSE, 5}, {FALSE, TRUE, 5}, {FALSE, FALSE, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.countSave << c.modified);
        // A fresh record for each case keeps the revision of one case out of the next. The
        // modified flag is set after it, so nothing done to the bags can alter the flag the update
        // reads.
        PutBag(doc, Le32s({16, 7, 0, 5}));
        doc->SetModifiedFlag(c.modified);
        UpdateFileStats(doc, c.countSave);
        EXPECT_EQ(BagBytes(doc), Le32s({16, 7, 0, c.revisions}));
    }
}

TEST_F(ProjectStatsTest, ABagOfAnotherSizeIsABagWithoutData) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    // The sizes are 12, 20 and 0 bytes around the valid 16. The first names 16 in its size field
    // but is shorter, the second names its true size of 20; both are refused, so what the field
    // says does not rescue a bag of the wrong length.
    for (const Bytes& odd : {Le32s({16, 7, 9}), Le32s({20, 7, 9, 2, 0}), Bytes{}}) {
        SCOPED_TRACE(odd.size());
        PutBag(doc, odd);
        clock_.advance(10000);
        UpdateFileStats(doc, TRUE);
        EXPECT_EQ(BagBytes(doc), odd) << "left as it was, and no new bag made";
        // Needed beside the byte check, because for the empty case BagBytes would give the same
        // answer if the bag had been removed.
        EXPECT_EQ(doc->GetSeq()->GetBagSet()->GetCount(), 1);
        EXPECT_FALSE(doc->GetFileStats(nullptr, nullptr, nullptr));
        // The beep count is a running total, so the check compares it with the value just before
        // the call. A beep is the dialog function's answer when there are no statistics to show.
        const unsigned beeps = platform::ui::beepCount();
        ShowFileStatsDlg(doc);
        EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
        EXPECT_TRUE(FormatFileStatsText(doc).IsEmpty());
    }
}

TEST_F(ProjectStatsTest, TheStatisticsTextShowsTimeRevisionsAndEvents) {
    // Two notes of 480 ticks, one after the other. The track has four note messages, yet the
    // project counts 2 events, because a note-on and its note-off become one note.
    const auto path = Write("stats.mid", smf_test::File(0, 480, {smf_test::Track().Msg(0, 0x90, {60, 100})
                                                                     .Msg(480, 0x80, {60, 0}).Msg(0, 0x90, {62, 100})
                                                                     .Msg(480, 0x80, {62, 0}).End()}));
    CQuorvaneMFCDoc* doc = Open(path);
    ASSERT_NE(doc, nullptr);
    std::uint32_t revisions = 0;
    ASSERT_TRUE(doc->GetFileStats(nullptr, nullptr, &revisions)) << "opening a project keeps its statistics";
    EXPECT_EQ(revisions, 1u);
    EXPECT_EQ(CountAllEvents(doc->GetSeq()), 2);
    // 3725 seconds are 1 x 3600 + 2 x 60 + 5, which the text shows as 1:02:05 with minutes and
    // seconds padded to two digits.
    PutBag(doc, Le32s({16, 0, 3725, 7}));
    const std::u16string text = FormatFileStatsText(doc).str();
    EXPECT_NE(text.find(u"1:02:05"), std::u16string::npos) << platform::text::toUtf8(text);
    EXPECT_NE(text.find(u"Revisions: 7"), std::u16string::npos);
    EXPECT_NE(text.find(u"Events: 2"), std::u16string::npos);
}

// The audio side of a project as the copy sees it: files in folders of the test, and names made
// the way the audio document numbers them.
class TestAudioFiles final : public IProjectAudioFiles {
public:
    // Registers itself as the provider the copy command asks, and the destructor takes it out
    // again so that no pointer to a dead object stays behind. There is one such place, so two of
    // these must not be alive at once.
    TestAudioFiles() { SetProjectAudioFiles(this); }
    ~TestAudioFiles() { SetProjectAudioFiles(nullptr); }
    std::u16string GetAudioFolder(CSeq*) override { return folder; }
    std::vector<std::u16string> CollectAudioFilePaths(CSeq*) override { return paths; }
    std::u16string GetGlobalAudioFolder() override { return {}; }
    // The counter goes up before each try and is not reset between calls, so numbers start at 1
    // and keep rising over the object's life. The loop passes over names that exist on disk, which
    // is what keeps a copy from landing on an earlier one.
    std::u16string MakeUniqueName(CSeq*, const std::u16string& in, const std::u16string& stem) override {
        std::u16string name;
        do {
            name = in + u"/" + stem + u" " + platform::text::fromUtf8(std::to_string(++counter)) + u".wav";
        } while (stats_fs::exists(platform::text::toUtf8(name)));
        return name;
    }
    BOOL CopyAudioToFolder(CSeq*, const std::u16string&, const std::u16string&) override {
        ADD_FAILURE() << "the copy command copies by itself";
        return FALSE;
    }
    std::u16string folder;
    std::vector<std::u16string> paths;
    int counter = 0;
};

class CopyProjectAudioTest : public ProjectStatsTest {
protected:
    // The file name is the same for every folder, which provokes the clash; the content differs,
    // so a copy can be traced back to its source.
    stats_fs::path Take(const std::string& folder, const std::string& text) {
        stats_fs::create_directories(dir_ / folder);
        const stats_fs::path path = dir_ / folder / "Take.wav";
        std::ofstream(path) << text;
        return path;
    }
    static std::string Text(const stats_fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static BOOL Enabled(CQuorvaneMFCDoc* doc) {
        StateCmdUI ui;
        doc->OnCmdMsg(kCmdCopyProjectAudio, CN_UPDATE_COMMAND_UI, &ui, nullptr);
        return ui.enabled;
    }
    static void Run(CQuorvaneMFCDoc* doc) { doc->OnCmdMsg(kCmdCopyProjectAudio, CN_COMMAND, nullptr, nullptr); }
    TestAudioFiles audio_;
};

TEST_F(CopyProjectAudioTest, SameNamedFilesFromTwoFoldersBothArriveAndNothingIsOverwritten) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(Enabled(doc)) << "a project without a path has nothing to copy beside";
    doc->SetPathName(Wide(dir_ / "Song.vxl").c_str(), FALSE);
    EXPECT_TRUE(Enabled(doc));

    audio_.folder = Wide(dir_ / "Audio");
    audio_.paths = {Wide(Take("one", "first")), Wide(Take("two", "second"))};
    // The target lies inside the audio folder and is named after the project file without its
    // extension, followed by a text from the string resources.
    const stats_fs::path target = dir_ / "Audio" / ("Song " + platform::text::toUtf8(LoadResString(17516)));
    // Answers are queued before Run, in the order the boxes will come, because Run returns only
    // when its last box is closed.
    AnswerBox(QMessageBox::Ok);  // the question
    AnswerBox(QMessageBox::Ok);  // done
    Run(doc);
    ASSERT_EQ(boxTexts_.size(), 2u);
    EXPECT_NE(boxTexts_[0].find(Wide(target)), std::u16string::npos);
    EXPECT_EQ(Text(target / "Take.wav"), "first");
    // The first file keeps its name; the second finds it taken and gets the numbered one from
    // MakeUniqueName.
    EXPECT_EQ(Text(target / "Take 1.wav"), "second");
    EXPECT_EQ(Text(dir_ / "one" / "Take.wav"), "first") << "the sources stay";

    // Again: the folder holds files, so the sterner question comes, and Cancel leaves everything.
    AnswerBox(QMessageBox::Cancel);
    Run(doc);
    ASSERT_EQ(boxTexts_.size(), 3u);
    EXPECT_NE(boxTexts_[2], boxTexts_[0]);
    EXPECT_TRUE(stats_fs::exists(target / "Take 1.wav"));

    // OK empties the folder first: a stray file goes, the copies come again.
    std::ofstream(target / "stray.txt") << "x";
    AnswerBox(QMessageBox::Ok);
    AnswerBox(QMessageBox::Ok);
    Run(doc);
    EXPECT_FALSE(stats_fs::exists(target / "stray.txt"));
    EXPECT_EQ(Text(target / "Take.wav"), "first");
    // Either number is accepted: the provider's counter was already at 1 from the first run, so it
    // now gives 2, while a numbering that starts over would give 1.
    EXPECT_TRUE(stats_fs::exists(target / "Take 2.wav") || stats_fs::exists(target / "Take 1.wav"));
}

TEST_F(CopyProjectAudioTest, NoFilesAndAFileThatCannotBeCopiedAreReported) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    doc->SetPathName(Wide(dir_ / "Quiet.vxl").c_str(), FALSE);
    audio_.folder = Wide(dir_ / "Audio");
    AnswerBox(QMessageBox::Ok);
    Run(doc);
    ASSERT_EQ(boxTexts_.size(), 1u);
    EXPECT_EQ(boxTexts_[0], std::u16string(LoadResString(17519)));
    // The missing files are noticed before anything is created on disk, and without the question:
    // one box in all.
    EXPECT_FALSE(stats_fs::exists(dir_ / "Audio"));

    // A file that went missing stops the copy with a message naming it.
    const stats_fs::path gone = dir_ / "gone" / "Lost.wav";
    audio_.paths = {Wide(gone)};
    AnswerBox(QMessageBox::Ok);  // the question
    AnswerBox(QMessageBox::Ok);  // the failure
    Run(doc);
    // One box from the run without files, then the question and the failure, so index 2 is the
    // failure's text.
    ASSERT_EQ(boxTexts_.size(), 3u);
    EXPECT_NE(boxTexts_[2].find(Wide(gone)), std::u16string::npos);
    // The progress display is shared by the whole program, so the failure path has to release it
    // as well as the successful one.
    EXPECT_EQ(GetSharedPercentDoneDlg(), nullptr) << "the progress display is closed";
}

}  // namespace
