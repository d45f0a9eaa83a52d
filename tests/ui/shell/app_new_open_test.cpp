// The application's own file commands reached as a user reaches them, through the program's main
// frame and its menus and keys: New from the user's default template, the program's built-in one
// or none (with the start-up script run for the new project); New from the File New dialog (a
// template, a new play list, a new control panel with and without a project); File Open of a
// control-panel file, whose suffix may be in capitals; Ctrl+O on damaged, cut and empty files;
// File Open chosen with Shift held; File Close of a modified project answered Yes, No and Cancel;
// and the lock of the file commands and the recent entries while a project plays in
// single-document mode.
#include "tests/ui/shell/program_frame_fixture.h"
#include "tests/ui/shell/view_types_fixture.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "audio/graph/surround_config.h"
#include "foundation/persist/file_stream.h"
#include "foundation/persist/stream_file.h"
#include "interfaces/script_runner.h"
#include "midi/host/drum_map.h"
#include "midi/sysx/sysx_bank.h"
#include "midi/sysx/sysx_bank_section.h"
#include "model/seq/seq_persist.h"
#include "tests/support/kept_messages.h"
#include "tests/support/fake_seq_host_objects.h"
#include "interfaces/shell_dialogs.h"
#include "interfaces/user_prompt.h"
#include "model/seq/track.h"
#include "platform/system/config_folder.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/recent_files.h"
#include "foundation/settings/version_info.h"
#include "foundation/text/string_helpers.h"
#include "resources/file_extensions.h"
#include "tests/support/registry_folder.h"
#include "tests/support/smf_builder.h"
#include "tests/ui/shell/quiet_startup_log.h"
#include "ui/framework/views/window_instances.h"
#include "ui/shell/app_view.h"
#include "ui/shell/hardware_owner.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/project_stats.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/sysx_auto_send.h"

namespace {

namespace fs = std::filesystem;

// The command id behind the File New dialog. The tests look up the menu item's grey state by it
// and also send it straight to the application through OnCmdMsg, so both roads must agree on this
// value.
constexpr UINT kCmdNewFromDialog = 32947;

// The dialogs library as a test answers it: File New and File Open give what the test set, or
// are cancelled; each run is counted.
class ScriptedShellDialogs final : public IShellDialogs {
public:
    // The file dialogs only; the set-up dialogs and the dropout report are not the shell's files.
    BOOL HasDialog(Dialog which) override {
        // Window layouts are offered only while layoutChoice is set, and RunWindowLayouts relies
        // on that: it reads the optional without a check. A test sets layoutChoice before it
        // chooses the menu entry and resets it to withdraw the offer.
        return which == Dialog::kFileNew || which == Dialog::kFileOpen || which == Dialog::kUnBundle ||
                       which == Dialog::kMissingPlugIns || (which == Dialog::kWindowLayouts && layoutChoice)
                   ? TRUE
                   : FALSE;
    }
    std::intptr_t RunDialog(Dialog, CWnd*) override { return -1; }
    std::intptr_t RunDropoutReport(BOOL*, CWnd*) override { return IDCANCEL; }
    // The run is counted and the start folder kept before the cancel check, so a cancelled dialog
    // still shows in fileNewRuns. The caller's choice is written only on the way to IDOK; on a
    // cancel it stays as the caller filled it.
    LONG_PTR RunFileNew(HWND, const std::u16string& startFolder, FileNewChoice* choice) override {
        ++fileNewRuns;
        lastStartFolder = startFolder;
        if (!fileNew) return IDCANCEL;
        *choice = *fileNew;
        return IDOK;
    }
    LONG_PTR RunFileOpen(HWND, UINT* fileType, std::u16string* path) override {
        ++fileOpenRuns;
        // fileType carries the preselected kind in and the chosen kind out, so it has to be read
        // here, before the answer overwrites it.
        shownFileType = *fileType;
        if (!openPath) return IDCANCEL;
        *fileType = openType;
        *path = *openPath;
        return IDOK;
    }
    // The bundle's path is logged before the answer is looked at. One entry with no project open
    // therefore means the dialog was cancelled, and an empty log means the dialog was not run at
    // all.
    LONG_PTR RunUnBundle(HWND, const std::u16string& bundle, UnBundleChoice* choice) override {
        unBundled.push_back(bundle);
        if (!unBundle) return IDCANCEL;
        *choice = *unBundle;
        return IDOK;
    }
    // One list is kept per run, so a test can check both how often the dialog came up and which
    // names it showed, in their order.
    LONG_PTR RunMissingPlugIns(HWND, const std::vector<std::u16string>& names) override {
        missingPlugIns.push_back(names);
        return IDOK;
    }
    // Offered only with a choice to give: its name and kind.
    LONG_PTR RunWindowLayouts(HWND, CDocument* document, std::u16string* name, std::int32_t* kind) override {
        // The pointer is kept to be compared with the active project and is not followed, so an
        // entry may outlast its document.
        layoutDocuments.push_back(document);
        *name = layoutChoice->first;
        *kind = layoutChoice->second;
        return IDOK;
    }
    LONG_PTR RunFileStats(HWND, const std::u16string&) override { return IDCANCEL; }
    LONG_PTR RunFileSaveAs(HWND, FileSaveAsChoice*) override { return IDCANCEL; }
    LONG_PTR RunProjectFiles(HWND, const ProjectFilesInfo&) override { return IDCANCEL; }
    LONG_PTR RunUnpackOmf(HWND, const std::u16string&, CSeq*, UnpackOmfChoice*) override { return IDCANCEL; }
    LONG_PTR RunAutomationRecordMode(ITimePropertyHostProvider*, AutomationRecordChoice*) override { return IDCANCEL; }
    // Not offered (HasDialog refuses it); reaching it is a fault of the caller.
    void RunImportMidi(CDocument*) override { ADD_FAILURE() << "the import was run though it is not offered"; }
    std::vector<std::vector<std::u16string>> missingPlugIns;

    // Empty stands for Cancel. A value set here is copied out and not used up, so the same answer
    // serves each later run until the test replaces or resets it.
    std::optional<FileNewChoice> fileNew;
    std::optional<std::pair<std::u16string, std::int32_t>> layoutChoice;
    // The document passed with each run of the layouts dialog, newest last.
    std::vector<CDocument*> layoutDocuments;
    std::optional<UnBundleChoice> unBundle;
    std::vector<std::u16string> unBundled;
    std::optional<std::u16string> openPath;
    // Handed back together with openPath. It has no effect while openPath is empty, since the
    // dialog is then cancelled before this is read.
    UINT openType = 0;
    // Starts at 99, which is none of the kinds 0 to 3 the tests choose, so a dialog that was not
    // run cannot pass for one that showed a kind.
    UINT shownFileType = 99;
    std::u16string lastStartFolder;
    int fileNewRuns = 0;
    int fileOpenRuns = 0;
};

// Stands in for the script engine: it notes which file was asked for and for which document, and
// runs nothing. Tests clear the lists before a step in order to count that step alone.
class RecordingScripts final : public IScriptRunner {
public:
    // Answers true, so the application takes the start-up script as run. The document pointer is
    // compared while the project is still open, before CloseAll.
    bool RunAutoexecScript(const std::u16string& file, IProjectDocument* document) override {
        runs.emplace_back(file, document);
        return true;
    }
    void RecordScriptText(const std::u16string& statement) override { recorded.push_back(statement); }
    std::vector<std::pair<std::u16string, IProjectDocument*>> runs;
    std::vector<std::u16string> recorded;
};

using KeptAppMessages = vexil_test::KeptMessages;

// The File New dialog's answer of a chosen entry.
FileNewChoice NewChoice(std::u16string name) {
    // Sets the name and leaves the other fields at the defaults of FileNewChoice. A choice with a
    // project folder of its own is built by hand in the test that needs it.
    FileNewChoice choice;
    choice.name = std::move(name);
    return choice;
}

// A play-list document and its template, as the play-list view registers them.
class PlayListDoc final : public CDocument {};

// Finds the open popup by its number of actions, because the Qt widget is not looked up by its
// menu handle. The caller passes the item count of the menu it is about to click; with two visible
// popups of equal size the first in Qt's list is returned. Null tells the caller that the popup is
// not up yet.
QMenu* VisiblePopupWithItems(int count) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* m = qobject_cast<QMenu*>(w);
        if (m && m->isVisible() && m->actions().size() == count) return m;
    }
    return nullptr;
}

class AppNewOpenTest : public shell_doc_test::ProgramFrameTest {
protected:
    // Hands out the addresses of the fixture's own members. A change a test makes to them, such as
    // a new dialogs_.fileNew, is what the application meets at its next command, with no need to
    // register anything again.
    CQuorvaneAppParts Parts() override {
        CQuorvaneAppParts parts;
        parts.prompt = &messages_;
        parts.scriptRunner = &scripts_;
        parts.dialogs = &dialogs_;
        return parts;
    }
    // The base set-up comes first, because dir_ and quorvane_ are used right after it. The
    // template folder is created and made current before the first command, so that New looks in
    // it.
    void SetUp() override {
        ProjectDocTest::SetUp();
        // The fixture put the shell's state back to its start after the application registered them.
        shell::SetShellDialogs(&dialogs_);
        tplFolder_ = dir_ / "templates";
        fs::create_directories(tplFolder_);
        // The path names a file inside the folder, and that file need not exist: what counts is
        // the folder part. For templates/x.qzt the File New dialog is later given templates with a
        // trailing slash.
        quorvane_->GetUserFolder(CQuorvaneApp::kTplFolder).SetCurrentPath(Wide(tplFolder_ / "x.qzt").c_str());
        Pump();
    }
    void TearDown() override {
        // Built-in templates this test left in the program folder.
        std::error_code ec;
        // The test on Ctrl+N already deletes its template in its last case. Removing a file that
        // is gone just returns false, and the error_code form reports a failure in ec where the
        // other form would throw.
        for (const fs::path& file : programFiles_) fs::remove(file, ec);
        ProjectDocTest::TearDown();
    }

