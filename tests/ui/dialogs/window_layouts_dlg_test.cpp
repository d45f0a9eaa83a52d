// Window Layouts reached from the project's Window menu: the dialog lists the layouts folder's
// files, adds a layout from the open views (asking before replacing one), refuses invalid names,
// renames (asking for each listed line of the new name) and deletes layouts, writes its two
// options at the click, paints its lines, and OK loads the chosen layout into the project.
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "foundation/settings/user_paths.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/system_info.h"
#include "tests/support/kept_messages.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "tests/ui/shell/view_types_fixture.h"
#include "ui/dialogs/shell_dialogs.h"
#include "ui/framework/views/window_instances.h"
#include "ui/shell/app_view.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/shell_state.h"

namespace {

namespace fs = std::filesystem;
using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;
using dialog_input::TypeIntoEditDialog;
using vexil_test::ModalStep;

// Drives the layouts dialog through queued steps. Each step is a closure that looks for its own
// window, returns false while that window is not there, and otherwise acts on it and returns true.
// The fixture points the layouts folder at a directory under dir_, turns both options on,
// registers one view type and creates a document. RunFromWindowMenu opens the dialog and hands it
// the steps, which copy what they see into locals of the test. The expectations follow once that
// call has returned.
constexpr int kWlList = 1268, kWlAdd = 1271, kWlDelete = 1184, kWlRename = 1272, kWlWorkFiles = 1274,
              kWlCloseOld = 1275;
// The name prompt is found by this control, while the layouts dialog is found by kWlList, so a
// step never takes one for the other.
constexpr int kPromptValue = 1446;
constexpr const char* kWlExt = ".QuorvaneWindowLayout";

// A file that cannot be opened reads as an empty string, the same as an empty file, so a check for
// specific bytes also proves that the file exists.
std::string WlRead(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns an empty vector both for an empty list and when the dialog is not found. A caller that
// expects no lines has to start from a non-empty value to see that the read took place.
std::vector<std::u16string> WlLines() {
    const HWND dialog = FindEditDialog(kWlList);
    std::vector<std::u16string> out;
    if (!dialog) return out;
    const HWND list = GetDlgItem(dialog, kWlList);
    const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        // LB_GETTEXT is given no buffer size, so a line has to fit in 299 characters and the
        // terminating null.
        WCHAR text[300] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out.emplace_back(text);
    }
    return out;
}
// Gives -2 when there is no dialog, which stays apart from the -1 that LB_GETCURSEL gives for a
// list with no selection.
int WlSelected() {
    const HWND dialog = FindEditDialog(kWlList);
    return dialog ? static_cast<int>(SendDlgItemMessageW(dialog, kWlList, LB_GETCURSEL, 0, 0)) : -2;
}

// A step on the layouts dialog once it shows.
ModalStep WlStep(std::function<void(HWND)> act) {
    // The action is copied into the step because the step runs after WlStep has returned.
    return [act] {
        const HWND dialog = FindEditDialog(kWlList);
        if (!dialog) return false;
        act(dialog);
        return true;
    };
}
ModalStep WlClick(int id) { return WlStep([id](HWND d) { ClickEditDialogButton(d, id); }); }
// The one-value prompt: the name typed, then OK.
ModalStep WlPromptName(const QString& name, std::u16string* offered = nullptr) {
    // The name is copied, but offered stays a pointer, so the string behind it must outlive the
    // whole dialog run.
    return [name, offered] {
        const HWND prompt = FindEditDialog(kPromptValue);
        if (!prompt) return false;
        // Read before typing, because the typed name takes the place of the offered one.
        if (offered) *offered = platform::ui::windowText(GetDlgItem(prompt, kPromptValue));
        TypeIntoEditDialog(prompt, kPromptValue, name);
        ClickEditDialogButton(prompt, IDOK);
        return true;
    };
}
// A message box answered, its text kept.
ModalStep WlAnswer(QMessageBox::StandardButton button, std::vector<QString>* texts) {
    return [button, texts] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box) return false;
        // The text is taken before the click, since answering may close the box. One entry is
        // added for each box answered, so the size of the vector counts the questions so far.
        texts->push_back(box->text());
        QTest::mouseClick(box->button(button), Qt::LeftButton);
        return true;
    };
}

class WindowLayoutsDlgTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    void SetUp() override {
        ProgramDialogsTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so it has to be tested
        // here before dir_ and quorvane_ are used.
        if (HasFatalFailure()) return;
        layouts_ = dir_ / "layouts";
        fs::create_directories(layouts_);
        quorvane_->GetUserFolder(CQuorvaneApp::kLayoutFolder).SetPath(Wide(layouts_).c_str(), FALSE);
        // Both options start as TRUE, so that a single click on either check box must turn it to
        // FALSE.
        StoreWindowLayoutOption(u"OnLoadCloseOld", TRUE);
        StoreWindowLayoutOption(u"LoadFromWrkFiles", TRUE);
        using view_types_test::FactoryP;
        CAppRegKey(u"Views", 1, kRegRootCurrentUser, FALSE)
            .SetString(GuidToString(view_types_test::kTypeP).GetString(), u"");
        FactoryP().SetDefaultHost(GUID_NULL);
        ASSERT_TRUE(RegisterAppViewFactory(static_cast<int>(view_types_test::kCommandP), &FactoryP()));
        ASSERT_TRUE(RegisterAppViewFactories());
        doc_ = New();
        ASSERT_NE(doc_, nullptr);
        Pump();
    }
    void TearDown() override {
        // The views are closed while their factories are still registered, and only then is the
        // factory list emptied.
        CloseAll();
        ClearAppViewFactories();
        ProjectDocTest::TearDown();
    }
    int ViewsOfP() const {
        // Views of other types in the document are passed over; only those that cast to the test
        // type count.
        int n = 0;
        for (CView* view : doc_->GetViews()) n += dynamic_cast<view_types_test::TestView<'P'>*>(view) ? 1 : 0;
        return n;
    }
    fs::path LayoutFile(const std::string& name) const { return layouts_ / (name + kWlExt); }
    // The Window menu's Layouts item; the steps go on inside the dialog.
    void RunFromWindowMenu(std::vector<ModalStep> inDialog) { RunFromMenu(u"&Window", Qt::Key_L, std::move(inDialog)); }

    fs::path layouts_;
    CQuorvaneMFCDoc* doc_ = nullptr;
};

