// The audio engine's own windows under real Qt input: the plain dialog helpers, F1 through the
// modal loop's message filter, the refused-format question switching devices off in the
// settings file, and the profiler's progress window (its log, its turning picture, Stop).
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/engine/config.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/ui/aud_config_dialog.h"
#include "audio/engine/ui/bad_format_dlg.h"
#include "audio/engine/ui/wave_profiler_dialog.h"
#include "audio/engine/wave_device_table.h"
#include "audio/engine/wave_profiler.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/kept_messages.h"
#include "tests/support/scripted_wave_core.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"

namespace {

using vexil_test::FakeWaveCore;
using vexil_test::ScriptedCore;

// The visible top-level window of ours that has a child with this id, else null.
HWND openDialogWith(int childId) {
    // Stays null when no window matches, which lets a modal step answer false and be tried again
    // until its dialog is up.
    HWND found = nullptr;
    struct Search {
        int id;
        HWND* out;
    } search{childId, &found};
    // A callback without captures is needed here, so the id and the result travel through the
    // LPARAM as a pointer to a local. That holds because the enumeration is over before this
    // function returns.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM p) {
            auto* s = reinterpret_cast<Search*>(p);
            if (IsWindowVisible(h) && GetDlgItem(h, s->id)) {
                *s->out = h;
                // Ends the enumeration, so the first match is kept and a later one cannot
                // overwrite it.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return found;
}

// Clicks the Qt widget behind the control instead of sending a command, so the button's real input
// path runs. The point lies just inside the top left corner.
void clickControl(HWND dialog, int id) {
    const HWND button = GetDlgItem(dialog, id);
    QTest::mouseClick(platform::ui::qt::widgetOf(button), Qt::LeftButton, {}, QPoint(5, 5));
}

std::u16string textOf(HWND window) {
    // Text beyond 511 characters is cut off. The profiler's log is read through here too, so what
    // a test looks for must stand within that length.
    WCHAR buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return buffer;
}

std::vector<std::u16string> listItems(HWND list) {
    std::vector<std::u16string> out;
    const auto count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    // A list box that answers LB_ERR gives -1, so the loop does not run and the result is empty.
    // LB_GETTEXT is not told the buffer's size, so entries must stay under 256 characters.
    for (int i = 0; i < count; ++i) {
        WCHAR buffer[256] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
        out.emplace_back(buffer);
    }
    return out;
}

COLORREF paintedPixel(HWND window, int x, int y) {
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const HDC dc = ::GetDC(window);
    const COLORREF c = ::GetPixel(dc, x, y);
    ::ReleaseDC(window, dc);
    return c;
}

// A plain dialog that counts help requests and ends on 1 or 2.
class HelpCountingDialog final : public CAudConfigDialog {
public:
    // Borrows the refused-format dialog's template, which gives the tests a list box to find the
    // window by and a Cancel button to leave it.
    HelpCountingDialog() : CAudConfigDialog(nullptr, kBadFormatDialog, nullptr) {}
    void OnHelp() override { ++helps; }
    void OnCommand(int id, HWND, int) override {
        if (id == IDOK || id == IDCANCEL) EndDialog(Window(), id);
    }
    int helps = 0;
};

// Puts a scripted wave core in the place of the current one for each test and restores the earlier
// one afterwards. Settings and result files go to a temporary folder.
class EngineDialogsTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        previous_ = GetCurrentWaveCore();
        SetCurrentWaveCore(&core);
    }
    void TearDown() override {
        // The table is shut down while the scripted core is still the current one, and before the
        // count, so that a block still alive afterwards is a leak.
        table.Shutdown();
        EXPECT_EQ(core.liveBlocks, 0);
        SetCurrentWaveCore(previous_);
        vexil_test::UiAppTest::TearDown();
    }
    // Tests must script the core's inputs and outputs before calling this, because the device
    // tables are built from them here. The settings file is written first, then the tables are
    // built, the settings loaded into them and the table attached to the result.
    void Load(const std::string& ini = "[Wave]\nProfiledMME=1\n") {
        std::ofstream(home.path() / "AUD.INI") << ini;
        ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
        config.LoadOrSave(false);
        table.Attach(&config);
    }
    std::string ReadFile(const char* name) const {
        // Binary mode keeps the \r\n pairs that the profiler test searches for. A missing file
        // gives an empty string, so a search in it fails.
        std::ifstream in(home.path() / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Members are destroyed in reverse order, so the table goes before the config and core it was
    // using, and the folder goes last.
    vexil_test::ScopedConfigFolder home;
    ScriptedCore core;
    CConfig config;
    CWaveDeviceTable table;

private:
    CWaveCore* previous_ = nullptr;
};

TEST_F(EngineDialogsTest, IntegerTextTable) {
    struct Case {
        const char16_t* text;
        bool integer;
    };
    // Leading blanks and one sign are skipped, and a sign alone passes, as a user may have typed
    // just that so far. A blank at the end, a second sign or no characters at all do not pass.
    const Case cases[] = {
        {u" -12", true}, {u"+7", true},  {u"-", true},    {u"12", true},   {u"12 ", false},
        {u"", false},    {u"   ", false}, {u"1a", false}, {u"+-1", false}, {u"\t+", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CAudConfigDialog::IsIntegerText(c.text), c.integer) << platform::text::toUtf8(c.text);
    }
    EXPECT_FALSE(CAudConfigDialog::IsIntegerText(nullptr));
}

TEST_F(EngineDialogsTest, ListsAreSplitAtTheirFirstCharacterAndRadiosAnswerTheCheckedOffset) {
    HelpCountingDialog dialog;
    ASSERT_NE(dialog.CreateModeless(), nullptr);
    const HWND list = GetDlgItem(dialog.Window(), kBadFormatList);
    struct Case {
        std::u16string list;
        std::vector<std::u16string> items;
    };
    // The first character names the separator for that list, so it never shows up as an item. Two
    // separators in a row give an empty item: \",a,,b\" has three.
    const Case cases[] = {
        {u";alpha;beta", {u"alpha", u"beta"}},
        {u"|one", {u"one"}},
        {u",a,,b", {u"a", u"", u"b"}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        // An item from before each fill shows that filling replaces the contents; for the empty
        // string the list must end up empty.
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"left over"));
        // The fill functions take a writable pointer, so they get a copy and the case's own text
        // stays intact for the failure message.
        std::u16string text = c.list;
        dialog.FillListBox(kBadFormatList, text.data());
        EXPECT_EQ(listItems(list), c.items) << platform::text::toUtf8(c.list);
    }
    // A combo box and three radio buttons made beside the list.
    const HWND combo = CreateWindowExW(0, u"COMBOBOX", u"", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 80, 80, dialog.Window(),
                                       reinterpret_cast<HMENU>(std::uintptr_t{700}), nullptr, nullptr);
    ASSERT_NE(combo, nullptr);
    std::u16string entries = u"/16 bits/24 bits/32 bits";
    dialog.FillComboBox(700, entries.data());
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
    for (int i = 0; i < 3; ++i) {
        CreateWindowExW(0, u"BUTTON", u"r", WS_CHILD | BS_AUTORADIOBUTTON, 0, 0, 20, 10, dialog.Window(),
                        reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(801 + i)), nullptr, nullptr);
    }
    // The answer is an offset from the first id and not an id: -1 with none checked, and 802 - 801
    // = 1 after the next line.
    EXPECT_EQ(dialog.GetCheckedRadio(801, 803), -1);
    CheckDlgButton(dialog.Window(), 802, BST_CHECKED);
    EXPECT_EQ(dialog.GetCheckedRadio(801, 803), 1);
    dialog.SetItemInt(700 + 0, -5);
    DestroyWindow(dialog.Window());
}

