// The event-filter page in its sheet, driven through Qt input: the target filter's disabled
// controls, a kind box's click, the reset buttons, and a reopened page's beat and tick ranges.

#include "tests/ui/views/midi/pr_window_fixture.h"

#include "model/time/meter_map.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/views/midi/evt_filt_page.h"
#include "ui/views/midi/evt_filter.h"

namespace pr_window_test {
namespace {

using vexil_test::ModalStep;

// Runs the event-filter sheet as a user would and checks what its page shows and what it writes to
// the filter records. Each test hands Run a list of steps that act while the sheet's modal loop is
// running; a step returns false until the window or state it needs is there, and true once it has
// done its work. Steps copy control states and texts into the test's locals, because the controls
// can only be asked while the sheet is open. The checks follow after the sheet has closed.
class EventFilterPageTest : public PianoRollWindowTest {
protected:
    void SetUp() override {
        PianoRollWindowTest::SetUp();
        ids_ = NewProject(1);
        CMeterEntry meter;
        meter.beats = 5;
        doc_->GetSeq()->GetMeterMap()->Reset(meter);
        // Comes after the meter is set, because a reset filter takes its highest beat from the
        // meter map, here 5.
        ASSERT_TRUE(InitEventFilters(-1, 1));
    }
    void TearDown() override {
        FreeEventFilters();
        PianoRollWindowTest::TearDown();
    }
    // The page of the open sheet, found by one of its controls.
    static HWND Page() {
        // While the modal sheet runs it is the active window, and the page is one of its direct
        // children. Null means that the sheet or page is not up yet, which the steps use as their
        // signal to wait.
        HWND sheet = ::GetActiveWindow();
        if (!sheet)
            return nullptr;
        for (HWND w = ::GetWindow(sheet, GW_CHILD); w; w = ::GetWindow(w, GW_HWNDNEXT))
            if (::GetDlgItem(w, 1506))
                return w;
        return nullptr;
    }
    static HWND Item(int id) { return Page() ? ::GetDlgItem(Page(), id) : nullptr; }
    static bool Enabled(int id) { return ::IsWindowEnabled(Item(id)) != FALSE; }
    static std::u16string Text(int id) {
        WCHAR buffer[64] = {};
        ::GetWindowTextW(Item(id), buffer, 64);
        return buffer;
    }
    static ModalStep Click(int id) {
        return [id] {
            HWND w = Item(id);
            if (!w)
                return false;
            QWidget* widget = platform::ui::qt::widgetOf(w);
            // Clicks near the left edge, since the centre of a wide check box can lie beyond its
            // label, where a click does nothing.
            QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, widget->height() / 2));
            return true;
        };
    }
    static ModalStep ClickSheet(int id) {
        return [id] {
            if (!Page())
                return false;
            // OK and Cancel belong to the sheet, not to the page, so Item would not find them. The
            // Page test before this makes sure that the active window really is the filter sheet.
            HWND w = ::GetDlgItem(::GetActiveWindow(), id);
            if (!w)
                return false;
            QTest::mouseClick(platform::ui::qt::widgetOf(w), Qt::LeftButton);
            return true;
        };
    }
    // The field's text replaced by typing: all of it selected with Ctrl+A first.
    static ModalStep Type(int id, const char* text) {
        // Only the pointer is captured, so the text must outlive the step; the tests pass string
        // literals.
        return [id, text] {
            HWND w = Item(id);
            if (!w)
                return false;
            ::SetFocus(w);
            QWidget* widget = platform::ui::qt::widgetOf(w);
            QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(widget, text);
            return true;
        };
    }
    static ModalStep Do(std::function<void()> action) {
        return [action] {
            if (!Page())
                return false;
            action();
            return true;
        };
    }
    // The steps are queued first because RunEventFilterSheet returns only once the sheet is
    // closed, so the last step has to click OK or Cancel. The result is true after OK and false
    // after Cancel.
    BOOL Run(std::vector<int> indices, std::vector<ModalStep> steps) {
        vexil_test::whenModal(std::move(steps));
        const BOOL ok = RunEventFilterSheet(doc_->GetSeq(), indices);
        Pump();
        return ok;
    }
    std::vector<std::int32_t> ids_;
};

// Filter 2 is the interpolate target. Its key and channel bounds can be edited, while the kind
// boxes, the exclude box, and the beat and tick bounds are disabled.
TEST_F(EventFilterPageTest, TheTargetFilterEditsOnlyValueRanges) {
    struct States {
        bool noteBox, waveBox, exclude, keyLow, channelLow, beatHigh, tickLow, resetNone, resetAll;
    } s{};
    const BOOL ok = Run({2}, {
        Do([&] {
            s = {Enabled(1506), Enabled(1559), Enabled(1507), Enabled(1508), Enabled(1568),
                 Enabled(1571), Enabled(1572), Enabled(CEvtFiltPropPage::kResetNone),
                 Enabled(CEvtFiltPropPage::kResetAll)};
        }),
        ClickSheet(IDCANCEL),
    });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(s.noteBox);
    EXPECT_FALSE(s.waveBox);
    EXPECT_FALSE(s.exclude);
    EXPECT_TRUE(s.keyLow);
    EXPECT_TRUE(s.channelLow);
    EXPECT_FALSE(s.beatHigh);
    EXPECT_FALSE(s.tickLow);
    EXPECT_FALSE(s.resetNone);
    EXPECT_TRUE(s.resetAll);
}

