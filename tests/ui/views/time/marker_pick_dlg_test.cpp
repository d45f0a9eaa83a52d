// The marker picker through the shell's "pick a marker time": the nine named rows alone without
// markers, the markers after them, a double click choosing like OK, OK without a row being no
// choice; and the mark-MIDI dialog's box and help.
#include "tests/ui/views/time/time_views_fixture.h"

#include "foundation/settings/help.h"
#include "foundation/text/string_helpers.h"
#include "ui/shell/shell_state.h"
#include "ui/views/time/marker_dlg.h"
#include "ui/views/time/marker_pick_dlg.h"

namespace time_views_test {
namespace {

using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;

class MarkerPickTest : public TimeViewsTest {
protected:
    void SetUp() override {
        TimeViewsTest::SetUp();
        SetTimeViewDialogs(&GetTimeViewDialogsImpl());
    }
    void TearDown() override {
        SetTimeViewDialogs(nullptr);
        TimeViewsTest::TearDown();
    }
    // The shell's pick while the steps answer the picker; the rows it offered.
    int Pick(std::int32_t* tick, std::function<void(HWND list)> act) {
        rows = 0;
        labels.clear();
        vexil_test::whenModal({[&] { return FindEditDialog(CMarkerPickDlg::kList) != nullptr; },
                               [this, act] {
                                   const HWND d = FindEditDialog(CMarkerPickDlg::kList);
                                   const HWND list = GetDlgItem(d, CMarkerPickDlg::kList);
                                   const int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
                                   for (int i = 0; i < n; ++i) {
                                       WCHAR text[128] = {};
                                       SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
                                       labels.emplace_back(text);
                                   }
                                   rows = n;
                                   act(list);
                                   return true;
                               }});
        return quorvane_->PickMarkerTime(nullptr, tick);
    }
    static void ClickListRow(HWND list, int row, bool twice) {
        const int l = time_views::LineHeight();
        QWidget* w = platform::ui::qt::widgetOf(list);
        // A double click: the press and release of its first click, then the second.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, row * l + l / 2));
        if (twice)
            QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(20, row * l + l / 2));
    }