TEST_F(EngineDialogsTest, F1AloneAsksForHelpOnlyWithTheHook) {
    for (const bool hook : {true, false}) {
        HelpCountingDialog dialog;
        // The steps are queued beforehand because DoModal does not return until the dialog ends.
        // The first one answers false until the window is there.
        vexil_test::whenModal({
            [] {
                const HWND h = openDialogWith(kBadFormatList);
                if (!h) return false;
                vexil_test::typeKey(h, Qt::Key_F1);
                return true;
            },
            [] {
                const HWND h = openDialogWith(kBadFormatList);
                // F1 with Shift or Ctrl must not count as a help request, so the total stays at 1
                // even with the hook in place.
                vexil_test::typeKey(h, Qt::Key_F1, Qt::ShiftModifier);
                vexil_test::typeKey(h, Qt::Key_F1, Qt::ControlModifier);
                return true;
            },
            [] {
                clickControl(openDialogWith(kBadFormatList), IDCANCEL);
                return true;
            },
        });
        EXPECT_EQ(dialog.DoModal(hook), IDCANCEL);
        EXPECT_EQ(dialog.helps, hook ? 1 : 0) << hook;
        // The key reached the dialog itself when no filter took it.
    }
}

TEST_F(EngineDialogsTest, RefusedDevicesAreListedAndSwitchedOffOnTheUsersWord) {
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Alpha Out"), FakeWaveCore::Caps(kCoreKindWave, u"Beta")};
    core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Alpha In"), FakeWaveCore::Caps(kCoreKindWave, u"Beta"),
                   FakeWaveCore::Caps(kCoreKindWave, u"Gamma In")};
    // The script counts devices from 0 and the settings file from 1, so index 1 here is
    // UseWaveOut2 and UseWaveIn2 below.
    core.outScript[1].refuseAll = true;
    core.inScript[1].refuseAll = true;
    core.inScript[2].refuseAll = true;
    Load();
    CBadFormatDlg prompts;
    table.SetPrompts(&prompts);
    // Cancel goes first because it leaves the devices switched on, so the second Open meets the
    // same refusals and asks again. OK then drops the refused output, and the count falls from 2
    // to 1.
    for (const int answer : {IDCANCEL, IDOK}) {
        std::vector<std::u16string> shown;
        vexil_test::whenModal({[&] {
            const HWND h = openDialogWith(kBadFormatList);
            if (!h) return false;
            shown = listItems(GetDlgItem(h, kBadFormatList));
            clickControl(h, answer);
            return true;
        }});
        ASSERT_EQ(table.Open(), S_OK);
        // Outputs first; an input named like a listed output is not repeated.
        EXPECT_EQ(shown, (std::vector<std::u16string>{u"Beta", u"Gamma In"}));
        EXPECT_EQ(table.OutputCount(), answer == IDOK ? 1 : 2);
        // Closes the devices so that the next round's Open starts afresh.
        table.Shutdown();
    }
    const std::string file = ReadFile("AUD.INI");
    EXPECT_NE(file.find("UseWaveOut2=0"), std::string::npos);
    EXPECT_NE(file.find("UseWaveIn2=0"), std::string::npos);
    EXPECT_NE(file.find("UseWaveIn3=0"), std::string::npos);
    EXPECT_NE(file.find("UseWaveOut1=1"), std::string::npos);
    // The prompts object is local and gone before TearDown uses the table, so the table must let
    // go of it here.
    table.SetPrompts(nullptr);
}

