// File > New from Template reached through the main window's menu: the dialog lists each template
// of the templates folder once (without hidden files), the new play list entry and the default
// template, selected; without per-project folders it shows only the list and its buttons, 16
// lines high; with them the name, project folder and audio folder edits move together, refuse bad
// names and folders with the focus on the offending edit, and OK makes the folders, after which
// the shell makes the project from the chosen template in its new folder.
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "model/seq/track.h"
#include "foundation/text/string_helpers.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace {

namespace fs = std::filesystem;
using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;
using vexil_test::ModalStep;

// Drives the dialog with real menu, mouse and key input and compares what it shows and makes with
// the folders on disk. Each test passes RunFileNew a list of steps; a step returns false until the
// dialog or message box it needs is there. The helpers find the dialog again on every call through
// its list control, so no window handle outlives one run. Steps mostly copy what they see into
// locals of the test, which are checked once the dialog has closed. The fixture prepares the
// templates and projects folders, and SetOption must be called before the dialog opens.
constexpr int kFnList = 1488, kFnPerProject = 2150, kFnName = 2096, kFnFolder = 2093, kFnAudio = 2097,
              kFnBrowseProject = 2094, kFnNameLabel = 2099;

std::u16string Res(UINT id) { return std::u16string(LoadResString(id)); }

HWND FnDialog() { return FindEditDialog(kFnList); }

// Gives an empty vector when the dialog is not open, so a comparison with the expected rows then
// fails instead of crashing. LB_GETTEXT is told no buffer size, so each row's text must stay below
// 300 UTF-16 units.
std::vector<std::u16string> FnLines() {
    std::vector<std::u16string> out;
    const HWND dialog = FnDialog();
    if (!dialog) return out;
    const HWND list = GetDlgItem(dialog, kFnList);
    for (LRESULT i = 0, n = SendMessageW(list, LB_GETCOUNT, 0, 0); i < n; ++i) {
        WCHAR text[300] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out.emplace_back(text);
    }
    return out;
}
std::u16string FnSelected() {
    const HWND dialog = FnDialog();
    const LRESULT sel = dialog ? SendDlgItemMessageW(dialog, kFnList, LB_GETCURSEL, 0, 0) : LB_ERR;
    if (sel == LB_ERR) return u"<none>";
    WCHAR text[300] = {};
    SendDlgItemMessageW(dialog, kFnList, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
    return text;
}
// This and the two helpers below do not check that the dialog exists, so call them from inside an
// FnStep, which has just found it.
std::u16string FnText(int id) { return platform::ui::windowText(GetDlgItem(FnDialog(), id)); }
bool FnEnabled(int id) { return IsWindowEnabled(GetDlgItem(FnDialog(), id)) != FALSE; }
bool FnFocused(int id) { return GetFocus() == GetDlgItem(FnDialog(), id); }

// Wraps an action as a step that holds back while the dialog is missing or a message box is up.
// That is what makes a step placed after Box run only once the box is gone. The action counts as
// done after one call, even if a check inside it failed.
ModalStep FnStep(std::function<void(HWND)> act) {
    return [act] {
        const HWND dialog = FnDialog();
        if (!dialog || vexil_test::visibleTopLevel<QMessageBox>()) return false;
        act(dialog);
        return true;
    };
}
// A click on the list's row of this text (double when asked).
ModalStep FnClickRow(std::u16string text, bool twice = false) {
    return FnStep([text, twice](HWND dialog) {
        const HWND list = GetDlgItem(dialog, kFnList);
        // A start index of -1 searches the whole list from its first row. The match is on the full
        // text, so "Rock" would not pick a row that merely begins with it.
        const LRESULT row = SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(text.c_str()));
        // A failed ASSERT leaves only this lambda; the step still reports itself done and the
        // steps after it run on.
        ASSERT_NE(row, LB_ERR);
        RECT r{};
        SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        // The item rectangle is relative to the list, as is the position QTest clicks at. The
        // middle of the row keeps the click clear of its neighbours.
        const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        QWidget* w = platform::ui::qt::widgetOf(list);
        QTest::mouseClick(w, Qt::LeftButton, {}, at);
        // The plain click before it has already selected the row, so the double-click lands on the
        // chosen entry.
        if (twice) QTest::mouseDClick(w, Qt::LeftButton, {}, at);
    });
}
// Types into an edit (replacing its text), and leaves it by a click on the list when asked.
ModalStep FnType(int id, const QString& text, bool leave = false) {
    return FnStep([id, text, leave](HWND dialog) {
        // The click comes first to put the focus in the edit, so the keys that follow reach the
        // right one.
        ClickEditDialogButton(dialog, id);
        dialog_input::TypeIntoEditDialog(dialog, id, text);
        // With no text there are no characters to replace the old ones, so the edit is emptied by
        // keys: End, then Shift+Home to select back to the start, then Delete.
        if (text.isEmpty()) {
            QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(dialog, id));
            QTest::keyClick(w, Qt::Key_End);
            QTest::keyClick(w, Qt::Key_Home, Qt::ShiftModifier);
            QTest::keyClick(w, Qt::Key_Delete);
        }
        // Tab is what takes the focus out of the edit. Tests pass leave as true where the dialog
        // is to act on the finished folder and not on each key typed.
        if (leave) QTest::keyClick(platform::ui::qt::widgetOf(GetDlgItem(dialog, id)), Qt::Key_Tab);
    });
}
ModalStep FnClick(int id) { return FnStep([id](HWND d) { ClickEditDialogButton(d, id); }); }

class FileNewDlgTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    void SetUp() override {
        ProgramDialogsTest::SetUp();
        // An ASSERT that fails in the base SetUp returns only from that function, so the failure
        // has to be asked for here before dir_ and quorvane_ are used.
        if (HasFatalFailure()) return;
        templates_ = dir_ / "templates";
        projects_ = dir_ / "projects";
        fs::create_directories(templates_);
        fs::create_directories(projects_);
        // The tests find the files of templates_ in the list, so the last part of this path, "x",
        // which is never made, does not count as a folder.
        quorvane_->GetUserFolder(CQuorvaneApp::kTplFolder).SetCurrentPath(Wide(templates_ / "x").c_str());
        // Default project folders are built below this one: the name "Song" gives projects/Song,
        // with projects/Song/Audio for the audio.
        quorvane_->GetUserFolder(CQuorvaneApp::kWrkFolder).SetPath(Wide(projects_).c_str(), FALSE);
        // A real project as the template "Rock", with a track of its own; its namesakes of the
        // other pattern, a hidden template and one named like the default entry beside it.
        CQuorvaneMFCDoc* doc = New();
        ASSERT_NE(doc, nullptr);
        // Track 7 is the mark of this template. Tests ask a new project for HasTrack(7) to tell
        // whether it was made from "Rock".
        ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), 7, 0, 1), nullptr);
        ASSERT_TRUE(doc->SaveAs(Wide(templates_ / "Rock.qzt").c_str(), TRUE));
        // Closed again so that Projects() is empty when a test starts and its counts cover only
        // what the test opens.
        doc->OnCloseDocument();
        fs::copy_file(templates_ / "Rock.qzt", templates_ / "Rock.qzp");
        // The stream is a temporary, so the file is written and closed by the end of the
        // statement. This one and notes.txt must both be missing from the list, the first for its
        // leading dot, the second for an extension that is neither .qzt nor .qzp.
        std::ofstream(templates_ / ".Secret.qzt") << "x";
        std::ofstream(templates_ / "notes.txt") << "x";
        // String 16643 is also the text of the default entry, so this file would show up as a
        // second row of the same name if the list did not merge them.
        fs::copy_file(templates_ / "Rock.qzt", templates_ / (platform::text::toUtf8(Res(16643)) + ".qzt"));
        Pump();
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload does not throw, which matters when SetUp stopped before
        // projects_ was set or made. It runs before the base TearDown, while the folder is still
        // in the fixture's hands.
        fs::permissions(projects_, fs::perms::owner_all, ec);
        ProgramDialogsTest::TearDown();
    }
    void SetOption(bool on) {
        // The option is held both in the shell state and in a member of the application object.
        // Both are set together so that no reader sees them disagree.
        shell::SetAllowPerProjectAudio(on ? TRUE : FALSE);
        quorvane_->m_bAllowPerProjectAudio = on ? 1 : 0;
    }
    void RunFileNew(std::vector<ModalStep> inDialog) { RunFromMenu(u"&File", Qt::Key_T, std::move(inDialog)); }
    std::vector<CQuorvaneMFCDoc*> Projects() {
        std::vector<CQuorvaneMFCDoc*> out;
        // A document of another class would be kept as a null pointer, so the size still counts
        // each open document of the template.
        for (CDocument* d : Tmpl()->GetDocuments()) out.push_back(dynamic_cast<CQuorvaneMFCDoc*>(d));
        return out;
    }
    // A step answering the next message box with OK, its text kept.
    ModalStep Box(std::vector<std::u16string>* texts) {
        // Not built on FnStep, because that one holds back for exactly as long as a message box is
        // up. The vector is held by pointer and must live until the run has ended.
        return [texts] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box) return false;
            // The text is copied before the click, since the box may be gone after it.
            texts->push_back(box->text().toStdU16String());
            box->button(QMessageBox::Ok)->click();
            return true;
        };
    }
    std::u16string P(const fs::path& p) const { return Wide(p); }

    fs::path templates_, projects_;
};