TEST_F(EventFilterPageTest, AKindBoxFollowsItsRangesAndTheResetsSetTheSwitches) {
    // Each start value is the opposite of, or differs from, the expected one, so a step that never
    // ran cannot let the checks pass.
    bool keyLowAfterClick = true, excludeAfterClick = true, velocityAfterAll = false;
    int noteSwitchAfterClick = -1;
    const BOOL ok = Run({0}, {
        Click(1506),
        [&] {
            if (!Page() || Enabled(1508))
                return false;  // the click has not arrived yet
            keyLowAfterClick = Enabled(1508);
            excludeAfterClick = Enabled(1507);
            // Read while the sheet is still open: a 0 here shows that the click reaches the record
            // without waiting for OK.
            noteSwitchAfterClick = GetEventFilter(0)->kinds[kFiltNote];
            return true;
        },
        Click(CEvtFiltPropPage::kResetNone),
        [&] { return Page() && !Enabled(1520); },  // key aftertouch's ranges follow its switch
        Click(CEvtFiltPropPage::kResetAll),
        [&] {
            // The velocity bound was disabled along with the note switch, so its being enabled
            // again shows that the second reset has arrived.
            if (!Page() || !Enabled(1511))
                return false;
            velocityAfterAll = Enabled(1511);
            return true;
        },
        ClickSheet(IDOK),
    });
    EXPECT_TRUE(ok);
    EXPECT_FALSE(keyLowAfterClick);
    EXPECT_FALSE(excludeAfterClick);
    EXPECT_EQ(noteSwitchAfterClick, 0);
    EXPECT_TRUE(velocityAfterAll);
    for (int s = 0; s < kFiltSwitchCount; ++s)
        EXPECT_NE(GetEventFilter(0)->kinds[s], 0) << s;
}

TEST_F(EventFilterPageTest, ConversionsAndAReopenedPageShowTheWidestBeatAndTickRanges) {
    // The reference is used across both runs of the sheet; the table is freed only in TearDown.
    EVENT_FILTER& f = *GetEventFilter(0);
    f.ranges[kRangeChannel] = {2, 9, 0};
    f.ranges[kRangeWheel] = {0, 16383, 0};
    f.ranges[kRangeBank] = {0, 100, 0};
    std::u16string channelLow, wheelLow, bankLow, beatHigh, tickHigh;
    EXPECT_TRUE(Run({0}, {
        Do([&] {
            channelLow = Text(1568);
            wheelLow = Text(1557);
            bankLow = Text(1546);
            beatHigh = Text(1571);
            tickHigh = Text(1573);
        }),
        // Narrower beat and tick ranges, kept with OK.
        Type(1571, "2"),
        [&] { return Page() && Text(1571) == u"2"; },
        Type(1573, "2"),
        [&] { return Page() && Text(1573) == u"2"; },
        ClickSheet(IDOK),
    }));
    // Stored and shown values differ: channel 2 is shown counted from one as 3, wheel 0 as 0 -
    // 8192 = -8192, and bank 0 as -1, meaning no bank.
    EXPECT_EQ(channelLow, u"3");
    EXPECT_EQ(wheelLow, u"-8192");
    EXPECT_EQ(bankLow, u"-1");
    EXPECT_EQ(beatHigh, u"5");
    EXPECT_EQ(tickHigh, u"3839");
    EXPECT_EQ(f.ranges[kRangeBeat].high, 2u);
    EXPECT_EQ(f.ranges[kRangeTick].high, 2u);
    // OK converts the shown texts back, so the untouched 3 and -8192 are stored as 2 and 0 again.
    EXPECT_EQ(f.ranges[kRangeChannel].low, 2u);
    EXPECT_EQ(f.ranges[kRangeWheel].low, 0u);

    EXPECT_FALSE(Run({0}, {
        Do([&] {
            beatHigh = Text(1571);
            tickHigh = Text(1573);
        }),
        ClickSheet(IDCANCEL),
    }));
    EXPECT_EQ(beatHigh, u"5");
    EXPECT_EQ(tickHigh, u"3839");
    // The first run stored 2 in both records. Reopening widens them again, and Cancel does not
    // bring the 2 back.
    EXPECT_EQ(f.ranges[kRangeBeat].high, 5u);
    EXPECT_EQ(f.ranges[kRangeTick].high, 3839u);
}

}  // namespace
}  // namespace pr_window_test
