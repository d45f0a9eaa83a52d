// The missing-file handler over real files with the locate dialog's answers scripted: the second
// missing file of a folder taken without asking, copy and move into the audio folder, a file
// already there left alone, a name already taken there refused, skip and cancel, the missing path
// itself, and a new load forgetting the folder; and a project's audio whose wave moved, read
// again with the file located through the dialog.
#include <QMessageBox>

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/data/aud_data_section.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_record.h"
#include "audio/data/aud_layer.h"
#include "tests/support/persist_fixtures.h"
#include "tests/ui/dialogs/file_dialogs_window.h"
#include "platform/system/text.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/dialogs/media/missing_file_handler.h"

namespace {

namespace fs = std::filesystem;

// Stands in for the locate dialog. Answers are handed out strictly in queue order and every
// question is logged, so a test can tell a file taken silently (the log does not grow) from one
// the user was asked about.
class ScriptedLocate final : public IMissingAudioPrompt {
public:
    // The question is logged before the queue is checked, so an unexpected one still counts in
    // asked. With no answer left, the test is marked failed but runs on with a default answer,
    // which the handler treats as a cancel.
    MissingAudioAnswer Ask(const std::u16string& missingPath, const std::u16string& audioFolder) override {
        asked.push_back(missingPath);
        folders.push_back(audioFolder);
        if (answers.empty()) {
            ADD_FAILURE() << "asked once too often";
            return {};
        }
        // Copied out before the pop, because a reference to the front element would dangle once
        // that element is removed.
        MissingAudioAnswer next = answers.front();
        answers.pop_front();
        return next;
    }
    std::deque<MissingAudioAnswer> answers;
    // Parallel lists: entry i of both comes from the same question.
    std::vector<std::u16string> asked, folders;
};

// An answer closed with OK. In these tests action 1 copies into the audio folder, 2 moves there, 3
// uses the file where it lies and 4 accepts the missing path itself.
MissingAudioAnswer Ok(const std::u16string& chosen, std::int32_t action) {
    MissingAudioAnswer a;
    a.closedBy = MissingAudioAnswer::kOk;
    a.chosen = chosen;
    a.action = action;
    return a;
}

// Each test gets its own folders, document and handler. The handler keeps its remembered folder
// and action between Locate calls, so a test that wants a fresh start passes newLoad as true.
class MissingFileHandlerTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        CFileRef::FreeAll();
        fs::create_directories(Dir("audio"));
        fs::create_directories(Dir("moved"));
        doc_ = CAudDocument::Create(&automation_, 44100, 16, 0, nullptr);
        ASSERT_NE(doc_, nullptr);
        // This folder is the target of copy and move, and it is also what the prompt receives as
        // its second argument.
        ASSERT_TRUE(doc_->SetAudioFolder(W(Dir("audio")).c_str()));
        handler_.SetPrompt(&prompt_);
        // Adds one entry per notice, so the tests can count how often the handler reported a
        // relocated file and for which document.
        handler_.SetRelocatedNotice([this](CAudDocument* d) { relocated_.push_back(d); });
    }
    // The document is deleted here while automation_ and layer_ still exist, since members are
    // destroyed only after TearDown. The file references are freed after the document that may use
    // them.
    void TearDown() override {
        doc_->Delete();
        CFileRef::FreeAll();
        UiAppTest::TearDown();
    }
    // Only builds a path and creates nothing. No test creates a folder named "old", so any path
    // below Dir("old") is truly missing.
    fs::path Dir(const std::string& leaf) const { return home_.path() / leaf; }
    static std::u16string W(const fs::path& p) { return platform::text::fromUtf8(p.string()); }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next line runs. An existing file is truncated.
    static void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    // A file that cannot be opened reads as an empty string, which differs from every text the
    // tests write.
    static std::string Read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    struct Result {
        HRESULT status;
        std::u16string path;
        std::int32_t action;
    };
    // Calls the handler as a loader would. The buffer is filled with '#' rather than zeros, so the
    // text and its terminator must both come from the handler, and the action starts at -1 for the
    // same reason.
    Result Locate(const fs::path& missing, bool newLoad = false) {
        std::vector<WCHAR> buffer(1024, u'#');
        std::int32_t action = -1;
        const HRESULT status =
            handler_.LocateMissingFile(doc_, W(missing).c_str(), buffer.data(), 1024, &action, newLoad ? TRUE : FALSE);
        return {status, buffer.data(), action};
    }

    // Declared first and so destroyed last: the folder object outlives the document, the handler
    // and the prompt.
    vexil_test::ScopedConfigFolder home_;
    file_ref_test::ScopedFakeAudioLayer layer_;
    automation_test::FakeAutomationDoc automation_;
    CAudDocument* doc_ = nullptr;
    CMissingFileHandler handler_;
    ScriptedLocate prompt_;
    std::vector<CAudDocument*> relocated_;
};

