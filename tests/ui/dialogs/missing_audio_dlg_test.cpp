// The locate dialog of a missing audio file and its drive search, driven by clicks and keys in
// the program's window: skip and Cancel, a file of another name asked about, the missing path
// itself, the search listing a name found in two folders and OK moving the dialog there, Cancel
// while searching keeping the dialog until the search has stopped, and the first drive read
// from the INI file. The drives are test folders.
#include <QMessageBox>
#include <QPushButton>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "audio/data/aud_layer.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "resources/string_table.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/ui/dialogs/file_dialogs_window.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "ui/dialogs/media/drive_search.h"
#include "ui/dialogs/media/missing_audio_dlg.h"
#include "ui/dialogs/media/search_missing_audio_dlg.h"
#include "ui/framework/app/base_app.h"

namespace {

namespace fs = std::filesystem;
using namespace file_dialogs_test;

// The search dialog that is open.
HWND SearchDialog() {
    // Any active window without the list counts as no search dialog, so the helpers below return
    // null, -1 or false until it is in front, and the steps can poll them.
    const HWND active = GetActiveWindow();
    return active && GetDlgItem(active, CSearchMissingAudioDlg::kList) ? active : nullptr;
}
HWND SearchItem(int id) { return SearchDialog() ? GetDlgItem(SearchDialog(), id) : nullptr; }
// Returns -1 when the dialog is not open, which keeps that apart from an open list with 0 rows.
int SearchRows() {
    const HWND list = SearchItem(CSearchMissingAudioDlg::kList);
    return list ? static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : -1;
}
std::u16string SearchCell(int row, int column) {
    WCHAR text[512] = {};
    LVITEMW item{};
    // The row travels in the message's WPARAM, so the item carries just the column, the buffer and
    // its size. Longer text is cut to fit the 512 characters, terminator included.
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(SearchItem(CSearchMissingAudioDlg::kList), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    return text;
}
// OK is enabled only if the search found something, as the INI file test checks with its empty
// case. Use this where a hit is expected; with no hit it stays false after the search has ended.
bool SearchDone() {
    const HWND ok = SearchItem(IDOK);
    return ok && IsWindowEnabled(ok);
}
// Clicks the middle of the widget behind the handle. False means there was nothing to click yet,
// either no such control or a disabled one, so a step returning this can be tried again.
bool ClickIn(HWND button) {
    QWidget* w = button ? platform::ui::qt::widgetOf(button) : nullptr;
    if (!w || !w->isEnabled()) return false;
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    return true;
}
// The control is looked up when the step runs, not when the list of steps is built, because the
// search dialog does not exist at that point.
vexil_test::ModalStep SearchClick(int id) {
    return [id] { return ClickIn(SearchItem(id)); };
}
vexil_test::ModalStep MdAnswerBox(QMessageBox::StandardButton button, std::u16string* text) {
    return [button, text] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box) return false;
        // The text is copied before the click, since the click closes the box. Callers that don't
        // need it pass null.
        if (text) *text = box->text().toStdU16String();
        box->button(button)->click();
        return true;
    };
}

class MissingAudioDlgTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    void SetUp() override {
        ProgramDialogsTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it is checked
        // here before its members are used.
        if (HasFatalFailure()) return;
        // The choice is static and outlives a dialog, and one of the tests leaves it at kInPlace.
        // Resetting it keeps the tests independent of their order.
        CMissingAudioDlg::s_radio = CMissingAudioDlg::kCopy;
        for (const char* d : {"c", "d", "e", "audio", "old"}) fs::create_directories(dir_ / d);
        media_dialogs::SetDrivesForTesting({W(dir_ / "c"), W(dir_ / "d"), W(dir_ / "e")});
        media_dialogs::SetSkippedCacheFolderForTesting(W(dir_ / "cache"));
        audioDoc_ = CAudDocument::Create(&automation_, 44100, 16, 0, nullptr);
        ASSERT_NE(audioDoc_, nullptr);
        audioDoc_->SetAudioFolder(W(dir_ / "audio").c_str());
        // Makes sure there is an INI file before ScanStart writes to one; a path that is already
        // set is left alone.
        if (quorvane_->GetIniPath().IsEmpty()) quorvane_->SetIniFile(u"media-test.ini", u"Options");
        // Back to the first folder, c, because the INI file test ends with a start value that
        // searches nothing.
        ScanStart(2);
    }
    void TearDown() override {
        // The hook captures locals of the test body by reference, and those are gone by now, so it
        // is removed first. The drive list and cache folder are shared state too and go back to
        // empty.
        media_dialogs::SetFolderHookForTesting(nullptr);
        media_dialogs::SetDrivesForTesting({});
        media_dialogs::SetSkippedCacheFolderForTesting(u"");
        // Null when SetUp stopped before the document was created.
        if (audioDoc_) audioDoc_->Delete();
        CFileRef::FreeAll();
        ProgramDialogsTest::TearDown();
    }
    static std::u16string W(const fs::path& p) { return platform::text::fromUtf8(p.string()); }
    // Makes the parent folders and a file of one byte. It is not valid audio, so it serves for
    // tests of names and paths, not of content.
    static void Touch(const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
    static void ScanStart(int drive) {
        ASSERT_TRUE(GetBaseApp()->WriteIniString(u"DriveScanStart", platform::text::fromUtf8(std::to_string(drive)).c_str(),
                                     u"LocateMissingAudio"));
    }
    // What one run of the dialog gave back. In these tests status is S_OK when a file was chosen
    // and 1 when none was; action then tells skip from cancel, or in place from same path.
    struct Answer {
        HRESULT status;
        std::u16string path;
        std::int32_t action;
    };
    Answer Locate(const fs::path& missing, std::vector<vexil_test::ModalStep> steps) {
        // The steps are queued before the call because LocateMissingFile does not return until the
        // dialog closes; they drive it from inside. Locals they capture by reference are therefore
        // filled once Locate returns.
        vexil_test::whenModal(std::move(steps));
        std::vector<WCHAR> buffer(1024, 0);
        // Starts at -1, and the buffer at zeros, so a call that writes no result shows up as a
        // wrong action and an empty path.
        std::int32_t action = -1;
        const HRESULT status = handler_.LocateMissingFile(audioDoc_, W(missing).c_str(), buffer.data(), 1024,
                                                          &action, TRUE);
        Pump();
        return {status, buffer.data(), action};
    }

    // Declared first, so it is constructed before the automation document and the handler and
    // destroyed after them.
    file_ref_test::ScopedFakeAudioLayer layer_;
    automation_test::FakeAutomationDoc automation_;
    // Created in SetUp and released through Delete in TearDown, while the fake layer still exists.
    CAudDocument* audioDoc_ = nullptr;
    CMissingFileHandler handler_;
};

TEST_F(MissingAudioDlgTest, SkipAndCancelKeepTheMissingPath) {
    std::u16string cancelCaption, startName, startFolder;
    const Answer skipped = Locate(dir_ / "old" / "take.wav",
                                  {FdWhen([] { return FdExtra() != nullptr; },
                                          [&] {
                                              // The captions, name and folder are read in this
                                              // step because the next one closes the dialog.
                                              cancelCaption = FdText(GetDlgItem(FdOuter(), IDCANCEL));
                                              startName = FdText(GetDlgItem(FdOuter(), edt1));
                                              startFolder = FdFolder();
                                          }),
                                   FdClick(CMissingAudioDlg::kSkip)});
    EXPECT_EQ(skipped.status, 1);
    EXPECT_EQ(skipped.action, AUD_MISSING_SKIP_ALL);
    // No file was chosen, yet the missing path still comes back in the buffer.
    EXPECT_EQ(skipped.path, W(dir_ / "old" / "take.wav"));
    EXPECT_EQ(cancelCaption, resources::loadString(CMissingAudioDlg::kCancelCaption));
    EXPECT_EQ(startName, u"take.wav");
    EXPECT_EQ(startFolder, W(dir_ / "old"));

    const Answer cancelled =
        Locate(dir_ / "old" / "take.wav", {FdWhen([] { return FdExtra() != nullptr; }), FdClick(IDCANCEL)});
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_EQ(cancelled.action, AUD_MISSING_CANCELLED);
}