    // Opens the File popup by its title in the menu bar and hands it to `inside` while it shows.
    void WithFileMenu(std::function<void(QMenu*)> inside) {
        auto* frame = static_cast<CMainFrame*>(main_);
        CMenuBarWnd* bar = frame->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        // The File menu is submenu 0 and also item 0 of the bar. Its item count is taken before
        // the click, since the step below recognises the popup by it.
        const int items = GetMenuItemCount(GetSubMenu(frame->GetMenu(), 0));
        bool shown = false;
        // The step is registered ahead of the click that opens the popup. It answers false while
        // no popup of that size is visible and true once `inside` has run.
        vexil_test::whenModal({[&, items] {
            QMenu* m = VisiblePopupWithItems(items);
            if (!m) return false;
            shown = true;
            inside(m);
            return true;
        }});
        vexil_test::clickMenuBarItem(bar, 0);
        Pump();
        // Without this check a lambda that was never called would leave the caller's start value
        // looking like a result: ShownEnabled would return false as if the item were grey. A fatal
        // assertion leaves only this helper, so the calling test goes on, but it is marked as
        // failed.
        ASSERT_TRUE(shown) << "the File popup opened";
    }
    // Clicks a command's item in the menu bar popup that holds it.
    void ChooseFromMenuBar(UINT command) {
        auto* frame = static_cast<CMainFrame*>(main_);
        CMenuBarWnd* bar = frame->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        HMENU menu = frame->GetMenu();
        int popup = -1;
        int position = -1;
        // Walks the popups from left to right and stops after the first one that holds the
        // command. The position found is counted from zero within that popup and later picks the
        // Qt action.
        for (int p = 0; p < GetMenuItemCount(menu) && popup < 0; ++p) {
            // A bar entry without a popup gives a null submenu, which the inner loop's condition
            // skips.
            HMENU sub = GetSubMenu(menu, p);
            for (int i = 0; sub && i < GetMenuItemCount(sub); ++i)
                if (GetMenuItemID(sub, i) == command) popup = p, position = i;
        }
        ASSERT_GE(popup, 0) << command;
        const int items = GetMenuItemCount(GetSubMenu(menu, popup));
        bool clicked = false;
        vexil_test::whenModal({[&, items, position, command] {
            QMenu* m = VisiblePopupWithItems(items);
            if (!m) return false;
            // A greyed item cannot be chosen. The popup is closed with Escape so that it does not
            // stay open, and `clicked` stays false, so the assertion at the end reports the
            // failure.
            if (GetMenuState(main_->GetMenu(), command, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) {
                QTest::keyClick(m, Qt::Key_Escape);
                return true;
            }
            // The popup's actions stand in the same order as the menu's items, so the position
            // found above serves as the index. The item's own child widget gets the click, at its
            // centre; while there is no widget at that point the step answers false.
            QWidget* item = m->childAt(m->actionGeometry(m->actions()[position]).center());
            if (!item) return false;
            QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
            clicked = true;
            return true;
        }});
        vexil_test::clickMenuBarItem(bar, popup);
        Pump();
        // Fails both for a popup that did not open and for an item that was greyed, so a test
        // cannot go on as if the command had been run.
        ASSERT_TRUE(clicked) << "the item was clicked";
    }
    // Chooses a File item by its mnemonic.
    void ChooseFromFileMenu(Qt::Key mnemonic) {
        // The key goes to the open popup, not to the frame, and so is taken as the item's letter.
        // T reaches the File New dialog and U the copying of the project's audio.
        WithFileMenu([mnemonic](QMenu* m) { QTest::keyClick(m, mnemonic); });
        Pump();
    }
    // Opens the File popup, reads the command's state and closes the popup again without choosing
    // anything, so it can be called in the middle of a test. It serves items of the File menu, as
    // WithFileMenu opens no other.
    bool ShownEnabled(UINT id) {
        bool enabled = false;
        WithFileMenu([&](QMenu* m) {
            // Either flag alone counts as disabled: the item is enabled only when both bits are
            // clear. The state comes from the frame's menu by command id, not from the Qt popup.
            enabled = (GetMenuState(main_->GetMenu(), id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
            m->close();
        });
        return enabled;
    }

    // A project file at `path` whose one ordinary track has this id.
    void WriteProject(const fs::path& path, std::int32_t trackId, const CString& author = CString()) {
        CQuorvaneMFCDoc* doc = New();
        ASSERT_NE(doc, nullptr);
        // The track id is the file's mark. A test later tells by HasTrack which of several files a
        // project was made from, so the ids must differ within one test.
        ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), trackId, 0, 1), nullptr);
        doc->GetSeq()->SetText(3, author);
        doc->GetSeq()->SetText(4, CString());
        // A version unlike the program's own is set on purpose. The File New test compares a new
        // project's version with that of the running program, and equal values here would make the
        // comparison say nothing.
        doc->GetSeq()->SetFileVersion(u"9.0.0.4");
        ASSERT_TRUE(doc->SaveAs(Wide(path).c_str(), TRUE));
        // Closed at once, so that the helper's project is not among the documents that Projects()
        // counts afterwards.
        doc->OnCloseDocument();
    }
    fs::path ProgramFile(const CString& name) {
        // The path is noted for removal as soon as it is handed out, before the file exists, so
        // TearDown also finds it when the test stops halfway.
        programFiles_.push_back(platform::configFolder() / platform::text::toUtf8(name.str()));
        return programFiles_.back();
    }
    // Built anew from the template's document list at each call. The pointers are good only until
    // the project closes, so tests ask again after CloseAll. A document of another class would
    // appear as a null entry and still count in size().
    std::vector<CQuorvaneMFCDoc*> Projects() {
        std::vector<CQuorvaneMFCDoc*> out;
        for (CDocument* d : Tmpl()->GetDocuments()) out.push_back(dynamic_cast<CQuorvaneMFCDoc*>(d));
        return out;
    }

    // Receives the texts the application sends through its prompt part. Message boxes answered
    // with AnswerBox go to boxTexts_ instead, so a test looks in the list that fits the road it
    // checks.
    KeptAppMessages messages_;
    RecordingScripts scripts_;
    ScriptedShellDialogs dialogs_;
    // The user's template folder below dir_. Ctrl+N and the File New dialog look here for
    // templates.
    fs::path tplFolder_;
    // Files to delete in TearDown, filled by ProgramFile.
    std::vector<fs::path> programFiles_;
};

// Each template holds a track of its own number, 5 for the user's and 6 for the program's. The
// track found in the new project thus names the source that was used.
TEST_F(AppNewOpenTest, CtrlNMakesTheProjectFromTheUsersTemplateElseTheProgramsElseNone) {
    const fs::path users = tplFolder_ / platform::text::toUtf8(std::u16string(LoadResString(17465)));
    const fs::path programs = ProgramFile(LoadResString(16717));
    WriteProject(users, 5);
    WriteProject(programs, 6);
    CloseAll();
    struct Case {
        const char* name;
        bool userTemplate;
        bool programTemplate;
        std::int32_t track;  // the template's track; 0 for none
    };
    // The order matters, because files are deleted and not written again. With both present track
    // 5 is expected; with the user's gone, 6; with both gone, no track at all.
    const Case cases[] = {
        {"the user's default template", true, true, 5},
        {"the program's template", false, true, 6},
        {"no template", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        if (!c.userTemplate) fs::remove(users, ec);
        if (!c.programTemplate) fs::remove(programs, ec);
        // Cleared per case, so that the single entry expected below belongs to this Ctrl+N.
        scripts_.runs.clear();
        Key(Qt::Key_N, Qt::ControlModifier);
        ASSERT_EQ(Projects().size(), 1u);
        CQuorvaneMFCDoc* doc = Projects().front();
        // The mains track is not in this count: without a template the count is 0 while
        // GetMainsTrack still finds one.
        EXPECT_EQ(doc->GetTrackCount(FALSE), c.track ? 1 : 0);
        if (c.track) {
            EXPECT_TRUE(doc->HasTrack(c.track));
        }
        EXPECT_NE(doc->GetMainsTrack(), nullptr);
        EXPECT_TRUE(doc->IsLoaded());
        EXPECT_TRUE(doc->GetPathName().IsEmpty()) << "a project made from a template has no path yet";
        ASSERT_EQ(scripts_.runs.size(), 1u);
        EXPECT_EQ(scripts_.runs[0].first, u".");
        EXPECT_EQ(scripts_.runs[0].second, static_cast<IProjectDocument*>(doc));
        // A template that is not there is passed over silently; the user is shown no box about it.
        EXPECT_TRUE(boxTexts_.empty());
        CloseAll();
    }
}

TEST_F(AppNewOpenTest, ATemplateStampsTheUserAsAuthorAndCopyrightUnlessShiftIsHeld) {
    // The user's name is stored before the project is made, as it is read when the template opens.
    CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).SetString(u"User Name", u"Grace");
    const fs::path users = tplFolder_ / platform::text::toUtf8(std::u16string(LoadResString(17465)));
    WriteProject(users, 5);
    CloseAll();

    Key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(Projects().size(), 1u);
    CSeq* stamped = Projects().front()->GetSeq();
    EXPECT_EQ(stamped->GetText(3), CString(u"Grace"));
    EXPECT_EQ(stamped->GetText(4).Right(5), CString(u"Grace"));
    CloseAll();

    // Shift held while the template opens: safe mode, nothing stamped.
    QWidget* widget = platform::ui::qt::widgetOf(main_->m_hWnd);
    // A press without its release keeps Shift down for the calls that follow. The next line makes
    // sure of it: GetAsyncKeyState sets the top bit of its 16-bit result for a key that is down,
    // which makes the value negative.
    QTest::keyPress(widget, Qt::Key_Shift, Qt::ShiftModifier);
    ASSERT_LT(GetAsyncKeyState(VK_SHIFT), 0);
    // Called directly and not through Ctrl+N, so that no other key event falls between the press
    // and the release of Shift.
    quorvane_->OnFileNew();
    // Released before the assertions. A fatal one leaves the test at once, and Shift would then
    // still be held.
    QTest::keyRelease(widget, Qt::Key_Shift);
    ASSERT_EQ(Projects().size(), 1u);
    CSeq* plain = Projects().front()->GetSeq();
    EXPECT_TRUE(plain->IsSafeModeActive());
    EXPECT_TRUE(plain->GetText(3).IsEmpty());
    EXPECT_TRUE(plain->GetText(4).IsEmpty());
    // Safe mode leaves out the stamping, not the template: its track is there all the same.
    EXPECT_TRUE(Projects().front()->HasTrack(5));
}