TEST_F(FileNewDlgTest, ListsEachTemplateOnceWithTheAddedEntriesAndWithoutTheOptionOnlyTheList) {
    SetOption(false);
    std::vector<std::u16string> lines;
    std::u16string selected;
    // Both start as the opposite of what is expected, so the test fails if the step that sets them
    // never ran.
    bool perProjectShown = true, nameShown = true;
    RECT list{}, ok{}, cancel{}, window{};
    RunFileNew({FnStep([&](HWND dialog) {
                    lines = FnLines();
                    selected = FnSelected();
                    perProjectShown = IsWindowVisible(GetDlgItem(dialog, kFnPerProject)) != FALSE;
                    nameShown = IsWindowVisible(GetDlgItem(dialog, kFnName)) != FALSE;
                    GetWindowRect(GetDlgItem(dialog, kFnList), &list);
                    GetWindowRect(GetDlgItem(dialog, IDOK), &ok);
                    GetWindowRect(GetDlgItem(dialog, IDCANCEL), &cancel);
                    GetWindowRect(dialog, &window);
                }),
                FnClick(IDCANCEL)});
    // Both sides are sorted because this test fixes which rows there are and how often, not their
    // order.
    std::sort(lines.begin(), lines.end());
    std::vector<std::u16string> expected{Res(16465), Res(16643), u"Rock"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected) << "one Rock for two patterns, one default entry, no hidden file";
    EXPECT_EQ(selected, Res(16643));
    EXPECT_FALSE(perProjectShown);
    EXPECT_FALSE(nameShown);
    const DisplayFonts& fonts = GetDisplayFonts();
    // The expected layout is worked out from the display fonts and not from fixed pixels, with a
    // floor of 8 for the line and half a line when no average width is known. With a line of 16
    // and an average of 7, the list is 256 high, the buttons start 7 to its right, and the window
    // ends 14 past the buttons and 32 below the list.
    const int line = std::max(8, fonts.lineHeight);
    const int average = fonts.avgCharWidth > 0 ? fonts.avgCharWidth : line / 2;
    EXPECT_EQ(list.bottom - list.top, 16 * line);
    EXPECT_EQ(list.top, ok.top) << "the list moved up to the buttons";
    EXPECT_EQ(ok.left, list.right + average);
    EXPECT_EQ(cancel.left, ok.left);
    EXPECT_EQ(window.right, ok.right + 2 * average);
    EXPECT_EQ(window.bottom, list.bottom + 2 * line);
    EXPECT_TRUE(Projects().empty()) << "Cancel makes nothing";

    // A double-click chooses: the template's project, with no folder of its own.
    RunFileNew({FnClickRow(u"Rock", true)});
    // ASSERT and not EXPECT, because front() on an empty vector is undefined.
    ASSERT_EQ(Projects().size(), 1u);
    EXPECT_TRUE(Projects().front()->HasTrack(7));
    // With the option off the new project has no path yet; it is untitled until it is saved.
    EXPECT_TRUE(Projects().front()->GetPathName().IsEmpty());
}

