// The MIDI parameter dialogs answered with real keys over fake controller pickers: the values
// each opens on, a wheel or aftertouch kind emptying and disabling the number, typed numbers
// read in and out of range, the channel rules of each dialog, and the command's service
// handing the choice back only on OK.
#include <QTest>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/fake_controller_pickers.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/framework/app/base_app.h"
#include "ui/views/clips/envelopes/midi_param_dialogs.h"

namespace {

using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;
using dialog_input::ShownText;

constexpr int kType = CMidiParamDialogBase::kTypeBox;
constexpr int kNumber = CMidiParamDialogBase::kNumberBox;
constexpr int kChannel = CMidiParamDialogBase::kChannelBox;

QWidget* WidgetOf(HWND dialog, int id) { return platform::ui::qt::widgetOf(GetDlgItem(dialog, id)); }

// Keys into a focused combo box: Home, then Down `steps` times (each a selection change).
void PickEntry(HWND dialog, int id, int steps) {
    SetFocus(GetDlgItem(dialog, id));
    QTest::keyClick(WidgetOf(dialog, id), Qt::Key_Home);
    for (int i = 0; i < steps; ++i)
        QTest::keyClick(WidgetOf(dialog, id), Qt::Key_Down);
}

// Replaces the number box's text by typing.
void TypeNumber(HWND dialog, const QString& text) {
    SetFocus(GetDlgItem(dialog, kNumber));
    for (int i = 0; i < 24; ++i)
        QTest::keyClick(WidgetOf(dialog, kNumber), Qt::Key_Backspace);
    QTest::keyClicks(WidgetOf(dialog, kNumber), text);
}

class MidiParamDialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override {
        app = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        SetControllerPickerCreator(&pickers);
    }
    void TearDown() override {
        SetControllerPickerCreator(nullptr);
        platform::ui::destroyThreadWindows();
        app.reset();
    }
    // Runs the dialog with steps acting on it, each from its own turn of the loop (so that the
    // keys of one have arrived before the next looks), then OK or Cancel.
    template <typename Dialog>
    LONG_PTR Run(Dialog& dialog, std::vector<std::function<void(HWND)>> steps, bool ok = true) {
        steps.push_back([ok](HWND d) { ClickEditDialogButton(d, ok ? IDOK : IDCANCEL); });
        dialog_input::WhenDialogWith(kNumber, std::move(steps));
        return dialog.DoModal();
    }

    std::unique_ptr<CBaseApp> app;
    vexil_test::FakeControllerPickerCreator pickers;
};

TEST_F(MidiParamDialogsTest, EachDialogOpensOnItsDefaults) {
    std::u16string number, channel;
    bool anyEntry = false;
    CMidiToShapesDialog shapes(nullptr, nullptr, nullptr);
    EXPECT_EQ(Run(shapes, {[&](HWND d) {
                      number = ShownText(d, kNumber);
                      channel = ShownText(d, kChannel);
                      anyEntry = SendMessageW(GetDlgItem(d, kType), CB_GETCOUNT, 0, 0) == 5;
                  }}),
              IDOK);
    EXPECT_EQ(number, u"Modulation");  // the first listed controller
    EXPECT_EQ(channel, u"Any");
    EXPECT_TRUE(anyEntry) << "the type box lists exactly the five kinds";
    EXPECT_EQ(shapes.m_nKind, 3);
    EXPECT_EQ(shapes.m_nNumber, 1);
    EXPECT_EQ(shapes.m_nChannel, -1);

    // The envelope dialog wants number 0, which the instrument does not list: its first entry
    // stays selected; its channel list has no any-channel entry and opens on channel 1.
    CMidiEnvelopeDialog envelope(nullptr, nullptr, nullptr);
    EXPECT_EQ(Run(envelope, {[&](HWND d) {
                      number = ShownText(d, kNumber);
                      channel = ShownText(d, kChannel);
                  }}),
              IDOK);
    EXPECT_EQ(number, u"Modulation");
    EXPECT_EQ(channel, u"Ch 01");
    EXPECT_EQ(envelope.m_nKind, 3);
    EXPECT_EQ(envelope.m_nNumber, 1);
    EXPECT_EQ(envelope.m_nChannel, 0);

    // A preset number and channel are shown and come back unchanged.
    CMidiEnvelopeDialog preset(nullptr, nullptr, nullptr);
    preset.m_nNumber = 7;
    preset.m_nChannel = 9;
    EXPECT_EQ(Run(preset, {[&](HWND d) { number = ShownText(d, kNumber); }}), IDOK);
    EXPECT_EQ(number, u"Volume");
    EXPECT_EQ(preset.m_nNumber, 7);
    EXPECT_EQ(preset.m_nChannel, 9);
}

