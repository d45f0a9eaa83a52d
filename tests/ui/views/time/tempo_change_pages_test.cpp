// The tempo change command's two option pages in a property sheet, answered with real clicks and
// keys: which controls each method and option switches on, the curve box's two entries (kept at
// two however often the page is opened) and its index going into the option block.
#include <QTest>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/tempo_change_props.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/dialogs/gen_property_sheet.h"
#include "ui/views/time/tempo_change_pages.h"

namespace {

using PageIds = CTempoChangePage;

class TempoChangePagesTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        app_ = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        app_->CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
    }
    void TearDown() override {
        vexil_test::UiAppTest::TearDown();
        app_.reset();
    }
    // The page of the sheet (the one holding the curve box).
    static HWND FindPage() {
        const HWND dialog = dialog_input::FindEditDialog(IDOK);
        if (!dialog)
            return nullptr;
        HWND found = nullptr;
        EnumChildWindows(
            dialog,
            [](HWND child, LPARAM out) {
                if (GetDlgItem(child, PageIds::kCurve)) {
                    *reinterpret_cast<HWND*>(out) = child;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found && IsWindowVisible(found) ? found : nullptr;
    }
    // Runs the page in a sheet; each step acts on the page, then the last one closes the sheet.
    template <typename Page>
    void RunPage(std::vector<std::function<void(HWND)>> steps, int close = IDCANCEL) {
        int ran = 0;
        std::vector<vexil_test::ModalStep> modal;
        for (auto& step : steps)
            modal.push_back([&ran, step] {
                const HWND page = FindPage();
                if (!page)
                    return false;
                step(page);
                ++ran;
                return true;
            });
        modal.push_back([close] {
            const HWND page = FindPage();
            if (!page)
                return false;
            dialog_input::ClickEditDialogButton(::GetParent(page), close);
            return true;
        });
        vexil_test::whenModal(std::move(modal));
        Page page(&props, 0);
        CGenPropertySheet sheet(nullptr, nullptr, 0);
        sheet.AddPage(&page);
        sheet.DoModal();
        ASSERT_EQ(ran, static_cast<int>(steps.size())) << "every step found the page";
    }
    // The states of the controls when the page opens and after each action (read once the
    // program has taken the action's input).
    template <typename Page>
    std::vector<std::string> StatesAfter(std::initializer_list<int> ids, std::vector<std::function<void(HWND)>> actions,
                                         int close = IDCANCEL) {
        std::vector<std::string> seen;
        std::vector<std::function<void(HWND)>> steps;
        for (std::size_t i = 0; i <= actions.size(); ++i)
            steps.push_back([&, i, ids](HWND page) {
                seen.push_back(States(page, ids));
                if (i < actions.size())
                    actions[i](page);
            });
        RunPage<Page>(steps, close);
        return seen;
    }
    static void Click(HWND page, int id) {
        QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(page, id));
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    }
    static void ChooseCurve(HWND page, int index) {
        const HWND combo = GetDlgItem(page, PageIds::kCurve);
        SetFocus(combo);
        QWidget* w = platform::ui::qt::widgetOf(combo);
        QTest::keyClick(w, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(w, Qt::Key_Down);
    }
    static bool On(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
    // The enabled state of the named controls, as a string of 1s and 0s.
    static std::string States(HWND page, std::initializer_list<int> ids) {
        std::string out;
        for (const int id : ids)
            out += On(page, id) ? '1' : '0';
        return out;
    }

    std::unique_ptr<CBaseApp> app_;
    CCmdTempoChangeProps props;
};

// The method controls in one order: 1831 1834 1832 1833 1861 1852 1862 1840, then on the advanced
// page 1843 1844 1845 1846 1848 1850.
const std::initializer_list<int> kPageBasicIds = {PageIds::kStartTempo, PageIds::kEndTempo, PageIds::kNoStart, PageIds::kNoEnd,
                                          PageIds::kStep,       PageIds::kValueD,   PageIds::kCurve,   PageIds::kTempoE};
const std::initializer_list<int> kPageAdvancedIds = {PageIds::kStartTempo, PageIds::kEndTempo, PageIds::kNoStart, PageIds::kNoEnd, PageIds::kStep,
                                             PageIds::kValueD,     PageIds::kCurve,    PageIds::kTempoE,  PageIds::kScaleF, PageIds::kScaleG,
                                             PageIds::kTimeF,      PageIds::kTimeG,    PageIds::kValueH,  PageIds::kValueI};
const std::initializer_list<int> kPageRandomIds = {PageIds::kRandomizeJ, PageIds::kRandomizeK, PageIds::kRandomL, PageIds::kRandomJ, PageIds::kRandomK};

TEST_F(TempoChangePagesTest, TheAdvancedPageEnablesWhatEachMethodUses) {
    struct Case {
        int radio;
        const char* states;
    };
    const Case cases[] = {
        {PageIds::kMethodTempo, "00000001000000"},  {PageIds::kMethodTimes, "00000000111000"},
        {PageIds::kScaleG, "00000000110100"},       {PageIds::kScaleF, "00000000111000"},
        {PageIds::kMethodValueH, "00000000000010"}, {PageIds::kMethodValueI, "00000000000001"},
        {PageIds::kMethodRamp, "11111110000000"},
    };
    std::vector<std::function<void(HWND)>> clicks;
    for (const Case& c : cases)
        clicks.push_back([c](HWND page) { Click(page, c.radio); });
    const std::vector<std::string> seen = StatesAfter<CTempoChangeDlgAdv>(kPageAdvancedIds, clicks);
    ASSERT_EQ(seen.size(), std::size(cases) + 1);
    EXPECT_EQ(seen[0], "11111110000000") << "the ramp is the method first chosen";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(seen[i + 1], cases[i].states) << "after clicking " << cases[i].radio;
}

TEST_F(TempoChangePagesTest, TheRampFollowsItsFlagsAndCurve) {
    const std::vector<std::string> seen = StatesAfter<CTempoChangeDlg>(
        kPageBasicIds,
        {[](HWND page) { Click(page, PageIds::kNoStart); }, [](HWND page) { ChooseCurve(page, 1); },
         [](HWND page) { ChooseCurve(page, 0); },
         [](HWND page) {
             Click(page, PageIds::kNoStart);
             Click(page, PageIds::kNoEnd);
         }},
        IDOK);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "11111110",
                        "01111110",  // flag A switches the start tempo off
                        "01110010",  // the second curve has no step or value D; 1831 stays off
                        "01111110",
                        "10111110",
                    }));
    EXPECT_FALSE(props.flagA.Get());
    EXPECT_TRUE(props.flagB.Get());
    EXPECT_EQ(props.curveIndex.Get(), 0);

    // The second curve goes into the block on OK and is shown again on the next opening, its
    // step and value D off from the start.
    StatesAfter<CTempoChangeDlg>(kPageBasicIds, {[](HWND page) { ChooseCurve(page, 1); }}, IDOK);
    EXPECT_EQ(props.curveIndex.Get(), 1);
    EXPECT_EQ(StatesAfter<CTempoChangeDlg>(kPageBasicIds, {}), std::vector<std::string>{"10110010"});
}

