// Edit > Process > Groove Quantize in the program's main window with real mouse and key input:
// the file list starts with the clipboard entry and names subfolder files by their relative path,
// choosing a file whose pattern carries settings puts them on the page, the strength sliders at
// top and bottom give 100 and 0 in their boxes, OK moves the notes toward the pattern with undo
// and redo by key, and an empty file list disables OK.
#include <QMessageBox>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "audio/plugins/ui/preset_audition_sheet.h"
#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "platform/system/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/cmd_groove_quantize.h"
#include "ui/commands/groove_browse_dlg.h"
#include "ui/commands/groove_define_dlg.h"
#include "ui/commands/groove_file.h"
#include "ui/commands/groove_quantize_page.h"
#include "ui/commands/quantize.h"
#include "ui/shell/clipboard_seq.h"

namespace {

// Drives the groove quantize page through queues of steps that run while its dialog is open. A
// test puts pattern files in a temporary folder, opens the page with ClickGrooveQuantize, copies
// what the controls show into locals, and checks those locals after the dialog has closed. A step
// that finds its window missing returns false, and returns true once it has acted. The groove
// options, the file and pattern name buffers, the current folder and the clipboard record live
// outside the fixture, so SetUp and TearDown have to put them back.
constexpr int kGrooveProcessItems = 11;
constexpr int kGrooveItem = 7;
namespace fs = std::filesystem;

using doc_window_test::ClickEditDialogButton;
using doc_window_test::FindEditDialog;

class GrooveWindowTest : public doc_window_test::DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so without this check the
        // lines below would go on without a working window.
        if (HasFatalFailure())
            return;
        // The options and both buffers outlast a test, and a file or pattern name left in them
        // could change what the page starts with.
        GetGrooveOptions() = GrooveOptions{};
        GrooveFileBuffer().clear();
        GroovePatternNameBuffer().clear();
        // The process id keeps test programs that run at the same time out of each other's folder.
        // Tests within one process share the name, which is why the folder is emptied before use.
        folder_ = fs::temp_directory_path() / ("vexil_groove_window_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "sub");
        // Has to come before the page opens, since the file list is built from this folder.
        SetCurrentGrooveFolder(platform::text::fromUtf8(folder_.string()));
        ASSERT_NO_FATAL_FAILURE(AddTrack(101));
        stream_ = Track(101)->GetStreamAt(0);
        ASSERT_NE(stream_, nullptr);
        // One note at tick 200, nearer to the pattern point at 0 than to the one at 480 (200
        // against 280 ticks), so quantizing pulls it back to 0.
        ASSERT_NO_FATAL_FAILURE(PutSelectedNotes(stream_, {200}));
    }
    void TearDown() override {
        // Cleared before the base TearDown, so that the record does not go on pointing at this
        // document's sequence.
        GetClipboardSeqRecord().project = nullptr;
        SetCurrentGrooveFolder(u"");
        GetGrooveOptions() = GrooveOptions{};
        GrooveFileBuffer().clear();
        GroovePatternNameBuffer().clear();
        fs::remove_all(folder_);
        DocWindowTest::TearDown();
    }
    // Points at 0 and 480 of a 4/4 measure, carrying the settings given.
    void SaveSwung() {
        auto p = NewGroovePattern(960, 4, 4, 3, u"Swung");
        // The gaps are distances between points: 480 leads to the second point, and 480 + 3360 =
        // 3840 closes the 4/4 measure of 4 x 960 ticks.
        p->entries[1].gap = 480;
        p->entries[2].gap = 3360;
        // Marks the pattern as carrying the settings copied in below, which the page then shows
        // when the pattern is chosen.
        p->flags |= GroovePattern::kHasSettings;
        // In order: resolution in ticks, window, mode, then the time, duration and velocity
        // strengths. All six differ, so two swapped fields would show up in the checks.
        const std::int32_t settings[6] = {480, 60, 2, 70, 80, 90};
        std::copy(std::begin(settings), std::end(settings), p->settings);
        ASSERT_TRUE(
            SaveGroovePattern(platform::text::fromUtf8((folder_ / "Set.grv").string()), *p, true));
        // Eight gaps of 480 fill the same 3840-tick measure evenly.
        auto plain = NewGroovePattern(960, 4, 4, 8, u"Plain");
        for (GrooveEntry& entry : plain->entries)
            entry.gap = 480;
        ASSERT_TRUE(SaveGroovePattern(
            platform::text::fromUtf8((folder_ / "sub" / "Deep.grv").string()), *plain, false));
    }
    // Gives null when no such page is up, and the steps that may run too early turn that into
    // false. The handle is looked up anew in each step instead of being kept between them.
    static HWND GroovePage() {
        return SheetPageWith(CEditGrooveQuantizeDlg::kFile,
                             CPresetAuditionPropertySheet::kAudition);
    }
    // Reads a combo box in list order. A count of zero or a negative error value leaves the loop
    // unrun and gives an empty list.
    static std::vector<std::u16string> Items(HWND page, int id) {
        std::vector<std::u16string> out;
        const auto n = SendDlgItemMessageW(page, id, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            // CB_GETLBTEXT is given no buffer size, so an item has to fit in 259 characters and
            // the terminator. The zeroed buffer reads as an empty string if nothing is written.
            WCHAR text[260] = {};
            SendDlgItemMessageW(page, id, CB_GETLBTEXT, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(text));
            out.emplace_back(text);
        }
        return out;
    }
    // Text longer than 259 characters is cut to fit the buffer, and a control that is not there
    // reads as empty.
    static std::u16string Text(HWND page, int id) {
        WCHAR text[260] = {};
        GetDlgItemTextW(page, id, text, 260);
        return text;
    }
    // Sends a real key click to the Qt widget behind the handle, so the control's own key handling
    // and notifications run, which setting a value by message could bypass. The control must exist
    // on the page.
    static void Key(HWND page, int id, Qt::Key key) {
        const HWND control = GetDlgItem(page, id);
        SetFocus(control);
        QTest::keyClick(platform::ui::qt::widgetOf(control), key);
    }
    // Answers the message box that shows `textId` with its button, noting that it came.
    static vexil_test::ModalStep AnswerBox(std::uint32_t textId, QMessageBox::StandardButton button,
                                           bool* seen) {
        // The flag's address is captured, so the variable behind `seen` must live until the
        // dialogs have closed.
        return [textId, button, seen] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box)
                return false;
            *seen = box->text() == QString::fromUtf16(LoadResString(textId));
            // A box with a different text is answered as well. The flag then stays false and the
            // test fails at its checks, instead of leaving the box open with the remaining steps
            // waiting behind it. The box must have the requested button.
            box->button(button)->click();
            return true;
        };
    }
    // Callers read the captured locals right after this call, so it relies on the steps having run
    // by the time it returns.
    void ClickGrooveQuantize(std::vector<vexil_test::ModalStep> steps) {
        ClickEditSubmenu(Qt::Key_O, kGrooveProcessItems, kGrooveItem, std::move(steps));
    }

    fs::path folder_;
    // Borrowed from track 101, which SetUp adds; the fixture does not free it.
    CStream* stream_ = nullptr;
};