// Answers the first message box with the button and keeps its text.
vexil_test::ModalStep answerBox(QMessageBox::StandardButton button, std::u16string* text = nullptr) {
    return [button, text] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box) return false;
        // The text is read before the click, which closes the box. The caller's string must
        // outlive the step, since the step holds just its address.
        if (text) *text = box->text().toStdU16String();
        box->button(button)->click();
        return true;
    };
}

// The table's notices go to the program's prompt when the dialog has one (nothing waits on a
// box then), else into an information box the user closes.
TEST_F(EngineDialogsTest, NoticesGoToTheProgramsPromptOrIntoABox) {
    vexil_test::KeptMessages kept;
    CBadFormatDlg withPrompt(nullptr, &kept);
    IDeviceTablePrompts& prompted = withPrompt;
    prompted.ShowMessage(1, u"The default format was taken.");
    EXPECT_EQ(kept.texts, (std::vector<std::u16string>{u"The default format was taken."}));
    EXPECT_EQ(vexil_test::visibleTopLevel<QMessageBox>(), nullptr);

    CBadFormatDlg alone;
    std::u16string boxed;
    vexil_test::whenModal({answerBox(QMessageBox::Ok, &boxed)});
    static_cast<IDeviceTablePrompts&>(alone).ShowMessage(1, u"No format works.");
    EXPECT_EQ(boxed, u"No format works.");
    // Still one text, so the second notice went to its box and not to the other dialog's prompt.
    EXPECT_EQ(kept.texts.size(), 1u);
}