TEST_F(AppNewOpenTest, FileNewFromTheDialogMakesTheChosenTemplateAPlayListOrAPanel) {
    WriteProject(tplFolder_ / "Drums.qzt", 7);
    WriteProject(tplFolder_ / "Strings.qzp", 8);  // a project of that name serves when no template has it
    CloseAll();
    // A second document template beside the project's own. Play lists made through it do not show
    // up in Projects(), so the two kinds can be counted apart.
    CMultiDocTemplate playLists(0, &view_types_test::ChildFrameClass(), &view_types_test::ViewClass<'P'>());
    playLists.SetDocumentFactory([]() -> CDocument* { return new PlayListDoc; });
    quorvane_->SetPlayListDocTemplate(&playLists);

    struct Case {
        const char16_t* name;
        std::int32_t track;
    };
    // "Drums" finds Drums.qzt and so track 7. "Strings" has no template, so Strings.qzp serves and
    // gives track 8. "Drums.mid" gives track 7 as well: its suffix does not take part in the
    // search.
    for (const Case& c : {Case{u"Drums", 7}, Case{u"Strings", 8}, Case{u"Drums.mid", 7}}) {
        SCOPED_TRACE(platform::text::toUtf8(c.name));
        dialogs_.fileNew = NewChoice(c.name);
        scripts_.recorded.clear();
        ChooseFromFileMenu(Qt::Key_T);
        ASSERT_EQ(Projects().size(), 1u);
        EXPECT_TRUE(Projects().front()->HasTrack(c.track));
        EXPECT_EQ(dialogs_.lastStartFolder, Wide(tplFolder_) + u"/");
        CString programVersion;
        // If the running program has no version resource to read, the built-in version text is the
        // one expected.
        if (!GetModuleVersionString(nullptr, u"FileVersion", &programVersion)) programVersion = foundation::kProgramFileVersion;
        EXPECT_EQ(Projects().front()->GetSeq()->GetFileVersionText(), programVersion) << "made by this program";
        ASSERT_EQ(scripts_.recorded.size(), 1u);
        // The script statement keeps the name as it was chosen, suffix included: the third case
        // records FileNew("Drums.mid").
        EXPECT_EQ(scripts_.recorded[0], std::u16string(u"FileNew(\"") + c.name + u"\")");
        CloseAll();
    }
    // Cancelled: nothing.
    dialogs_.fileNew.reset();
    ChooseFromFileMenu(Qt::Key_T);
    EXPECT_TRUE(Projects().empty());

    // A new play list: a visible document of the play-list template.
    dialogs_.fileNew = NewChoice(std::u16string(LoadResString(16465)));
    // The dialog's answer has no field for the kind here; the entry's text decides. The text of
    // resource 16465 makes a play list and that of 16466 a panel.
    ChooseFromFileMenu(Qt::Key_T);
    ASSERT_EQ(playLists.GetDocuments().size(), 1u);
    EXPECT_TRUE(Projects().empty());
    playLists.CloseAllDocuments(TRUE);

    // A new panel without a project: the message, nothing opens.
    dialogs_.fileNew = NewChoice(std::u16string(LoadResString(16466)));
    ChooseFromFileMenu(Qt::Key_T);
    // The list was not cleared before, so the count of one also shows that the template choices,
    // the cancelled dialog and the play list brought no message.
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts[0], std::u16string(LoadResString(16467)));
    EXPECT_TRUE(Projects().empty());
    // The template is a local object, so the application has to let go of it before the test
    // returns.
    quorvane_->SetPlayListDocTemplate(nullptr);
}

TEST_F(AppNewOpenTest, FileNewsPanelEntryOpensThePanelViewOfTheActiveProject) {
    // A view type registered under the panel command, as the panels register theirs.
    CAppRegKey(u"Views", 1, kRegRootCurrentUser, FALSE).SetString(GuidToString(view_types_test::kTypeC).GetString(), u"");
    view_types_test::FactoryC().SetDefaultHost(GUID_NULL);
    // The test's view type C is registered under the panel command. Whatever opens through that
    // command is therefore a C view, and the `panels` lambda below can count it by its class.
    ASSERT_TRUE(RegisterAppViewFactory(static_cast<int>(ID_VIEW_PANEL), &view_types_test::FactoryC()));
    ASSERT_TRUE(RegisterAppViewFactories());
    Key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(Projects().size(), 1u);
    CQuorvaneMFCDoc* doc = Projects().front();
    auto panels = [doc] {
        int n = 0;
        for (CView* view : doc->GetViews()) n += dynamic_cast<view_types_test::TestView<'C'>*>(view) ? 1 : 0;
        return n;
    };
    ASSERT_EQ(panels(), 0);
    dialogs_.fileNew = NewChoice(std::u16string(LoadResString(16466)));
    ChooseFromFileMenu(Qt::Key_T);
    EXPECT_TRUE(messages_.texts.empty()) << "the active project receives the panel";
    EXPECT_EQ(Projects().size(), 1u);
    EXPECT_EQ(panels(), 1);
    // Asked again, the open panel is reused.
    ChooseFromFileMenu(Qt::Key_T);
    // dialogs_.fileNew still holds the panel entry, so the second run gives the same answer. The
    // count stays at 1 because the open view is taken up again.
    EXPECT_EQ(panels(), 1);
    CloseAll();
    // The registration belongs to the process and not to this test, so it is undone here, after
    // the project and its views are closed.
    ClearAppViewFactories();
}

TEST_F(AppNewOpenTest, FileNewFromTheDialogIsDisabledWithoutTheDialogsLibrary) {
    EXPECT_TRUE(ShownEnabled(kCmdNewFromDialog));
    // With no dialogs registered there is nothing to show, so the item must go grey. Plain New
    // works from templates alone and stays enabled, as the last line checks.
    shell::SetShellDialogs(nullptr);
    EXPECT_FALSE(ShownEnabled(kCmdNewFromDialog));
    // A greyed item cannot be clicked, so the command is sent past the menu: the refusal has to
    // hold there too.
    quorvane_->OnCmdMsg(kCmdNewFromDialog, CN_COMMAND, nullptr, nullptr);
    EXPECT_EQ(dialogs_.fileNewRuns, 0);
    EXPECT_TRUE(ShownEnabled(ID_FILE_NEW));
}

TEST_F(AppNewOpenTest, OpenAPanelFileLoadsItIntoTheActiveProjectWhateverTheCaseOfItsSuffix) {
    // The suffix is in capitals, and the content is no layout. What is checked is the way the file
    // takes by its name, not the reading of a panel.
    const fs::path upper = dir_ / "Mixer.QUORVANEPANELVOX";
    std::ofstream(upper) << "not a layout";
    dialogs_.openPath = Wide(upper);
    // Kind 3 is the panel kind: choosing it moves the panel folder to the folder of the file.
    dialogs_.openType = 3;

    // No project: the message, nothing opens, the panel folder follows the file.
    Key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogs_.fileOpenRuns, 1);
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts[0], std::u16string(LoadResString(16468)));
    EXPECT_TRUE(Projects().empty()) << "a panel file is never opened as a document";
    EXPECT_EQ(quorvane_->GetUserFolder(CQuorvaneApp::kPanelFolder).GetCurrentPath(), CString(Wide(dir_).c_str()));

    // With a project: loaded into it as a layout (named by the file's title); no new document.
    Key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(Projects().size(), 1u);
    // Emptied so that the message of the first attempt is not taken for one of the second.
    messages_.texts.clear();
    Key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogs_.shownFileType, 3u) << "the dialog shows the kind chosen last";
    EXPECT_TRUE(messages_.texts.empty());
    EXPECT_EQ(Projects().size(), 1u);
    // The name is the file's title without folder and suffix. It is set even though the content
    // could not be read as a layout.
    EXPECT_EQ(GetOpeningPanelName(), CString(u"Mixer"));
}

