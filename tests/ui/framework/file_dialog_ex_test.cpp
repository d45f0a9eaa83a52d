// The program's file dialog: its type list from the document templates, the name it proposes
// for an unsaved document, saving through it (a failed save leaves the chosen file as it was),
// the dialog centred on the screen, and typing in the name box reaching OnFileNameChange
// through the hook on the outer dialog.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/framework/dialogs_fixture.h"
#include "ui/framework/dialogs/file_dialog_ex.h"

namespace file_dialog_ex_test {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing target shows up as a failed
// text comparison and not as an error.
std::string fdxRead(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A document that writes its text, or writes part of it and fails.
class FdxDocument : public CDocument {
public:
    // With fail set, just the first three characters, "new", reach the file before the save
    // reports FALSE, which leaves a partial file behind.
    std::string text = "new contents";
    bool fail = false;
    std::vector<std::u16string> writtenTo;
    // The path is recorded before the outcome is chosen, so failed attempts are in writtenTo too.
    // The stream is a temporary that closes at the end of its statement, so the file is no longer
    // open when the caller gets the result.
    BOOL OnSaveDocument(LPCWSTR path) override {
        writtenTo.emplace_back(path);
        std::ofstream(platform::text::toUtf8(path)) << (fail ? text.substr(0, 3) : text);
        return fail ? FALSE : TRUE;
    }
};

class FdxCountingDialog : public CFileDialogEx {
public:
    using CFileDialogEx::CFileDialogEx;
    int nameChanges = 0;
    void OnFileNameChange() override { ++nameChanges; }
};

// The dialog's own window is a child of the outer one, which holds the name box, the type list and
// the buttons. Null stands for a dialog that has no window.
HWND fdxOuter(const CFileDialog& d) { return d.m_hWnd ? ::GetParent(d.m_hWnd) : nullptr; }

// The step returns false while the dialog has no window, and true from the call that ran the
// action. The dialog is held by reference and must outlive the modal loop.
vexil_test::ModalStep fdxWhenReady(CFileDialog& d, std::function<void()> action) {
    return [&d, action] {
        if (!d.m_hWnd) return false;
        action();
        return true;
    };
}

// The click is posted, not sent: the step returns at once, and a question box that the button
// opens can be answered by the step after it.
vexil_test::ModalStep fdxPress(CFileDialog& d, int id) {
    return [&d, id] {
        PostMessageW(fdxOuter(d), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        return true;
    };
}

// Returns false until a message box is visible. QMessageBox::button gives null for a button the
// box does not have, so name one that belongs to the question.
vexil_test::ModalStep fdxAnswerBox(QMessageBox::StandardButton button) {
    return [button] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box) return false;
        box->button(button)->click();
        return true;
    };
}

class FileDialogExTest : public vexil_test::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        const char* tmp = std::getenv("VEXIL_TEST_TMP");
        // The folder carries the running test's name, so the tests do not see one another's files;
        // emptying it first drops what an earlier run left.
        folder_ = fs::path(tmp ? tmp : testing::TempDir()) /
                  (std::string("file_dialog_ex_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The strings are separated by line feeds in the framework's order: window title (empty
        // here), document name, new-file name, filter name, filter extension. The last two feed
        // the type list and the proposed extension.
        project_.SetDocStrings(u"\nProject\nProject\nProjects (*.qzp)\n.qzp");
        bundle_.SetDocStrings(u"\nBundle\nBundle\nBundles (*.qzb)\n.qzb");
        plain_.SetDocStrings(u"\nNotes");
        app_->AddDocTemplate(&plain_);  // no filter strings: no entry of its own
        app_->AddDocTemplate(&project_);
        app_->AddDocTemplate(&bundle_);
        doc_.SetDocTemplate(&project_);
    }
    std::u16string pathText(const char* name) const { return platform::text::fromUtf8((folder_ / name).string()); }
    std::vector<std::u16string> types(const CFileDialog& d) const {
        std::vector<std::u16string> out;
        const HWND combo = GetDlgItem(fdxOuter(d), cmb1);
        const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            // CB_GETLBTEXT takes no buffer length, so an entry must fit in 128 units with its
            // terminator.
            WCHAR buffer[128] = {};
            SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
            out.emplace_back(buffer);
        }
        return out;
    }
    fs::path folder_;
    CMultiDocTemplate plain_{1, nullptr, nullptr}, project_{2, nullptr, nullptr}, bundle_{3, nullptr, nullptr};
    FdxDocument doc_;
};

TEST_F(FileDialogExTest, SaveAsProposesTheTitleCutAtTheFirstStopWithTheTemplatesExtension) {
    struct Case {
        const char16_t* title;
        const char16_t* proposed;
    };
    const std::vector<Case> cases = {
        {u"Song", u"Song.qzp"},         {u"My Song", u"My.qzp"},   {u"Take#2", u"Take.qzp"},
        {u"50%mix", u"50.qzp"},         {u"a;b", u"a.qzp"},        {u"x/y", u"x.qzp"},
        {u"back\\slash", u"back.qzp"},
    };
    // Tracing "My Song": the space is the first stop, which leaves "My", and the template's ".qzp"
    // makes "My.qzp". "Song" holds no stop and is kept whole.
    for (const Case& c : cases) {
        doc_.SetTitle(c.title);
        CFileDialogEx d(FALSE);
        d.m_pDocToSave = &doc_;
        std::u16string proposed;
        std::vector<std::u16string> typeList;
        RECT placed{};
        // The steps are handed over before DoSave, which does not return until the dialog closes.
        // Texts and position are copied out while it is open because its windows are gone
        // afterwards.
        vexil_test::whenModal({
            fdxWhenReady(d,
                         [&] {
                             proposed = platform::ui::windowText(GetDlgItem(fdxOuter(d), edt1));
                             typeList = types(d);
                             GetWindowRect(fdxOuter(d), &placed);
                         }),
            fdxPress(d, IDCANCEL),
        });
        EXPECT_FALSE(d.DoSave(nullptr, TRUE, 0));
        EXPECT_EQ(proposed, std::u16string(c.proposed));
        EXPECT_TRUE(doc_.writtenTo.empty());
        // Every template with filter strings, in order; a save offers no all-files entry.
        EXPECT_EQ(typeList, (std::vector<std::u16string>{u"Projects (*.qzp)", u"Bundles (*.qzb)"}));
        const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
        EXPECT_NEAR((placed.left + placed.right) / 2, cx / 2, 1) << "centred on the screen";
        EXPECT_NEAR((placed.top + placed.bottom) / 2, cy / 2, 1);
    }
}