TEST_F(MissingFileHandlerTest, TheSecondFileOfAFolderUsedInPlaceIsTakenFromThereWithoutAsking) {
    Write(Dir("moved") / "a.wav", "a");
    Write(Dir("moved") / "b.wav", "b");
    // Only one answer is scripted, so a question about the second file would fail the test in Ask
    // as well as in the count below.
    prompt_.answers = {Ok(W(Dir("moved") / "a.wav"), 3)};
    const Result first = Locate(Dir("old") / "a.wav", true);
    EXPECT_EQ(first.status, S_OK);
    EXPECT_EQ(first.action, AUD_MISSING_IN_PLACE);
    EXPECT_EQ(first.path, W(Dir("moved") / "a.wav"));
    ASSERT_EQ(prompt_.asked.size(), 1u);
    EXPECT_EQ(prompt_.asked[0], W(Dir("old") / "a.wav"));
    EXPECT_EQ(prompt_.folders[0], W(Dir("audio")));

    // The name b.wav is looked up in the folder chosen for a.wav. moved/b.wav exists there, so it
    // is returned with the remembered action and no question.
    const Result second = Locate(Dir("old") / "b.wav");
    EXPECT_EQ(second.status, S_OK);
    EXPECT_EQ(second.action, AUD_MISSING_IN_PLACE);
    EXPECT_EQ(second.path, W(Dir("moved") / "b.wav"));
    EXPECT_EQ(prompt_.asked.size(), 1u) << "no dialog for the second file";
    // The file taken silently is reported just like the one the user picked.
    EXPECT_EQ(relocated_, (std::vector<CAudDocument*>{doc_, doc_}));

    // A file that is not in the remembered folder is asked about; a new load forgets the folder.
    prompt_.answers = {MissingAudioAnswer{}, MissingAudioAnswer{}};
    EXPECT_EQ(Locate(Dir("old") / "c.wav").status, 1);
    EXPECT_EQ(prompt_.asked.size(), 2u);
    // b.wav does exist in the folder used before, so only forgetting that folder can lead to a
    // question here.
    EXPECT_EQ(Locate(Dir("old") / "b.wav", true).action, AUD_MISSING_CANCELLED);
    EXPECT_EQ(prompt_.asked.size(), 3u) << "the new load asks again";
    EXPECT_TRUE(handler_.GetRememberedPath().empty());
}

TEST_F(MissingFileHandlerTest, ARememberedFolderNeverHandsBackAFolderForAName) {
    // A project naming "sub" (or "..") must not take the folder of that name from the remembered one.
    Write(Dir("moved") / "a.wav", "a");
    // Both names exist on disk below the remembered folder, this one as a real directory and ".."
    // as its parent, so a bare existence check would accept them.
    fs::create_directories(Dir("moved") / "sub");
    prompt_.answers = {Ok(W(Dir("moved") / "a.wav"), 3), MissingAudioAnswer{}, MissingAudioAnswer{}};
    Locate(Dir("old") / "a.wav", true);
    for (const char* name : {"sub", ".."}) {
        SCOPED_TRACE(name);
        // Compared with the count after the call, so each round is checked on its own whatever was
        // asked before.
        const std::size_t before = prompt_.asked.size();
        const Result r = Locate(Dir("old") / name);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.action, AUD_MISSING_CANCELLED);
        EXPECT_EQ(prompt_.asked.size(), before + 1) << "asked instead";
    }
}

