// The interpolate target's one-key ranges: a key typed into the page in the spelling the project's
// key implies keeps, once the sheet is confirmed, the spelling choice of that key, which its
// script lines carry.

#include "tests/ui/views/midi/pr_window_fixture.h"

#include "model/time/meter_map.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/views/midi/evt_filt_page.h"
#include "ui/views/midi/evt_filter.h"

namespace pr_window_test {
namespace {

class TargetKeySpellingTest : public PianoRollWindowTest {
protected:
    void SetUp() override {
        PianoRollWindowTest::SetUp();
        NewProject(1);
        ASSERT_TRUE(InitEventFilters(-1, 1));
    }
    void TearDown() override {
        FreeEventFilters();
        PianoRollWindowTest::TearDown();
    }
    void SetKeySignature(std::int32_t key) {
        CMeterEntry meter;
        meter.beats = 5;
        meter.key = key;
        doc_->GetSeq()->GetMeterMap()->Reset(meter);
    }
    static HWND Item(int id) {
        HWND sheet = ::GetActiveWindow();
        for (HWND w = sheet ? ::GetWindow(sheet, GW_CHILD) : nullptr; w; w = ::GetWindow(w, GW_HWNDNEXT))
            if (HWND item = ::GetDlgItem(w, id))
                return item;
        return nullptr;
    }
    // Replaces the field's whole text by typing.
    static vexil_test::ModalStep Type(int id, const char* text) {
        return [id, text] {
            HWND w = Item(id);
            if (!w)
                return false;
            ::SetFocus(w);
            QWidget* widget = platform::ui::qt::widgetOf(w);
            ::SendMessageW(w, EM_SETSEL, 0, -1);
            QTest::keyClicks(widget, text);
            return true;
        };
    }
    static vexil_test::ModalStep Ok() {
        return [] {
            HWND sheet = ::GetActiveWindow();
            HWND ok = sheet ? ::GetDlgItem(sheet, IDOK) : nullptr;
            if (!ok || !Item(1508))
                return false;
            QTest::mouseClick(platform::ui::qt::widgetOf(ok), Qt::LeftButton);
            return true;
        };
    }
};

TEST_F(TargetKeySpellingTest, AOneKeyTargetKeepsTheSpellingItHasInTheProjectsKey) {
    struct Case {
        std::int32_t keySignature;
        const char* typed;
        std::uint32_t bound;  // the key with its spelling choice in bits 8-15
        const char16_t* line;
    } cases[] = {
        // D flat in A flat major: against seven sharps (whose own is C sharp) it is the flat
        // side's spelling (choice 3).
        {-4, "Db5", 61 | 3u << 8, u"(SetFilterRange 2 0 1 829 829)"},
        // F sharp in D major is the seven sharps' own (0), so the seven flats decide: neither
        // their own G flat, nor the sharp side's E double sharp, nor the flat side's: common (2).
        {2, "F#5", 66 | 2u << 8, u"(SetFilterRange 2 0 1 578 578)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ResetEventFilter(GetEventFilter(2), 1);
        SetKeySignature(c.keySignature);
        vexil_test::whenModal({Type(1508, c.typed), Type(1509, c.typed), Ok()});
        ASSERT_TRUE(RunEventFilterSheet(doc_->GetSeq(), {2}));
        Pump();
        const EVENT_FILTER& f = *GetEventFilter(2);
        EXPECT_EQ(f.ranges[kRangeNoteKey].low, c.bound);
        EXPECT_EQ(f.ranges[kRangeNoteKey].high, c.bound);
        // The aftertouch keys span the whole range: no spelling is added there.
        EXPECT_EQ(f.ranges[kRangeKeyAftKey].low, 0u);
        EXPECT_EQ(f.ranges[kRangeKeyAftKey].high, 127u);
        EXPECT_EQ(EventFilterScriptLines(2, f), (std::vector<std::u16string>{
                                                    u"(ResetFilter 2 1)",
                                                    c.line,
                                                    u"(SetFilterRange 2 2 1 0 2147483647)",
                                                    u"(SetFilterRange 2 11 1 1 5)",
                                                }));
    }
}

}  // namespace
}  // namespace pr_window_test