TEST_F(WindowLayoutsDlgTest, AnEmptyFolderListsNothingHidesDotFilesAndOptionsAreWrittenAtTheClick) {
    // This file has the right extension, so only its leading dot can keep it off the list;
    // notes.txt below is kept off by its extension.
    std::ofstream(layouts_ / (std::string(".hidden") + kWlExt)) << "x";
    std::ofstream(layouts_ / "notes.txt") << "x";
    // The starting line shows whether the step ran: had it not, the vector would not be empty
    // afterwards.
    std::vector<std::u16string> lines{u"not read"};
    RunFromWindowMenu({WlStep([&](HWND) { lines = WlLines(); }), WlClick(kWlCloseOld), WlClick(IDCANCEL)});
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(GetOnLoadCloseOld()) << "the option changed at the click and stays after Cancel";
    // The 9 is the answer for a missing value, so reading 0 proves that the click stored the
    // option and not just changed it in memory.
    EXPECT_EQ(CAppRegKey(u"Window Layouts", 0, kRegRootCurrentUser, FALSE).GetDWord(u"OnLoadCloseOld", 9), 0u);
    EXPECT_TRUE(GetLoadFromWrkFiles());

    RunFromWindowMenu({WlClick(kWlWorkFiles), WlClick(IDOK)});
    EXPECT_FALSE(GetLoadFromWrkFiles());
    EXPECT_EQ(CAppRegKey(u"Window Layouts", 0, kRegRootCurrentUser, FALSE).GetDWord(u"LoadFromWrkFiles", 9), 0u);
    EXPECT_EQ(ViewsOfP(), 0) << "OK without a line loads nothing";
    EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(WindowLayoutsDlgTest, AddRenameDeleteAndLoadThroughTheDialogsButtons) {
    ASSERT_NE(OpenAppView(doc_, view_types_test::kCommandP, FALSE), nullptr);
    ASSERT_EQ(ViewsOfP(), 1);
    // Kept so that the view present after loading can be told from this one by its address.
    CView* before = nullptr;
    for (CView* view : doc_->GetViews()) {
        if (dynamic_cast<view_types_test::TestView<'P'>*>(view)) before = view;
    }
    // Written straight to the folder before the dialog opens. Its bytes differ from those given to
    // Mix later, so the content shows which file ended up under the name Zed.
    std::ofstream(LayoutFile("Zed")) << "zed";
    pendingAnswers_ = 1;  // the questions below are expected

    std::vector<QString> boxes;
    std::u16string offeredSecond, renameOffered;
    std::vector<std::u16string> afterAdd, afterRename, afterDelete;
    std::string addedBytes, keptBytes, zedAfterRename;
    // A value that no correct run gives, so the check below fails if its step is never reached.
    std::size_t questionsAfterSameName = 99;
    int selectedAfterDelete = -1;
    QColor selectedBack, emptyBack;
    // Asks the list for the rectangle of a zero-based line and clicks its centre, so the step does
    // not depend on the row height. clickLine(1) picks the second line.
    auto clickLine = [](int line) {
        return WlStep([line](HWND d) {
            const HWND listWindow = GetDlgItem(d, kWlList);
            RECT r{};
            SendMessageW(listWindow, LB_GETITEMRECT, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(&r));
            QTest::mouseClick(platform::ui::qt::widgetOf(listWindow), Qt::LeftButton, {},
                              QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        });
    };
    RunFromWindowMenu({
        // A new layout from the open views.
        WlClick(kWlAdd), WlPromptName(QStringLiteral("Mix")),
        WlStep([&](HWND) {
            afterAdd = WlLines();
            addedBytes = WlRead(LayoutFile("Mix"));
            // Replaces the saved layout with known bytes. If the dialog wrote the layout again in
            // spite of the Cancel, "keep" would be gone.
            std::ofstream(LayoutFile("Mix"), std::ios::trunc) << "keep";
        }),
        // The same name again: the question, answered Cancel, keeps the file.
        WlClick(kWlAdd), WlPromptName(QStringLiteral("Mix"), &offeredSecond), WlAnswer(QMessageBox::Cancel, &boxes),
        WlStep([&](HWND) { keptBytes = WlRead(LayoutFile("Mix")); }),
        // An invalid name: the application's message.
        WlClick(kWlAdd), WlPromptName(QStringLiteral("a/b")),
        // Renaming Mix to itself changes nothing; onto Zed asks once, then moves the file.
        WlClick(kWlRename), WlPromptName(QStringLiteral("Mix"), &renameOffered),
        WlStep([&](HWND) { questionsAfterSameName = boxes.size(); }),
        WlClick(kWlRename), WlPromptName(QStringLiteral("Zed")), WlAnswer(QMessageBox::Ok, &boxes),
        WlStep([&](HWND d) {
            afterRename = WlLines();
            zedAfterRename = WlRead(LayoutFile("Zed"));
            const QImage picture = platform::ui::qt::widgetOf(GetDlgItem(d, kWlList))->grab().toImage();
            // The column lies 12 pixels in from the right edge, away from the start of the text.
            // With rows of 18 pixels, y = 9 is the middle of the first line, Zed, and y = 27 the
            // middle of the second row, which is empty by now.
            const int x = picture.width() - 12;
            selectedBack = picture.pixelColor(x, 9);
            emptyBack = picture.pixelColor(x, 18 + 9);
        }),
        // Another layout, then the last line deleted: the first line is selected.
        WlClick(kWlAdd), WlPromptName(QStringLiteral("Alpha")), clickLine(1), WlClick(kWlDelete),
        WlAnswer(QMessageBox::Ok, &boxes),
        WlStep([&](HWND) {
            // The list held Alpha and Zed, and clickLine(1) chose Zed. Deleting it leaves Alpha at
            // index 0.
            afterDelete = WlLines();
            selectedAfterDelete = WlSelected();
        }),
        // OK loads Alpha: the open view goes first, the layout's view comes back.
        WlClick(IDOK),
    });

    EXPECT_EQ(afterAdd, (std::vector<std::u16string>{u"Mix", u"Zed"}));
    EXPECT_FALSE(addedBytes.empty());
    EXPECT_EQ(offeredSecond, u"Mix") << "the selected line is offered";
    EXPECT_EQ(keptBytes, "keep");
    EXPECT_EQ(renameOffered, u"Mix");
    EXPECT_EQ(questionsAfterSameName, 1u) << "renaming to its own name asks nothing";
    ASSERT_EQ(boxes.size(), 3u) << "the existing file, the one equal line, the delete";
    EXPECT_EQ(zedAfterRename, "keep") << "the rename moved Mix onto Zed";
    EXPECT_FALSE(fs::exists(LayoutFile("Mix")));
    EXPECT_EQ(afterRename, (std::vector<std::u16string>{u"Zed"}));
    // The refused name is reported through messages_ and not through a message box, so it does not
    // count among boxes.
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_NE(messages_.texts[0].find(u"a/b"), std::u16string::npos);
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT), window = GetSysColor(COLOR_WINDOW);
    // A COLORREF keeps red in its lowest byte, then green, then blue: 0x00FF8040 gives red 0x40,
    // green 0x80 and blue 0xFF.
    EXPECT_EQ(selectedBack, QColor(highlight & 0xFF, (highlight >> 8) & 0xFF, (highlight >> 16) & 0xFF));
    EXPECT_EQ(emptyBack, QColor(window & 0xFF, (window >> 8) & 0xFF, (window >> 16) & 0xFF));
    EXPECT_EQ(afterDelete, (std::vector<std::u16string>{u"Alpha"}));
    EXPECT_EQ(selectedAfterDelete, 0);
    EXPECT_FALSE(fs::exists(LayoutFile("Zed")));
    // SetUp left the option to close old views on. Without that closing, the earlier view and the
    // loaded one would make two.
    EXPECT_EQ(ViewsOfP(), 1) << "closed first, then the layout's view";
    view_types_test::TestView<'P'>* restored = nullptr;
    for (CView* view : doc_->GetViews()) {
        if (auto* p = dynamic_cast<view_types_test::TestView<'P'>*>(view)) restored = p;
    }
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->loads, 1) << "the view's state came from the layout file";
    EXPECT_NE(static_cast<CView*>(restored), before) << "the open view was closed first";
}

}  // namespace