TEST_F(MissingAudioDlgTest, AnotherNameIsAskedAboutAndTheMissingPathItselfIsCodeFour) {
    Touch(dir_ / "old" / "other.wav");
    // Puts the missing file back in its place, so that typing its own name can succeed.
    Touch(dir_ / "old" / "take.wav");
    std::u16string question;
    // The other name: the question's Cancel keeps the dialog open; then the missing file itself,
    // which has come back.
    const Answer back = Locate(dir_ / "old" / "take.wav",
                               {FdWhen([] { return FdExtra() != nullptr; }), FdTypeName(QStringLiteral("other.wav"), true),
                                MdAnswerBox(QMessageBox::Cancel, &question),
                                FdWhen([] { return !vexil_test::visibleTopLevel<QMessageBox>(); }),
                                FdTypeName(QStringLiteral("take.wav"), true)});
    EXPECT_EQ(question, resources::loadString(CMissingAudioDlg::kOtherNameText));
    EXPECT_EQ(back.status, S_OK);
    // The radio still stands at kCopy from SetUp, but picking the missing path itself is reported
    // as the same path whatever the choice.
    EXPECT_EQ(back.action, AUD_MISSING_SAME_PATH);
    EXPECT_EQ(back.path, W(dir_ / "old" / "take.wav"));

    // Accepting the other name with "use where it is" hands it back in place.
    const Answer other = Locate(dir_ / "old" / "take.wav",
                                {FdWhen([] { return FdExtra() != nullptr; }), FdClick(CMissingAudioDlg::kInPlace),
                                 FdTypeName(QStringLiteral("other.wav"), true), MdAnswerBox(QMessageBox::Ok, nullptr)});
    EXPECT_EQ(other.status, S_OK);
    EXPECT_EQ(other.action, AUD_MISSING_IN_PLACE);
    EXPECT_EQ(other.path, W(dir_ / "old" / "other.wav"));
    EXPECT_EQ(CMissingAudioDlg::s_radio, CMissingAudioDlg::kInPlace) << "the choice is kept for the run";
}

TEST_F(MissingAudioDlgTest, TheSearchListsTheNameInTwoFoldersAndOkMovesTheDialogThere) {
    // Differs from the wanted name in case and must still match. With deep/take.wav that makes two
    // rows; takes.wav and other.wav must not be listed.
    Touch(dir_ / "d" / "one" / "Take.wav");
    Touch(dir_ / "d" / "two" / "deep" / "take.wav");
    Touch(dir_ / "d" / "two" / "takes.wav");
    Touch(dir_ / "e" / "three" / "other.wav");
    int rows = -1;
    std::vector<std::u16string> folders;
    std::u16string nameAfterMove, folderAfterMove;
    const Answer found = Locate(
        dir_ / "old" / "take.wav",
        {FdWhen([] { return FdExtra() != nullptr; }), FdClick(CMissingAudioDlg::kInPlace),
         FdClick(CMissingAudioDlg::kSearch), [&] {
             // Waits for OK before counting, as a list read in the middle of the search could be
             // one row short.
             if (!SearchDialog() || !SearchDone()) return false;
             rows = SearchRows();
             for (int r = 0; r < rows; ++r) folders.push_back(SearchCell(r, 1));
             return true;
         },
         SearchClick(IDOK),
         FdWhen([&] { return FdFolder() != W(dir_ / "old"); },
                [&] {
                    // OK moves the locate dialog, and this step runs once its folder is no longer
                    // the starting one, so both values belong to the new folder.
                    folderAfterMove = FdFolder();
                    nameAfterMove = FdText(GetDlgItem(FdOuter(), edt1));
                }),
         [] {
             // Enter accepts the name the move put in the box; nothing is typed, so the result
             // depends on the move alone.
             const HWND box = FdOuter() ? GetDlgItem(FdOuter(), edt1) : nullptr;
             if (!box) return false;
             QTest::keyClick(platform::ui::qt::widgetOf(box), Qt::Key_Return);
             return true;
         }});
    ASSERT_EQ(rows, 2);
    // The order of the rows is not part of the test, so they are sorted before comparing. Column 1
    // gives each folder with a trailing slash.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::u16string>{W(dir_ / "d" / "one") + u"/", W(dir_ / "d" / "two" / "deep") + u"/"}));
    // The name back in the box is the one found in the first row's folder.
    EXPECT_EQ(nameAfterMove, folderAfterMove == W(dir_ / "d" / "one") ? u"Take.wav" : u"take.wav");
    EXPECT_NE(folderAfterMove, W(dir_ / "old"));
    EXPECT_EQ(found.status, S_OK);
    EXPECT_EQ(found.action, AUD_MISSING_IN_PLACE);
    EXPECT_EQ(fs::path(platform::text::toUtf8(found.path)).parent_path(), fs::path(platform::text::toUtf8(folderAfterMove)));
}

