// Script files as the user reaches them in the program: the start-up script that Ctrl+N runs
// against each new project, the run-script command chosen from the Edit menu with its file
// dialog, files named by a key binding (taken from the script folder), Escape held while a loop
// runs, the exclusivity of runs while a prompt is open, and script text handed in as the DDE
// server hands it.
#include "tests/ui/shell/program_frame_fixture.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interfaces/user_prompt.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/qt/bridge.h"
#include "resources/string_table.h"
#include "script/qem.h"
#include "script/script_services.h"
#include "tests/support/kept_messages.h"
#include "tests/support/ui_modal_driver.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "platform/ui/window_props.h"
#include "model/seq/seq.h"
#include "model/time/meter_map.h"
#include "ui/commands/command_context.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/selection.h"
#include "files/project_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "ui/commands/selection_holder.h"
#include "ui/shell/key_bindings.h"
#include "ui/shell/key_tables.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_app.h"

namespace {

namespace fs = std::filesystem;

using QemKeptMessages = vexil_test::KeptMessages;

// Drives script runs through the main frame with key presses, menu clicks and dialogs, and checks
// the selection range, the notes, the kept messages and the undo history. QemShellTest points the
// program's script folder at a folder of its own, and the tests fill it with WriteScript. Boxes
// and dialogs are met by steps queued beforehand, because the call that opens one does not come
// back until it is closed. Script errors land in messages_, while the text of a box opened by a
// script is read from the box. Escape in a loop and a cancelled prompt both end a run with error
// 22.
void QemShellRows(CQuorvaneMFCDoc& doc) { qem::InstallScriptCommandRows(doc); }

class QemShellTest : public shell_doc_test::ProgramFrameTest {
protected:
    CQuorvaneAppParts Parts() override {
        CQuorvaneAppParts parts;
        parts.prompt = &messages_;
        parts.scriptRunner = &qem::GetScriptServices();
        parts.scripts = &qem::GetScriptServices();
        return parts;
    }
    void SetUp() override {
        ProjectDocTest::SetUp();
        SetSelectionHolderFactory(&GetSelectionHolders());
        SetDocCommandRowsInstaller(&QemShellRows);
        qem::InitProgramScripts();
        scripts_ = dir_ / "scripts";
        fs::create_directories(scripts_);
        // Bare script names are looked up here. dir_ itself stays outside, so a test can put a
        // file of the same name there and tell the two apart.
        quorvane_->GetUserFolder(CQuorvaneApp::kQemFolder).SetPath(Wide(scripts_).c_str(), FALSE);
        Pump();
    }
    // Closes the projects while the command rows and the script host are still installed.
    void TearDown() override {
        CloseAll();
        SetDocCommandRowsInstaller(nullptr);
        qem::SetQemHost(nullptr);
        ProjectDocTest::TearDown();
    }