TEST_F(FileNewDlgTest, NonTemplateEntriesGreyTheFolderGroupAndTheNamedProjectGetsItsFolders) {
    SetOption(true);
    bool boxOnPlayList = true, nameOnPlayList = true, browseOnPlayList = true;
    bool boxOnRock = false, nameOnRock = false;
    std::u16string folderShown, audioShown;
    RunFileNew({FnStep([&](HWND) {
                    // No row has been clicked yet, so this is the state for the default template:
                    // the folder group is enabled and its box ticked.
                    EXPECT_TRUE(FnEnabled(kFnName));
                    EXPECT_EQ(SendDlgItemMessageW(FnDialog(), kFnPerProject, BM_GETCHECK, 0, 0), BST_CHECKED);
                }),
                FnClickRow(Res(16465)), FnStep([&](HWND) {
                    boxOnPlayList = FnEnabled(kFnPerProject);
                    // Joined with "or", so one control left enabled is enough to fail the check.
                    // The check for "Rock" below joins with "and", so there one grey control is
                    // enough.
                    nameOnPlayList = FnEnabled(kFnName) || FnEnabled(kFnFolder) || FnEnabled(kFnNameLabel);
                    browseOnPlayList = FnEnabled(kFnBrowseProject);
                }),
                FnClickRow(u"Rock"), FnStep([&](HWND) {
                    boxOnRock = FnEnabled(kFnPerProject);
                    nameOnRock = FnEnabled(kFnName) && FnEnabled(kFnAudio) && FnEnabled(kFnBrowseProject);
                }),
                FnType(kFnName, QStringLiteral("Song")), FnStep([&](HWND) {
                    folderShown = FnText(kFnFolder);
                    audioShown = FnText(kFnAudio);
                }),
                FnClick(IDOK)});
    EXPECT_FALSE(boxOnPlayList);
    EXPECT_FALSE(nameOnPlayList);
    EXPECT_FALSE(browseOnPlayList);
    EXPECT_TRUE(boxOnRock);
    EXPECT_TRUE(nameOnRock);
    // The name edit was not left before these were read, so the folders must follow while the name
    // is being typed.
    EXPECT_EQ(folderShown, P(projects_ / "Song"));
    EXPECT_EQ(audioShown, P(projects_ / "Song" / "Audio"));
    EXPECT_TRUE(fs::is_directory(projects_ / "Song" / "Audio")) << "OK made both folders";
    ASSERT_EQ(Projects().size(), 1u);
    CQuorvaneMFCDoc* doc = Projects().front();
    EXPECT_TRUE(doc->HasTrack(7)) << "made from the chosen template";
    // The name is used twice, for the folder and for the file. The extension is the project's .qzp
    // although the template was found as "Rock".
    EXPECT_EQ(doc->GetPathName(), CString(P(projects_ / "Song" / "Song.qzp").c_str()));
    EXPECT_TRUE(doc->m_createdProjectFolder);
    EXPECT_TRUE(doc->m_createdAudioFolder);
    EXPECT_EQ(quorvane_->GetUserFolder(CQuorvaneApp::kWrkFolder).GetCurrentPath(), CString(P(projects_).c_str()))
        << "the projects folder's current folder is the new folder's parent";

    // 2150 unticked on a template: the group greys and OK makes nothing; ticked again it is back.
    CloseAll();
    bool nameAfterUntick = true, nameAfterRetick = false;
    // No row is clicked, so the default template stays selected. The box starts ticked; the three
    // clicks leave it off, on and off again, and OK is pressed with it off.
    RunFileNew({FnClick(kFnPerProject), FnStep([&](HWND) { nameAfterUntick = FnEnabled(kFnName); }),
                FnClick(kFnPerProject), FnStep([&](HWND) { nameAfterRetick = FnEnabled(kFnName); }),
                FnClick(kFnPerProject), FnClick(IDOK)});
    EXPECT_FALSE(nameAfterUntick);
    EXPECT_TRUE(nameAfterRetick);
    ASSERT_EQ(Projects().size(), 1u);
    // An empty path shows that the project got no folder, although the option itself is on.
    EXPECT_TRUE(Projects().front()->GetPathName().IsEmpty());
}