// Three steps: read the file list and move to the next file, read the settings that came with it
// and push two sliders to their ends, then read the boxes and press OK. Each reading happens a
// step after the key that caused it.
TEST_F(GrooveWindowTest, FilesPatternSettingsAndSlidersThenOkWithUndo) {
    ASSERT_NO_FATAL_FAILURE(SaveSwung());
    // This pointer is what brings the <Clipboard> entry into the list. The define and browse tests
    // leave it null and see files alone.
    GetClipboardSeqRecord().project = doc_->GetSeq();  // notes on the clipboard
    std::vector<std::u16string> files, patterns;
    std::u16string resolution, window, strengths[3], top, bottom;
    LRESULT mode = -1;
    WCHAR eighth[80];
    // The expected text comes from the program's own function, so the check does not depend on its
    // wording. 480 ticks are half of a 960-tick quarter note.
    GetNoteValueText(5, eighth, 80);
    ClickGrooveQuantize({[&] {
                             const HWND page = GroovePage();
                             if (!page)
                                 return false;
                             files = Items(page, CEditGrooveQuantizeDlg::kFile);
                             // The list opens on <Clipboard>, so one Down lands on Set.grv. The
                             // items are read first, before the choice changes the page.
                             Key(page, CEditGrooveQuantizeDlg::kFile, Qt::Key_Down);
                             return true;
                         },
                         [&] {
                             const HWND page = GroovePage();
                             patterns = Items(page, CEditGrooveQuantizeDlg::kPattern);
                             // The settings must be read before the slider keys further down,
                             // which overwrite two of the strengths.
                             resolution = Text(page, CEditGrooveQuantizeDlg::kResolution);
                             window = Text(page, CEditGrooveQuantizeDlg::kWindow);
                             mode = SendDlgItemMessageW(page, CEditGrooveQuantizeDlg::kMode,
                                                        CB_GETCURSEL, 0, 0);
                             strengths[0] = Text(page, CEditGrooveQuantizeDlg::kTimeStrength);
                             strengths[1] = Text(page, CEditGrooveQuantizeDlg::kDurationStrength);
                             strengths[2] = Text(page, CEditGrooveQuantizeDlg::kVelocityStrength);
                             // Home takes the time slider to its top, 100, and End takes the
                             // duration slider to its bottom, 0. These replace the 70 and 80 from
                             // the pattern.
                             Key(page, CEditGrooveQuantizeDlg::kTimeSlider, Qt::Key_Home);
                             Key(page, CEditGrooveQuantizeDlg::kDurationSlider, Qt::Key_End);
                             return true;
                         },
                         [&] {
                             const HWND page = GroovePage();
                             top = Text(page, CEditGrooveQuantizeDlg::kTimeStrength);
                             bottom = Text(page, CEditGrooveQuantizeDlg::kDurationStrength);
                             // OK belongs to the sheet around the page, so the click goes to the
                             // page's root window.
                             ClickEditDialogButton(GetAncestor(page, GA_ROOT), IDOK);
                             return true;
                         }});
    EXPECT_EQ(files, (std::vector<std::u16string>{u"<Clipboard>", u"Set.grv", u"sub/Deep.grv"}));
    EXPECT_EQ(patterns, (std::vector<std::u16string>{u"Swung"}));
    EXPECT_EQ(resolution, std::u16string(eighth)) << "the pattern's resolution 480";
    EXPECT_EQ(window, u"60");
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(strengths[0], u"70");
    EXPECT_EQ(strengths[1], u"80");
    EXPECT_EQ(strengths[2], u"90");
    EXPECT_EQ(top, u"100");
    EXPECT_EQ(bottom, u"0");
    EXPECT_EQ(GrooveFileBuffer(), u"Set.grv");
    EXPECT_EQ(GroovePatternNameBuffer(), u"Swung");
    // The slider's value must reach the stored options, not just the box beside it.
    EXPECT_EQ(GetGrooveOptions().durationStrength.Get(), 0);
    EXPECT_EQ(EventTicks(stream_), (std::vector<std::int32_t>{0}))
        << "200 moves to the pattern point at 0";
    // Fatal, because the undo and redo keys below make sense only with exactly one entry in the
    // history.
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
    ::SetFocus(frameHwnd_);
    // The focus goes back to the frame first, since the shortcut is meant for the main window and
    // not for a control left over from the dialog.
    vexil_test::typeKey(frameHwnd_, Qt::Key_Z, Qt::ControlModifier);
    Turn();
    EXPECT_EQ(EventTicks(stream_), (std::vector<std::int32_t>{200}));
    ::SetFocus(frameHwnd_);
    vexil_test::typeKey(frameHwnd_, Qt::Key_Y, Qt::ControlModifier);
    Turn();
    EXPECT_EQ(EventTicks(stream_), (std::vector<std::int32_t>{0}));
}