TEST_F(AppNewOpenTest, OpenMovesTheFolderOfTheKindChosenAndRecordsProjectOpens) {
    // A small MIDI file of format 0: one note, number 60, held for 480 ticks at 480 ticks to the
    // quarter, which makes a quarter note.
    const auto bytes = smf_test::File(0, 480, {smf_test::Track().Msg(0, 0x90, {60, 100}).Msg(480, 0x80, {60, 0}).End()});
    const fs::path sub = dir_ / "sub";
    fs::create_directories(sub);
    const fs::path song = sub / "song.mid";
    std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    const CString subFolder(Wide(sub).c_str());
    struct Case {
        UINT type;
        CQuorvaneApp::UserFolder folder;
        bool recorded;
    };
    // The same song is opened as each kind. Kind 0 moves the project folder and is recorded as a
    // script statement; kind 1 moves the template folder and kind 2 the play-list folder, and
    // neither is recorded. The song opens as a project in all three cases, so the kind settles the
    // folder and not how the file is read.
    for (const Case& c : {Case{0, CQuorvaneApp::kWrkFolder, true}, Case{1, CQuorvaneApp::kTplFolder, false},
                          Case{2, CQuorvaneApp::kPlayListFolder, false}}) {
        SCOPED_TRACE(c.type);
        dialogs_.openPath = Wide(song);
        dialogs_.openType = c.type;
        scripts_.recorded.clear();
        Key(Qt::Key_O, Qt::ControlModifier);
        EXPECT_EQ(quorvane_->GetUserFolder(c.folder).GetCurrentPath(), subFolder);
        EXPECT_EQ(scripts_.recorded.size(), c.recorded ? 1u : 0u);
        ASSERT_EQ(Projects().size(), 1u) << "the file opened";
        CloseAll();
        quorvane_->GetUserFolder(c.folder).SetCurrentPath(Wide(dir_ / "x").c_str());
    }
}