TEST_F(EngineDialogsTest, TheProfilerShowsEachDriverAndWaitsToBeClosed) {
    core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Alpha In"), FakeWaveCore::Caps(kCoreKindWave, u"Mic")};
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Alpha Out")};
    core.inDma = {{0, 441}, {1, 441}};
    Load();
    CWaveProfilerDialog view;
    std::u16string section, status, button, log;
    bool pictureShown = true;
    // Two steps in order: Yes to the question that precedes the run, then the closing of the
    // progress window.
    vexil_test::whenModal({answerBox(QMessageBox::Yes), [&] {
                               // The run is over once the button reads "Close".
                               const HWND h = openDialogWith(kProfilerLog);
                               // The same button stops a running profile and closes a finished
                               // one. Clicking before its text has changed would abort the run, so
                               // the step waits for the caption.
                               if (!h || textOf(GetDlgItem(h, IDCANCEL)) != resources::loadString(27616)) return false;
                               // Everything is copied out before the click, because the controls
                               // are gone once the window closes.
                               section = textOf(GetDlgItem(h, kProfilerSection));
                               status = textOf(GetDlgItem(h, kProfilerStatus));
                               log = textOf(GetDlgItem(h, kProfilerLog));
                               pictureShown = IsWindowVisible(GetDlgItem(h, kProfilerPicture)) != FALSE;
                               clickControl(h, IDCANCEL);
                               return true;
                           }});
    CWaveProfiler profiler(config, table, &view);
    EXPECT_TRUE(profiler.ProfileWaveDevices(false));
    EXPECT_EQ(section, resources::loadString(27619));
    EXPECT_EQ(status, resources::loadString(27534));
    EXPECT_FALSE(pictureShown);
    for (const auto& p : config.Tables().profiles) {
        EXPECT_NE(log.find(u"==== " + p->sectionName + u" ====\r\n"), std::u16string::npos);
    }
    EXPECT_NE(log.find(u"44100 Hz: " + resources::loadString(27617) + u"\r\n"), std::u16string::npos);
    EXPECT_EQ(openDialogWith(kProfilerLog), nullptr);  // gone once closed
}

TEST_F(EngineDialogsTest, StopDuringAProbeAbortsTheRun) {
    core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Alpha In")};
    core.inDma = {{0, 441}};
    Load();
    CWaveProfilerDialog view;
    std::u16string completion;
    // The second step does not wait for the caption to change, so its click on the same button
    // means Stop. The third closes the message that follows an aborted run.
    vexil_test::whenModal({answerBox(QMessageBox::Yes),
                           [] {
                               const HWND h = openDialogWith(kProfilerLog);
                               if (!h) return false;
                               clickControl(h, IDCANCEL);
                               return true;
                           },
                           answerBox(QMessageBox::Ok, &completion)});
    CWaveProfiler profiler(config, table, &view);
    EXPECT_FALSE(profiler.ProfileWaveDevices(false));
    // An aborted run is marked by -1, which sets it apart from a run that counted no errors.
    EXPECT_EQ(profiler.Errors(), -1);
    EXPECT_EQ(completion, resources::loadString(27537));
    const std::string results = ReadFile("WaveProf.Txt");
    EXPECT_NE(results.find("Aborted by user\r\n"), std::string::npos);
    EXPECT_EQ(openDialogWith(kProfilerLog), nullptr);
}

TEST_F(EngineDialogsTest, ThePictureTurnsOneFramePerProbe) {
    CWaveProfilerDialog view;
    // The window is up when this returns and no modal loop runs, so the test can call the view
    // directly without queued steps.
    view.BeginDriver(u"Alpha");
    const HWND h = openDialogWith(kProfilerLog);
    ASSERT_NE(h, nullptr);
    const HWND picture = GetDlgItem(h, kProfilerPicture);
    // The marked dot of frame 0 stands at the top, that of frame 1 to its upper right.
    const COLORREF top0 = paintedPixel(picture, 12, 4);
    const COLORREF right0 = paintedPixel(picture, 19, 8);
    view.NextFrame();
    EXPECT_EQ(view.Frame(), 1);
    const COLORREF top1 = paintedPixel(picture, 12, 4);
    const COLORREF right1 = paintedPixel(picture, 19, 8);
    EXPECT_NE(top0, top1);
    EXPECT_NE(right0, right1);
    // The colour seen at the top in frame 0 is now at the upper right, which shows a turn and not
    // just a repaint in other colours.
    EXPECT_EQ(top0, right1);  // the mark moved on
    // Five more steps after the first make six, which brings the picture back to frame 0.
    for (int i = 0; i < 5; ++i) view.NextFrame();
    EXPECT_EQ(view.Frame(), 0);
    EXPECT_EQ(paintedPixel(picture, 12, 4), top0);
    // With Cancel already given, Finish closes the window without waiting for a click; no step is
    // queued here that could make one.
    view.OnCommand(IDCANCEL, nullptr, 0);
    view.Finish(u"done");
    EXPECT_EQ(openDialogWith(kProfilerLog), nullptr);
}

}  // namespace
