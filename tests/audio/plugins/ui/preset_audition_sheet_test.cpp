// The preset and audition sheet: which controls it adds for the command and the preset class,
// the column of buttons right of the page, the auditioning state, and presets applied to the
// page's options.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/plugins/ui/audition.h"
#include "audio/plugins/ui/preset_audition_sheet.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/audio/plugins/ui/plugin_ui_fixtures.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/framework/dialogs_fixture.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

namespace {

using vexil_test::FakeAudition;
using vexil_test::rectIn;

// Opens real modal sheets over pages with one edit field and looks at them from a callback while
// they are open. run() waits for the sheet's window, calls the test's look function and then posts
// the button that closes the sheet. The windows are gone once DoModal returns, so callbacks copy
// what they see into locals and most checks follow afterwards. FakeAudition plays the command and
// logs its calls, while engine_ supplies the transport state. Presets are stored under the class
// id here; a sheet given null in its place offers none.
constexpr GUID kOptionsClass = platform::com::guidOf("5C0E1D2A-3B4F-4A11-9C77-0D1E2F3A4B5C");

// The %s takes the caption. Control 10 is the id that OptionsPage binds and the tests write and
// read, so these must change together.
const char* kOptionsTemplate =
    "DIALOG 0 0 120 60\n"
    "STYLE 0x40000000\n"
    "CAPTION \"%s\"\n"
    "CONTROL 10 \"EDIT\" \"\" 0x50810080 4 4 60 12\n";

// The page stores the template pointer it is given, so the template has to stay alive as long as
// the page. Binding ties control 10 to strength: edits reach the property and preset values reach
// the control.
class OptionsPage : public CGenPropertyPage {
public:
    explicit OptionsPage(const resources::DialogTemplate* t) : CGenPropertyPage(0, 0) {
        m_lpDialogTemplate = t;
        m_strCaption = t->caption.c_str();
        BindProperty(10, &strength);
    }
    // The start value 50 differs from the 77 and 90 used below, so those can only have come from
    // the control or from a preset.
    CPropInt strength{50, 0, 100};
};


class PresetAuditionSheet : public vexil_test::DialogsTest {
protected:
    // AddPage is given a bare pointer, so the tests declare the page before the sheet and it
    // outlives the sheet.
    std::unique_ptr<OptionsPage> page(const char* caption) {
        char text[512];
        std::snprintf(text, sizeof text, kOptionsTemplate, caption);
        return std::make_unique<OptionsPage>(dialogTemplate(text));
    }
    // Runs the sheet; `look` sees it open, then it is cancelled.
    LONG_PTR run(CPresetAuditionPropertySheet& sheet, std::function<void(HWND)> look, int end = IDCANCEL) {
        // The callback answers false while the sheet has no window yet, and true once its work is
        // done. The closing command is posted, not sent, so it is handled only after look has
        // returned.
        vexil_test::whenModal({[&sheet, look, end] {
            if (!sheet.m_hWnd) return false;
            look(sheet.m_hWnd);
            PostMessageW(sheet.m_hWnd, WM_COMMAND, MAKEWPARAM(end, BN_CLICKED), 0);
            return true;
        }});
        return sheet.DoModal();
    }
    vexil_test::Journal journal_;
    vexil_test::FakeSeqEngineState engine_{&journal_};
};

TEST_F(PresetAuditionSheet, AddsAuditionAndPresetControlsOnlyWhenTheCommandAndClassAskForThem) {
    struct Case {
        const char* name;
        bool command, can, presets;
    };
    // The row without a command must have can false, because the audition button is checked
    // against can alone.
    const Case cases[] = {
        {"both", true, true, true},
        {"command cannot audition", true, false, true},
        {"no command", false, false, true},
        {"no preset class", true, true, false},
    };
    for (const Case& k : cases) {
        auto only = page("Quantize");
        FakeAudition command;
        command.can = k.can;
        CPresetAuditionPropertySheet sheet(nullptr, k.presets ? &kOptionsClass : nullptr, k.command ? &command : nullptr,
                                           nullptr, nullptr, 0);
        sheet.AddPage(only.get());
        // tab starts true, the opposite of what is expected, so a look that never ran cannot pass
        // for a hidden tab control.
        bool audition = false, combo = false, save = false, remove = false, tab = true;
        std::u16string caption, title, saveTip, deleteTip;
        run(sheet, [&](HWND s) {
            audition = GetDlgItem(s, CPresetAuditionPropertySheet::kAudition) != nullptr;
            if (audition) caption = platform::ui::windowText(GetDlgItem(s, CPresetAuditionPropertySheet::kAudition));
            combo = GetDlgItem(s, CPresetAuditionPropertySheet::kPresets) != nullptr;
            save = GetDlgItem(s, CPresetAuditionPropertySheet::kSavePreset) != nullptr;
            remove = GetDlgItem(s, CPresetAuditionPropertySheet::kDeletePreset) != nullptr;
            tab = IsWindowVisible(GetDlgItem(s, AFX_IDC_TAB_CONTROL));
            title = platform::ui::windowText(s);
            saveTip = vexil_test::toolTipOf(sheet.GetToolTip(), s, GetDlgItem(s, CPresetAuditionPropertySheet::kSavePreset));
            deleteTip =
                vexil_test::toolTipOf(sheet.GetToolTip(), s, GetDlgItem(s, CPresetAuditionPropertySheet::kDeletePreset));
        });
        EXPECT_EQ(audition, k.can) << k.name;
        if (audition) {
            EXPECT_EQ(caption, u"Audition") << k.name;
        }
        EXPECT_EQ(combo, k.presets) << k.name;
        EXPECT_EQ(save, k.presets) << k.name;
        EXPECT_EQ(remove, k.presets) << k.name;
        EXPECT_EQ(saveTip, k.presets ? u"Save Preset" : u"") << k.name;
        EXPECT_EQ(deleteTip, k.presets ? u"Delete Preset" : u"") << k.name;
        EXPECT_FALSE(tab) << k.name << ": one page shows no tabs";
        EXPECT_EQ(title, u"Quantize") << k.name << ": the page lends its title";
        EXPECT_TRUE(command.log.empty());
    }
}

TEST_F(PresetAuditionSheet, PresetButtonsShowTheirPicturesOnTheFaceAndAFocusRectangleWhenFocused) {
    auto only = page("Quantize");
    CPresetAuditionPropertySheet sheet(nullptr, &kOptionsClass, nullptr, nullptr, nullptr, 0);
    sheet.AddPage(only.get());
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    struct Seen {
        COLORREF centre = 0, corner = 0;
        std::vector<COLORREF> unfocused, focused;
    } save, remove;
    run(sheet, [&](HWND s) {
        for (auto [id, seen] : {std::pair{CPresetAuditionPropertySheet::kSavePreset, &save},
                                std::pair{CPresetAuditionPropertySheet::kDeletePreset, &remove}}) {
            const HWND button = GetDlgItem(s, id);
            RECT r{};
            GetClientRect(button, &r);
            // Focus is parked on the combo so that neither button has it when its unfocused row is
            // read.
            SetFocus(GetDlgItem(s, CPresetAuditionPropertySheet::kPresets));
            // Half the height and half the width give the centre; the corner read below lies six
            // pixels up and left of it. In a button 24 wide and 22 high, that is (12, 11) and (6,
            // 5).
            const int mid = r.bottom / 2;
            seen->unfocused = vexil_test::paintedRow(button, 3);
            const std::vector<COLORREF> middle = vexil_test::paintedRow(button, mid);
            seen->centre = middle[static_cast<std::size_t>(r.right / 2)];
            // The picture's see-through corner shows the face.
            seen->corner = vexil_test::paintedRow(button, mid - 6)[static_cast<std::size_t>(r.right / 2 - 6)];
            SetFocus(button);
            seen->focused = vexil_test::paintedRow(button, 3);
        }
    });
    EXPECT_EQ(save.centre, RGB(0, 0, 0x80)) << "the disk of the save picture";
    EXPECT_EQ(remove.centre, RGB(0xC0, 0, 0)) << "the cross of the delete picture";
    EXPECT_EQ(save.corner, face);
    EXPECT_EQ(remove.corner, face);
    for (const Seen* seen : {&save, &remove}) {
        ASSERT_GT(seen->unfocused.size(), 8u);
        EXPECT_EQ(seen->unfocused[4], face);
        EXPECT_NE(seen->focused, seen->unfocused) << "the focus rectangle runs through row 3";
    }
}

TEST_F(PresetAuditionSheet, ButtonsStandInAColumnRightOfThePageBelowThePresets) {
    // A sheet with one page shows no tabs, so two are needed to see where they go.
    auto a = page("Timing"), b = page("Velocity");
    FakeAudition command;
    CPresetAuditionPropertySheet sheet(nullptr, &kOptionsClass, &command, u"Quantize", nullptr, 0);
    sheet.AddPage(a.get());
    sheet.AddPage(b.get());
    RECT combo{}, tab{}, pageRect{}, ok{}, cancel{}, audition{}, help{}, client{};
    run(sheet, [&](HWND s) {
        combo = rectIn(s, GetDlgItem(s, CPresetAuditionPropertySheet::kPresets));
        tab = rectIn(s, GetDlgItem(s, AFX_IDC_TAB_CONTROL));
        pageRect = rectIn(s, a->m_hWnd);
        ok = rectIn(s, GetDlgItem(s, IDOK));
        cancel = rectIn(s, GetDlgItem(s, IDCANCEL));
        audition = rectIn(s, GetDlgItem(s, CPresetAuditionPropertySheet::kAudition));
        help = rectIn(s, GetDlgItem(s, IDHELP));
        GetClientRect(s, &client);
    });
    // The low word of the base units is the average character width and the high word its height,
    // so mx is one width and my half a height. With units of 8 by 16 both margins are 8 pixels and
    // the combo is 30 * 8 = 240 wide.
    const LONG units = GetDialogBaseUnits();
    const int mx = LOWORD(units), my = HIWORD(units) / 2;
    EXPECT_EQ(combo.left, mx);
    EXPECT_EQ(combo.top, my);
    EXPECT_EQ(combo.right - combo.left, 30 * LOWORD(units));
    EXPECT_GE(tab.top, combo.bottom) << "the tabs move below the presets";
    EXPECT_GE(pageRect.top, tab.top);
    const int right = std::max(tab.right, pageRect.right);
    // The order is part of the check: y starts at the top of the tabs and moves to the bottom of
    // each button plus my. With my 8 and buttons 23 high from 40, the tops are 40, 71, 102 and
    // 133.
    std::vector<RECT> column{ok, cancel, audition, help};
    int y = tab.top;
    for (const RECT& r : column) {
        EXPECT_EQ(r.left, right + mx);
        EXPECT_EQ(r.top, y);
        y = r.bottom + my;
    }
    EXPECT_NEAR(client.right, help.right + mx, 1) << "the window frame may round by a pixel";
    EXPECT_GE(client.bottom, std::max<LONG>(pageRect.bottom, help.bottom));
}

TEST_F(PresetAuditionSheet, AuditioningDisablesEveryChildAndSwapsTheCaptionUntilTheCommandEnds) {
    auto only = page("Quantize");
    FakeAudition command;
    CPresetAuditionPropertySheet sheet(nullptr, &kOptionsClass, &command, nullptr, nullptr, 0);
    sheet.AddPage(only.get());
    std::vector<HWND> children;
    bool allDisabled = false;
    std::u16string during, after;
    // Runs inside the button press, after the sheet has disabled its children and before Audition
    // returns. EnableAuditionButton stands for the command reporting that playback has begun,
    // which makes the Stop button usable.
    command.during = [&](CPresetAuditionPropertySheet* s) {
        allDisabled = true;
        for (HWND c = GetWindow(s->m_hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            allDisabled = allDisabled && !IsWindowEnabled(c);
        }
        during = platform::ui::windowText(GetDlgItem(s->m_hWnd, CPresetAuditionPropertySheet::kAudition));
        s->EnableAuditionButton();
    };
    bool auditioning = false, buttonEnabled = false, okEnabled = true;
    vexil_test::whenModal({[&] {
        if (!sheet.m_hWnd) return false;
        // The page's value is taken from its control before the audition.
        SetDlgItemTextW(only->m_hWnd, 10, u"77");
        // Sent, not posted: the whole audition call, with its during callback, is over when this
        // returns. As plays is TRUE, the sheet stays in the auditioning state until
        // SetAuditionState(FALSE).
        SendMessageW(sheet.m_hWnd, WM_COMMAND, MAKEWPARAM(CPresetAuditionPropertySheet::kAudition, BN_CLICKED), 0);
        auditioning = sheet.IsAuditioning();
        buttonEnabled = IsWindowEnabled(GetDlgItem(sheet.m_hWnd, CPresetAuditionPropertySheet::kAudition));
        okEnabled = IsWindowEnabled(GetDlgItem(sheet.m_hWnd, IDOK));
        // The command reports the end of the audition.
        sheet.SetAuditionState(FALSE);
        after = platform::ui::windowText(GetDlgItem(sheet.m_hWnd, CPresetAuditionPropertySheet::kAudition));
        // One flag covers two moments. It is false so far if OK was disabled during the audition,
        // and it turns true here if OK did not come back.
        okEnabled = okEnabled || !IsWindowEnabled(GetDlgItem(sheet.m_hWnd, IDOK));
        PostMessageW(sheet.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
    }});
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(command.log, (std::vector<std::string>{"sheet"}));
    EXPECT_TRUE(allDisabled);
    EXPECT_EQ(during, u"Stop");
    EXPECT_TRUE(auditioning);
    EXPECT_TRUE(buttonEnabled) << "enabled again once playback started";
    EXPECT_FALSE(okEnabled) << "OK stays disabled while auditioning and enabled afterwards";
    EXPECT_EQ(after, u"Audition");
    EXPECT_EQ(only->strength.Get(), 77);
}

// Two endings in one sheet. With plays FALSE the command is called once and the sheet leaves the
// auditioning state by itself. The second part sets up a running audition by hand, and the press
// then ends it without calling the command.
TEST_F(PresetAuditionSheet, AFailedAuditionEndsAtOnceAndAPressWhilePlayingStops) {
    auto only = page("Quantize");
    FakeAudition command;
    command.plays = FALSE;
    CPresetAuditionPropertySheet sheet(nullptr, nullptr, &command, nullptr, nullptr, 0);
    sheet.AddPage(only.get());
    bool afterFailure = true, okAfterFailure = false, afterStop = true;
    run(sheet, [&](HWND s) {
        SendMessageW(s, WM_COMMAND, MAKEWPARAM(CPresetAuditionPropertySheet::kAudition, BN_CLICKED), 0);
        afterFailure = sheet.IsAuditioning();
        okAfterFailure = IsWindowEnabled(GetDlgItem(s, IDOK));
        engine_.playing = 1;
        sheet.SetAuditionState(TRUE);
        SendMessageW(s, WM_COMMAND, MAKEWPARAM(CPresetAuditionPropertySheet::kAudition, BN_CLICKED), 0);
        afterStop = sheet.IsAuditioning();
        engine_.playing = 0;
    });
    EXPECT_FALSE(afterFailure);
    EXPECT_TRUE(okAfterFailure);
    EXPECT_FALSE(afterStop);
    EXPECT_EQ(command.log.size(), 1u) << "a press while playing stops instead of auditioning again";
}

}  // namespace

namespace {

TEST_F(PresetAuditionSheet, AChosenPresetIsAppliedToTheOptionsAndShownInThePage) {
    // A preset stored beforehand from the same options.
    auto first = page("Quantize");
    first->strength = CPropInt(90, 0, 100);
    {
        // The saver is gone before the sheet opens, so the sheet has to find Strong in the store
        // and not in a shared object.
        CPresetMgr saver(kOptionsClass, first.get(), nullptr);
        ASSERT_TRUE(saver.SavePreset(u"Strong", false));
    }
    auto only = page("Quantize");
    FakeAudition command;
    CPresetAuditionPropertySheet sheet(nullptr, &kOptionsClass, &command, nullptr, nullptr, 0);
    sheet.AddPage(only.get());
    std::vector<std::u16string> listed;
    std::u16string shown;
    run(sheet, [&](HWND s) {
        HWND combo = GetDlgItem(s, CPresetAuditionPropertySheet::kPresets);
        const int n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            WCHAR text[64] = {};
            SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            listed.emplace_back(text);
        }
        const auto at = std::find(listed.begin(), listed.end(), u"Strong");
        // Leaves the look function only; run() still closes the sheet, and the check for Strong
        // below reports the failure.
        if (at == listed.end()) return;
        // CB_SETCURSEL sends no notification, so the CBN_SELCHANGE that a user's choice would
        // cause is sent by hand.
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at - listed.begin()), 0);
        SendMessageW(s, WM_COMMAND, MAKEWPARAM(CPresetAuditionPropertySheet::kPresets, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
        shown = textOf(only->m_hWnd, 10);
    }, IDOK);
    EXPECT_NE(std::find(listed.begin(), listed.end(), u"Strong"), listed.end());
    EXPECT_EQ(shown, u"90");
    EXPECT_EQ(only->strength.Get(), 90) << "kept by OK";
    // The stored preset outlives the saver, so it is deleted here or later runs would list it. The
    // checks just above are EXPECTs, which lets a failing test get this far.
    CPresetMgr cleaner(kOptionsClass, only.get(), nullptr);
    cleaner.LoadPresetList(false);
    cleaner.DeletePreset(u"Strong");
}

}  // namespace