TEST_F(MidiParamDialogsTest, WheelAndAftertouchEmptyAndDisableTheNumber) {
    for (int steps : {0, 1}) {  // wheel, channel aftertouch
        SCOPED_TRACE(steps);
        bool enabled = true;
        std::u16string text = u"?";
        CMidiToShapesDialog shapes(nullptr, nullptr, nullptr);
        shapes.m_nNumber = 2;
        EXPECT_EQ(Run(shapes, {[&](HWND d) { PickEntry(d, kType, steps); },
                               [&](HWND d) {
                                   enabled = IsWindowEnabled(GetDlgItem(d, kNumber));
                                   text = ShownText(d, kNumber);
                               }}),
                  IDOK);
        EXPECT_FALSE(enabled);
        EXPECT_EQ(text, u"");
        EXPECT_EQ(shapes.m_nKind, steps + 1);
        EXPECT_EQ(shapes.m_nNumber, 0);

        CMidiEnvelopeDialog envelope(nullptr, nullptr, nullptr);
        envelope.m_nNumber = 7;
        EXPECT_EQ(Run(envelope, {[&](HWND d) { PickEntry(d, kType, steps); }}), IDOK);
        EXPECT_EQ(envelope.m_nKind, steps + 1);
        EXPECT_EQ(envelope.m_nNumber, 7) << "the envelope dialog keeps its number for kinds without one";
    }
}

TEST_F(MidiParamDialogsTest, TypedNumbersAreReadForTheKind) {
    struct Case {
        int kindSteps;  // Down presses from the wheel
        const char* typed;
        std::int32_t number;
    };
    const Case cases[] = {
        {2, "100", 100},       // an unlisted controller inside 0..127
        {2, "128", -1},        // outside
        {2, "volume", 7},      // a listed name in any case
        {2, "Loud", 0},        // a word that is no name reads as its (missing) leading integer
        {3, "16383", 16383},   // an RPN
        {3, "16384", -1},      // above the parameter range
        {4, "512", 512},       // an NRPN
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CMidiToShapesDialog shapes(nullptr, nullptr, nullptr);
        EXPECT_EQ(Run(shapes, {[&](HWND d) { PickEntry(d, kType, c.kindSteps); },
                               [&](HWND d) { TypeNumber(d, c.typed); }}),
                  IDOK);
        EXPECT_EQ(shapes.m_nKind, c.kindSteps + 1);
        EXPECT_EQ(shapes.m_nNumber, c.number);
    }
}

TEST_F(MidiParamDialogsTest, ChannelsFollowEachDialogsRule) {
    // The shapes dialog answers -1 for its any-channel entry and 0..15 below it.
    CMidiToShapesDialog shapes(nullptr, nullptr, nullptr);
    EXPECT_EQ(Run(shapes, {[&](HWND d) { PickEntry(d, kChannel, 3); }}), IDOK);
    EXPECT_EQ(shapes.m_nChannel, 2);
    EXPECT_EQ(pickers.number->channel, 2) << "the number box hears the channel";

    // The envelope dialog has no any-channel entry, even after a change of kind, so it never
    // answers -1.
    CMidiEnvelopeDialog envelope(nullptr, nullptr, nullptr);
    envelope.m_nChannel = 15;
    int entries = 0;
    EXPECT_EQ(Run(envelope,
                  {[&](HWND d) { PickEntry(d, kType, 3); },
                   [&](HWND d) {
                       entries = static_cast<int>(SendMessageW(GetDlgItem(d, kChannel), CB_GETCOUNT, 0, 0));
                       PickEntry(d, kChannel, 0);
                   }}),
              IDOK);
    EXPECT_EQ(entries, 16);
    EXPECT_EQ(envelope.m_nKind, 4);
    EXPECT_EQ(envelope.m_nChannel, 0);
}

TEST_F(MidiParamDialogsTest, CancelLeavesThePresetValues) {
    CMidiEnvelopeDialog envelope(nullptr, nullptr, nullptr);
    envelope.m_nKind = 4;
    envelope.m_nNumber = 300;
    envelope.m_nChannel = 5;
    EXPECT_EQ(Run(
                  envelope,
                  {[&](HWND d) { PickEntry(d, kType, 0); }, [&](HWND d) { PickEntry(d, kChannel, 1); }},
                  false),
              IDCANCEL);
    EXPECT_EQ(envelope.m_nKind, 4);
    EXPECT_EQ(envelope.m_nNumber, 300);
    EXPECT_EQ(envelope.m_nChannel, 5);
}

TEST_F(MidiParamDialogsTest, WithoutPickersNoDialogOpens) {
    SetControllerPickerCreator(nullptr);
    CMidiToShapesDialog shapes(nullptr, nullptr, nullptr);
    EXPECT_EQ(shapes.DoModal(), IDCANCEL);
}

}  // namespace
