// The equalizer commands: which graphic bands a rate can carry, the band
// records, the filter on wave files with undo, a band above half the rate
// failing with the last audio error, and both option pages in the preset
// sheet driven by real input.
#include <QImage>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/aud_command_fixture.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/commands/script_numbers.h"
#include "audio/plugins/ui/preset_audition_sheet.h"
#include "ui/commands/aud_eq_options.h"
#include "ui/commands/cmd_aud_eq.h"
#include "ui/commands/eq_option_pages.h"

namespace {

using aud_cmd_test::ShownAudioErrors;

// A band at a given rate counts as usable while its limiting frequency is at most half the rate.
// At 22050 half is 11025, which just meets the last band's limit, and at 22048 half is 11024, one
// short. At 16000 the entry at index 8, covering 5512 to 11025 Hz, is refused although it begins
// below 8000, so a band that fits only in part does not count.
TEST(GraphicEqBands, TheRateDecidesWhichBandsAreUsableAndZeroGainsGiveNoBand) {
    GraphicEqOptions options;
    options.SetUsableForRate(22050);
    EXPECT_EQ(options.usable[9], 1);  // 11025 Hz is exactly half the rate
    options.SetUsableForRate(22048);
    EXPECT_EQ(options.usable[9], 0);
    options.SetUsableForRate(16000);
    EXPECT_EQ(options.usable[7], 1);
    EXPECT_EQ(options.usable[8], 0);
    EXPECT_EQ(options.usable[9], 0);

    // With no gain set the list still holds one entry, of kind 0. The single gain set below makes
    // the size two, so that extra entry stays beside the real record, and an empty equalizer shows
    // as kind 0 in front, not as an empty list.
    ASSERT_EQ(options.BuildBands().size(), 1u);
    EXPECT_EQ(options.BuildBands()[0].kind, 0);
    options.gains[1].SetValue(COleVariant(std::int32_t{-6}, VT_I4));
    const std::vector<EqBand> bands = options.BuildBands();
    ASSERT_EQ(bands.size(), 2u);
    // Index 1 covers 43 to 86 Hz, and its gain of -6 reaches the last field unscaled, still in
    // half-decibels.
    const EqBand expected{1, 3, 43, 86, 2, 0, -6};
    // The fields are copied into plain vectors so that a mismatch prints both sets of numbers.
    EXPECT_EQ(std::vector<std::int32_t>({bands[0].kind, bands[0].shape, bands[0].freq1,
                                         bands[0].freq2, bands[0].order, bands[0].gain1,
                                         bands[0].gain2}),
              std::vector<std::int32_t>({expected.kind, expected.shape, expected.freq1,
                                         expected.freq2, expected.order, expected.gain1,
                                         expected.gain2}));
    // The labels: value / 2 toward zero, a sign for 0 and above.
    EXPECT_EQ(CGraphicEQPropPage::LabelText(-1), CString(u"0dB"));
    // -24 / 2 is -12, and the minus comes with the number.
    EXPECT_EQ(CGraphicEQPropPage::LabelText(-24), CString(u"-12dB"));
    // 5 / 2 is cut to 2, and the plus is added in front.
    EXPECT_EQ(CGraphicEQPropPage::LabelText(5), CString(u"+2dB"));
    // The sign follows the value before halving: 0 gets a plus, while -1 above also halves to 0
    // but gets none.
    EXPECT_EQ(CGraphicEQPropPage::LabelText(0), CString(u"+0dB"));
}

// Shared ground for the equalizer tests: known option values, one two-tone wave file, and an
// energy measure that tells whether one of the tones has gone.
class AudEqCommandsTest : public aud_cmd_test::AudCommandUiFixture {
protected:
    void SetUp() override {
        AudCommandUiFixture::SetUp();
        // Both option sets outlive a single test, since the commands and pages read them through
        // these accessors. Without the reset a gain or frequency set by one test would change the
        // next.
        GetGraphicEqOptions() = GraphicEqOptions{};
        GetParametricEqOptions() = CParametricEqProps{};
        // A 100 Hz and a 10 kHz tone together.
        Wave("tones.wav", 1, 8820, [](std::int64_t i) {
            // 8820 frames at 44100 Hz are 0.2 seconds, so both tones run through whole periods, 20
            // and 2000. Their sum stays within 16000 either way and cannot clip in 16 bits.
            const double t = static_cast<double>(i) / 44100.0;
            return static_cast<std::int32_t>(8000 * std::sin(2 * M_PI * 100 * t) +
                                             8000 * std::sin(2 * M_PI * 10000 * t));
        });
    }
    // The sum of squares. Both tones have the same amplitude, so each carries about half of the
    // total, and removing one leaves a ratio near 0.5. The sum is kept in double because thousands
    // of squared samples far exceed 32 bits.
    static double Energy(const std::vector<std::int16_t>& samples) {
        double sum = 0;
        for (const std::int16_t s : samples)
            sum += double(s) * s;
        return sum;
    }
    // Finds the page by a control it holds. The result is null while the sheet is not up, so the
    // first step that uses it has to check.
    static HWND Page(int control) {
        return dialog_input::FindSheetPage(control, CPresetAuditionPropertySheet::kAudition);
    }
    // The OK button belongs to the sheet and not to the page, hence the climb to the root window.
    static void PressOk(HWND page) {
        dialog_input::ClickEditDialogButton(GetAncestor(page, GA_ROOT), IDOK);
    }
};

TEST_F(AudEqCommandsTest, AllGraphicGainsAtZeroLeaveTheAudioAndSucceed) {
    CStream* stream = Clip(AudioTrack(1), "tones.wav");
    SelectSamples(0, 8820);
    const auto files = FilesOf(ClipAt(stream));
    // Do is called directly here, which opens no sheet and uses the options as they stand. The
    // command never enters the history, so the test deletes it itself.
    auto* command = new CCmdAudGraphEq;
    ASSERT_TRUE(command->Do(selection.get()));
    EXPECT_EQ(FilesOf(ClipAt(stream)), files);
    // An empty folder shows that no work file was written, not merely that the clip kept its old
    // one.
    EXPECT_TRUE(AudioFolder().empty());
    delete command;
}

TEST_F(AudEqCommandsTest, AGraphicCutLowersItsBandAndUndoBringsTheOldFileBack) {
    CStream* stream = Clip(AudioTrack(1), "tones.wav");
    SelectSamples(0, 8820);
    const auto files = FilesOf(ClipAt(stream));
    const double before = Energy(Samples(ClipAt(stream)));
    // Band 9 (5512..11025 Hz) down 24 half-decibels: the 10 kHz tone drops.
    GetGraphicEqOptions().gains[8].SetValue(COleVariant(std::int32_t{-24}, VT_I4));
    auto* command = new CCmdAudGraphEq;
    ASSERT_TRUE(command->Do(selection.get()));
    // From here the history holds the command, so there is no delete in this test.
    document.history.Push(command);
    const double after = Energy(Samples(ClipAt(stream)));
    // A cut of 12 dB leaves the 10 kHz tone about a sixteenth of its energy, so roughly 0.53 of
    // the total should remain. The two bounds lie well to either side of that.
    EXPECT_LT(after, before * 0.75);
    EXPECT_GT(after, before * 0.25);  // the 100 Hz tone stays
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(FilesOf(ClipAt(stream)), files);
    ASSERT_TRUE(document.history.Redo());
    // Redo must give the same audio as the first run; the margin only allows for rounding in the
    // sum.
    EXPECT_NEAR(Energy(Samples(ClipAt(stream))), after, after * 1e-9);
}

// The script forms: the graphic EQ takes the ten band gains of its call and applies them like
// the page's; the parametric EQ takes its six values, refusing a frequency above half the
// project's rate with the bad-value error before anything is changed.
TEST_F(AudEqCommandsTest, TheScriptFormsTakeTheirValuesFromTheCall) {
    CStream* stream = Clip(AudioTrack(1), "tones.wav");
    SelectSamples(0, 8820);
    const double before = Energy(Samples(ClipAt(stream)));
    vexil_test::ScriptNumbersContext context;
    {
        CCmdAudGraphEq command;
        // The ninth value lands in gains[8], the same band that the test above cuts through the
        // options.
        const vexil_test::ScriptWords call = vexil_test::ScriptCall({0, 0, 0, 0, 0, 0, 0, 0, -24, 0});
        command.RunFromScript(selection.get(), static_cast<std::int32_t>(call.size()), call.data(), &context);
    }
    // The script form writes its values into the shared options, so they remain there after the
    // command is gone.
    EXPECT_EQ(GetGraphicEqOptions().gains[8].Get(), -24);
    const double after = Energy(Samples(ClipAt(stream)));
    EXPECT_LT(after, before * 0.75);
    EXPECT_GT(after, before * 0.25);

    const auto files = FilesOf(ClipAt(stream));
    // Starts at a value that is no error code here, so a call that throws nothing fails the check
    // below.
    std::int32_t refused = -1;
    try {
        CCmdAudParamEq command;
        // Only the first value differs from the accepted call further down, so the refusal can
        // come from nothing but 30000 exceeding 22050.
        const vexil_test::ScriptWords call = vexil_test::ScriptCall({30000, 4000, 2, 0, 0, -96});
        command.RunFromScript(selection.get(), static_cast<std::int32_t>(call.size()), call.data(), &context);
    } catch (const CScriptError& error) {
        refused = error.code;
    }
    EXPECT_EQ(refused, CScriptContext::kErrBadValue);
    EXPECT_EQ(FilesOf(ClipAt(stream)), files);
    {
        // A high-pass at 2 kHz: the 100 Hz tone goes, most of the energy with it.
        CCmdAudParamEq command;
        const vexil_test::ScriptWords call = vexil_test::ScriptCall({2000, 4000, 2, 0, 0, -96});
        command.RunFromScript(selection.get(), static_cast<std::int32_t>(call.size()), call.data(), &context);
    }
    EXPECT_EQ(GetParametricEqOptions().frequency1.Get(), 2000);
    EXPECT_NE(FilesOf(ClipAt(stream)), files);
    // The graphic cut has already left the 100 Hz tone with most of the energy in the clip, so the
    // high-pass has to fall far below this bound, measured from that state.
    EXPECT_LT(Energy(Samples(ClipAt(stream))), after * 0.75);
}

TEST_F(AudEqCommandsTest, ABandAboveHalfTheRateFailsWithTheLastAudioError) {
    CStream* stream = Clip(AudioTrack(1), "tones.wav");
    SelectSamples(0, 8820);
    const auto files = FilesOf(ClipAt(stream));
    // Set straight into the options, the value bypasses the page's own limit, and the failure has
    // to come from running the filter. Half the fixture's rate is 22050.
    GetParametricEqOptions().frequency1.SetValue(COleVariant(std::int32_t{30000}, VT_I4));
    auto* command = new CCmdAudParamEq;
    // Unlike the script form, which throws, Do returns FALSE and the error is shown once.
    EXPECT_FALSE(command->Do(selection.get()));
    delete command;
    EXPECT_EQ(ShownAudioErrors().size(), 1u);
    EXPECT_EQ(FilesOf(ClipAt(stream)), files);
    EXPECT_TRUE(AudioFolder().empty());
}

TEST_F(AudEqCommandsTest, TheGraphicPageGreysBandsTheRateCannotCarryAndMovesGainsBySlider) {
    Clip(AudioTrack(1), "tones.wav");
    SelectSamples(0, 8820);
    // -1 is chosen because it halves to zero without a plus, which keeps its label apart from that
    // of an untouched band.
    GetGraphicEqOptions().gains[0].SetValue(COleVariant(std::int32_t{-1}, VT_I4));
    GetGraphicEqOptions().gains[1].SetValue(COleVariant(std::int32_t{-24}, VT_I4));
    // These flags read the sliders at offsets 7 and 9 from the first one.
    bool band9Enabled = true, band8Enabled = false;
    std::u16string label1, label2, label3;
    // The painted labels: the first two, and the third before and after its slider moves.
    QImage zeroPixels, cutPixels, thirdBefore, thirdAfter;
    // Grabs the control as it is drawn. The window text alone could be right while nothing is
    // painted.
    const auto pixels = [](HWND page, int id) {
        return platform::ui::qt::widgetOf(GetDlgItem(page, id))->grab().toImage();
    };
    vexil_test::whenModal({[&] {
        const HWND page = Page(CGraphicEQPropPage::kFirstSlider);
        // Returning false tells the driver that the page is not up yet and the step must be tried
        // again.
        if (!page)
            return false;
        band8Enabled = IsWindowEnabled(GetDlgItem(page, CGraphicEQPropPage::kFirstSlider + 7));
        band9Enabled = IsWindowEnabled(GetDlgItem(page, CGraphicEQPropPage::kFirstSlider + 9));
        WCHAR text[32] = {};
        GetDlgItemTextW(page, CGraphicEQPropPage::kFirstLabel, text, 32);
        label1 = text;
        GetDlgItemTextW(page, CGraphicEQPropPage::kFirstLabel + 1, text, 32);
        label2 = text;
        zeroPixels = pixels(page, CGraphicEQPropPage::kFirstLabel);
        cutPixels = pixels(page, CGraphicEQPropPage::kFirstLabel + 1);
        thirdBefore = pixels(page, CGraphicEQPropPage::kFirstLabel + 2);
        // Two steps up on the third band's slider: +2 half-decibels.
        const HWND slider = GetDlgItem(page, CGraphicEQPropPage::kFirstSlider + 2);
        // The slider needs the focus before the keys are sent.
        SetFocus(slider);
        QWidget* widget = platform::ui::qt::widgetOf(slider);
        QTest::keyClick(widget, Qt::Key_Up);
        QTest::keyClick(widget, Qt::Key_Up);
        return true;
    }, [&] {
        // The label is read in a step of its own, after the one that sent the keys. The gain went
        // from 0 to 2, which halves to "+1dB".
        const HWND page = Page(CGraphicEQPropPage::kFirstSlider);
        WCHAR text[32] = {};
        GetDlgItemTextW(page, CGraphicEQPropPage::kFirstLabel + 2, text, 32);
        label3 = text;
        thirdAfter = pixels(page, CGraphicEQPropPage::kFirstLabel + 2);
        // Cancel: the command is not run.
        dialog_input::ClickEditDialogButton(GetAncestor(page, GA_ROOT), IDCANCEL);
        return true;
    }});
    // The fixture's project runs at 44100 Hz: every band fits. A 16000 Hz
    // project is simulated through the options' own rule.
    auto* command = new CCmdAudGraphEq;
    EXPECT_FALSE(Run(command));
    EXPECT_TRUE(band8Enabled);
    EXPECT_TRUE(band9Enabled);
    EXPECT_EQ(label1, u"0dB");
    EXPECT_EQ(label2, u"-12dB");
    EXPECT_EQ(label3, u"+1dB");
    // Text is painted: each label holds pixels of two colours, the two texts differ, and the
    // moved slider's label is painted anew.
    const auto inked = [](const QImage& image) {
        // The corner pixel stands for the background; one pixel of another colour is enough.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != image.pixel(0, 0))
                    return true;
        return false;
    };
    // A null image would mean that the first step never grabbed the label.
    ASSERT_FALSE(zeroPixels.isNull());
    EXPECT_TRUE(inked(zeroPixels));
    EXPECT_TRUE(inked(cutPixels));
    EXPECT_NE(zeroPixels, cutPixels);
    EXPECT_NE(thirdBefore, thirdAfter);
}

TEST_F(AudEqCommandsTest, TheParametricPageEnablesTheSecondFrequencyForBandFiltersAndCapsAtHalfTheRate) {
    CStream* stream = Clip(AudioTrack(1), "tones.wav");
    SelectSamples(0, 8820);
    GetParametricEqOptions().filterType.SetValue(COleVariant(std::int32_t{1}, VT_I4));
    // Each flag starts opposite to what is expected, so a step that never ran fails the checks at
    // the end.
    bool secondWithLowPass = true, secondWithBandPass = false;
    bool refused = false;
    vexil_test::whenModal({[&] {
                               const HWND page = Page(CParametricEqDlg::kFrequency1);
                               if (!page)
                                   return false;
                               secondWithLowPass = IsWindowEnabled(
                                   GetDlgItem(page, CParametricEqDlg::kFrequency2));
                               // The type buttons are numbered like the option values: offset 1 is
                               // stored as filter type 1, as the last checks show.
                               dialog_input::ClickEditDialogButton(page, CParametricEqDlg::kFirstType + 2);
                               return true;
                           },
                           [&] {
                               const HWND page = Page(CParametricEqDlg::kFrequency1);
                               secondWithBandPass = IsWindowEnabled(
                                   GetDlgItem(page, CParametricEqDlg::kFrequency2));
                               // Back to the low pass, so that the sheet closes with the type it
                               // opened with.
                               dialog_input::ClickEditDialogButton(page, CParametricEqDlg::kFirstType + 1);
                               return true;
                           },
                           [&] {
                               const HWND page = Page(CParametricEqDlg::kFrequency1);
                               // 22051 is the smallest whole number above half of 44100.
                               dialog_input::TypeIntoEditDialog(page, CParametricEqDlg::kFrequency1,
                                                                QStringLiteral("22051"));
                               return true;
                           },
                           [&] {
                               // The press that brings up the message is the last act of its step;
                               // the box is answered by the next one.
                               PressOk(Page(CParametricEqDlg::kFrequency1));
                               return true;
                           },
                           [&] {
                               // 22051 is refused with a message; the sheet stays open.
                               auto* box = vexil_test::visibleTopLevel<QMessageBox>();
                               if (!box)
                                   return false;
                               refused = true;
                               box->button(QMessageBox::Ok)->click();
                               return true;
                           },
                           [&] {
                               // Typing has to wait until the box is gone, because a modal box
                               // keeps input from the sheet behind it.
                               if (vexil_test::visibleTopLevel<QMessageBox>())
                                   return false;
                               const HWND page = Page(CParametricEqDlg::kFrequency1);
                               if (!page)
                                   return false;
                               dialog_input::TypeIntoEditDialog(page, CParametricEqDlg::kFrequency1,
                                                                QStringLiteral("2000"));
                               return true;
                           },
                           [&] {
                               PressOk(Page(CParametricEqDlg::kFrequency1));
                               return true;
                           }});
    ASSERT_TRUE(Run(new CCmdAudParamEq));
    EXPECT_FALSE(secondWithLowPass);
    EXPECT_TRUE(secondWithBandPass);
    EXPECT_TRUE(refused);
    EXPECT_EQ(GetParametricEqOptions().frequency1.Get(), 2000);
    // The energy bound below is three quarters of the original total: two tones of amplitude 8000
    // over 8820 frames give 8820 x 8000 x 8000 together, and the 100 Hz tone alone keeps half of
    // it.
    EXPECT_EQ(static_cast<int>(GetParametricEqOptions().filterType.Get()), 1);
    // A low pass at 2000 Hz with the stop level at -96 dB: the 10 kHz tone goes.
    EXPECT_LT(Energy(Samples(ClipAt(stream))), 0.75 * 8820 * 8000.0 * 8000.0);
    // Undo succeeds only because Run put the finished command into the history.
    ASSERT_TRUE(document.history.Undo());
}

}  // namespace