    // Binary mode keeps the line ends as the test spells them, CRLF or LF, on any platform. The
    // stream is a temporary, so the file is closed and complete when the call returns.
    void WriteScript(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // Null also when two projects are open, so a test that asserts on the result checks too that
    // just one was made.
    CQuorvaneMFCDoc* OnlyProject() {
        const auto& docs = Tmpl()->GetDocuments();
        return docs.size() == 1 ? dynamic_cast<CQuorvaneMFCDoc*>(docs.front()) : nullptr;
    }
    static std::int32_t FromTick(CQuorvaneMFCDoc* doc) { return doc->GetSelection()->GetFrom().GetTick(); }
    static std::int32_t ThruTick(CQuorvaneMFCDoc* doc) { return doc->GetSelection()->GetThru().GetTick(); }
    // Opens the Edit popup from the menu bar and chooses "Run Script..." by its mnemonic; the
    // steps then answer what the command opens.
    void ChooseRunScript(std::vector<vexil_test::ModalStep> then) {
        auto* frame = static_cast<CMainFrame*>(main_);
        CMenuBarWnd* bar = frame->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        // The Edit popup is at position 1 of the menu bar, the index that is clicked below. Its
        // item count is what later tells its QMenu from other top-level widgets.
        HMENU editMenu = GetSubMenu(frame->GetMenu(), 1);
        const int items = GetMenuItemCount(editMenu);
        ASSERT_EQ(GetMenuState(editMenu, qem::kCmdRunScript, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED), 0u)
            << "Run Script is on the Edit menu, enabled";
        bool shown = false;
        // Returning false means not yet; the step is done once a visible menu with the right
        // number of items is there. The S key then chooses the command, and the steps in then deal
        // with what opens. shown is captured by reference and read after the click.
        std::vector<vexil_test::ModalStep> steps{[&shown, items] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* menu = qobject_cast<QMenu*>(w);
                if (!menu || !menu->isVisible() || menu->actions().size() != items) continue;
                shown = true;
                QTest::keyClick(menu, Qt::Key_S);
                return true;
            }
            return false;
        }};
        steps.insert(steps.end(), then.begin(), then.end());
        // Queued before the click, since the popup and the dialog behind it are answered by these
        // steps.
        vexil_test::whenModal(std::move(steps));
        vexil_test::clickMenuBarItem(bar, 1);
        Pump();
        ASSERT_TRUE(shown) << "the Edit popup opened";
    }

    QemKeptMessages messages_;
    fs::path scripts_;
};

TEST_F(QemShellTest, CtrlNRunsTheStartUpScriptAgainstTheNewProjectAndItsAbsenceIsSilent) {
    // The file has a comment line, CRLF line ends and a form that runs over two lines. A new
    // project starts with From at 0, as the second half shows, so the 960 comes from the script.
    WriteScript(scripts_ / "AUTOEXEC.QEM", "; the start-up script\r\n(do (= Thru 3840)\r\n    (= From 960))\r\n");
    Key(Qt::Key_N, Qt::ControlModifier);
    CQuorvaneMFCDoc* doc = OnlyProject();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(FromTick(doc), 960);
    EXPECT_EQ(ThruTick(doc), 3840);
    EXPECT_TRUE(messages_.texts.empty());
    EXPECT_FALSE(qem::IsScriptRunning());
    CloseAll();

    // The same key without the file: From is 0 in the new project, so nothing carries over from
    // the one just closed.
    fs::remove(scripts_ / "AUTOEXEC.QEM");
    Key(Qt::Key_N, Qt::ControlModifier);
    doc = OnlyProject();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(FromTick(doc), 0);
    EXPECT_TRUE(messages_.texts.empty()) << "no message for a missing start-up script";
}