TEST_F(MissingFileHandlerTest, CopyAndMovePlaceTheFileInTheAudioFolderWritable) {
    Write(Dir("moved") / "c1.wav", "one");
    Write(Dir("moved") / "c2.wav", "two");
    // The sources are made read-only so that the owner write bit checked on the target must have
    // been added by the handler and not carried over.
    fs::permissions(Dir("moved") / "c1.wav", fs::perms::owner_read | fs::perms::group_read);
    fs::permissions(Dir("moved") / "c2.wav", fs::perms::owner_read | fs::perms::group_read);
    prompt_.answers = {Ok(W(Dir("moved") / "c1.wav"), 1)};
    const Result copied = Locate(Dir("old") / "c1.wav", true);
    EXPECT_EQ(copied.status, S_OK);
    // A copy reports the same action as a move: the result says the file now lies in the audio
    // folder, not how it got there.
    EXPECT_EQ(copied.action, AUD_MISSING_MOVED);
    EXPECT_EQ(copied.path, W(Dir("audio") / "c1.wav"));
    EXPECT_EQ(Read(Dir("audio") / "c1.wav"), "one");
    EXPECT_TRUE(fs::exists(Dir("moved") / "c1.wav")) << "a copy leaves the source";
    EXPECT_NE(fs::status(Dir("audio") / "c1.wav").permissions() & fs::perms::owner_write, fs::perms::none);
    // The next file of that folder is copied too, without a dialog.
    const Result next = Locate(Dir("old") / "c2.wav");
    // The remembered choice covers the action as well as the folder, so c2.wav is copied and not
    // merely used in place.
    EXPECT_EQ(next.action, AUD_MISSING_MOVED);
    EXPECT_EQ(Read(Dir("audio") / "c2.wav"), "two");
    EXPECT_EQ(prompt_.asked.size(), 1u);

    Write(Dir("moved") / "m.wav", "move");
    fs::permissions(Dir("moved") / "m.wav", fs::perms::owner_read);
    prompt_.answers = {Ok(W(Dir("moved") / "m.wav"), 2)};
    // The new load matters: moved is still remembered with the copy action, and without the flag
    // m.wav would be copied from there without a question.
    const Result moved = Locate(Dir("old") / "m.wav", true);
    EXPECT_EQ(moved.status, S_OK);
    EXPECT_EQ(moved.path, W(Dir("audio") / "m.wav"));
    EXPECT_FALSE(fs::exists(Dir("moved") / "m.wav"));
    EXPECT_EQ(Read(Dir("audio") / "m.wav"), "move");
    EXPECT_NE(fs::status(Dir("audio") / "m.wav").permissions() & fs::perms::owner_write, fs::perms::none);
    // What is remembered is the number from the dialog's answer, 2 for move, not the AUD_MISSING
    // result code.
    EXPECT_EQ(handler_.GetRememberedAction(), 2);
}

TEST_F(MissingFileHandlerTest, AFileAlreadyInTheAudioFolderIsLeftAsItIs) {
    Write(Dir("audio") / "here.wav", "here");
    // Taken before the call, so a rewrite with identical contents would still show as a changed
    // time.
    const auto stamp = fs::last_write_time(Dir("audio") / "here.wav");
    // The answer asks for a copy, but source and target are the same file. Copying a file onto
    // itself could truncate it, so the handler must notice this and do nothing.
    prompt_.answers = {Ok(W(Dir("audio") / "here.wav"), 1)};
    const Result r = Locate(Dir("old") / "here.wav", true);
    EXPECT_EQ(r.status, S_OK);
    // Nothing was copied, yet the result is the same as after a copy, because the file is in the
    // audio folder.
    EXPECT_EQ(r.action, AUD_MISSING_MOVED);
    EXPECT_EQ(r.path, W(Dir("audio") / "here.wav"));
    EXPECT_EQ(fs::last_write_time(Dir("audio") / "here.wav"), stamp);
    EXPECT_EQ(Read(Dir("audio") / "here.wav"), "here");
}