// One long walk through the define dialog: refuse to replace Swung, save under a new file name,
// open the dialog again, delete what was saved, then cancel everything. The order matters, because
// each step starts from the window state the one before it left.
TEST_F(GrooveWindowTest, TheDefineDialogAsksBeforeReplacingAndDeletingAndSavesANewFile) {
    ASSERT_NO_FATAL_FAILURE(SaveSwung());
    // The flags start at the opposite of what is expected, so a step that did not run fails the
    // checks.
    bool layoutForExisting = true, layoutForNew = false, askedReplace = false, askedDelete = false;
    std::u16string shownName;
    std::vector<std::u16string> afterSave, afterDelete;
    const auto definePage = [] {
        const HWND page = GroovePage();
        if (page)
            ClickEditDialogButton(page, CEditGrooveQuantizeDlg::kDefine);
        return page != nullptr;
    };
    ClickGrooveQuantize(
        {definePage,
         [&] {
             // The define dialog is recognised by a control it contains, and the same lookup later
             // tells whether it has closed.
             const HWND d = FindEditDialog(CGrooveDefineDlg::kNewerLayout);
             if (!d)
                 return false;
             layoutForExisting = IsWindowEnabled(GetDlgItem(d, CGrooveDefineDlg::kNewerLayout));
             shownName = Text(d, CGrooveDefineDlg::kName);
             ClickEditDialogButton(d, IDOK);
             return true;
         },
         AnswerBox(CGrooveDefineDlg::kReplaceText, QMessageBox::Cancel, &askedReplace),
         [&] {
             // Refusing the replacement leaves the define dialog open, so the new name can be
             // typed into the same dialog.
             const HWND d = FindEditDialog(CGrooveDefineDlg::kNewerLayout);
             if (!d)
                 return false;
             // The layout control is read in the next step, which gives the dialog time to react
             // to the typed name. No extension is typed, yet the file appears as New.grv.
             TypeOverCombo(d, CGrooveDefineDlg::kFile, QStringLiteral("New"));
             return true;
         },
         [&] {
             const HWND d = FindEditDialog(CGrooveDefineDlg::kNewerLayout);
             layoutForNew = IsWindowEnabled(GetDlgItem(d, CGrooveDefineDlg::kNewerLayout));
             ClickEditDialogButton(d, IDOK);
             return true;
         },
         [&] {
             const HWND page = GroovePage();
             // The page still exists beneath the define dialog, so finding it is not enough; the
             // dialog has to be gone before the refreshed list is read.
             if (!page || FindEditDialog(CGrooveDefineDlg::kNewerLayout))
                 return false;
             afterSave = Items(page, CEditGrooveQuantizeDlg::kFile);
             // The file just saved is now the page's choice, so Delete in the reopened dialog acts
             // on New.grv and not on Set.grv.
             ClickEditDialogButton(page, CEditGrooveQuantizeDlg::kDefine);
             return true;
         },
         [&] {
             const HWND d = FindEditDialog(CGrooveDefineDlg::kNewerLayout);
             if (!d)
                 return false;
             ClickEditDialogButton(d, CGrooveDefineDlg::kDelete);
             return true;
         },
         AnswerBox(CGrooveDefineDlg::kDeleteText, QMessageBox::Ok, &askedDelete),
         [&] {
             const HWND d = FindEditDialog(CGrooveDefineDlg::kNewerLayout);
             if (!d)
                 return false;
             // Deleting does not close the define dialog, so it needs its own Cancel.
             ClickEditDialogButton(d, IDCANCEL);
             return true;
         },
         [&] {
             const HWND page = GroovePage();
             if (!page || FindEditDialog(CGrooveDefineDlg::kNewerLayout))
                 return false;
             afterDelete = Items(page, CEditGrooveQuantizeDlg::kFile);
             ClickEditDialogButton(GetAncestor(page, GA_ROOT), IDCANCEL);
             return true;
         }});
    EXPECT_FALSE(layoutForExisting) << "an existing file keeps its layout";
    EXPECT_EQ(shownName, u"Swung");
    EXPECT_TRUE(askedReplace);
    EXPECT_TRUE(layoutForNew);
    EXPECT_EQ(afterSave, (std::vector<std::u16string>{u"New.grv", u"Set.grv", u"sub/Deep.grv"}));
    EXPECT_TRUE(askedDelete);
    EXPECT_EQ(afterDelete, (std::vector<std::u16string>{u"Set.grv", u"sub/Deep.grv"}))
        << "deleting the only pattern removes the file";
    // Checked on disk too, since the list could drop the name while the file stayed.
    EXPECT_FALSE(fs::exists(folder_ / "New.grv"));
    // Saving and deleting pattern files adds nothing to the undo history, and the page itself was
    // cancelled.
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
}