TEST_F(QemShellTest, TheRunScriptCommandRunsTheChosenFileAndShowsItsErrorWithItsCode) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    Pump();
    // A folder other than the script folder, so the run shows that the file is taken from where
    // the dialog found it.
    const fs::path other = dir_ / "elsewhere";
    fs::create_directories(other);
    WriteScript(other / "range.qem", "(do (= Thru 1920)\n  (= From 480))\n");
    ChooseRunScript({vexil_test::acceptFileDialog(QString::fromStdString((other / "range.qem").string()))});
    Pump();
    EXPECT_EQ(FromTick(doc), 480);
    EXPECT_EQ(ThruTick(doc), 1920);
    EXPECT_TRUE(messages_.texts.empty()) << platform::text::toUtf8(messages_.texts.front());
    EXPECT_EQ(quorvane_->GetUserFolder(CQuorvaneApp::kQemFolder).GetCurrentPath(), CString(Wide(other)))
        << "the next dialog starts where this file was";

    // An error in the file: its message, the run over, the project untouched after it.
    WriteScript(other / "bad.qem", "(do (= From 0)\n  (nosuch 1))\n");
    ChooseRunScript({vexil_test::acceptFileDialog(QString::fromStdString((other / "bad.qem").string()))});
    Pump();
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts[0], qem::BuildErrorMessage(4, u"nosuch"));
    // The assignment made before the error stays: From was 480 after the first file and is 0 now.
    // Note edits behave differently: a failed run takes them back, as the run of too.qem further
    // down shows.
    EXPECT_EQ(FromTick(doc), 0);
    EXPECT_FALSE(qem::IsScriptRunning());

    // Cancel runs nothing.
    messages_.texts.clear();
    ChooseRunScript({vexil_test::cancelFileDialog()});
    Pump();
    EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(QemShellTest, ABoundFileNameIsTakenFromTheScriptFolderAndARunDuringARunDoesNothing) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    Pump();
    // Two files of one name with different values: Thru at 2880 means that the script folder's
    // file ran, Thru at 10 the one outside it.
    WriteScript(scripts_ / "demo", "(= Thru 2880)\n");
    WriteScript(dir_ / "demo", "(= Thru 10)\n");
    // F8 bound to the script "where" in the global set.
    const int position = shell::keys::KeyPositionOf(shell::keys::KeyCodeOf(shell::keys::kVirtKey, 0x77));
    ASSERT_GE(position, 0);
    // The key runs the file against the active project (none here: the project has no view),
    // so the file shows where it came from.
    WriteScript(scripts_ / "where", "(pause \"the script folder\")\n");
    WriteScript(dir_ / "where", "(pause \"elsewhere\")\n");
    (*quorvane_->GetKeyBindings().SetOf(0))[static_cast<std::size_t>(shell::CKeyBindings::kMidiTargets + position)] =
        shell::CKeyBindings::MakeFileTarget(shell::CKeyBindings::kKindScript, GlobalAddAtomW(u"where"));
    // The answer is set up before the key press, as the pause box would otherwise hold up the
    // test.
    AnswerBox(QMessageBox::Ok);
    Key(Qt::Key_F8, Qt::NoModifier);
    EXPECT_EQ(boxTexts_, std::vector<std::u16string>{u"the script folder"});
    EXPECT_TRUE(messages_.texts.empty());

    EXPECT_TRUE(qem::GetScriptServices().RunAutoexecScript(u"demo", doc));
    EXPECT_EQ(ThruTick(doc), 2880) << "a bare name is the script folder's file";
    // A missing file asked for by name is reported and gives false, unlike the missing start-up
    // script on Ctrl+N.
    EXPECT_FALSE(qem::GetScriptServices().RunAutoexecScript(u"missing", doc));
    EXPECT_EQ(messages_.texts, std::vector<std::u16string>{u"File not found"});

    // While a script's prompt is open, a file run (a binding, the DDE server) does nothing.
    WriteScript(scripts_ / "ask", "(do (pause \"continue?\") (= Thru 960))\n");
    // Both flags start at the opposite of what is expected, so the checks below fail if the step
    // did not run.
    bool nested = true;
    bool busy = false;
    // This box gets a step of its own instead of AnswerBox, so the count of pending answers is
    // raised by hand and lowered once the box is found.
    ++pendingAnswers_;
    vexil_test::whenModal({[&] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box) return false;
        --pendingAnswers_;
        busy = qem::GetScriptServices().IsScriptRunning();
        // The outer script is waiting inside its pause here, so this call arrives in the middle of
        // its run and has to come back false.
        nested = qem::GetScriptServices().RunAutoexecScript(u"demo", doc);
        EXPECT_EQ(box->text().toStdU16String(), u"continue?");
        // OK ends the pause and lets the outer script go on to set Thru to 960.
        box->button(QMessageBox::Ok)->click();
        return true;
    }});
    EXPECT_TRUE(qem::GetScriptServices().RunAutoexecScript(u"ask", doc));
    EXPECT_TRUE(busy);
    EXPECT_FALSE(nested);
    EXPECT_EQ(ThruTick(doc), 960) << "the outer script went on after OK; the nested one never ran";
}