TEST_F(MissingFileHandlerTest, ANameTakenInTheAudioFolderIsNeverReplaced) {
    // Another project's file of the same name lives in the audio folder already.
    Write(Dir("audio") / "take.wav", "other project");
    Write(Dir("moved") / "take.wav", "ours");
    // A refusal changes neither file, so the move round starts from the same contents as the copy
    // round without rewriting them.
    for (const std::int32_t action : {1, 2}) {
        SCOPED_TRACE(action);
        std::u16string shown;
        // Queued before Locate because the message box runs its own loop inside that call. The
        // step returns false while no box is visible yet.
        vexil_test::whenModal({[&] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box) return false;
            // Read before the click, since the box may be gone once it is closed.
            shown = box->text().toStdU16String();
            box->button(QMessageBox::Ok)->click();
            return true;
        }});
        prompt_.answers = {Ok(W(Dir("moved") / "take.wav"), action)};
        const Result r = Locate(Dir("old") / "take.wav", true);
        // The status reports the failed copy or move, but path and action are still filled in with
        // a usable file.
        EXPECT_EQ(r.status, E_FAIL);
        EXPECT_EQ(r.action, AUD_MISSING_IN_PLACE);
        EXPECT_EQ(r.path, W(Dir("moved") / "take.wav")) << "used where it is";
        EXPECT_EQ(Read(Dir("audio") / "take.wav"), "other project");
        EXPECT_EQ(Read(Dir("moved") / "take.wav"), "ours");
        EXPECT_NE(shown.find(W(Dir("audio") / "take.wav")), std::u16string::npos) << "the message names the target";
        // A refused copy or move is not remembered, so it is not repeated silently for the next
        // file of that folder.
        EXPECT_TRUE(handler_.GetRememberedPath().empty());
        EXPECT_EQ(handler_.GetRememberedAction(), 0);
    }
}

TEST_F(MissingFileHandlerTest, SkipCancelAndTheMissingPathItself) {
    struct Case {
        // closedBy and answerAction make up the scripted answer; status and action are what the
        // handler must return for it.
        const char* name;
        std::int32_t closedBy;
        std::int32_t answerAction;
        HRESULT status;
        std::int32_t action;
    };
    // The cancel and skip rows carry valid actions, 1 and 3, to show that an action is ignored
    // unless the dialog was closed with OK.
    const Case cases[] = {
        {"cancel", MissingAudioAnswer::kOther, 1, 1, AUD_MISSING_CANCELLED},
        {"skip", MissingAudioAnswer::kSkip, 3, 1, AUD_MISSING_SKIP_ALL},
        {"the missing path", MissingAudioAnswer::kOk, 4, S_OK, AUD_MISSING_SAME_PATH},
    };
    // The file exists at the path reported missing, as if it had come back, so the last row can
    // accept it. The handler asks all the same, as the cancel row shows.
    Write(Dir("old.wav"), "back");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MissingAudioAnswer a;
        a.closedBy = c.closedBy;
        a.action = c.answerAction;
        if (c.closedBy == MissingAudioAnswer::kOk) a.chosen = W(Dir("old.wav"));
        prompt_.answers = {a};
        const Result r = Locate(Dir("old.wav"), true);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.action, c.action);
        // All three outcomes return the missing path unchanged, including the two that found
        // nothing.
        EXPECT_EQ(r.path, W(Dir("old.wav")));
        EXPECT_TRUE(handler_.GetRememberedPath().empty()) << "nothing remembered";
    }
}