TEST_F(GrooveWindowTest, BrowsingPicksAFileFolderOrTakesTheGrooveFolder) {
    ASSERT_NO_FATAL_FAILURE(SaveSwung());
    // The configured groove folder is separate from the current one set in SetUp. It is what the
    // dialog's groove folder button returns to.
    app_->GetUserFolder(CQuorvaneApp::kGrooveFolder)
        .SetPath(platform::text::fromUtf8(folder_.string()).c_str(), FALSE);
    std::vector<std::u16string> picked, pickedPatterns, back;
    const auto browse = [] {
        const HWND page = GroovePage();
        if (page)
            ClickEditDialogButton(page, CEditGrooveQuantizeDlg::kBrowse);
        return page != nullptr;
    };
    // The file dialog is known by its name box, both to wait for it and to see that it has closed.
    const auto fileDialog = [] { return FindEditDialog(edt1); };
    ClickGrooveQuantize({browse,
                         [&] {
                             const HWND outer = fileDialog();
                             if (!outer)
                                 return false;
                             doc_window_test::TypeIntoEditDialog(
                                 outer, edt1,
                                 QString::fromStdString((folder_ / "sub" / "Deep.grv").string()));
                             ClickEditDialogButton(outer, IDOK);
                             return true;
                         },
                         [&] {
                             const HWND page = GroovePage();
                             if (!page || fileDialog())
                                 return false;
                             picked = Items(page, CEditGrooveQuantizeDlg::kFile);
                             pickedPatterns = Items(page, CEditGrooveQuantizeDlg::kPattern);
                             // The second browse starts from sub, the folder that the first one
                             // made current.
                             ClickEditDialogButton(page, CEditGrooveQuantizeDlg::kBrowse);
                             return true;
                         },
                         [&] {
                             const HWND outer = fileDialog();
                             if (!outer)
                                 return false;
                             // Carries the wanted id into the callback and the found window out of
                             // it. A lambda used as a plain callback cannot capture, so both
                             // travel through the one LPARAM.
                             std::pair<int, HWND> hook{CGrooveBrowseDlg::kUseGrooveFolder, nullptr};
                             EnumChildWindows(
                                 outer,
                                 [](HWND child, LPARAM out) {
                                     auto* h = reinterpret_cast<std::pair<int, HWND>*>(out);
                                     // GetDlgItem looks at direct children only, and the button
                                     // sits on a child window inside the file dialog. The search
                                     // is therefore for the button's parent, and FALSE ends it at
                                     // the first match.
                                     if (GetDlgItem(child, h->first)) {
                                         h->second = child;
                                         return FALSE;
                                     }
                                     return TRUE;
                                 },
                                 reinterpret_cast<LPARAM>(&hook));
                             if (!hook.second)
                                 return false;
                             ClickEditDialogButton(hook.second, CGrooveBrowseDlg::kUseGrooveFolder);
                             return true;
                         },
                         [&] {
                             const HWND page = GroovePage();
                             if (!page || fileDialog())
                                 return false;
                             back = Items(page, CEditGrooveQuantizeDlg::kFile);
                             ClickEditDialogButton(GetAncestor(page, GA_ROOT), IDCANCEL);
                             return true;
                         }});
    EXPECT_EQ(picked, (std::vector<std::u16string>{u"Deep.grv"}))
        << "the chosen file's folder is the groove folder now";
    EXPECT_EQ(pickedPatterns, (std::vector<std::u16string>{u"Plain"}));
    // Back in the groove folder, the deeper file has its sub/ prefix again, where the browse into
    // sub listed it as plain Deep.grv.
    EXPECT_EQ(back, (std::vector<std::u16string>{u"Set.grv", u"sub/Deep.grv"}));
}

// SaveSwung is not called and the clipboard record has no project, so neither files nor the
// clipboard entry can fill the list.
TEST_F(GrooveWindowTest, AnEmptyFileListDisablesOk) {
    bool okEnabled = true;
    ClickGrooveQuantize({[&] {
        const HWND page = GroovePage();
        if (!page)
            return false;
        const HWND sheet = GetAncestor(page, GA_ROOT);
        okEnabled = IsWindowEnabled(GetDlgItem(sheet, IDOK));
        ClickEditDialogButton(sheet, IDCANCEL);
        return true;
    }});
    EXPECT_FALSE(okEnabled);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
    EXPECT_EQ(EventTicks(stream_), (std::vector<std::int32_t>{200}));
}

}  // namespace