TEST_F(QemShellTest, EscapeHeldStopsALoopAfterTheEmptyBoxAndTheCallerGetsTheErrorMark) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    QWidget* widget = platform::ui::qt::widgetOf(main_->m_hWnd);
    // Pressed without a release, so the key counts as held. The next check reads the high bit of
    // GetAsyncKeyState, which makes the value negative while a key is down.
    QTest::keyPress(widget, Qt::Key_Escape);
    ASSERT_LT(GetAsyncKeyState(VK_ESCAPE), 0);
    AnswerBox(QMessageBox::Cancel);
    // The condition is constant, so the loop has no end of its own and depends on Escape and the
    // Cancel set up above.
    const std::string text = "(while 1 (message 1))";
    WCHAR reply[64] = {};
    EXPECT_TRUE(qem::GetScriptServices().RunScriptTextWithWaitCursor(doc, text.data(), text.size(), reply, 64));
    // Released before the second run further down, which would otherwise start with Escape still
    // held.
    QTest::keyRelease(widget, Qt::Key_Escape);
    EXPECT_EQ(boxTexts_, std::vector<std::u16string>{u""}) << "the stop box has no text";
    EXPECT_EQ(std::u16string(reply), u"#ERROR#");
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts[0], qem::BuildErrorMessage(22, u""));

    // The run put the status line back to its idle prompt.
    auto* frame = static_cast<CMainFrame*>(main_);
    EXPECT_EQ(frame->GetStatusBar().GetPaneText(0), CString(resources::loadString(CMainFrame::kIdlePrompt)));

    // Text that runs hands its result back in the reply.
    const std::string sum = "(+ 40 2)";
    // The reply buffer is used again, so the error mark from the first run has to be overwritten
    // by the new result.
    EXPECT_TRUE(qem::GetScriptServices().RunScriptTextWithWaitCursor(doc, sum.data(), sum.size(), reply, 64));
    EXPECT_EQ(std::u16string(reply), u"42 ");
}

TEST_F(QemShellTest, TimesComeFromTheProjectsMeterMapAndNowTime) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    // Two measures of four beats come before this entry, 2 * 3840 = 7680 ticks. Beat 2 of measure
    // 3 adds 960 and tick 10 adds 10, which makes 8650; meas, beat and tick take that number apart
    // again into 3, 2 and 10.
    CMeterEntry threeFour;
    threeFour.measure = 3;
    threeFour.beats = 3;
    ASSERT_GE(doc->GetSeq()->GetMeterMap()->InsertEntry(threeFour), 0);
    const std::string text = "(do (= Now 1920) (format (makeTime 3 2 10) \" \" (meas 8650) (beat 8650) (tick 8650) Now))";
    WCHAR reply[64] = {};
    EXPECT_TRUE(qem::GetScriptServices().RunScriptTextWithWaitCursor(doc, text.data(), text.size(), reply, 64));
    // A number is followed by a blank of its own, and the string " " in the script adds the second
    // blank after 8650.
    EXPECT_EQ(std::u16string(reply), u"8650  3 2 10 1920 ");
    EXPECT_TRUE(messages_.texts.empty());
    EXPECT_EQ(doc->GetSeq()->GetNowWholeTicks(), 1920);
}