TEST_F(TempoChangePagesTest, TheRandomizeGroupFollowsItsSwitchAndMethod) {
    const std::vector<std::string> seen =
        StatesAfter<CTempoChangeDlg>(kPageRandomIds,
                                     {[](HWND page) { Click(page, PageIds::kRandomize); },
                                      [](HWND page) { Click(page, PageIds::kRandomizeJ); },
                                      [](HWND page) { Click(page, PageIds::kRandomize); },
                                      [](HWND page) { Click(page, PageIds::kRandomize); },
                                      [](HWND page) { Click(page, PageIds::kRandomizeK); }},
                                     IDOK);
    // Off switches all five off whatever the method; on again keeps the method chosen.
    EXPECT_EQ(seen, (std::vector<std::string>{"00000", "11101", "11110", "00000", "11110", "11101"}));
    EXPECT_TRUE(props.randomize.Get());
    EXPECT_EQ(props.randomizeMethod.Get(), CCmdTempoChangeProps::kRandomizeByK);
}

TEST_F(TempoChangePagesTest, ReopeningThePagesKeepsTwoCurveEntries) {
    for (int round = 0; round < 3; ++round) {
        std::vector<std::u16string> advanced, basic;
        const auto entries = [](HWND page, std::vector<std::u16string>* out) {
            const HWND combo = GetDlgItem(page, PageIds::kCurve);
            const auto n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < n; ++i) {
                WCHAR text[64] = {};
                SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                out->push_back(text);
            }
        };
        RunPage<CTempoChangeDlgAdv>({[&](HWND page) { entries(page, &advanced); }});
        RunPage<CTempoChangeDlg>({[&](HWND page) { entries(page, &basic); }}, IDOK);
        const std::vector<std::u16string> two{u"Linear", u"Smooth"};
        EXPECT_EQ(advanced, two) << round;
        EXPECT_EQ(basic, two) << round;
    }
}

}  // namespace