TEST_F(FileNewDlgTest, TheGangedFoldersFollowTheNameAndTheBaseMovesWithAFolderTypedElsewhere) {
    SetOption(true);
    const fs::path other = dir_ / "other";
    fs::create_directories(other);
    struct Shown {
        std::u16string folder, audio;
    };
    Shown typed, elsewhere, afterOtherSong, afterOther, afterEmpty;
    // Makes a step that stores both folder edits as they stand at that point of the run. The
    // records are passed by address and filled while the dialog is open, so they must outlive
    // RunFileNew.
    auto keep = [](Shown* s) { return FnStep([s](HWND) { *s = {FnText(kFnFolder), FnText(kFnAudio)}; }); };
    RunFileNew({FnClickRow(u"Rock"),
                // Typing the name moves both folders.
                FnType(kFnName, QStringLiteral("Song")), keep(&typed),
                // An audio folder chosen elsewhere stays when the name changes.
                FnType(kFnAudio, QString::fromStdString((other / "Takes").string()), true),
                FnType(kFnName, QStringLiteral("Tune")), keep(&elsewhere),
                // Leaving the folder edit with <other>/Tune makes <other> the base.
                FnType(kFnFolder, QString::fromStdString((other / "Tune").string()), true),
                FnType(kFnName, QStringLiteral("Next")), keep(&afterOtherSong),
                // Leaving it with a folder that does not end in the name makes that the base.
                FnType(kFnFolder, QString::fromStdString((dir_ / "third").string()), true),
                FnType(kFnName, QStringLiteral("Last")), keep(&afterOther),
                // An emptied folder edit is refilled from the base and the name.
                FnType(kFnFolder, QString(), true), keep(&afterEmpty), FnClick(IDCANCEL)});
    EXPECT_EQ(typed.folder, P(projects_ / "Song"));
    EXPECT_EQ(typed.audio, P(projects_ / "Song" / "Audio"));
    EXPECT_EQ(elsewhere.folder, P(projects_ / "Tune"));
    // The typed audio folder no longer follows the name, while the project folder still does:
    // "Tune" changes projects/Song to projects/Tune and leaves other/Takes alone.
    EXPECT_EQ(elsewhere.audio, P(other / "Takes"));
    // The folder other/Tune ends in the current name, so that part is dropped and other is the
    // base; the name "Next" then gives other/Next.
    EXPECT_EQ(afterOtherSong.folder, P(other / "Next"));
    // With the name "Next", the folder "third" does not end in the name, so all of it becomes the
    // base and "Last" is put below it. The folder "third" does not exist on disk at that time.
    EXPECT_EQ(afterOther.folder, P(dir_ / "third" / "Last"));
    // Same value as before, but the edit was emptied in between, so it must have been filled in
    // again.
    EXPECT_EQ(afterEmpty.folder, P(dir_ / "third" / "Last"));
    EXPECT_TRUE(Projects().empty());
    EXPECT_FALSE(fs::exists(projects_ / "Song")) << "typing makes no folder";
}