// The one-value dialog a getInt opens, once it shows; else null.
HWND QemValueDialog() {
    HWND dlg = nullptr;
    // The callback has to be a plain function pointer, so the lambda captures nothing and the
    // window found travels back through the LPARAM.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            // The dialog is known by its value control. A window that is not visible yet is passed
            // over, so that a step does not act on it too early.
            if (GetDlgItem(h, CSinglePropDlg::kValue) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                // FALSE ends the enumeration, so the first match is the one returned.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&dlg));
    return dlg;
}

TEST_F(QemShellTest, GetIntShowsTheValueInTheDialogCancelStopsAndTypedDigitsAreStored) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    // Thru is set from x after the prompt, so it tells whether the run got past the prompt and
    // with which value.
    WriteScript(scripts_ / "count", "(do (int x 20)\n (getInt x \"How many?\" 0 100)\n (= Thru (* x 10)))\n");
    std::u16string shown;
    std::u16string prompt;
    std::u16string caption;
    vexil_test::whenModal({[&] {
        const HWND dlg = QemValueDialog();
        // No dialog yet: the step reports that it is not done and touches nothing.
        if (!dlg) return false;
        const HWND edit = GetDlgItem(dlg, CSinglePropDlg::kValue);
        shown = platform::ui::windowText(edit);
        prompt = platform::ui::windowText(GetDlgItem(dlg, CSinglePropDlg::kPrompt));
        caption = platform::ui::windowText(dlg);
        SetFocus(edit);
        // Escape goes to the edit control, which has the focus, and the dialog takes it as Cancel.
        QTest::keyClick(platform::ui::qt::widgetOf(edit), Qt::Key_Escape);
        return true;
    }});
    // True although the prompt was cancelled: the file was found and run. The stop shows in the
    // message and in Thru, which is still 0.
    EXPECT_TRUE(qem::GetScriptServices().RunAutoexecScript(u"count", doc));
    EXPECT_EQ(shown, u"20");
    EXPECT_EQ(prompt, u"How many?");
    EXPECT_EQ(caption, u"QEM");
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts[0], qem::BuildErrorMessage(22, u""));
    EXPECT_EQ(ThruTick(doc), 0);

    messages_.texts.clear();
    vexil_test::whenModal({[&] {
        const HWND dlg = QemValueDialog();
        if (!dlg) return false;
        const HWND edit = GetDlgItem(dlg, CSinglePropDlg::kValue);
        SetFocus(edit);
        // Selects the old text, so that the typed 42 replaces the 20 instead of being joined to
        // it.
        SendMessageW(edit, EM_SETSEL, 0, -1);
        QTest::keyClicks(platform::ui::qt::widgetOf(edit), QStringLiteral("42"));
        // Posted, not sent: the step returns first, and the dialog closes when it gets to the
        // message.
        PostMessageW(dlg, WM_COMMAND, IDOK, 0);
        return true;
    }});
    EXPECT_TRUE(qem::GetScriptServices().RunAutoexecScript(u"count", doc));
    EXPECT_TRUE(messages_.texts.empty());
    // The stored 42 times 10, so the typed value had reached x before the next form ran.
    EXPECT_EQ(ThruTick(doc), 420);
}

}  // namespace

namespace {

// The notes of a stream: (key, velocity) in order.
std::vector<std::pair<int, int>> QemShellNotes(CStream* stream) {
    std::vector<std::pair<int, int>> out;
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        CEvent e;
        stream->GetEventAbs(&e, i);
        out.emplace_back(e.GetKey(), e.GetVelocity());
    }
    return out;
}