TEST_F(AppNewOpenTest, TheFileCommandsAndRecentEntriesAreLockedWhilePlayingInSingleDocumentMode) {
    const fs::path a = dir_ / "a.qzp";
    const fs::path b = dir_ / "b.qzp";
    WriteProject(a, 1);
    WriteProject(b, 2);
    // The recent entries need files behind them, otherwise the menu would have no first recent
    // item whose state could be read.
    quorvane_->AddToRecentFileList(Wide(a).c_str());
    quorvane_->AddToRecentFileList(Wide(b).c_str());
    const UINT firstRecent = ID_FILE_MRU_FILE1;
    struct Case {
        BOOL single;
        std::uint32_t playing;
        bool enabled;
    };
    // The four rows are the whole table of the two conditions. Only the last, playing in
    // single-document mode, locks the commands; either condition alone leaves them open.
    for (const Case& c : {Case{FALSE, 0, true}, Case{FALSE, 1, true}, Case{TRUE, 0, true}, Case{TRUE, 1, false}}) {
        SCOPED_TRACE(testing::Message() << "single " << c.single << " playing " << c.playing);
        SetSingleDocMode(c.single);
        quorvane_->m_bPlaying = c.playing;
        std::vector<bool> shown;
        WithFileMenu([&](QMenu* m) {
            // The ids are brought to one type because a braced list in a range-based for needs
            // elements of the same type.
            for (UINT id : {UINT{ID_FILE_NEW}, kCmdNewFromDialog, UINT{ID_FILE_OPEN}, firstRecent})
                shown.push_back((GetMenuState(main_->GetMenu(), id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0);
            m->close();
        });
        // Four equal values are expected, one for each id in the list above. A single item that
        // differs from the rest fails the case.
        EXPECT_EQ(shown, std::vector<bool>(4, c.enabled));
        // The key is refused the same way: no new project, so no start-up script for one.
        const std::size_t before = scripts_.runs.size();
        Key(Qt::Key_N, Qt::ControlModifier);
        // Counted from `before`, since the list is not cleared between cases. An allowed Ctrl+N
        // adds one start-up script; a refused one adds none.
        EXPECT_EQ(scripts_.runs.size(), before + (c.enabled ? 1 : 0));
    }
    // The last case leaves the transport playing. It is stopped here, so that the tear-down does
    // not meet locked file commands.
    quorvane_->m_bPlaying = 0;
}

// File > Copy Project Audio, chosen from the menu: greyed while the project has no path; with one,
// the project's two same-named takes from different folders both arrive, the second under a
// name of its own.
TEST_F(AppNewOpenTest, CopyProjectAudioFromTheFileMenuCopiesSameNamedTakesUnderTwoNames) {
    class TwoTakes final : public IProjectAudioFiles {
    public:
        // Registers itself while it lives and takes itself back on destruction, so the
        // registration ends with the test on an early return too.
        TwoTakes() { SetProjectAudioFiles(this); }
        ~TwoTakes() { SetProjectAudioFiles(nullptr); }
        std::u16string GetAudioFolder(CSeq*) override { return folder; }
        std::vector<std::u16string> CollectAudioFilePaths(CSeq*) override { return paths; }
        std::u16string GetGlobalAudioFolder() override { return {}; }
        // Gives a fixed name without looking at the disk: in the folder Audio the stem "Take"
        // becomes "Audio/Take new.wav". That is enough here, because there is just one clash to
        // solve.
        std::u16string MakeUniqueName(CSeq*, const std::u16string& in, const std::u16string& stem) override {
            return in + u"/" + stem + u" new.wav";
        }
        BOOL CopyAudioToFolder(CSeq*, const std::u16string&, const std::u16string&) override {
            ADD_FAILURE() << "copying the project's audio to a folder is the bundle's road";
            return FALSE;
        }
        std::u16string folder;
        std::vector<std::u16string> paths;
    } audio;
    // Writes a Take.wav with its own text into a folder of its own and returns the path. The names
    // are equal on purpose, and the text shows later which file arrived where.
    auto take = [&](const char* folder, const char* text) {
        fs::create_directories(dir_ / folder);
        std::ofstream(dir_ / folder / "Take.wav") << text;
        return Wide(dir_ / folder / "Take.wav");
    };
    audio.folder = Wide(dir_ / "Audio");
    // The order decides the names: the first path keeps Take.wav, and the second meets it in the
    // target and is renamed.
    audio.paths = {take("one", "first"), take("two", "second")};
    auto text = [](const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    Key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(Projects().size(), 1u);
    CQuorvaneMFCDoc* doc = Projects().front();
    EXPECT_FALSE(ShownEnabled(kCmdCopyProjectAudio)) << "nothing to copy beside without a path";
    // Only the path is set and nothing is saved. That alone must enable the command.
    doc->SetPathName(Wide(dir_ / "Song.qzp").c_str(), FALSE);
    EXPECT_TRUE(ShownEnabled(kCmdCopyProjectAudio));

    // Both answers are lined up before the menu is used, in the order in which the boxes appear.
    AnswerBox(QMessageBox::Ok);  // the question
    AnswerBox(QMessageBox::Ok);  // done
    ChooseFromFileMenu(Qt::Key_U);
    // The target folder is named after the project's title, "Song", followed by a space and the
    // text of resource 17516, and it lies in the project's audio folder.
    const fs::path target = dir_ / "Audio" / ("Song " + platform::text::toUtf8(LoadResString(17516)));
    EXPECT_EQ(text(target / "Take.wav"), "first");
    EXPECT_EQ(text(target / "Take new.wav"), "second");
    EXPECT_EQ(text(dir_ / "two" / "Take.wav"), "second") << "the sources stay";
}

TEST_F(AppNewOpenTest, OpenedProjectsOlderThanVersion13TakeTheUsersDefaultSurroundConfiguration) {
    // The user's default: a configuration of another format than the built-in one.
    CSurroundConfig stored;
    // Format 3 is the mark by which this configuration is recognised below, when it is handed to
    // an audio document.
    ASSERT_EQ(stored.SetFormat(3), S_OK);
    ASSERT_TRUE(SaveDefaultSurroundConfig(&stored));
    std::vector<std::int32_t> handed;
    // Notes the format of each configuration that reaches an audio document. The start value -1
    // would show up in the list if the format could not be read. The lambda refers to the local
    // `handed`, which is why the hook is cleared at the end.
    audioDocs_.onSurroundConfig = [&handed](const CSurroundConfig* config) {
        std::int32_t format = -1;
        config->GetFormatId(&format);
        handed.push_back(format);
    };
    // A project saved by this program carries its creator version as text (major 13: its own
    // configuration stays); the same bytes with the major number 12 stand for a project of an
    // earlier creator.
    const fs::path v13 = dir_ / "v13.qzp";
    WriteProject(v13, 3);
    CloseAll();
    std::vector<std::uint8_t> bytes = Read(v13);
    const std::string version = platform::text::toUtf8(foundation::kProgramFileVersion);
    // The patch below changes the second character of the version text. This makes sure that it is
    // the 3 of "13." and not some other digit.
    ASSERT_EQ(version.substr(0, 3), "13.");
    const auto at = std::search(bytes.begin(), bytes.end(), version.begin(), version.end());
    ASSERT_NE(at, bytes.end()) << "the version text is in the file";
    // One byte is replaced by another, so the file keeps its length and no size stored in it goes
    // wrong.
    at[1] = '2';  // "13." becomes "12."
    const fs::path v12 = Write("v12.qzp", bytes);

    struct Case {
        fs::path path;
        bool takesDefault;
    };
    for (const Case& c : {Case{v12, true}, Case{v13, false}}) {
        SCOPED_TRACE(c.path.filename().string());
        handed.clear();
        dialogs_.openPath = Wide(c.path);
        dialogs_.openType = 0;
        Key(Qt::Key_O, Qt::ControlModifier);
        ASSERT_EQ(Projects().size(), 1u) << "opened";
        EXPECT_EQ(Projects().front()->GetSeq()->GetFileVersion(0), c.takesDefault ? 12 : 13);
        // The file of version 12 is handed the stored format, 3. The file of version 13 keeps its
        // own configuration, so nothing is handed over.
        EXPECT_EQ(handed, c.takesDefault ? std::vector<std::int32_t>{3} : std::vector<std::int32_t>{});
        CloseAll();
    }
    // A new project takes it too; without a stored default nothing is handed over.
    handed.clear();
    Key(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(handed, std::vector<std::int32_t>{3});
    CloseAll();
    // Takes the stored default out of the registry, so that the last Ctrl+N finds none.
    CAppRegKey(u"", 0, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"SurroundConfig");
    handed.clear();
    Key(Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(handed.empty());
    // The hook refers to a vector of this test and must not be called after the vector is gone.
    audioDocs_.onSurroundConfig = nullptr;
}

// The audio document the project of the only open document has.
vexil_test::FakeAudioDocument* AudioOf(CQuorvaneMFCDoc* doc) {
    // Null when the project has no audio document or has one of another class, so the tests check
    // the result before they use it.
    return dynamic_cast<vexil_test::FakeAudioDocument*>(doc->GetSeq()->GetAudioDocument());
}

TEST_F(AppNewOpenTest, ANewProjectInAFolderOfItsOwnLeavesNoEmptyFoldersBehindUntilItIsSaved) {
    shell::SetAllowPerProjectAudio(TRUE);
    const fs::path folder = dir_ / "Song";
    const fs::path audio = folder / "Audio";
    // The answer of a dialog that made both folders itself. The two "created" flags tell the
    // project which folders it may take away again when it closes.
    FileNewChoice choice;
    choice.perProjectFolder = true;
    choice.projectPath = Wide(folder / "Song.qzp");
    choice.audioFolder = Wide(audio);
    choice.createdProjectFolder = true;
    choice.createdAudioFolder = true;
    // Does the dialog's part of the work. It runs again before each case, because the case before
    // has removed the folders.
    auto makeFolders = [&] { fs::create_directories(audio); };

    struct Case {
        const char* name;
        bool fileInAudio;  // the audio folder holds a file when the project closes
        bool saved;        // the project was saved to its path first
        bool folderStays, audioStays;
    };
    // Untouched, both folders go. A take in the audio folder keeps that folder and the one around
    // it. A saved project keeps both, even though its audio folder is still empty.
    const Case cases[] = {
        {"untouched", false, false, false, false},
        {"audio recorded", true, false, true, true},
        {"saved", false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeFolders();
        dialogs_.fileNew = choice;
        ChooseFromFileMenu(Qt::Key_T);
        ASSERT_EQ(Projects().size(), 1u);
        CQuorvaneMFCDoc* doc = Projects().front();
        EXPECT_EQ(doc->GetPathName(), CString(choice.projectPath.c_str()));
        EXPECT_EQ(quorvane_->m_pRecentFileList->GetSize(), 0) << "the new path is not a recent file yet";
        EXPECT_EQ(doc->GetSeq()->GetFileKind(), 0);
        ASSERT_NE(AudioOf(doc), nullptr);
        // One entry means that the chosen audio folder was handed to the project's audio once and
        // that no other folder was.
        EXPECT_EQ(AudioOf(doc)->checkedFolders, std::vector<std::u16string>{choice.audioFolder});
        if (c.fileInAudio) std::ofstream(audio / "take.wav") << "x";
        if (c.saved) {
            ASSERT_TRUE(doc->DoFileSave());
        }
        CloseAll();
        EXPECT_EQ(fs::exists(folder), c.folderStays);
        EXPECT_EQ(fs::exists(audio), c.audioStays);
        std::error_code ec;
        // Clears what a case has left, so that the next one does not find the old take or the
        // saved project.
        fs::remove_all(folder, ec);
    }
    // Without the option the choice of a folder is not taken up.
    shell::SetAllowPerProjectAudio(FALSE);
    makeFolders();
    dialogs_.fileNew = choice;
    ChooseFromFileMenu(Qt::Key_T);
    ASSERT_EQ(Projects().size(), 1u);
    EXPECT_TRUE(Projects().front()->GetPathName().IsEmpty());
    CloseAll();
    // The choice was not taken up, so the project does not count the folders as its own, and
    // closing it leaves them alone.
    EXPECT_TRUE(fs::exists(audio));
}

TEST_F(AppNewOpenTest, ABundleIsUnpackedThroughItsDialogAndACancelledOneIsNotOpened) {
    // A saved project carried in a wave file's project chunk.
    const fs::path project = dir_ / "inside.qzp";
    WriteProject(project, 9);
    CloseAll();
    const std::vector<std::uint8_t> body = Read(project);
    std::vector<std::uint8_t> wave;
    // Appends the four characters of a chunk name, without the zero that ends the literal.
    auto text = [&wave](const char* t) { wave.insert(wave.end(), t, t + 4); };
    // Writes the number with its lowest byte first, as RIFF files store it: 260, which is 0x104,
    // becomes 04 01 00 00.
    auto u32 = [&wave](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) wave.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // The project chunk follows the wave form, as bundles carry it.
    text("RIFF");
    // The size covers just the four letters of "WAVE", so the project chunk lies behind the RIFF
    // body and not inside it.
    u32(4);
    text("WAVE");
    text("qzp1");
    u32(static_cast<std::uint32_t>(body.size()));
    wave.insert(wave.end(), body.begin(), body.end());
    // Chunks are filled up to an even length, and the size written before does not count the
    // filler: a body of 101 bytes says 101 and is followed by one zero.
    if (body.size() % 2) wave.push_back(0);
    const fs::path bundle = Write("song.qzb", wave);
    shell::SetAllowPerProjectAudio(TRUE);
    dialogs_.openType = 0;
    dialogs_.openPath = Wide(bundle);

    // Cancelled: nothing opens.
    Key(Qt::Key_O, Qt::ControlModifier);
    // The dialog was asked once with this bundle, which tells the cancelled open from one that
    // failed before it got that far.
    ASSERT_EQ(dialogs_.unBundled, std::vector<std::u16string>{Wide(bundle)});
    EXPECT_TRUE(Projects().empty());

    // Unpacked into a folder of its own: the audio folder becomes the project's, and the folders
    // the dialog made go again when the project closes untouched.
    const fs::path folder = dir_ / "Unpacked";
    const fs::path audio = folder / "Audio";
    fs::create_directories(audio);
    UnBundleChoice choice;
    choice.unpack = true;
    choice.projectFolder = Wide(folder);
    choice.projectName = u"Song";
    choice.audioFolder = Wide(audio);
    choice.createdProjectFolder = true;
    choice.createdAudioFolder = true;
    dialogs_.unBundle = choice;
    Key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(Projects().size(), 1u) << "the bundle opened";
    CQuorvaneMFCDoc* doc = Projects().front();
    EXPECT_TRUE(doc->HasTrack(9));
    EXPECT_TRUE(doc->m_unpackedFromBundle);
    // The project's path is put together from the folder and the name given in the dialog:
    // Unpacked, "Song" and the project suffix.
    EXPECT_EQ(doc->m_unpackProjectPath, CString(Wide(folder / "Song.qzp").c_str()));
    // It goes on under the unpack path as a project of its own, not over the bundle.
    EXPECT_EQ(doc->GetPathName(), CString(Wide(folder / "Song.qzp").c_str()));
    EXPECT_EQ(doc->GetSeq()->GetFileKind(), 0);
    ASSERT_NE(AudioOf(doc), nullptr);
    EXPECT_EQ(AudioOf(doc)->checkedFolders, std::vector<std::u16string>{choice.audioFolder});
    EXPECT_TRUE(doc->m_createdProjectFolder && doc->m_createdAudioFolder);
    CloseAll();
    // The project closed without a save or a take, so the empty audio folder marked as created by
    // the dialog is removed, as for a new project with a folder of its own.
    EXPECT_FALSE(fs::exists(audio));

    // Asked to copy the audio: the folder becomes the project's after the load, and the
    // project's audio is copied there under the name it goes on under.
    class CopiedAudio final : public IProjectAudioFiles {
    public:
        CopiedAudio() { SetProjectAudioFiles(this); }
        ~CopiedAudio() { SetProjectAudioFiles(nullptr); }
        std::u16string GetAudioFolder(CSeq*) override { return {}; }
        std::vector<std::u16string> CollectAudioFilePaths(CSeq*) override { return {}; }
        std::u16string GetGlobalAudioFolder() override { return {}; }
        std::u16string MakeUniqueName(CSeq*, const std::u16string&, const std::u16string&) override { return {}; }
        // Notes the request and copies no file. TRUE lets the caller go on as after a finished
        // copy.
        BOOL CopyAudioToFolder(CSeq* seq, const std::u16string& folder, const std::u16string& title) override {
            copies.push_back({seq, folder, title});
            return TRUE;
        }
        struct Copy {
            CSeq* seq;
            std::u16string folder, title;
        };
        std::vector<Copy> copies;
    } copied;
    // The close before removed the folder, so it has to be made again.
    fs::create_directories(audio);
    choice.copyAudio = true;
    choice.createdProjectFolder = false;
    choice.createdAudioFolder = false;
    dialogs_.unBundle = choice;
    Key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(Projects().size(), 1u);
    doc = Projects().front();
    // A single request is expected. Its sequence must be that of the open project, which shows
    // that the copy is asked for the loaded project and not for the bundle.
    ASSERT_EQ(copied.copies.size(), 1u);
    EXPECT_EQ(copied.copies[0].seq, doc->GetSeq());
    EXPECT_EQ(copied.copies[0].folder, choice.audioFolder);
    EXPECT_EQ(copied.copies[0].title, u"Song");
    EXPECT_EQ(AudioOf(doc)->checkedFolders, std::vector<std::u16string>{choice.audioFolder});
    CloseAll();
    // Left as it is, the project copies nothing.
    copied.copies.clear();
    choice.copyAudio = false;
    dialogs_.unBundle = choice;
    Key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(Projects().size(), 1u);
    EXPECT_TRUE(copied.copies.empty());
    CloseAll();

    // Without the option the bundle opens in place, unasked.
    shell::SetAllowPerProjectAudio(FALSE);
    // Emptied so that an empty list afterwards means that the dialog was left out. openPath still
    // names the bundle.
    dialogs_.unBundled.clear();
    Key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(dialogs_.unBundled.empty());
    ASSERT_EQ(Projects().size(), 1u);
    EXPECT_FALSE(Projects().front()->m_unpackedFromBundle);
    // The project keeps the bundle's own path, unlike the unpacked one above, which went on under
    // a new one.
    EXPECT_EQ(Projects().front()->GetPathName(), CString(Wide(bundle).c_str()));
}

TEST_F(AppNewOpenTest, AnOpenedProjectRestoresItsWindowLayoutUnlessShiftIsHeld) {
    using view_types_test::FactoryP;
    CAppRegKey(u"Views", 1, kRegRootCurrentUser, FALSE).SetString(GuidToString(view_types_test::kTypeP).GetString(), u"");
    FactoryP().SetDefaultHost(GUID_NULL);
    ASSERT_TRUE(RegisterAppViewFactory(static_cast<int>(view_types_test::kCommandP), &FactoryP()));
    ASSERT_TRUE(RegisterAppViewFactories());
    // Counts the views by their class, so that other views the project may have do not matter.
    auto viewsOfP = [](CDocument* doc) {
        int n = 0;
        for (CView* view : doc->GetViews()) n += dynamic_cast<view_types_test::TestView<'P'>*>(view) ? 1 : 0;
        return n;
    };
    // A project saved with one view of type P open.
    const fs::path path = dir_ / "laid-out.qzp";
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(OpenAppView(doc, view_types_test::kCommandP, FALSE), nullptr);
    ASSERT_EQ(viewsOfP(doc), 1);
    // Puts the open views into the document. It must come before SaveAs, or the file would hold no
    // layout to restore.
    ASSERT_TRUE(SaveViewsToDocument(doc));
    ASSERT_TRUE(doc->SaveAs(Wide(path).c_str(), TRUE));
    CloseAll();

    dialogs_.openPath = Wide(path);
    dialogs_.openType = 0;
    Key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(Projects().size(), 1u);
    EXPECT_EQ(viewsOfP(Projects().front()), 1) << "the layout came back";
    EXPECT_FALSE(Projects().front()->GetSeq()->IsSafeModeActive());
    CloseAll();

    QWidget* widget = platform::ui::qt::widgetOf(main_->m_hWnd);
    QTest::keyPress(widget, Qt::Key_Shift, Qt::ShiftModifier);
    ASSERT_LT(GetAsyncKeyState(VK_SHIFT), 0);
    // Opened by a direct call while Shift is down, without a dialog or another key in between.
    auto* bare = dynamic_cast<CQuorvaneMFCDoc*>(quorvane_->OpenDocumentFile(Wide(path).c_str()));
    QTest::keyRelease(widget, Qt::Key_Shift);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(viewsOfP(bare), 0) << "Shift opens the project without its layout";
    EXPECT_TRUE(bare->GetSeq()->IsSafeModeActive());
    CloseAll();
    ClearAppViewFactories();
}

TEST_F(AppNewOpenTest, LoadWarningsShowTheirTextsTheMissingPlugInsAndNothingFor12And13) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    CSeq* seq = doc->GetSeq();
    seq->SetLoadMessage(u"The project's own words.");
    seq->AddMissingItem(1, 0, "Reverb X", GUID{});
    seq->AddMissingItem(1, 1, "Delay Y", GUID{});
    // The codes 9 to 21 are each added once, thirteen results in all, but nine boxes and one list
    // of plug-ins are expected. A code without a text of its own must not bring up an empty box.
    for (CSeq::FileResult code = 9; code <= 21; ++code) seq->AddFileResult(code);
    const std::vector<std::u16string> expected = {
        LoadResString(17147), LoadResString(17148), LoadResString(17331), LoadResString(17363),
        LoadResString(18352), LoadResString(18358), LoadResString(18359), LoadResString(17548),
        u"The project's own words.",
    };
    // One answer is lined up for each expected box before the warnings are shown, as a box waits
    // for its answer.
    for (std::size_t i = 0; i < expected.size(); ++i) AnswerBox(QMessageBox::Ok);
    ShowLoadWarnings(seq);
    EXPECT_EQ(boxTexts_, expected);
    // Both names come in one run of the dialog, in the order in which they were added.
    EXPECT_EQ(dialogs_.missingPlugIns, (std::vector<std::vector<std::u16string>>{{u"Reverb X", u"Delay Y"}}));
}

TEST_F(AppNewOpenTest, AMidiFileGetsTheDefaultDrumMapWhenTheOptionAsks) {
    // The user's default drum map: one row, saved in the drum-map folder.
    const fs::path maps = dir_ / "maps";
    fs::create_directories(maps);
    quorvane_->GetUserFolder(CQuorvaneApp::kDrumMapFolder).SetPath(Wide(maps).c_str(), FALSE);
    {
        CDrumMap* stored = CDrumMap::Create();
        ASSERT_NE(stored, nullptr);
        // A map without a host takes the row and answers that it could not tell the host.
        stored->AddRow(36, 0, 9, 38, u"Kick");
        std::int32_t count = 0;
        stored->GetEntryCount(&count);
        // Checks that the row is in the map before it is saved. With an empty map the last case
        // could not tell a loaded map from none.
        ASSERT_EQ(count, 1);
        CStreamFile out;
        // The default map is found by its file name: the text of resource 18046 with the suffix
        // from 18388. The same text is expected below as the name of the loaded map.
        const fs::path file = maps / (platform::text::toUtf8(std::u16string(LoadResString(18046))) +
                                      platform::text::toUtf8(std::u16string(LoadResString(18388))));
        ASSERT_TRUE(out.Open(file, CStreamFile::Mode::kCreate));
        CFileStream stream(&out);
        ASSERT_EQ(static_cast<IPersistStreamInit*>(stored)->Save(&stream, TRUE), S_OK);
        // Closed here, so that the file is complete before the application opens it for the first
        // project.
        out.Close();
        stored->Release();
    }
    // Every project's port host has one drum-map router.
    vexil_test::FakePerProjectHosts hosts;
    CDrumMap* router = CDrumMap::Create();
    ASSERT_NE(router, nullptr);
    // The same map object serves as router for each project opened below, so the test can look
    // into it from outside.
    hosts.host.routers = {static_cast<IDrumMap*>(router)};
    auto rows = [router] {
        // Starts at -1, so that a count that could not be read is not taken for an empty map.
        std::int32_t count = -1;
        router->GetEntryCount(&count);
        return count;
    };
    auto name = [router] {
        WCHAR text[128] = {};
        router->GetName(text);
        return std::u16string(text);
    };

    // Status 0x99 is a note-on on the tenth MIDI channel, with note 36 held for 480 ticks.
    const auto bytes = smf_test::File(0, 480, {smf_test::Track().Msg(0, 0x99, {36, 100}).Msg(480, 0x89, {36, 0}).End()});
    const fs::path midi = Write("beat.mid", bytes);
    const fs::path project = dir_ / "beat.qzp";
    WriteProject(project, 2);
    CloseAll();
    struct Case {
        const char* name;
        fs::path path;
        BOOL option;
        int rows;
    };
    // The map needs both, a MIDI file and the option. The file alone and the option with a project
    // each leave the router with no rows; together they give the one row of the stored map.
    for (const Case& c : {Case{"MIDI file, option off", midi, FALSE, 0}, Case{"project, option on", project, TRUE, 0},
                          Case{"MIDI file, option on", midi, TRUE, 1}}) {
        SCOPED_TRACE(c.name);
        // The router is shared by the three cases, so rows from an earlier one have to go first.
        router->ClearEntries();
        shell::SetNonVexilDefaultDrumMap(c.option);
        dialogs_.openPath = Wide(c.path);
        dialogs_.openType = 0;
        Key(Qt::Key_O, Qt::ControlModifier);
        ASSERT_EQ(Projects().size(), 1u);
        EXPECT_EQ(rows(), c.rows);
        if (c.rows) {
            EXPECT_EQ(name(), std::u16string(LoadResString(18046)));
        }
        CloseAll();
    }
    // The host's list is emptied before the reference is given up, so that it does not name a
    // released map.
    hosts.host.routers.clear();
    router->Release();
}

// Window > Layouts: the chosen entry loads from the folder of its kind. A window layout replaces
// the open views ("OnLoadCloseOld" on), a control panel of kind 2 joins them and opens under its
// own name, any other panel replaces them.
TEST_F(AppNewOpenTest, WindowLayoutsLoadsTheChosenEntryFromTheFolderOfItsKind) {
    using view_types_test::FactoryC;
    using view_types_test::FactoryP;
    CAppRegKey views(u"Views", 1, kRegRootCurrentUser, FALSE);
    // Both view types are entered, since the P views show what a load replaces and the C views
    // what it brings.
    for (const GUID& type : {view_types_test::kTypeP, view_types_test::kTypeC}) views.SetString(GuidToString(type).GetString(), u"");
    FactoryP().SetDefaultHost(GUID_NULL);
    FactoryC().SetDefaultHost(GUID_NULL);
    ASSERT_TRUE(RegisterAppViewFactory(static_cast<int>(view_types_test::kCommandP), &FactoryP()));
    ASSERT_TRUE(RegisterAppViewFactory(static_cast<int>(view_types_test::kCommandC), &FactoryC()));
    ASSERT_TRUE(RegisterAppViewFactories());
    SetOnLoadCloseOld(TRUE);
    const fs::path layouts = dir_ / "layouts";
    const fs::path panels = dir_ / "panels";
    fs::create_directories(layouts);
    fs::create_directories(panels);
    quorvane_->GetUserFolder(CQuorvaneApp::kLayoutFolder).SetCurrentPath(Wide(layouts).c_str());
    quorvane_->GetUserFolder(CQuorvaneApp::kPanelFolder).SetCurrentPath(Wide(panels).c_str());

    Key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(Projects().size(), 1u);
    CQuorvaneMFCDoc* doc = Projects().front();
    // Counts the views opened by one command. Views that are not application views are passed
    // over.
    auto count = [doc](UINT command) {
        int n = 0;
        for (CView* view : doc->GetViews()) {
            auto* app = dynamic_cast<CAppView*>(view);
            n += app && app->GetViewCommandId() == static_cast<int>(command) ? 1 : 0;
        }
        return n;
    };
    // One file of each kind, each holding a C view; only its own folder has it.
    CAppView* c = OpenAppView(doc, view_types_test::kCommandC, TRUE);
    ASSERT_NE(c, nullptr);
    // Mix goes to the layout folder and Desk to the panel folder, both with the same C view in
    // them. A choice that looks in the wrong folder therefore finds no file.
    ASSERT_TRUE(SaveWindowLayout(doc, CString(Wide(layouts / "Mix.QuorvaneWindowLayout").c_str()), 1));
    ASSERT_TRUE(SaveWindowLayout(doc, CString(Wide(panels / "Desk.QuorvanePanelvox").c_str()), 1));
    // Before each choice: a P view open and no C view.
    auto resetViews = [&] {
        if (count(view_types_test::kCommandP) == 0)
            ASSERT_NE(OpenAppView(doc, view_types_test::kCommandP, FALSE), nullptr);
        // Walks over a copy of the list, because destroying a frame takes its view out of the
        // document while the loop is still running.
        for (CView* v : std::vector<CView*>(doc->GetViews())) {
            auto* app = dynamic_cast<CAppView*>(v);
            if (app && app->GetViewCommandId() == static_cast<int>(view_types_test::kCommandC))
                v->GetParentFrame()->DestroyWindow();
        }
        // Lets the pending window events run, so that the closed views are gone before they are
        // counted.
        Pump();
        ASSERT_EQ(count(view_types_test::kCommandC), 0);
        ASSERT_EQ(count(view_types_test::kCommandP), 1);
    };
    struct Case {
        const char16_t* name;
        std::int32_t kind;
        int pViewsAfter;
        const char16_t* panelName;
    };
    // Kind 1 takes Mix from the layout folder and closes the P view. Kinds 2 and 3 load the same
    // Desk file: kind 2 leaves the P view open and passes on the name "Desk", while kind 3 closes
    // it and leaves the name empty.
    for (const Case& k : {Case{u"Mix", 1, 0, u""}, Case{u"Desk", 2, 1, u"Desk"}, Case{u"Desk", 3, 0, u""}}) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind);
        resetViews();
        // A name that none of the cases expects, so an empty name afterwards shows that the load
        // has written it.
        SetOpeningPanelName(CString(u"before"));
        dialogs_.layoutChoice = std::make_pair(std::u16string(k.name), k.kind);
        ChooseFromMenuBar(ID_WINDOW_LAYOUTS);
        ASSERT_EQ(Projects().size(), 1u);
        EXPECT_EQ(dialogs_.layoutDocuments.back(), doc) << "the dialog is for the active project";
        EXPECT_EQ(count(view_types_test::kCommandC), 1) << "the file's view came";
        EXPECT_EQ(count(view_types_test::kCommandP), k.pViewsAfter);
        EXPECT_EQ(std::u16string(GetOpeningPanelName().GetString()), std::u16string(k.panelName));
    }
    // The layout of a kind looked for in the other folder: nothing loads and the views stay
    // while "OnLoadCloseOld" is off.
    SetOnLoadCloseOld(FALSE);
    resetViews();
    // Desk exists in the panel folder alone, while kind 1 looks in the layout folder.
    dialogs_.layoutChoice = std::make_pair(std::u16string(u"Desk"), 1);
    ChooseFromMenuBar(ID_WINDOW_LAYOUTS);
    EXPECT_EQ(count(view_types_test::kCommandC), 0);
    EXPECT_EQ(count(view_types_test::kCommandP), 1);
    SetOnLoadCloseOld(TRUE);
    dialogs_.layoutChoice.reset();
    CloseAll();
    ClearAppViewFactories();
}

// The project file's system-exclusive banks and nothing else of what the subsystems above the
// model keep, so that a saved project carries its banks into the next open.
class SysxBankSections final : public ISeqFileSections {
public:
    // Only the bank section is read or written. The others answer S_OK and leave the stream
    // untouched, so a save or a load goes on past them.
    HRESULT ExchangeSection(CSeq* seq, Section section, IStream* stream, BOOL writing, std::uint64_t,
                            std::int32_t*) override {
        return section == kSysxBanks ? ExchangeProjectSysxBanks(seq, stream, writing != FALSE) : S_OK;
    }
    HRESULT FinishLoadedStreams(CSeq*) override { return S_OK; }
};

// A bank that records its sends.
class SentBank final : public ISysxBank {
public:
    // The log is shared by the banks of a test, so it shows the order of sending across them. It
    // belongs to the test and must outlast the banks.
    SentBank(std::int32_t number, bool autoSend, std::uint32_t size, std::vector<std::int32_t>* log)
        : m_number(number), m_autoSend(autoSend), m_size(size), m_log(log) {}
    std::int32_t GetNumber() const override { return m_number; }
    bool IsAutoSend() const override { return m_autoSend; }
    std::uint32_t GetSize() const override { return m_size; }
    // There are no bytes behind the size that is reported; the tests need the number, the mark and
    // the size.
    const std::uint8_t* GetData() const override { return nullptr; }
    // Noted before the result is given, so a refused or cancelled bank is in the log too. The log
    // lists the attempts, not the successes.
    std::int32_t Send(ISysxSend*) override {
        m_log->push_back(m_number);
        return result;
    }
    // Open to change after the bank has gone into the sequence, so that one set of banks can play
    // through several outcomes.
    std::int32_t result = kSendDone;

private:
    std::int32_t m_number;
    bool m_autoSend;
    std::uint32_t m_size;
    std::vector<std::int32_t>* m_log;
};

TEST_F(AppNewOpenTest, BanksMarkedForAutomaticSendingAreOfferedOnceWhenTheProjectOpens) {
    SysxBankSections sections;
    // Puts the former sections back on each way out, a failed assertion included. It is declared
    // after `sections` and so destroyed before it, which means the registered pointer is replaced
    // while its object still exists.
    struct Restore {
        ISeqFileSections* before;
        ~Restore() { SetSeqFileSections(before); }
    } restore{GetSeqFileSections()};
    SetSeqFileSections(&sections);
    const fs::path marked = dir_ / "marked.qzp";
    const fs::path plain = dir_ / "plain.qzp";
    for (const fs::path& path : {marked, plain}) {
        CQuorvaneMFCDoc* doc = New();
        ASSERT_NE(doc, nullptr);
        // One complete system-exclusive message, from its start byte F0 to its end byte F7.
        static constexpr std::uint8_t kMessage[] = {0xF0, 0x43, 0x10, 0x4C, 0xF7};
        CSysxBank* bank = CSysxBank::CreateInSeq(doc->GetSeq(), 7);
        ASSERT_NE(bank, nullptr);
        ASSERT_EQ(bank->AppendData(kMessage, sizeof kMessage), 1);
        // The two files differ in this mark alone, so a question that comes for one and not for
        // the other must be due to it.
        bank->SetAutoSend(path == marked);
        ASSERT_TRUE(doc->SaveAs(Wide(path).c_str(), TRUE));
        doc->OnCloseDocument();
    }
    int asked = 0;
    std::intptr_t answer = IDOK;
    // Stands for the question box: it counts the calls and returns the answer of the current case.
    // It refers to locals of the test, and the registration is taken back near the end.
    shell::SetSysxAutoSendQuestion([&](CWnd*) {
        ++asked;
        return answer;
    });
    struct Case {
        const fs::path* path;
        bool askOption;
        std::intptr_t answer;
        int asked;
        std::int32_t state;
    };
    // For the marked file OK gives state 2, consent, and Cancel gives 1, no sending. With asking
    // turned off the state is 2 without a question, though the answer lined up is Cancel. The
    // plain file has nothing to ask about and ends at 1.
    for (const Case& c : {Case{&marked, true, IDOK, 1, 2}, Case{&marked, true, IDCANCEL, 1, 1},
                          Case{&marked, false, IDCANCEL, 0, 2}, Case{&plain, true, IDOK, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << c.path->filename() << " ask " << c.askOption << " answer " << c.answer);
        quorvane_->m_bAskSysxAutoSend = c.askOption ? 1 : 0;
        answer = c.answer;
        asked = 0;
        dialogs_.openType = 0;
        dialogs_.openPath = Wide(*c.path);
        Key(Qt::Key_O, Qt::ControlModifier);
        ASSERT_EQ(Projects().size(), 1u);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(Projects().front()->GetSysxAutoSendState(), c.state);
        // Opening it again only brings it forward: the question is not asked twice.
        Key(Qt::Key_O, Qt::ControlModifier);
        EXPECT_EQ(asked, c.asked);
        CloseAll();
    }
    // Agreed, the marked banks go out each time the project takes the hardware, the banks not
    // marked stay.
    quorvane_->m_bAskSysxAutoSend = 1;
    answer = IDOK;
    dialogs_.openPath = Wide(marked);
    Key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(Projects().size(), 1u);
    CQuorvaneMFCDoc* agreed = Projects().front();
    std::vector<std::int32_t> sent;
    ASSERT_TRUE(agreed->GetSeq()->AddSysxBank(std::make_unique<SentBank>(9, true, 4, &sent)));
    ASSERT_TRUE(agreed->GetSeq()->AddSysxBank(std::make_unique<SentBank>(11, false, 4, &sent)));
    // The hardware is given up first, so that the next call is a real change of owner and sets off
    // the sending.
    shell::SwitchHardwareProject(nullptr);
    shell::SwitchHardwareProject(agreed);
    // Bank 9 is marked and goes out; bank 11 is not marked and stays.
    EXPECT_EQ(sent, std::vector<std::int32_t>{9});
    CloseAll();
    // Without the system-exclusive view's question a user who wants to be asked is not sent to.
    shell::SetSysxAutoSendQuestion(nullptr);
    Key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(Projects().size(), 1u);
    // Asking is still turned on but there is no one to ask, which is treated like a refusal and
    // not like consent.
    EXPECT_EQ(Projects().front()->GetSysxAutoSendState(), 1);
    CloseAll();
}

TEST_F(AppNewOpenTest, TheAgreedBanksGoOutInNumberOrderAndNothingGoesWithoutBytesOrConsent) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    std::vector<std::int32_t> sent;
    std::map<std::int32_t, SentBank*> banks;
    // Added out of order, and with one unmarked bank among them, so that neither the order of
    // adding nor the whole set could pass for the right result.
    for (auto [number, autoSend] : {std::pair{40, true}, {3, false}, {12, true}, {5, true}}) {
        auto bank = std::make_unique<SentBank>(number, autoSend, 10, &sent);
        // The plain pointer is taken before the bank moves into the sequence, which owns it from
        // then on. It stays usable while the project is open.
        banks[number] = bank.get();
        ASSERT_TRUE(doc->GetSeq()->AddSysxBank(std::move(bank)));
    }
    // Three marked banks of 10 bytes each make 30; the unmarked bank 3 is left out.
    EXPECT_EQ(shell::AutoSendBankBytes(doc->GetSeq()), 30u);
    doc->SetSysxAutoSendState(1);
    // State 1 holds the banks back although they are marked and have bytes. State 2 below is the
    // consent.
    EXPECT_FALSE(shell::SendAutoSendSysxBanks(doc));
    EXPECT_TRUE(sent.empty());
    doc->SetSysxAutoSendState(2);
    EXPECT_TRUE(shell::SendAutoSendSysxBanks(doc));
    EXPECT_EQ(sent, (std::vector<std::int32_t>{5, 12, 40}));
    // A bank without its port is passed over; a refused or cancelled one ends the series.
    struct Case {
        std::int32_t first, second;
        std::vector<std::int32_t> sent;
    };
    // Bank 5 without a port is passed over, and 12 and 40 still go. Bank 12 refused ends the
    // series before 40. Bank 5 cancelled ends it at once, so the log holds 5 alone.
    for (const Case& c : {Case{ISysxBank::kSendNoPort, ISysxBank::kSendDone, {5, 12, 40}},
                          Case{ISysxBank::kSendDone, ISysxBank::kSendRefused, {5, 12}},
                          Case{ISysxBank::kSendCancelled, ISysxBank::kSendDone, {5}}}) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second);
        banks[5]->result = c.first;
        banks[12]->result = c.second;
        sent.clear();
        // False even in the first case, where each bank was tried: one without a port is enough
        // for the series not to count as sent.
        EXPECT_FALSE(shell::SendAutoSendSysxBanks(doc)) << "not all went out";
        EXPECT_EQ(sent, c.sent);
    }
    // Marked banks without any bytes: nothing to send.
    CQuorvaneMFCDoc* empty = New();
    ASSERT_NE(empty, nullptr);
    sent.clear();
    // Marked and agreed to, but with a size of 0, so there is no byte to send and the bank is not
    // even tried.
    ASSERT_TRUE(empty->GetSeq()->AddSysxBank(std::make_unique<SentBank>(1, true, 0, &sent)));
    empty->SetSysxAutoSendState(2);
    EXPECT_FALSE(shell::SendAutoSendSysxBanks(empty));
    EXPECT_TRUE(sent.empty());
    CloseAll();
}


using shell_doc_test::TwoTrackSong;

TEST_F(AppNewOpenTest, CtrlOOnADamagedOrCutFileShowsItsMessageAndAnEmptyOneIsANewProjectThere) {
    const auto song = TwoTrackSong();
    const fs::path project = dir_ / "whole.qzp";
    WriteProject(project, 5);
    const auto projectBytes = Read(project);
    // The damaged and cut files are made from these bytes, so there must be enough of them to cut
    // into.
    ASSERT_GT(projectBytes.size(), 64u);
    dialogs_.openType = 0;
    for (const auto& c : shell_doc_test::RefusedFiles(song, projectBytes)) {
        SCOPED_TRACE(c.name);
        boxTexts_.clear();
        // Each case overwrites the same file. That works because the refused open before it has
        // left no project behind.
        dialogs_.openPath = Wide(Write("bad.qzp", c.bytes));
        AnswerBox(QMessageBox::Ok);
        Key(Qt::Key_O, Qt::ControlModifier);
        ASSERT_EQ(boxTexts_.size(), 1u) << "one message";
        EXPECT_TRUE(shell_doc_test::IsRefusedOpenText(boxTexts_[0])) << platform::text::toUtf8(boxTexts_[0]);
        // A refused file must not leave a half-loaded document in the template's list.
        EXPECT_TRUE(Projects().empty()) << "nothing of a refused open stays";
    }

    // An empty file opens as a new project under its own name, and Ctrl+S fills it.
    const fs::path blank = Write("blank.qzp", {});
    dialogs_.openPath = Wide(blank);
    boxTexts_.clear();
    Key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(boxTexts_.empty());
    ASSERT_EQ(Projects().size(), 1u);
    CQuorvaneMFCDoc* doc = Projects().front();
    EXPECT_EQ(doc->GetPathName(), CString(Wide(blank).c_str()));
    ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), 3, 0, 1), nullptr);
    // The new track is to be saved, so the document is marked as changed, and Ctrl+S has to clear
    // the mark again.
    doc->SetModifiedFlag(TRUE);
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(doc->IsModified());
    // The file had no bytes before, so any size above zero shows that the save went to the file
    // that was opened.
    EXPECT_GT(fs::file_size(blank), 0u);
    CloseAll();
    Key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(Projects().size(), 1u);
    EXPECT_TRUE(Projects().front()->HasTrack(3)) << "the saved project reads back";
}

