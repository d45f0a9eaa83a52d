// The option dialogs of the edit commands driven by real input: the length dialog's stretch
// mode holding the percentage within 25..400, the nudge page's groups enabling the controls of
// their time type and unit, and the quick-delete choices kept in their shared words.
#include <QApplication>
#include <QTest>

#include <array>
#include <memory>
#include <vector>
#include <string>

#include "foundation/settings/reg_key.h"
#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/commands/seq_time_hosts.h"
#include "tests/ui/commands/ui_journal_fixture.h"
#include "ui/commands/length_dlg.h"
#include "ui/commands/nudge_prop_page.h"
#include "ui/commands/nudge_settings.h"
#include "ui/commands/pitch_change_marker_dlg.h"
#include "ui/commands/quick_delete_dlg.h"
#include "ui/framework/dialogs/gen_property_sheet.h"

namespace {

using vexil_test::kTick;

using dialog_input::ClickEditDialogButton;
using dialog_input::DarkPixelsOf;
using dialog_input::FindEditDialog;
using dialog_input::ShownText;
using dialog_input::TypeIntoEditDialog;

class EditOptionDialogsTest : public vexil_test::UiJournalFixture {};

TEST_F(EditOptionDialogsTest, LengthStretchModeHoldsThePercentWithinItsRange) {
    CLengthDlg dialog(nullptr);
    std::u16string capped, raised, freed;
    bool enabledInStretch = false, enabledOutside = true, boxHidden = false;
    // The stretch box is hidden, so no click can reach it: it is checked and reported as the
    // button's own click would be.
    const auto switchStretch = [](HWND d, bool on) {
        CheckDlgButton(d, CLengthDlg::kStretch, on ? BST_CHECKED : BST_UNCHECKED);
        SendMessageW(d, WM_COMMAND, MAKEWPARAM(CLengthDlg::kStretch, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(d, CLengthDlg::kStretch)));
    };
    // Each typed text reaches the dialog on a later turn of its loop: one step per change.
    HWND d = nullptr;
    vexil_test::whenModal({[&] {
                               d = FindEditDialog(CLengthDlg::kPercent);
                               if (!d)
                                   return false;
                               boxHidden = !IsWindowVisible(GetDlgItem(d, CLengthDlg::kStretch));
                               enabledOutside = IsWindowEnabled(GetDlgItem(d, CLengthDlg::kMode));
                               TypeIntoEditDialog(d, CLengthDlg::kPercent, QStringLiteral("1000"));
                               return true;
                           },
                           [&] {
                               switchStretch(d, true);
                               capped = ShownText(d, CLengthDlg::kPercent);
                               enabledInStretch = IsWindowEnabled(GetDlgItem(d, CLengthDlg::kMode)) &&
                                                  IsWindowEnabled(GetDlgItem(d, CLengthDlg::kAmount));
                               switchStretch(d, false);
                               TypeIntoEditDialog(d, CLengthDlg::kPercent, QStringLiteral("10"));
                               return true;
                           },
                           [&] {
                               switchStretch(d, true);
                               raised = ShownText(d, CLengthDlg::kPercent);
                               switchStretch(d, false);
                               TypeIntoEditDialog(d, CLengthDlg::kPercent, QStringLiteral("5000"));
                               return true;
                           },
                           [&] {
                               ClickEditDialogButton(d, IDOK);
                               return true;
                           }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(boxHidden);
    EXPECT_FALSE(enabledOutside);
    EXPECT_EQ(capped, u"400");
    EXPECT_TRUE(enabledInStretch);
    EXPECT_EQ(raised, u"25");
    EXPECT_EQ(dialog.m_percent.Get(), 5000) << "out of the stretch mode the range is 1..5000 again";
    EXPECT_EQ(dialog.m_mode, 2);
}

TEST_F(EditOptionDialogsTest, NudgeGroupsEnableTheControlsOfTheirTypeAndUnit) {
    CNudgePropPage page;
    std::array<CNudgeProps, 3> settings{CNudgeProps::Absolute(CNudgeProps::kMilliseconds, 10),
                                        CNudgeProps::Absolute(CNudgeProps::kFrames, 1),
                                        CNudgeProps::Absolute(CNudgeProps::kFrames, 2)};
    page.SetSettings(settings);
    CGenPropertySheet sheet(u"Options", nullptr, 0);
    sheet.AddPage(&page);
    const auto& g1 = CNudgePropPage::kControls[0];
    const auto& g2 = CNudgePropPage::kControls[1];
    struct Seen {
        bool noteCombo, unitCombo, anyAmount, anyOtherShown, ms, msVisible, framesVisible;
    };
    Seen musical{}, millis{};
    // The first group's milliseconds as painted: black "10", then greyed out.
    int inkAbsolute = -1, inkMusical = -1;
    const auto look = [](HWND p, const CNudgePropPage::GroupControls& c, int shown) {
        Seen s{};
        s.noteCombo = IsWindowEnabled(GetDlgItem(p, c.noteCombo));
        s.unitCombo = IsWindowEnabled(GetDlgItem(p, c.unitCombo));
        for (int id : {c.seconds, c.milliseconds, c.frames, c.samples, c.ticks})
            if (id != shown) {
                s.anyAmount = s.anyAmount || IsWindowEnabled(GetDlgItem(p, id));
                s.anyOtherShown = s.anyOtherShown || IsWindowVisible(GetDlgItem(p, id));
            }
        s.ms = IsWindowEnabled(GetDlgItem(p, c.milliseconds));
        s.msVisible = IsWindowVisible(GetDlgItem(p, c.milliseconds));
        s.framesVisible = IsWindowVisible(GetDlgItem(p, c.frames));
        return s;
    };
    vexil_test::whenModal({[&] {
                               if (!page.m_hWnd || !IsWindowVisible(page.m_hWnd))
                                   return false;
                               inkAbsolute = DarkPixelsOf(GetDlgItem(page.m_hWnd, g1.milliseconds));
                               // Group 1 to the musical type: only its note-value combo stays.
                               ClickEditDialogButton(page.m_hWnd, g1.musical);
                               return true;
                           },
                           [&] {
                               const HWND p = page.m_hWnd;
                               musical = look(p, g1, -1);
                               inkMusical = DarkPixelsOf(GetDlgItem(p, g1.milliseconds));
                               // Group 2 from frames to milliseconds by its unit combo.
                               const HWND units = GetDlgItem(p, g2.unitCombo);
                               SendMessageW(units, CB_SETCURSEL, CNudgeProps::kMilliseconds, 0);
                               SendMessageW(p, WM_COMMAND, MAKEWPARAM(g2.unitCombo, CBN_SELCHANGE),
                                            reinterpret_cast<LPARAM>(units));
                               millis = look(p, g2, g2.milliseconds);
                               TypeIntoEditDialog(p, g2.milliseconds, QStringLiteral("250"));
                               return true;
                           },
                           [&] {
                               ClickEditDialogButton(sheet.m_hWnd, IDOK);
                               return true;
                           }});
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_GT(inkAbsolute, 0);
    EXPECT_EQ(inkMusical, 0) << "a disabled amount is painted without black text";
    EXPECT_TRUE(musical.noteCombo);
    EXPECT_FALSE(musical.unitCombo);
    EXPECT_FALSE(musical.anyAmount);
    EXPECT_FALSE(musical.ms);
    EXPECT_TRUE(millis.ms && millis.msVisible);
    EXPECT_FALSE(millis.framesVisible);
    EXPECT_FALSE(millis.anyAmount);
    EXPECT_FALSE(millis.anyOtherShown);
    const auto& out = page.GetSettings();
    EXPECT_EQ(out[0].timeType.Get(), CNudgeProps::kMusical);
    EXPECT_EQ(out[1].absoluteUnit.Get(), CNudgeProps::kMilliseconds);
    EXPECT_EQ(out[1].milliseconds.Get(), 250);
    EXPECT_EQ(out[2].frames.Get(), 2);
    EXPECT_EQ(CNudgePropPage::GetNoteValue(0), 1);
    EXPECT_EQ(CNudgePropPage::GetNoteValue(11), 48000);
}

// The options sheet hands the page the stored settings and, after OK only, takes the page's
// copies back into the "Nudge" store.
TEST_F(EditOptionDialogsTest, TheNudgeSheetHandsThePageTheStoredSettingsAndKeepsThemOnOk) {
    CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"Nudge");
    CAppRegKey(u"Nudge", 1, kRegRootCurrentUser, FALSE).SetDWord(u"Milliseconds1", 40);
    LoadNudgeSettings();
    const auto& g1 = CNudgePropPage::kControls[0];
    // One run of the sheet: the first group's milliseconds as shown, then typed, then the button.
    const auto runSheet = [&](const QString& typed, int button) {
        CNudgePropPage page;
        HandNudgeSettingsTo(page);
        CGenPropertySheet sheet(u"Options", nullptr, 0);
        sheet.AddPage(&page);
        std::u16string shown;
        vexil_test::whenModal({[&] {
                                   if (!page.m_hWnd || !IsWindowVisible(page.m_hWnd))
                                       return false;
                                   shown = ShownText(page.m_hWnd, g1.milliseconds);
                                   TypeIntoEditDialog(page.m_hWnd, g1.milliseconds, typed);
                                   return true;
                               },
                               [&] {
                                   ClickEditDialogButton(sheet.m_hWnd, button);
                                   return true;
                               }});
        if (sheet.DoModal() == IDOK)
            TakeNudgeSettingsFrom(page);
        return shown;
    };
    EXPECT_EQ(runSheet(QStringLiteral("250"), IDOK), u"40");
    EXPECT_EQ(runSheet(QStringLiteral("300"), IDCANCEL), u"250");
    // What the store holds: the OK's value, not the cancelled one.
    LoadNudgeSettings();
    EXPECT_EQ(GetNudgeSettings()[0].milliseconds.Get(), 250);
    EXPECT_EQ(GetNudgeSettings()[1].frames.Get(), 1) << "the other groups stay as they were";
    CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"Nudge");
    LoadNudgeSettings();
}

TEST_F(EditOptionDialogsTest, QuickDeleteKeepsItsChoicesInTheSharedWords) {
    EXPECT_TRUE(CQuickDeleteDlg::GetSharedPassOn());
    EXPECT_TRUE(CQuickDeleteDlg::GetSharedRemove());
    {
        CQuickDeleteDlg dialog(nullptr);
        vexil_test::whenModal({[&] {
            HWND d = FindEditDialog(CQuickDeleteDlg::kPassOn);
            if (!d)
                return false;
            ClickEditDialogButton(d, CQuickDeleteDlg::kPassOn);
            ClickEditDialogButton(d, IDOK);
            return true;
        }});
        EXPECT_EQ(dialog.DoModal(), IDOK);
    }
    EXPECT_FALSE(CQuickDeleteDlg::GetSharedPassOn());
    EXPECT_TRUE(CQuickDeleteDlg::GetSharedRemove());
    // A new dialog shows the shared words; Cancel leaves them.
    bool passOnShown = true;
    {
        CQuickDeleteDlg dialog(nullptr);
        vexil_test::whenModal({[&] {
            HWND d = FindEditDialog(CQuickDeleteDlg::kPassOn);
            if (!d)
                return false;
            passOnShown = IsDlgButtonChecked(d, CQuickDeleteDlg::kPassOn) == BST_CHECKED;
            ClickEditDialogButton(d, CQuickDeleteDlg::kRemove);
            ClickEditDialogButton(d, IDCANCEL);
            return true;
        }});
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
    EXPECT_FALSE(passOnShown);
    EXPECT_TRUE(CQuickDeleteDlg::GetSharedRemove());
    CQuickDeleteDlg::SetShared(TRUE, TRUE);
}

}  // namespace

// The pitch-marker dialog on a marker of key D (5): a typed name that is none of the twelve keys
// leaves the key when the combo loses the focus; a chosen key renames the marker.
TEST_F(EditOptionDialogsTest, PitchMarkerKeepsItsKeyForAnUnknownNameAndIsRenamedToAChosenKey) {
    CMarkerMap* map = seq->GetMarkerMap();
    CMarker added;
    added.pitch = 5;
    added.name = CString(u"first");
    map->SetMarkerTime(&added, CXTime(seq->GetTimeServer(), std::int64_t{960} * kTick));
    ASSERT_GE(map->AddMarker(added), 0);
    CMarker* marker = map->GetMarker(0);
    ASSERT_NE(marker, nullptr);
    // Without a time host the time field can never be read back: the dialog is not shown.
    EXPECT_FALSE(RunPitchChangeMarkerDlg(map, marker, nullptr, nullptr));
    vexil_test::SeqTimeHosts times(seq);
    struct Case {
        const char* what;
        QString typed;
        std::int32_t pitch;
        const char16_t* name;
    };
    // The key combo as painted after each lookup: "D", then "G#".
    std::vector<int> keyInk;
    const Case cases[] = {{"H is no key", QStringLiteral("H"), 5, u"D"}, {"a typed key", QStringLiteral("G#"), 11, u"G#"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string typedText, shownAfterTyping;
        HWND d = nullptr;
        // Each typed key reaches the dialog on a later turn of its loop: one step per change.
        vexil_test::whenModal({[&] {
                                   d = FindEditDialog(CPitchChangeMarkerDlg::kKey);
                                   if (!d)
                                       return false;
                                   // The key combo's text is cleared with Backspace, then typed.
                                   const HWND combo = GetDlgItem(d, CPitchChangeMarkerDlg::kKey);
                                   SetFocus(combo);
                                   for (std::size_t i = ShownText(d, CPitchChangeMarkerDlg::kKey).size(); i > 0; --i)
                                       vexil_test::typeKey(combo, Qt::Key_Backspace);
                                   QTest::keyClicks(platform::ui::qt::widgetOf(combo), c.typed);
                                   return true;
                               },
                               [&] {
                                   typedText = ShownText(d, CPitchChangeMarkerDlg::kKey);
                                   // Tab takes the focus from the combo: the typed name is looked up.
                                   vexil_test::typeKey(d, Qt::Key_Tab);
                                   return true;
                               },
                               [&] {
                                   shownAfterTyping = ShownText(d, CPitchChangeMarkerDlg::kKey);
                                   keyInk.push_back(DarkPixelsOf(GetDlgItem(d, CPitchChangeMarkerDlg::kKey)));
                                   ClickEditDialogButton(d, IDOK);
                                   return true;
                               }});
        EXPECT_TRUE(RunPitchChangeMarkerDlg(map, marker, nullptr, &times));
        EXPECT_EQ(typedText, c.typed.toStdU16String());
        EXPECT_EQ(shownAfterTyping, std::u16string(c.name));
        EXPECT_EQ(marker->pitch, c.pitch);
        EXPECT_EQ(std::u16string(marker->name.GetString()), std::u16string(c.name));
        EXPECT_EQ(map->GetMarkerTicks(*marker), std::int64_t{960} * kTick) << "the time read back unchanged";
    }
    ASSERT_EQ(keyInk.size(), 2u);
    EXPECT_GT(keyInk[0], 0);
    EXPECT_GT(keyInk[1], keyInk[0]) << "G# paints more than D";
}
