// The track pickers driven by clicks and keys: the owner-drawn lists hold a row per track and a
// new-track row answering the track count; the several-tracks picker enables OK only while a row
// is selected and beeps at an OK with none; the subset picker lists only the offered tracks and
// answers -1 without a choice; the rows are painted with the highlight colour and the track
// number, as read from the list's back buffer.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/commands/journal_fixture.h"
#include "ui/commands/track_pickers.h"
#include "ui/framework/app/base_app.h"

namespace {

using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;
using Step = std::function<void(HWND)>;
constexpr int kList = CTrackPickerListDlg::kList;

HWND ListOf(HWND dialog) { return GetDlgItem(dialog, kList); }

RECT RowRect(HWND dialog, int row) {
    RECT r{};
    SendMessageW(ListOf(dialog), LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    return r;
}

void ClickRow(HWND dialog, int row) {
    const RECT r = RowRect(dialog, row);
    QTest::mouseClick(platform::ui::qt::widgetOf(ListOf(dialog)), Qt::LeftButton, Qt::NoModifier,
                      QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

void DoubleClickAt(HWND dialog, int y) {
    QTest::mouseDClick(platform::ui::qt::widgetOf(ListOf(dialog)), Qt::LeftButton, Qt::NoModifier,
                       QPoint(20, y));
}

bool OkEnabled(HWND dialog) { return IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE; }

std::u16string RowText(HWND dialog, int row) {
    WCHAR text[128] = {};
    SendMessageW(ListOf(dialog), LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
    return text;
}

class TrackPickersTest : public vexil_test::JournalFixture {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override {
        JournalFixture::SetUp();
        app_ = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        app_->CreateDisplayFonts(8, 0, 700, nullptr, nullptr);
        const char16_t* names[] = {u"Bass", u"Drums", u"Keys", u"Lead", u"Pad"};
        for (std::int32_t id = 1; id <= 5; ++id)
            Track(id)->SetName(CString(names[id - 1]));
    }
    void TearDown() override {
        platform::ui::destroyThreadWindows();
        app_.reset();
        JournalFixture::TearDown();
    }
    // Runs the dialog, acting on it with the steps once it shows; its DoModal answer.
    LONG_PTR Run(CDialog& dialog, std::vector<Step> steps) {
        dialog_input::WhenDialogWith(kList, std::move(steps));
        return dialog.DoModal();
    }

    std::unique_ptr<CBaseApp> app_;
};

std::set<std::int32_t> Members(const CSet<std::int32_t>& set) {
    std::set<std::int32_t> out;
    for (int i = 0; i < set.GetCount(); ++i)
        out.insert(set.GetAt(i));
    return out;
}

TEST_F(TrackPickersTest, TheSingleTrackPickerOffersEachTrackAndANewTrackRow) {
    // Opened on row 2; the last of six rows chosen answers the track count.
    std::int32_t position = 2;
    CPickTrackDlg pick(&position, &document, nullptr);
    int rows = -1;
    LRESULT opened = -1;
    ASSERT_EQ(Run(pick, {[&](HWND d) {
                             rows = static_cast<int>(SendMessageW(ListOf(d), LB_GETCOUNT, 0, 0));
                             opened = SendMessageW(ListOf(d), LB_GETCURSEL, 0, 0);
                             ClickRow(d, 5);
                         },
                         [](HWND d) { ClickEditDialogButton(d, IDOK); }}),
              IDOK);
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(position, 5);

    // A double-click on a row confirms it; Cancel after choosing a row keeps the caller's value.
    CPickTrackDlg again(&position, &document, nullptr);
    ASSERT_EQ(Run(again, {[](HWND d) {
                              ClickRow(d, 3);
                              DoubleClickAt(d, (RowRect(d, 3).top + RowRect(d, 3).bottom) / 2);
                          }}),
              IDOK);
    EXPECT_EQ(position, 3);
    CPickTrackDlg cancelled(&position, &document, nullptr);
    ASSERT_EQ(Run(cancelled, {[](HWND d) { ClickRow(d, 0); },
                              [](HWND d) { ClickEditDialogButton(d, IDCANCEL); }}),
              IDCANCEL);
    EXPECT_EQ(position, 3);
}

TEST_F(TrackPickersTest, TheTracksPickerEnablesOkOnlyWithASelectionAndBeepsAtOkWithNone) {
    CSet<std::int32_t> picked;
    CPickTracksDlg pick(&picked, &document, nullptr);
    bool atOpening = true, afterOne = false, afterNone = true, stillOpen = false;
    int rows = -1;
    unsigned beeps = 0;
    ASSERT_EQ(Run(pick,
                  {[&](HWND d) {
                       rows = static_cast<int>(SendMessageW(ListOf(d), LB_GETCOUNT, 0, 0));
                       atOpening = OkEnabled(d);
                       // Enter on a disabled OK does nothing.
                       QTest::keyClick(platform::ui::qt::widgetOf(ListOf(d)), Qt::Key_Return);
                   },
                   [](HWND d) { ClickRow(d, 1); },
                   [&](HWND d) {
                       afterOne = OkEnabled(d);
                       ClickRow(d, 1);
                   },
                   [&](HWND d) {
                       afterNone = OkEnabled(d);
                       // A double-click below the rows asks for OK with nothing selected.
                       beeps = platform::ui::beepCount();
                       DoubleClickAt(d, RowRect(d, 5).bottom + 10);
                   },
                   [&](HWND d) {
                       stillOpen = IsWindowVisible(d) != FALSE;
                       beeps = platform::ui::beepCount() - beeps;
                       ClickRow(d, 0);
                       ClickRow(d, 2);
                       ClickRow(d, 5);
                   },
                   [](HWND d) { ClickEditDialogButton(d, IDOK); }}),
              IDOK);
    EXPECT_EQ(rows, 6);
    EXPECT_FALSE(atOpening);
    EXPECT_TRUE(afterOne);
    EXPECT_FALSE(afterNone);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(beeps, 1u);
    EXPECT_EQ(Members(picked), (std::set<std::int32_t>{0, 2, 5}));

    // Opened on a set: its rows are selected and OK is on; Cancel keeps the set.
    std::set<int> selected;
    bool okOn = false;
    CPickTracksDlg cancelled(&picked, &document, nullptr);
    ASSERT_EQ(Run(cancelled, {[&](HWND d) {
                                  for (int i = 0; i < 6; ++i)
                                      if (SendMessageW(ListOf(d), LB_GETSEL, static_cast<WPARAM>(i), 0) > 0)
                                          selected.insert(i);
                                  okOn = OkEnabled(d);
                                  ClickRow(d, 3);
                              },
                              [](HWND d) { ClickEditDialogButton(d, IDCANCEL); }}),
              IDCANCEL);
    EXPECT_EQ(selected, (std::set<int>{0, 2, 5}));
    EXPECT_TRUE(okOn);
    EXPECT_EQ(Members(picked), (std::set<std::int32_t>{0, 2, 5}));
}

TEST_F(TrackPickersTest, TheSubsetPickerListsTheOfferedTracksAndAnswersTheChosenId) {
    struct Case {
        std::int32_t callerId;
        int openedOn;       // the row selected at opening
        int clicked;        // -1: none
        std::int32_t answer;
    };
    // Offered: positions 4, 1, 9 (no track there) and 2, i.e. tracks 5, 2 and 3.
    const std::vector<std::int32_t> offered{4, 1, 9, 2};
    const Case cases[] = {
        {2, 1, 2, 3},    // opens on the caller's track, another is chosen
        {2, 1, -1, 2},   // OK as it opened keeps the caller's track
        {4, -1, -1, -1}, // the caller's track is not offered: nothing selected, OK answers -1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callerId);
        std::int32_t id = c.callerId;
        CPickTrackSubsetDlg pick(&id, offered, &document, nullptr);
        std::vector<std::u16string> texts;
        LRESULT opened = -2;
        ASSERT_EQ(Run(pick, {[&](HWND d) {
                                 const int n = static_cast<int>(SendMessageW(ListOf(d), LB_GETCOUNT, 0, 0));
                                 for (int i = 0; i < n; ++i)
                                     texts.push_back(RowText(d, i));
                                 opened = SendMessageW(ListOf(d), LB_GETCURSEL, 0, 0);
                                 if (c.clicked >= 0)
                                     ClickRow(d, c.clicked);
                             },
                             [](HWND d) { ClickEditDialogButton(d, IDOK); }}),
                  IDOK);
        EXPECT_EQ(texts, (std::vector<std::u16string>{u"  5: Pad", u"  2: Drums", u"  3: Keys"}));
        EXPECT_EQ(opened, c.openedOn);
        EXPECT_EQ(id, c.answer);
    }
}

// The list's pixels: backgrounds in the highlight or window colour, the number column holding
// the row's number in the matching text colour, the new-track row's text further right.
TEST_F(TrackPickersTest, TheRowsArePaintedWithTheHighlightAndTheTrackNumber) {
    // Eleven tracks, so that row 10 shows "11", twice the ink of row 0's "1".
    AddTracks({6, 7, 8, 9, 10, 11});
    for (std::int32_t id = 6; id <= 11; ++id)
        Track(id)->SetName(CString(u"Strings"));
    CSet<std::int32_t> picked;
    picked.Add(2);
    picked.Add(11);
    CPickTracksDlg pick(&picked, &document, nullptr);
    const int avg = GetDisplayFonts().avgCharWidth;
    ASSERT_GT(avg, 0);
    struct RowInk {
        COLORREF background = 0;
        int numberInk = 0;   // pixels of the row's text colour before the name column
        int otherInk = 0;    // pixels of the other state's text or fill colour in the row
        int nameInk = 0;     // pixels of the row's text colour from the name column on
    };
    std::vector<RowInk> rows;
    int itemHeight = 0;
    ASSERT_EQ(Run(pick, {[&](HWND d) {
                             const HWND list = ListOf(d);
                             itemHeight = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
                             InvalidateRect(list, nullptr, TRUE);
                             UpdateWindow(list);
                             for (int i = 0; i < 12; ++i) {
                                 const RECT r = RowRect(d, i);
                                 const bool on = SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0;
                                 const COLORREF ink = GetSysColor(on ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
                                 const COLORREF other = GetSysColor(on ? COLOR_WINDOWTEXT : COLOR_HIGHLIGHT);
                                 RowInk row;
                                 row.background = platform::ui::clientPixel(list, r.right - 2, (r.top + r.bottom) / 2);
                                 for (int y = r.top + 1; y < r.bottom - 1; ++y)
                                     for (int x = r.left + 1; x < r.right - 1; ++x) {
                                         const COLORREF p = platform::ui::clientPixel(list, x, y);
                                         row.otherInk += p == other;
                                         if (x < r.left + 5 * avg) {
                                             row.numberInk += p == ink;
                                         } else {
                                             row.nameInk += p == ink;
                                         }
                                     }
                                 rows.push_back(row);
                             }
                         },
                         [](HWND d) { ClickEditDialogButton(d, IDCANCEL); }}),
              IDCANCEL);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(itemHeight, GetDisplayFonts().lineHeight + 2);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const bool on = i == 2 || i == 11;
        EXPECT_EQ(rows[static_cast<std::size_t>(i)].background, GetSysColor(on ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        EXPECT_EQ(rows[static_cast<std::size_t>(i)].otherInk, 0);
        EXPECT_GT(rows[static_cast<std::size_t>(i)].nameInk, 0);
        if (i < 11)
            EXPECT_GT(rows[static_cast<std::size_t>(i)].numberInk, 0);
    }
    // Row i shows i + 1: "11" is two of row 0's "1"; the new-track row has no number.
    EXPECT_EQ(rows[10].numberInk, 2 * rows[0].numberInk);
    EXPECT_EQ(rows[11].numberInk, 0);
}

}  // namespace