TEST_F(QemShellTest, ARunScriptFileChangesTheSelectedNotesAsOneUndoStep) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    Pump();
    CStream* stream = commands::CreateTrackStream(doc->GetSeq(), 1, CStream::kClassMidi, FALSE, TRUE);
    ASSERT_NE(stream, nullptr);
    // Three notes with keys 60 to 62 and velocities 100 to 102 at ticks 0, 480 and 960. The last
    // one ends at 1200, inside the selected range that goes up to 1920.
    for (std::int32_t i = 0; i < 3; ++i) {
        CEvent note(CEvent::NOTE);
        note.SetTick(i * 480);
        note.SetDuration(240);
        note.SetKey(static_cast<std::uint8_t>(60 + i));
        note.SetVelocity(static_cast<std::uint8_t>(100 + i));
        ASSERT_TRUE(stream->InsertEventAt(i, note));
    }
    stream->SetLength(CXTime(stream->GetConverter(), std::int32_t{1920}), 0);
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc->GetSelection());
    ASSERT_NE(selection, nullptr);
    ASSERT_EQ(selection->SelectStream(stream), 1);
    selection->SetFromThru(CXTime(stream->GetConverter(), std::int32_t{0}),
                           CXTime(stream->GetConverter(), std::int32_t{1920}));
    const auto before = QemShellNotes(stream);
    // The file has two forms, NIL and the one that is applied to each selected note. Just the
    // third note has key 62 and goes to 64, while the velocities become 110, 111 and 112.
    WriteScript(scripts_ / "louder.qem", "; every selected note 10 louder, the highest one a tone up\r\n"
                                         "NIL\r\n(do (+= Note.Vel 10) (if (== Note.Key 62) (+= Note.Key 2)))\r\n");
    ChooseRunScript({vexil_test::acceptFileDialog(QString::fromStdString((scripts_ / "louder.qem").string()))});
    Pump();
    EXPECT_TRUE(messages_.texts.empty()) << platform::text::toUtf8(messages_.texts.front());
    const std::vector<std::pair<int, int>> after{{60, 110}, {61, 111}, {64, 112}};
    EXPECT_EQ(QemShellNotes(stream), after);
    ASSERT_TRUE(doc->GetUndoHistory()->CanUndo());
    commands::UndoOnDocument(*doc);
    EXPECT_EQ(QemShellNotes(stream), before);
    commands::RedoOnDocument(*doc);
    EXPECT_EQ(QemShellNotes(stream), after);

    // A velocity out of range stops the run with error 14 and leaves the project as it was, to
    // the bytes it saves.
    const auto savedBytes = [&] {
        CMemStreamFile file;
        EXPECT_EQ(SaveToFile(doc->GetSeq(), &file), CSeq::kFileResultSuccess);
        return file.GetBytes();
    };
    const std::vector<std::uint8_t> bytesBefore = savedBytes();
    // (The first two notes reach 126 and 127; the third, at 128, stops the run.)
    WriteScript(scripts_ / "too.qem", "NIL\r\n(+= Note.Vel 16)\r\n");
    ChooseRunScript({vexil_test::acceptFileDialog(QString::fromStdString((scripts_ / "too.qem").string()))});
    Pump();
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts[0], qem::BuildErrorMessage(14, u"Note.Vel"));
    EXPECT_EQ(QemShellNotes(stream), after);
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing both byte lists.
    EXPECT_TRUE(savedBytes() == bytesBefore) << "the saved bytes as before the run";
    // One undo leads back to the notes from before louder.qem, which shows that its step was still
    // the newest.
    commands::UndoOnDocument(*doc);
    EXPECT_EQ(QemShellNotes(stream), before) << "the failed run left no undo step";

    // A file that runs an edit command with its options: one more undo step.
    messages_.texts.clear();
    // The first option is an expression that is worked out to 2, so keys 60, 61 and 62 become 62,
    // 63 and 64. The velocities are the original 100 to 102, because the undo above had taken back
    // the louder ones.
    WriteScript(scripts_ / "up.qem", "(EditTranspose40 (+ 1 1) FALSE)\r\n");
    ChooseRunScript({vexil_test::acceptFileDialog(QString::fromStdString((scripts_ / "up.qem").string()))});
    Pump();
    EXPECT_TRUE(messages_.texts.empty()) << platform::text::toUtf8(messages_.texts.front());
    const std::vector<std::pair<int, int>> raised{{62, 100}, {63, 101}, {64, 102}};
    EXPECT_EQ(QemShellNotes(stream), raised);
    commands::UndoOnDocument(*doc);
    EXPECT_EQ(QemShellNotes(stream), before);
    commands::RedoOnDocument(*doc);
    EXPECT_EQ(QemShellNotes(stream), raised);
}

}  // namespace