// A project's audio section names a wave that has since moved; reading it asks through the
// program's dialog, where the user picks the file where it now is, and the clip plays it.
TEST_F(MissingFileHandlerTest, AProjectWhoseWaveMovedOpensWithTheFileLocated) {
    ResetAudioDataPersistence();
    const std::u16string wave = W(Dir("audio") / "take.wav");
    // A ramp of 0, 3, 6 up to 597. No two samples are equal, so silence or a read from the wrong
    // offset cannot match.
    file_ref_test::WriteWave(wave, file_ref_test::PcmFormat(1, 44100, 16), 200,
                             [](std::int64_t i) { return static_cast<std::int32_t>(i * 3); });
    // The second buffer starts at -1, a value the ramp never contains, so a sample left unread
    // shows up in the comparison.
    std::vector<std::int16_t> before(200), after(200, -1);
    persist_test::Image saved;
    {
        // Clip and block live only in this scope, so both are gone before the file references are
        // freed below.
        std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
        CRegion block;
        ASSERT_EQ(block.BindToFile(doc_, wave.c_str()), 1);
        block.length = 200;
        clip->GetImp()->SetBlocks({block});
        ASSERT_EQ(clip->GetImp()->ReadSamples(0, 200, before.data(), kAudReadRaw), 1);
        auto stream = persist_test::MemoryStream();
        // The order is fixed: the data section is begun, given its events and ended, and only then
        // is the event record written behind it. Loading reads the two in the same order.
        ASSERT_EQ(BeginAudioDataSave(stream.Get()), 1);
        ASSERT_EQ(AddAudioEventToSave(clip.get()), 1);
        ASSERT_EQ(EndAudioDataSave(), 1);
        ASSERT_EQ(WriteAudioEventRecord(stream.Get(), clip.get()), 1);
        saved = persist_test::StreamBytes(stream.Get());
    }
    // Drops what the save left in memory, so the load has to find the wave by its stored path.
    CFileRef::FreeAll();
    ResetAudioDataPersistence();
    fs::rename(Dir("audio") / "take.wav", Dir("moved") / "take.wav");

    // The program's own handler and dialog: "use where it is", then the file's new place.
    handler_.SetPrompt(nullptr);
    // Installed globally because the load functions take no handler argument. It is taken out
    // again after the read, as handler_ belongs to the fixture and does not outlive the test.
    SetMissingFileHandler(&handler_);
    std::u16string asked;
    using namespace file_dialogs_test;
    // Queued before the load, which blocks while the dialog is open. The proposed name is captured
    // first, before a later step types the new path.
    vexil_test::whenModal({FdWhen([] { return FdExtra() != nullptr; }, [&] { asked = FdText(GetDlgItem(FdOuter(), edt1)); }),
                           FdClick(2140), FdTypeName(QString::fromStdString((Dir("moved") / "take.wav").string()), true)});
    auto stream = persist_test::MemoryStream(saved);
    ASSERT_EQ(LoadAudioDataSection(doc_, stream.Get()), 1);
    CAudEvent* read = nullptr;
    std::uint8_t velocity = 0;
    ASSERT_EQ(ReadAudioEventRecord(stream.Get(), &read, &velocity), 1);
    // The record reader hands over a new event, which the caller must delete.
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(read, &CAudEvent::Delete);
    SetMissingFileHandler(nullptr);
    // The dialog proposes the bare file name, not the old full path.
    EXPECT_EQ(asked, u"take.wav");
    ASSERT_NE(clip->GetImp()->GetBlock(0).GetFile(), nullptr);
    EXPECT_EQ(clip->GetImp()->GetBlock(0).GetFile()->GetPath(), W(Dir("moved") / "take.wav"));
    ASSERT_EQ(clip->GetImp()->ReadSamples(0, 200, after.data(), kAudReadRaw), 1);
    EXPECT_EQ(after, before);
    EXPECT_EQ(relocated_, std::vector<CAudDocument*>{doc_}) << "the project counts as modified";
    ResetAudioDataPersistence();
}

}  // namespace