TEST_F(MissingAudioDlgTest, CancelWhileSearchingKeepsTheDialogUntilTheSearchStopped) {
    // Leaves more folders to read after the first one, so a count of 0 at the end shows that the
    // search really stopped.
    Touch(dir_ / "c" / "a" / "take.wav");
    Touch(dir_ / "d" / "b" / "take.wav");
    std::mutex lock;
    std::condition_variable wake;
    bool held = false, release = false;
    std::atomic<int> foldersAfterRelease{0};
    // Blocks the search inside its first folder until release is set. Calls that come after that
    // are counted and return at once.
    media_dialogs::SetFolderHookForTesting([&](const std::u16string&) {
        std::unique_lock<std::mutex> guard(lock);
        if (release) {
            ++foldersAfterRelease;
            return;
        }
        held = true;
        wake.notify_all();
        // Waiting gives up the mutex, which lets the steps below take it while the search is held.
        // The predicate covers spurious wakeups.
        wake.wait(guard, [&] { return release; });
    });
    bool openWhileHeld = false, openAfterStop = false;
    std::u16string stopCaption, doneCaption;
    Locate(dir_ / "old" / "take.wav",
           {FdWhen([] { return FdExtra() != nullptr; }), FdClick(CMissingAudioDlg::kSearch),
            [&] {
                std::lock_guard<std::mutex> guard(lock);
                if (!SearchDialog() || !held) return false;
                stopCaption = FdText(SearchItem(IDCANCEL));
                // Clicked while the search is still blocked. The handler must not wait for the
                // search to end, because release is set only in the next step and the test would
                // hang.
                return ClickIn(SearchItem(IDCANCEL));
            },
            [&] {
                // Read before release is set, so an open dialog here means Cancel did not close it
                // while the search was running.
                openWhileHeld = SearchDialog() != nullptr;
                std::lock_guard<std::mutex> guard(lock);
                release = true;
                wake.notify_all();
                return true;
            },
            [&] {
                // If the dialog has already closed, the step finishes with openAfterStop still
                // false, and the test fails instead of waiting for a caption that cannot come.
                if (!SearchDialog()) return true;
                doneCaption = FdText(SearchItem(IDCANCEL));
                // The change from the stop caption to another one marks the end of the search;
                // only then does a second Cancel close the dialog.
                if (doneCaption == stopCaption) return false;
                openAfterStop = true;
                return ClickIn(SearchItem(IDCANCEL));
            },
            FdWhen([] { return !SearchDialog(); }), FdClick(IDCANCEL)});
    EXPECT_EQ(stopCaption, resources::loadString(CSearchMissingAudioDlg::kStopCaption));
    EXPECT_TRUE(openWhileHeld);
    EXPECT_TRUE(openAfterStop) << "the dialog waited for the search to end";
    EXPECT_EQ(doneCaption, resources::loadString(CSearchMissingAudioDlg::kDoneCaption));
    EXPECT_EQ(foldersAfterRelease.load(), 0) << "the cancelled search read no further folder";
}

TEST_F(MissingAudioDlgTest, TheFirstDriveSearchedComesFromTheIniFile) {
    Touch(dir_ / "c" / "take.wav");
    Touch(dir_ / "d" / "x" / "take.wav");
    // start is written to the INI file and folders holds the expected rows in sorted order. An
    // empty list also means OK must stay disabled.
    struct Case {
        int start;
        std::vector<std::u16string> folders;
    };
    // Start 2 begins at c and goes on to d, giving two rows; 3 leaves out c and gives one; 26 lies
    // past the last test folder and gives none.
    const Case cases[] = {
        {2, {W(dir_ / "c") + u"/", W(dir_ / "d" / "x") + u"/"}},
        {3, {W(dir_ / "d" / "x") + u"/"}},
        {26, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // Written before each run, so the dialog has to read the value anew every time.
        ScanStart(c.start);
        std::vector<std::u16string> folders;
        // Starts true so that the empty case, which expects false, fails if the step below never
        // gets to read it.
        bool okEnabled = true;
        Locate(dir_ / "old" / "take.wav",
               {FdWhen([] { return FdExtra() != nullptr; }), FdClick(CMissingAudioDlg::kSearch),
                [&] {
                    if (!SearchDialog()) return false;
                    const std::u16string caption = FdText(SearchItem(IDCANCEL));
                    // The end is recognised by the caption rather than by OK, which stays disabled
                    // when nothing was found and would keep the step waiting.
                    if (caption != resources::loadString(CSearchMissingAudioDlg::kDoneCaption)) return false;
                    for (int r = 0; r < SearchRows(); ++r) folders.push_back(SearchCell(r, 1));
                    okEnabled = IsWindowEnabled(SearchItem(IDOK)) != FALSE;
                    return ClickIn(SearchItem(IDCANCEL));
                },
                FdWhen([] { return !SearchDialog(); }), FdClick(IDCANCEL)});
        std::sort(folders.begin(), folders.end());
        EXPECT_EQ(folders, c.folders);
        EXPECT_EQ(okEnabled, !c.folders.empty());
    }
}

}  // namespace