TEST_F(FileDialogExTest, FailedSaveLeavesTheChosenFileAndSuccessReplacesIt) {
    const fs::path target = folder_ / "song.qzp";
    std::ofstream(target) << "old contents";
    doc_.SetTitle(u"song");
    doc_.fail = true;
    {
        CFileDialogEx d(FALSE);
        d.m_pDocToSave = &doc_;
        vexil_test::whenModal({
            fdxWhenReady(d, [&] { SetDlgItemTextW(fdxOuter(d), edt1, pathText("song.qzp").c_str()); }),
            fdxPress(d, IDOK),
            fdxAnswerBox(QMessageBox::Yes),  // replace the existing file
        });
        EXPECT_FALSE(d.DoSave(nullptr, TRUE, 0));
    }
    ASSERT_EQ(doc_.writtenTo.size(), 1u);
    EXPECT_NE(doc_.writtenTo.front(), pathText("song.qzp")) << "written beside the target, not over it";
    EXPECT_EQ(fdxRead(target), "old contents");
    // The folder held just song.qzp before the save, so a full listing shows a leftover whatever
    // its name.
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(folder_)) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"song.qzp"})) << "the partial file is gone";
    EXPECT_TRUE(doc_.GetPathName().IsEmpty());

    doc_.fail = false;
    {
        CFileDialogEx d(FALSE);
        d.m_pDocToSave = &doc_;
        vexil_test::whenModal({
            fdxWhenReady(d, [&] { SetDlgItemTextW(fdxOuter(d), edt1, pathText("song.qzp").c_str()); }),
            fdxPress(d, IDOK),
            fdxAnswerBox(QMessageBox::Yes),
        });
        EXPECT_TRUE(d.DoSave(nullptr, TRUE, 0));
        EXPECT_EQ(d.GetPathName().str(), pathText("song.qzp"));
    }
    EXPECT_EQ(fdxRead(target), "new contents");
    EXPECT_EQ(doc_.GetPathName().str(), pathText("song.qzp"));
    EXPECT_EQ(doc_.GetTitle().str(), u"song.qzp");
}

TEST_F(FileDialogExTest, OpenPromptOffersAllFilesAndReturnsTheChosenPath) {
    std::ofstream(folder_ / "b.qzp") << "x";
    CFileDialogEx d(TRUE);
    const std::u16string dir = platform::text::fromUtf8(folder_.string());
    // m_ofn stores a bare pointer, so dir has to live until the prompt returns. The bare name
    // "b.qzp" typed below is completed from this folder.
    d.m_ofn.lpstrInitialDir = dir.c_str();
    CString name;
    std::vector<std::u16string> typeList;
    vexil_test::whenModal({
        fdxWhenReady(d,
                     [&] {
                         typeList = types(d);
                         SetDlgItemTextW(fdxOuter(d), edt1, u"b.qzp");
                     }),
        fdxPress(d, IDOK),
    });
    // Passing one template limits the list to its entry plus the all-files one; the typed .qzp
    // name is still accepted although the template's filter is for .qzb.
    ASSERT_TRUE(d.DoPromptFileName(name, 0, OFN_FILEMUSTEXIST, TRUE, &bundle_, 0));
    EXPECT_EQ(name.str(), pathText("b.qzp"));
    EXPECT_EQ(typeList, (std::vector<std::u16string>{u"Bundles (*.qzb)", u"All Files (*.*)"}));
}

TEST_F(FileDialogExTest, TypingInTheNameBoxReachesOnFileNameChangeThroughTheOuterDialogsHook) {
    FdxCountingDialog d(TRUE);
    // Starting at -1 tells a step that did not run from one that counted zero changes.
    int before = -1, after = -1;
    HWND hookedWhileOpen = nullptr;
    vexil_test::whenModal({
        fdxWhenReady(d,
                     [&] {
                         hookedWhileOpen = g_AllMsgHook.GetHookedHwnd();
                         before = d.nameChanges;
                         const HWND edit = GetDlgItem(fdxOuter(d), edt1);
                         SetFocus(edit);
                         QTest::keyClicks(platform::ui::qt::widgetOf(edit), QStringLiteral("abc"));
                     }),
        [&] {
            // Read in a step of its own, after the typing step has returned: three typed
            // characters give three changes.
            after = d.nameChanges;
            return true;
        },
        fdxPress(d, IDCANCEL),
    });
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    EXPECT_NE(hookedWhileOpen, nullptr);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 3);
    EXPECT_FALSE(g_AllMsgHook.IsHooked()) << "the outer dialog's end unhooks it";
    EXPECT_EQ(d.m_hWnd, nullptr);
}

}  // namespace file_dialog_ex_test