TEST_F(FileNewDlgTest, BadNamesAndFoldersAreRefusedWithTheFocusOnTheirEditAndTheDialogOpen) {
    SetOption(true);
    fs::create_directories(projects_ / "Taken");
    // The folder already holds a project file named after itself, which is what the name "Taken"
    // would create.
    std::ofstream(projects_ / "Taken" / "Taken.qzp") << "x";
    CQuorvaneMFCDoc* open = New();
    ASSERT_NE(open, nullptr);
    // Only the path is set; projects/Busy is never made on disk. A refusal of "Busy" must
    // therefore come from the open documents and not from a file that exists.
    open->SetPathName(P(projects_ / "Busy" / "Busy.qzp").c_str(), FALSE);
    pendingAnswers_ = 1;

    struct Case {
        const char* what;
        int edit;  // the edit typed into
        QString text;
        UINT message;
        int focused;
        bool pathFirst;  // the message begins with the project's path
    };
    const Case cases[] = {
        {"separator", kFnName, QStringLiteral("a/b"), 17477, kFnName, false},
        {"backslash", kFnName, QStringLiteral("a\\b"), 17477, kFnName, false},
        {"wildcard", kFnName, QStringLiteral("a*"), 17477, kFnName, false},
        {"dot", kFnName, QStringLiteral("."), 17477, kFnName, false},
        {"dot dot", kFnName, QStringLiteral(".."), 17477, kFnName, false},
        {"folder wildcard", kFnFolder, QStringLiteral("far/a*"), 17484, kFnFolder, false},
        {"audio wildcard", kFnAudio, QStringLiteral("far/b?"), 17484, kFnAudio, false},
        {"exists", kFnName, QStringLiteral("Taken"), 17520, kFnName, true},
        {"open", kFnName, QStringLiteral("Busy"), 17540, kFnName, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::u16string> boxes;
        bool focused = false, stillOpen = false;
        // "Fine" is a valid name that stays in place for the folder and audio cases, so that only
        // the edit under test is bad. In the name cases the next step replaces it.
        std::vector<ModalStep> steps{FnClickRow(u"Rock"), FnType(kFnName, QStringLiteral("Fine"))};
        steps.push_back(FnType(c.edit, c.text));
        steps.push_back(FnClick(IDOK));
        steps.push_back(Box(&boxes));
        steps.push_back(FnStep([&, c](HWND) {
            focused = FnFocused(c.focused);
            // Set only when the step found the dialog after the box was answered, so it proves
            // that the refusal did not close it.
            stillOpen = true;
        }));
        steps.push_back(FnClick(IDCANCEL));
        RunFileNew(steps);
        ASSERT_EQ(boxes.size(), 1u);
        if (c.pathFirst)
            EXPECT_EQ(boxes[0], P(projects_ / "Taken" / "Taken.qzp") + Res(c.message));
        else
            EXPECT_EQ(boxes[0], Res(c.message));
        EXPECT_TRUE(focused);
        EXPECT_TRUE(stillOpen);
    }
    EXPECT_EQ(Projects().size(), 1u) << "only the open project";
    // The name "a/b" must be refused as a whole; a folder "a" here would mean that it had been
    // used as a path.
    EXPECT_FALSE(fs::exists(projects_ / "a"));
}

TEST_F(FileNewDlgTest, FoldersThatCannotBeWrittenOrMadeKeepTheDialogOpen) {
    SetOption(true);
    pendingAnswers_ = 1;
    // A read-only project folder.
    fs::create_directories(projects_ / "Locked");
    // Read and execute let the owner enter and list the folder but not create anything in it. The
    // case needs a user bound by the permission bits, which root on Linux is not.
    fs::permissions(projects_ / "Locked", fs::perms::owner_read | fs::perms::owner_exec);
    // A project folder below a plain file cannot be made.
    std::ofstream(projects_ / "blocker") << "x";
    struct Case {
        const char* what;
        QString folder;
        std::u16string expected;
        int focused;
    };
    CString locked, notMade;
    locked.Format(LoadResString(17541), P(projects_ / "Locked").c_str());
    const Case cases[] = {
        {"read-only", QString::fromStdString((projects_ / "Locked").string()), locked.str(), kFnFolder},
        {"not made", QString::fromStdString((projects_ / "blocker" / "Song").string()), u"", kFnFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::u16string> boxes;
        bool focused = false;
        RunFileNew({FnClickRow(u"Rock"), FnType(kFnName, QStringLiteral("Song")), FnType(kFnFolder, c.folder),
                    FnType(kFnAudio, QString::fromStdString((dir_ / "audio").string())), FnClick(IDOK), Box(&boxes),
                    FnStep([&](HWND) { focused = FnFocused(c.focused); }), FnClick(IDCANCEL)});
        ASSERT_EQ(boxes.size(), 1u);
        if (!c.expected.empty()) {
            EXPECT_EQ(boxes[0], c.expected);
        } else {
            CString start;
            start.Format(LoadResString(17485), P(projects_ / "blocker" / "Song").c_str(), u"\n");
            // Only as many characters as the formatted start has are compared. The check after it
            // then asks for at least one more, which is the reason.
            EXPECT_EQ(boxes[0].substr(0, start.GetLength()), start.str()) << "the folder, a line end and the reason";
            EXPECT_GT(boxes[0].size(), static_cast<std::size_t>(start.GetLength()));
        }
        EXPECT_TRUE(focused);
        EXPECT_FALSE(fs::exists(dir_ / "audio")) << "the audio folder waits for a usable project folder";
    }
    EXPECT_TRUE(Projects().empty());
}

}  // namespace