    int rows = 0;
    std::vector<CString> labels;
};

TEST_F(MarkerPickTest, NineNamedRowsThenMarkersAndADoubleClickChooses) {
    NewProject();
    seq->SetNowTicks(std::int64_t{1234} << 16);
    std::int32_t tick = -5;
    // Without markers: the nine named rows; the now time row chosen with OK.
    EXPECT_EQ(Pick(&tick, [](HWND list) {
                  ClickListRow(list, 0, false);
                  ClickEditDialogButton(GetParent(list), IDOK);
              }),
              1);
    EXPECT_EQ(rows, CMarkerPickDlg::kFixedRows);
    EXPECT_EQ(labels.front(), CString(LoadResString(CMarkerPickDlg::kFirstLabel)));
    EXPECT_EQ(tick, 1234);

    AddMarker(5 * 960 + 7, u"Chorus", true);
    AddMarker(9 * 960, u"Verse");
    EXPECT_EQ(Pick(&tick, [](HWND list) { ClickListRow(list, CMarkerPickDlg::kFixedRows, true); }), 1);
    ASSERT_EQ(rows, CMarkerPickDlg::kFixedRows + 2);
    EXPECT_EQ(labels[CMarkerPickDlg::kFixedRows], CString(u"Chorus"));
    EXPECT_EQ(labels[CMarkerPickDlg::kFixedRows + 1], CString(u"Verse"));
    // The double-clicked marker, locked to SMPTE (so held in whole frames), at its tick time.
    EXPECT_EQ(tick, time_views::WholeTick(TicksOf(0)));
    EXPECT_NEAR(tick, 5 * 960 + 7, 40);
}

TEST_F(MarkerPickTest, OkWithoutARowAndCancelAreNoChoice) {
    NewProject();
    AddMarker(960, u"Verse");
    std::int32_t tick = 77;
    EXPECT_EQ(Pick(&tick, [](HWND list) { ClickEditDialogButton(GetParent(list), IDOK); }), 0);
    EXPECT_EQ(tick, 77) << "no row: not tick 0";
    EXPECT_EQ(Pick(&tick, [](HWND list) {
                  ClickListRow(list, 1, false);
                  ClickEditDialogButton(GetParent(list), IDCANCEL);
              }),
              0);
    EXPECT_EQ(tick, 77);
}

// A marker at the now time: while the transport runs it takes an automatic name at once; while it
// stands the marker dialog names it first, and Cancel there adds none. Each marker one undo step.
TEST_F(MarkerPickTest, AMarkerAtNowIsNamedAutomaticallyWhilePlayingElseByTheDialog) {
    NewProject();
    seq->SetNowTicks(std::int64_t{1920} << 16);
    ITimeViewDialogs* dialogs = GetTimeViewDialogs();
    ASSERT_NE(dialogs, nullptr);
    const std::int32_t steps = doc->GetUndoHistory()->GetCount();
    shell::SetTransportPlaying(TRUE);
    EXPECT_TRUE(dialogs->InsertMarkerAtNow(doc));
    shell::SetTransportPlaying(FALSE);
    ASSERT_EQ(markers->GetCount(), 1);
    EXPECT_EQ(time_views::WholeTick(TicksOf(0)), 1920);
    EXPECT_FALSE(markers->GetMarker(0)->name.IsEmpty()) << "an automatic name";
    EXPECT_EQ(doc->GetUndoHistory()->GetCount(), steps + 1);

    seq->SetNowTicks(std::int64_t{3840} << 16);
    for (const int button : {IDCANCEL, IDOK}) {
        vexil_test::whenModal({[button] {
            const HWND d = FindEditDialog(CMarkerDlg::kLocked);
            if (!d)
                return false;
            dialog_input::TypeIntoEditDialog(d, CMarkerDlg::kName, "Bridge");
            ClickEditDialogButton(d, button);
            return true;
        }});
        EXPECT_EQ(dialogs->InsertMarkerAtNow(doc), button == IDOK ? TRUE : FALSE);
    }
    ASSERT_EQ(markers->GetCount(), 2);
    EXPECT_EQ(markers->GetMarker(1)->name, CString(u"Bridge"));
    EXPECT_EQ(time_views::WholeTick(TicksOf(1)), 3840);
    EXPECT_EQ(doc->GetUndoHistory()->GetCount(), steps + 2) << "Cancel added no step";
}

// The marker dialog over one record, as the views below the time views open it: Cancel leaves
// the record as it was, OK stores the typed name into it; neither touches the project's markers.
TEST_F(MarkerPickTest, TheRegisteredMarkerDialogEditsARecordOnlyOnOk) {
    NewProject();
    ITimeViewDialogs* dialogs = GetTimeViewDialogs();
    ASSERT_NE(dialogs, nullptr);
    CMarker marker;
    markers->SetMarkerTime(&marker, CXTime(seq->GetTimeServer(), std::int64_t{960} << 16));
    marker.name = u"Verse";
    for (const int button : {IDCANCEL, IDOK}) {
        vexil_test::whenModal({[button] {
            const HWND d = FindEditDialog(CMarkerDlg::kLocked);
            if (!d)
                return false;
            dialog_input::TypeIntoEditDialog(d, CMarkerDlg::kName, "Chorus");
            ClickEditDialogButton(d, button);
            return true;
        }});
        EXPECT_EQ(dialogs->EditMarker(static_cast<CBaseDocument*>(doc), markers, &marker, nullptr), button == IDOK ? TRUE : FALSE);
        EXPECT_EQ(marker.name, CString(button == IDOK ? u"Chorus" : u"Verse"));
    }
    EXPECT_EQ(markers->GetMarkerTicks(marker) >> 16, 960);
    EXPECT_EQ(markers->GetCount(), 0);
    EXPECT_FALSE(dialogs->EditMarker(static_cast<CBaseDocument*>(doc), nullptr, &marker, nullptr));
}

TEST_F(MarkerPickTest, MarkMidiDialogKeepsItsBoxAndOpensItsHelp) {
    NewProject();
    std::vector<std::pair<UINT, std::uintptr_t>> help;
    quorvane_->GetHelpHost() = CHtmlHelpHost([&help](void*, LPCWSTR, UINT command, std::uintptr_t data) -> std::uintptr_t {
        if (command == 0x1C) {  // initialise: hand out a cookie
            *reinterpret_cast<DWORD*>(data) = 1;
            return 1;
        }
        help.emplace_back(command, data);
        return 1;
    });
    ASSERT_TRUE(quorvane_->GetHelpHost().Init(nullptr, nullptr, u"/help/vexil"));
    CMarkMidiDlg dialog(nullptr);
    EXPECT_FALSE(dialog.m_mark);
    dialog_input::WhenDialogWith(CMarkMidiDlg::kCheck, {[](HWND d) { ClickEditDialogButton(d, 0xE146); },
                                                        [](HWND d) { ClickEditDialogButton(d, CMarkMidiDlg::kCheck); },
                                                        [](HWND d) { ClickEditDialogButton(d, IDOK); }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(dialog.m_mark);
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].second, CMarkMidiDlg::kHelpContext);
}

}  // namespace
}  // namespace time_views_test