TEST_F(AppNewOpenTest, FileOpenChosenWithShiftHeldOpensTheProjectInSafeMode) {
    const fs::path song = Write("safe.mid", TwoTrackSong());
    dialogs_.openType = 0;
    dialogs_.openPath = Wide(song);
    QWidget* widget = platform::ui::qt::widgetOf(main_->GetSafeHwnd());
    // The same file is opened both ways, first without Shift, so the key is the one difference
    // between the two results.
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift ? "Shift held" : "no Shift");
        if (shift) QTest::keyPress(widget, Qt::Key_Shift, Qt::ShiftModifier);
        ChooseFromMenuBar(ID_FILE_OPEN);
        // Released before the checks, so that a failed assertion does not leave Shift held.
        if (shift) QTest::keyRelease(widget, Qt::Key_Shift);
        Pump();
        ASSERT_EQ(Projects().size(), 1u);
        EXPECT_EQ(Projects().front()->GetSeq()->IsSafeModeActive() != FALSE, shift);
        CloseAll();
    }
}

TEST_F(AppNewOpenTest, FileCloseOfAModifiedProjectAsksYesSavesNoDiscardsCancelKeepsIt) {
    const struct {
        QMessageBox::StandardButton answer;
        bool closed;
        bool written;
    } cases[] = {
        {QMessageBox::Yes, true, true},
        {QMessageBox::No, true, false},
        {QMessageBox::Cancel, false, false},
    };
    dialogs_.openType = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const fs::path path = dir_ / "ask.qzp";
        // Written afresh for each answer, because Yes changes the file and would spoil the
        // comparison for the answers after it.
        WriteProject(path, 4);
        const auto before = Read(path);
        dialogs_.openPath = Wide(path);
        Key(Qt::Key_O, Qt::ControlModifier);
        ASSERT_EQ(Projects().size(), 1u);
        CQuorvaneMFCDoc* doc = Projects().front();
        ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), 9, 0, 1), nullptr);
        doc->Notify(nullptr, 6, 9);  // track states changed: modified
        ASSERT_TRUE(doc->IsModified());
        // The handle is taken while the project is surely open: after the command the document may
        // be gone and could not be asked for its window.
        const HWND frame = doc->GetViews()[0]->GetParentFrame()->GetSafeHwnd();
        boxTexts_.clear();
        AnswerBox(c.answer);
        ChooseFromMenuBar(ID_FILE_CLOSE);
        EXPECT_EQ(boxTexts_.size(), 1u) << "asked once";
        EXPECT_EQ(Projects().empty(), c.closed);
        EXPECT_EQ(IsWindow(frame) == FALSE, c.closed) << "the project's window goes with it";
        // The bytes on disk decide. Only Yes may change them; No and Cancel must leave the file
        // exactly as it was.
        EXPECT_EQ(Read(path) != before, c.written);
        // Only reached after Cancel, when the project is still open and its change still unsaved.
        if (!c.closed) EXPECT_TRUE(Projects().front()->IsModified()) << "kept as it was";
        CloseAll();
        // A changed file is not yet a right one, so after Yes it is opened again to find the added
        // track 9.
        if (c.written) {
            Key(Qt::Key_O, Qt::ControlModifier);
            ASSERT_EQ(Projects().size(), 1u);
            EXPECT_TRUE(Projects().front()->HasTrack(9)) << "Yes saved the change";
            CloseAll();
        }
    }
}

}  // namespace
