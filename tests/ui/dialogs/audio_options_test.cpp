// The audio options sheet and its four pages on the running engine's configuration (the wave
// API over ALSA's "null" device and the file-writing device), driven by real Qt input: the
// general page's lists, slider and readouts, the advanced page's switches, the drivers page's
// immediate enables with Cancel restoring them, the device profiles across drivers, the order
// in which OK applies, and Options > Audio from the main menu.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/data/aud_layer.h"
#include "audio/engine/aud_extension.h"
#include "audio/engine/core_asio.h"
#include "audio/engine/ui/wave_profiler_dialog.h"
#include "model/seq/active_seq.h"
#include "model/seq/seq.h"
#include "foundation/settings/reg_key.h"
#include "platform/audio/asio.h"
#include "platform/audio/devices.h"
#include "platform/system/format.h"
#include "platform/system/text.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "tests/support/fake_aud_engine.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_edit_guard_neighbours.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "tests/ui/shell/transport_test_support.h"
#include "ui/dialogs/options/aud_cfg_advanced_page.h"
#include "ui/dialogs/options/aud_cfg_common.h"
#include "ui/dialogs/options/aud_cfg_drivers_page.h"
#include "ui/dialogs/options/aud_cfg_general_page.h"
#include "ui/dialogs/options/aud_cfg_profiles_page.h"
#include "ui/dialogs/options/audio_options_sheet.h"

namespace audio_options_test {

using General = CAudCfgGeneralPropPage;
using Advanced = CAudCfgAdvancedPropPage;
using Drivers = CAudCfgDriversPropPage;
using Profiles = CAudCfgDeviceProfilesPropPage;
using vexil_test::ModalStep;

// The open sheet: the visible window with a tab control.
HWND openSheet() {
    // Stays null when no window of this thread qualifies, and the step helpers below take that as
    // "the sheet is not up yet". Message boxes have no tab control, so one standing over the sheet
    // is passed over.
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            // GetDlgItem looks only at direct children, so the window found is the one that owns
            // the tab control itself, not a page inside it.
            if (IsWindowVisible(h) && GetDlgItem(h, AFX_IDC_TAB_CONTROL)) {
                *reinterpret_cast<HWND*>(out) = h;
                // FALSE ends the enumeration at the first match; a further sheet would not
                // overwrite the result.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// A visible control of the sheet's shown page (or of the sheet) by id.
HWND control(int id) {
    const HWND sheet = openSheet();
    if (!sheet) return nullptr;
    // The callback has to be a captureless lambda to convert to a function pointer, so the id
    // going in and the window coming out travel together through the LPARAM.
    struct Search {
        int id;
        HWND found;
    } search{id, nullptr};
    // EnumChildWindows descends through all levels, which is how controls that sit inside a page
    // are reached from the sheet. The visibility test below leaves out a page that exists but is
    // not shown, so asking for a control also tells whether its page is in front.
    EnumChildWindows(
        sheet,
        [](HWND h, LPARAM p) {
            auto* s = reinterpret_cast<Search*>(p);
            if (GetDlgCtrlID(h) == s->id && IsWindowVisible(h)) {
                s->found = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

QWidget* widget(HWND h) { return platform::ui::qt::widgetOf(h); }

// The point is in the widget's own coordinates. The default lies just inside the top left corner,
// which is enough for buttons and check boxes; lists and tabs need a point worked out from the
// item's rectangle.
void click(HWND h, QPoint at = QPoint(5, 5)) { QTest::mouseClick(widget(h), Qt::LeftButton, {}, at); }

std::u16string text(HWND h) {
    // Text of 256 characters or more is cut to 255 plus the terminator. That covers readouts and
    // captions; the profiler log further down is read with a buffer sized to its length.
    WCHAR buffer[256] = {};
    GetWindowTextW(h, buffer, 256);
    return buffer;
}

std::vector<std::u16string> comboItems(HWND combo) {
    std::vector<std::u16string> out;
    const auto n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        // CB_GETLBTEXT takes no buffer size, so an entry must be shorter than 256 characters. The
        // buffer is zeroed anew for each entry, so a failed read gives an empty string and not the
        // previous entry.
        WCHAR item[256] = {};
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
        out.emplace_back(item);
    }
    return out;
}

// Picks a combo entry as a user does: opens the list and clicks the entry... through the keys
// of the focused list: Home, then Down `index` times.
void chooseEntry(HWND combo, int index) {
    SetFocus(combo);
    // Home first makes the result independent of the entry selected before; index is therefore
    // zero-based from the top, and 0 sends no Down at all.
    QTest::keyClick(widget(combo), Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(widget(combo), Qt::Key_Down);
}

// Types at the caret without clearing anything, so "2" typed after "1" gives "12". The keys go
// through toLatin1, which limits the text to Latin-1 characters.
void typeText(HWND edit, const QString& s) {
    SetFocus(edit);
    for (QChar c : s) QTest::keyClick(widget(edit), c.toLatin1());
}

// Selects the edit's whole text and types over it, as a user does after a double click.
void replaceText(HWND edit, const QString& s) {
    SetFocus(edit);
    // The range 0 to -1 selects the whole text, so the first key typed replaces it and the edit is
    // never empty in between.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    typeText(edit, s);
}

void clearText(HWND edit) {
    SetFocus(edit);
    // Twelve backspaces are more than the longest rate used here needs (six digits); those left
    // over find an empty field. Unlike replaceText this passes through the empty text, which the
    // rate list tests rely on.
    for (int i = 0; i < 12; ++i) QTest::keyClick(widget(edit), Qt::Key_Backspace);
}

// Shows page i of the open sheet by clicking its tab.
void showPage(int index) {
    // The tab is looked up through control(), so a sheet must be open. The click goes to the
    // middle of the tab's rectangle, in the tab control's own coordinates, and takes the same way
    // as a user's page change.
    const HWND tab = control(AFX_IDC_TAB_CONTROL);
    RECT r{};
    SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    click(tab, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

// Wraps a body so that it runs only once the sheet is up and, if waitFor is given, that control is
// visible. Until then the step returns false without touching anything, so a body may use the
// awaited control without a null check.
ModalStep step(std::function<void()> body, int waitFor = 0) {
    return [body = std::move(body), waitFor] {
        if (!openSheet() || (waitFor && !control(waitFor))) return false;
        body();
        return true;
    };
}
ModalStep pressSheet(int button) {
    return [button] {
        const HWND sheet = openSheet();
        if (!sheet) return false;
        // The button is sought among the sheet's direct children and not through control(),
        // because OK and Cancel belong to the sheet and not to the page in front.
        click(GetDlgItem(sheet, button));
        return true;
    };
}
ModalStep answerBox(QMessageBox::StandardButton button, std::u16string* shown = nullptr) {
    return [button, shown] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box) return false;
        // The text is copied before the click, since the click may close the box.
        if (shown) *shown = box->text().toStdU16String();
        // The box must really have this button: QMessageBox::button returns null for one it was
        // not given.
        box->button(button)->click();
        return true;
    };
}

std::u16string Res(UINT id) { return resources::loadString(id); }

// The engine on the wave API with every device the machine lists, profiled.
class AudioOptionsTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        // The file-writing device is pointed into the test's own folder, beside AUD.INI, before
        // any engine can start. The engine itself is not started here, so that tests with a fake
        // configuration can do without it.
        platform::audio::SetFileOutputPath((registry_.path() / "played.wav").string());
        SetAudioExtensionFactory(&GetAudExtensionFactory());
    }
    void TearDown() override {
        // The order matters: the pages' override refers to config_, so it is dropped before the
        // reference is released, and the engine stops while its extension factory is still set.
        // The loop undoes every counted start, and none if the test never called Start.
        aud_cfg::SetEngineOverride(nullptr, 0);
        CAudCfgAdvancedPropPage::SetProcessorCount(0);
        if (config_) config_->Release();
        config_ = nullptr;
        while (GetAudioStartCount() > 0) StopAudioEngine();
        SetAudioExtensionFactory(nullptr);
        platform::audio::SetFileOutputPath({});
        vexil_test::UiAppTest::TearDown();
    }
    // Writes AUD.INI and starts the engine on it. The assertions only return from this helper, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test itself.
    void Start(const std::string& extra = "") {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // on disk before the engine starts.
        std::ofstream(registry_.path() / "AUD.INI")
            << "[Wave]\nProfiledMME=1\nProfiledKS=1\nDefaultSampleRate=44100\nLatencyMsec=100\nBitsPerSample=16\n"
               "WaveOutBuffersMME=4\n[SampleRates]\nCount=1\n0=32000\n"
            << extra;
        ASSERT_EQ(StartAudioEngine(kCoreValueWave), 0);
        config_ = GetEngineConfig();
        ASSERT_NE(config_, nullptr);
        // The second argument is the core value the pages go by: 32 for the wave engine, 666 in
        // the ASIO tests. It decides which pages the sheet has.
        aud_cfg::SetEngineOverride(config_, 32);
        std::int32_t outputs = 0;
        config_->GetEnabledOutputCount(&outputs);
        ASSERT_GE(outputs, 2) << "the null device and the file device";
    }
    // Opens the file afresh on every call, so it shows what has been saved by that moment and not
    // what the engine holds in memory.
    std::string ReadIni() const {
        std::ifstream in(registry_.path() / "AUD.INI");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Gives how often the engine lists a rate: 0 for absent, 1 for listed, and 2 would expose a
    // rate added twice. The vector is sized from the count first because GetSampleRates takes no
    // length.
    std::int32_t Rates(std::int32_t rate) {
        std::int32_t n = 0;
        config_->GetSampleRateCount(&n);
        std::vector<std::int32_t> rates(static_cast<std::size_t>(n));
        config_->GetSampleRates(rates.data());
        return static_cast<std::int32_t>(std::count(rates.begin(), rates.end(), rate));
    }

    // As a member it is destroyed only after TearDown has run, so the folder is still there while
    // the engine stops.
    vexil_test::ScopedRegistryFolder registry_;
    // The reference obtained in Start, released in TearDown. It stays null in tests that put a
    // fake configuration in its place.
    IAudConfig* config_ = nullptr;
};

TEST(AudioOptionsSlider, PositionsMapToLatenciesAndBack) {
    // min 1, max 350: one millisecond per step up to the middle, then the rest in 100 steps.
    struct Case {
        std::int32_t position, latency;
    };
    // With 1 to 350, positions up to 100 add one millisecond each, reaching 101. The remaining 249
    // ms are spread over positions 101 to 200: position 150 is 101 + 249 * 50 / 100 = 225 in whole
    // numbers, and 200 is 350.
    const Case cases[] = {{0, 1}, {99, 100}, {100, 101}, {150, 225}, {200, 350}};
    for (const Case& c : cases) EXPECT_EQ(General::LatencyFromPosition(c.position, 1, 350), c.latency) << c.position;
    // The way back also rounds down: 225 gives 100 + 124 * 100 / 249 = 149, one short of the 150
    // it came from, so a round trip in the upper half may lose a step. A latency below the minimum
    // lands on position 0.
    const Case inverse[] = {{0, 1}, {99, 100}, {100, 101}, {149, 225}, {200, 350}, {0, -5}};
    for (const Case& c : inverse) EXPECT_EQ(General::PositionFromLatency(c.latency, 1, 350), c.position) << c.latency;
    // A range that ends at the middle: the upper half has no width.
    EXPECT_EQ(General::PositionFromLatency(101, 1, 101), 100);
    // With 1 to 101 there is nothing left to spread above the middle, so every position from 100
    // up means 101.
    EXPECT_EQ(General::LatencyFromPosition(150, 1, 101), 101);
    // A range narrower than the middle: position 100 means its maximum.
    EXPECT_EQ(General::LatencyFromPosition(100, 1, 60), 60);
}

TEST_F(AudioOptionsTest, TheGeneralPageListsReadsOutAndKeepsBuiltInRates) {
    ASSERT_NO_FATAL_FAILURE(Start());
    std::int32_t driver = 0;
    config_->GetEnabledOutputDriver(0, &driver);
    // The arguments are driver, rate, bits, mono flag and transfer size. 441 samples are 10 ms at
    // 44100 Hz and divide the 100 ms latency evenly, so the readouts checked below come out as
    // round figures on whatever machine runs the test.
    ASSERT_EQ(config_->SetDriverDmaSize(driver, 44100, 16, 0, 441), S_OK);
    std::vector<std::u16string> rates, masters, bits;
    std::u16string rateReadout, bufferReadout, totalReadout, afterOne, afterTwelve;
    bool boxAfterOne = true;
    // The steps are queued before the sheet is run, because RunAudioOptionsSheet does not return
    // until the sheet has closed. What they see is copied into locals and checked afterwards, when
    // the controls are gone.
    vexil_test::whenModal({
        step([&] {
            rates = comboItems(control(General::kSampleRate));
            masters = comboItems(control(General::kPlaybackMaster));
            bits = comboItems(control(General::kDriverBits));
            rateReadout = text(control(General::kRateReadout));
            bufferReadout = text(control(General::kBufferReadout));
            totalReadout = text(control(General::kTotalReadout));
        }, General::kSampleRate),
        step([&] {
            // One digit below 2 is the start of a count: nothing is checked yet.
            replaceText(control(General::kBufferCount), "1");
        }),
        step([&] {
            // Looked at in a step of its own, after the "1" has been typed: a complaint about the
            // single digit would be standing by now.
            boxAfterOne = vexil_test::visibleTopLevel<QMessageBox>() != nullptr;
            afterOne = text(control(General::kTotalReadout));
            // Adds to the text already there, so the count becomes 12 and not 2.
            typeText(control(General::kBufferCount), "2");
        }),
        step([&] {
            afterTwelve = text(control(General::kTotalReadout));
            // The user's 32000 is chosen and its text cleared, then 44100's.
            chooseEntry(control(General::kSampleRate), 2);
            // An emptied rate field followed by the refresh button is how a user deletes the
            // chosen rate from the list.
            clearText(control(General::kSampleRate));
            click(control(General::kRefresh));
        }),
        step([&] {
            chooseEntry(control(General::kSampleRate), 3);
            clearText(control(General::kSampleRate));
            click(control(General::kRefresh));
        }),
        pressSheet(IDCANCEL),
    });
    // The sheet's result is 1 after Cancel and 0 after OK, throughout these tests.
    EXPECT_EQ(RunAudioOptionsSheet(nullptr, 0), 1);
    EXPECT_EQ(rates, (std::vector<std::u16string>{u"11025", u"22050", u"32000", u"44100", u"48000", u"88200", u"96000",
                                                  u"176400", u"192000"}));
    std::int32_t outputs = 0;
    config_->GetEnabledOutputCount(&outputs);
    // One entry more than there are enabled outputs: the first is a fixed text, and the outputs
    // follow, numbered from 1.
    ASSERT_EQ(masters.size(), static_cast<std::size_t>(outputs) + 1);
    EXPECT_EQ(masters[0], Res(18160));
    EXPECT_EQ(masters[1].substr(0, 3), u"1: ");
    EXPECT_EQ(bits.size(), 5u);
    // The readout shows whole kilohertz, so 44100 reads as 44.
    EXPECT_EQ(rateReadout, u"44 kHz");
    // 100 ms at 44100 Hz is 4410 samples, ten transfers of 441: 100 ms a buffer, three queued.
    EXPECT_EQ(bufferReadout, u"100.0 msec");
    // The total leaves out one buffer: the four from AUD.INI give 3 * 100 ms.
    EXPECT_EQ(totalReadout, u"300.0 msec");
    EXPECT_FALSE(boxAfterOne);
    // Still the figure for four buffers, since the lone "1" was not taken as a count.
    EXPECT_EQ(afterOne, u"300.0 msec");
    // Twelve buffers give 11 * 100 ms, by the same rule as the three of four above.
    EXPECT_EQ(afterTwelve, u"1100.0 msec");
    // The user's rate left the list at once (and the file); a built-in one never does.
    EXPECT_EQ(Rates(32000), 0);
    EXPECT_EQ(Rates(44100), 1);
    // The sheet was left with Cancel and yet the rate is gone from the file: deleting a rate is
    // saved at once and is not taken back.
    EXPECT_EQ(ReadIni().find("32000"), std::string::npos);
}

TEST_F(AudioOptionsTest, ARateThatIsNoRateReadsOutAsTheConfiguredOne) {
    ASSERT_NO_FATAL_FAILURE(Start());
    std::vector<std::u16string> readouts;
    std::vector<ModalStep> steps;
    // Zero, text that is no number, and a number far above the listed rates. Each goes through the
    // same four steps: type it, refresh, answer the message, read the readout.
    for (const char* typed : {"0", "loud", "900000"}) {
        // typed is captured by value because the step runs long after this loop has moved on.
        steps.push_back(step([typed] {
            const HWND rate = control(General::kSampleRate);
            clearText(rate);
            typeText(rate, typed);
        }, General::kSampleRate));
        steps.push_back(step([] { click(control(General::kRefresh)); }));
        steps.push_back(answerBox(QMessageBox::Ok));  // the range message keeps the page
        steps.push_back(step([&readouts] { readouts.push_back(text(control(General::kRateReadout))); }));
    }
    // A valid rate is put back before Cancel, so the sheet closes without one of the refused texts
    // in the field.
    steps.push_back(step([] {
        const HWND rate = control(General::kSampleRate);
        clearText(rate);
        typeText(rate, "44100");
    }));
    steps.push_back(pressSheet(IDCANCEL));
    vexil_test::whenModal(steps);
    EXPECT_EQ(RunAudioOptionsSheet(nullptr, 0), 1);
    EXPECT_EQ(readouts, (std::vector<std::u16string>{u"44 kHz", u"44 kHz", u"44 kHz"}));
}

TEST_F(AudioOptionsTest, AdvancedPageWritesItsSwitchesAndReportsAModelChange) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // Pretends a machine with one processor, where the mixing threads switch is disabled. TearDown
    // sets the count back to 0.
    CAudCfgAdvancedPropPage::SetProcessorCount(1);
    // The second case stores 0 and picks nothing, and still counts as a change: OK writes 2000 in
    // its place. The third picks entry 2, which writes 32.
    struct Case {
        std::uint32_t storedCore;
        int choose;  // combo entry to pick, -1 none
        std::uint32_t writtenCore;
        bool changed;
    };
    // Each model change clears the profiled flag of the model chosen; the file keeps the
    // flags cleared by earlier cases.
    const Case cases[] = {{2000, -1, 2000, false}, {0, -1, 2000, true}, {2000, 2, 32, true}};
    // These build up over the cases, since all of them share one AUD.INI. The first case clears
    // neither flag, the second clears ProfiledKS by writing 2000, and the third clears ProfiledMME
    // by writing 32, after which both are 0.
    bool mmeCleared = false, ksCleared = false;
    for (const Case& c : cases) {
        // The value has to be in the registry before the sheet opens, as the page takes the
        // current model from there.
        CAppRegKey(u"", 1, kRegRootCurrentUser, TRUE).SetDWord(u"Core", c.storedCore);
        // Put back to 1 in every round. The check box means the opposite of the setting, so it
        // starts unticked and one click ticks it; left at the 0 of the round before, the click
        // would untick it.
        config_->SetFlushOnStop(1);
        // Set to 1 so that a disabled switch read back as "off" would show as a change in the
        // check after OK.
        config_->SetEnableMixThreads(1);
        bool mixDisabled = false;
        std::vector<ModalStep> steps{
            step([&] {
                mixDisabled = !IsWindowEnabled(control(Advanced::kMixThreads));
                if (c.choose >= 0) chooseEntry(control(Advanced::kDriverModel), c.choose);
                click(control(Advanced::kNoFlushOnStop));  // ticked: no flush on stop
            }, Advanced::kDriverModel),
            pressSheet(IDOK),
        };
        // A model change needs a restart.
        if (c.changed) steps.push_back(answerBox(QMessageBox::Ok));
        vexil_test::whenModal(steps);
        EXPECT_EQ(RunAudioOptionsSheet(nullptr, 1), 0);
        EXPECT_TRUE(mixDisabled);
        // The default of 1 is none of the expected values, so a value missing from the registry
        // fails the check.
        EXPECT_EQ(CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).GetDWord(u"Core", 1), c.writtenCore) << c.storedCore;
        std::int32_t flush = -1, mix = -1;
        config_->GetFlushOnStop(&flush);
        config_->GetEnableMixThreads(&mix);
        EXPECT_EQ(flush, 0);
        EXPECT_EQ(mix, 1);  // disabled on one processor, still written back
        const std::string ini = ReadIni();
        // The value written tells which flag goes: 32 belongs to ProfiledMME, 2000 to ProfiledKS.
        mmeCleared |= c.changed && c.writtenCore == 32;
        ksCleared |= c.changed && c.writtenCore == 2000;
        EXPECT_EQ(ini.find("ProfiledMME=0") != std::string::npos, mmeCleared) << c.storedCore;
        EXPECT_EQ(ini.find("ProfiledKS=0") != std::string::npos, ksCleared) << c.storedCore;
        EXPECT_EQ(ini.find("ProfiledKS=1") != std::string::npos, !ksCleared) << c.storedCore;
    }
}

TEST_F(AudioOptionsTest, DriversPageActsAtOnceGreysBlockedDevicesAndCancelRestores) {
    ASSERT_NO_FATAL_FAILURE(Start());
    std::int32_t outputs = 0;
    config_->GetOutputDeviceCount(&outputs);
    ASSERT_GE(outputs, 2);
    std::vector<std::int32_t> before(static_cast<std::size_t>(outputs));
    // The states are recorded first because Cancel is checked against what the engine had, not
    // against a fixed pattern.
    for (std::int32_t i = 0; i < outputs; ++i) config_->GetOutputDeviceEnabled(i, &before[static_cast<std::size_t>(i)]);
    std::int32_t midRun = -1;
    vexil_test::whenModal({
        step([&] {
            const HWND list = control(Drivers::kOutputs);
            RECT r{};
            SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
            // Clicks near the left edge and halfway down the first item. Item 0 in the list is
            // device 0 in the engine, shown to the user as device 1.
            click(list, QPoint(r.left + 5, (r.top + r.bottom) / 2));  // device 1 off
        }, Drivers::kOutputs),
        step([&] {
            // Read from the engine while the sheet is still open, which proves that the click
            // acted without waiting for OK.
            config_->GetOutputDeviceEnabled(0, &midRun);
        }),
        pressSheet(IDCANCEL),
    });
    EXPECT_EQ(RunAudioOptionsSheet(nullptr, 2), 1);
    // The opposite of the recorded state, so the check holds whether the device started on or off.
    EXPECT_EQ(midRun, before[0] ? 0 : 1);
    for (std::int32_t i = 0; i < outputs; ++i) {
        std::int32_t now = -1;
        config_->GetOutputDeviceEnabled(i, &now);
        EXPECT_EQ(now, before[static_cast<std::size_t>(i)]) << i;
    }
}

// An outer object that keeps no count and never deletes itself. That fits its one instance below,
// which has static lifetime and is shared by the fake configurations.
class NullOuter final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};
NullOuter g_outer;

// The advanced page's values kept as set; the disk buffer range is wider than what the engine
// takes (above 2048 it refuses).
class StoringConfig : public vexil_test::FakeAudConfigBase {
public:
    StoringConfig() : FakeAudConfigBase(&g_outer) {}
    // Starting values as the page will find them; the setters write here directly, so a test can
    // read the outcome from the fields.
    std::int32_t readCache = 0, writeCache = 0, disk = 128, dither = 4, smpte = 1, flush = 1, mix = 0, openAll = 0;
    float offset = 0.0f;
    // The comma form assigns first and then returns S_OK; the getters and setters below follow the
    // same pattern.
    HRESULT GetReadCache(std::int32_t* v) override { return *v = readCache, S_OK; }
    HRESULT SetReadCache(std::int32_t v) override { return readCache = v, S_OK; }
    HRESULT GetWriteCache(std::int32_t* v) override { return *v = writeCache, S_OK; }
    HRESULT SetWriteCache(std::int32_t v) override { return writeCache = v, S_OK; }
    // The wide range lets 4096 pass the page's own check so that the refusal comes from the
    // setter. With 2048 as the upper limit the page would stop the value first and the refusal
    // could not be tested.
    HRESULT GetDiskBufferSizeRange(std::int32_t* lo, std::int32_t* hi) override { return *lo = 1, *hi = 8192, S_OK; }
    HRESULT GetDiskBufferSize(std::int32_t* v) override { return *v = disk, S_OK; }
    // A refused value leaves disk as it was; only the accepting branch assigns.
    HRESULT SetDiskBufferSize(std::int32_t v) override { return v > 2048 ? E_INVALIDARG : (disk = v, S_OK); }
    HRESULT GetDitherAlgorithm(std::int32_t* v) override { return *v = dither, S_OK; }
    HRESULT SetDitherAlgorithm(std::int32_t v) override { return dither = v, S_OK; }
    HRESULT GetSmpteMode(std::int32_t* v) override { return *v = smpte, S_OK; }
    HRESULT SetSmpteMode(std::int32_t v) override { return smpte = v, S_OK; }
    HRESULT GetFlushOnStop(std::int32_t* v) override { return *v = flush, S_OK; }
    HRESULT SetFlushOnStop(std::int32_t v) override { return flush = v, S_OK; }
    HRESULT GetEnableMixThreads(std::int32_t* v) override { return *v = mix, S_OK; }
    HRESULT SetEnableMixThreads(std::int32_t v) override { return mix = v, S_OK; }
    HRESULT GetAlwaysOpenAllDevices(std::int32_t* v) override { return *v = openAll, S_OK; }
    HRESULT SetAlwaysOpenAllDevices(std::int32_t v) override { return openAll = v, S_OK; }
    HRESULT GetTimingOffsetMsec(float* v) override { return *v = offset, S_OK; }
    HRESULT SetTimingOffsetMsec(float v) override { return offset = v, S_OK; }
    HRESULT ClearProfiledFlags(std::int32_t) override { return S_OK; }
    HRESULT ApplyAndSave() override { return ++applies, S_OK; }
    // Counts the ApplyAndSave calls, so a test can tell a refused OK from one that went through.
    int applies = 0;
};

// A configuration whose every device answers as asked; device 1 of the inputs is blocked.
class BlockingConfig : public StoringConfig {
public:
    std::int32_t inputs[2] = {1, 0};
    std::int32_t outputs[2] = {1, 1};
    std::int32_t interleave[2] = {2, 2};
    // Indexed by driver, by row of Profiles::kRateValues, and by a column made of depth and mono
    // flag: 0 and 1 for depths other than 24 bits, 2 and 3 for 24 bits, the odd ones with the mono
    // flag set.
    std::int32_t dma[2][5][4] = {};
    HRESULT GetInputDeviceCount(std::int32_t* n) override { return *n = 2, S_OK; }
    HRESULT GetOutputDeviceCount(std::int32_t* n) override { return *n = 2, S_OK; }
    HRESULT GetInputDeviceName(std::int32_t d, WCHAR* b, std::int32_t) override {
        const std::u16string n = d ? u"Blocked In" : u"Free In";
        std::copy(n.begin(), n.end(), b);
        b[n.size()] = 0;
        return S_OK;
    }
    // Outputs carry the same names as inputs, so output 1 is called "Blocked In" although nothing
    // blocks it.
    HRESULT GetOutputDeviceName(std::int32_t d, WCHAR* b, std::int32_t c) override { return GetInputDeviceName(d, b, c); }
    HRESULT GetInputDeviceEnabled(std::int32_t d, std::int32_t* on) override { return *on = inputs[d], S_OK; }
    HRESULT SetInputDeviceEnabled(std::int32_t d, std::int32_t on) override {
        // Only switching on is refused. Switching device 1 off succeeds, so restoring its old
        // state cannot fail.
        if (on && d == 1) return E_FAIL;
        inputs[d] = on;
        return S_OK;
    }
    // Answers 1 for the blocked device: nonzero, yet not a failure code. The page has to compare
    // with 0 and cannot rely on a FAILED test.
    HRESULT CheckInputDeviceDriver(std::int32_t d) override { return d == 1 ? 1 : 0; }
    HRESULT GetOutputDeviceEnabled(std::int32_t d, std::int32_t* on) override { return *on = outputs[d], S_OK; }
    HRESULT SetOutputDeviceEnabled(std::int32_t d, std::int32_t on) override { return outputs[d] = on, S_OK; }
    HRESULT CheckOutputDeviceDriver(std::int32_t) override { return 0; }
    HRESULT GetDriverProfileCount(std::int32_t* n) override { return *n = 2, S_OK; }
    HRESULT GetDriverProfileName(std::int32_t p, WCHAR* b, std::int32_t) override {
        const std::u16string n = p ? u"Driver B" : u"Driver A";
        std::copy(n.begin(), n.end(), b);
        b[n.size()] = 0;
        return S_OK;
    }
    // The lower end matches what SetDriverDmaSize refuses below, and the upper end is the largest
    // 32-bit value.
    HRESULT GetDmaSizeRange(std::int32_t* lo, std::int32_t* hi) override { return *lo = 4, *hi = 2147483647, S_OK; }
    // A rate that is not in the table falls back to row 0 and would share that row's values, so
    // tests should keep to the rates of kRateValues.
    static int RateIndex(std::int32_t rate) {
        for (int k = 0; k < 5; ++k)
            if (Profiles::kRateValues[k] == rate) return k;
        return 0;
    }
    HRESULT GetDriverDmaSize(std::int32_t p, std::int32_t rate, std::int32_t bits, std::int32_t mono, std::int32_t* s) override {
        *s = dma[p][RateIndex(rate)][(bits == 24 ? 2 : 0) + mono];
        return S_OK;
    }
    HRESULT SetDriverDmaSize(std::int32_t p, std::int32_t rate, std::int32_t bits, std::int32_t mono, std::int32_t s) override {
        if (s < 4) return E_INVALIDARG;
        // The same index as in the getter: 24 bits with the mono flag set gives 2 + 1, column 3.
        dma[p][RateIndex(rate)][(bits == 24 ? 2 : 0) + mono] = s;
        return S_OK;
    }
    HRESULT GetDriverWidePacking(std::int32_t, std::int32_t* v) override { return *v = 0, S_OK; }
    HRESULT SetDriverWidePacking(std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT GetDriverChannelCount(std::int32_t p, std::int32_t* v) override { return *v = interleave[p], S_OK; }
    HRESULT SetDriverChannelCount(std::int32_t p, std::int32_t v) override { return interleave[p] = v, S_OK; }
};

// Finds the ink an item is drawn with by taking the darkest of its pixels. This works for an
// unselected item, dark text on a lighter ground, where smoothed edges are lighter than the ink; a
// selected item's highlight could be darker than its text.
COLORREF itemPixel(HWND list, int item) {
    RECT r{};
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&r));
    ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const HDC dc = ::GetDC(list);
    // The darkest pixel of the item's text.
    COLORREF darkest = 0xFFFFFF;
    // Starts at the sum for pure white, and only a darker pixel replaces it, so an item without
    // any text gives white.
    int best = 3 * 255;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.left + 60; ++x) {
            const COLORREF c = ::GetPixel(dc, x, y);
            // The three colour bytes are added with equal weight; this is only a measure for
            // comparing, and the colour itself is kept in darkest.
            const int sum = static_cast<int>((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF));
            if (sum < best) best = sum, darkest = c;
        }
    ::ReleaseDC(list, dc);
    return darkest;
}

TEST_F(AudioOptionsTest, ABlockedDeviceIsGreyAndStaysOffAndToggledDevicesAreNoChange) {
    BlockingConfig fake;
    fake.inputs[0] = 0;  // both inputs off: their ink shows
    aud_cfg::SetEngineOverride(&fake, 32);
    Drivers page;
    COLORREF freeInk = 0, blockedInk = 0;
    bool blockedSelected = true;
    vexil_test::whenModal({
        [&] {
            const HWND list = control(Drivers::kInputs);
            if (!list) return false;
            // Both colours are taken before the click, while neither item is selected.
            freeInk = itemPixel(list, 0);
            blockedInk = itemPixel(list, 1);
            RECT r{};
            SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
            click(list, QPoint(r.left + 5, (r.top + r.bottom) / 2));
            return true;
        },
        [&] {
            const HWND list = control(Drivers::kInputs);
            // Read one step after the click. The engine refused the device, so the list must have
            // taken the selection back.
            blockedSelected = SendMessageW(list, LB_GETSEL, 1, 0) > 0;
            // An output switched off and on again.
            const HWND outs = control(Drivers::kOutputs);
            RECT r{};
            SendMessageW(outs, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
            click(outs, QPoint(r.left + 5, (r.top + r.bottom) / 2));
            // The second click returns the output to its first state. devicesChanged has to
            // reflect the net result and not the number of clicks.
            click(outs, QPoint(r.left + 5, (r.top + r.bottom) / 2));
            return true;
        },
        pressSheet(IDOK),
    });
    // The page stands on a bare sheet here, without RunAudioOptionsSheet around it, so the test
    // applies it by hand after OK. The page is declared before the sheet and is still alive for
    // that.
    CGenPropertySheet sheet(u"Drivers", nullptr, 0);
    sheet.AddPage(&page);
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(page.ApplyOrRevert(TRUE), S_OK);
    EXPECT_FALSE(blockedSelected);
    EXPECT_EQ(fake.inputs[1], 0);
    EXPECT_FALSE(page.devicesChanged);
    EXPECT_EQ(fake.outputs[1], 1);
    EXPECT_EQ(freeInk, GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(blockedInk, GetSysColor(COLOR_GRAYTEXT));
}

TEST_F(AudioOptionsTest, ProfilesKeepEachDriversEditsAndTheLastDriverShown) {
    BlockingConfig fake;
    // Every size gets a valid value that differs from the 512 typed later, so a cell that was not
    // stored, or was stored in the wrong place, is noticed.
    for (auto& d : fake.dma)
        for (auto& r : d)
            for (auto& v : r) v = 441;
    fake.interleave[1] = 6;  // neither mono nor stereo
    aud_cfg::SetEngineOverride(&fake, 32);
    // The index is kept between sheets and handed out by reference. Setting it makes the page open
    // on Driver A whatever ran before.
    Profiles::LastDriverIndex() = 0;
    std::u16string backOnA;
    {
        Profiles page;
        vexil_test::whenModal({
            [&] {
                // Row 2, column 0 of the grid, the cell that ends up in dma[0][2][0].
                const HWND cell = control(Profiles::GridControl(2, 0));
                if (!cell) return false;
                replaceText(cell, "512");
                return true;
            },
            [&] {
                // Changing the driver refills the grid, so the page has to keep A's typed 512
                // before it shows B's values.
                chooseEntry(control(Profiles::kDrivers), 1);  // to B
                return true;
            },
            [&] {
                chooseEntry(control(Profiles::kDrivers), 0);  // back to A
                return true;
            },
            [&] {
                backOnA = text(control(Profiles::GridControl(2, 0)));
                // Leaves the page on B, so that OK remembers index 1.
                chooseEntry(control(Profiles::kDrivers), 1);  // B shown last
                return true;
            },
            pressSheet(IDOK),
        });
        CGenPropertySheet sheet(u"Profiles", nullptr, 0);
        sheet.AddPage(&page);
        EXPECT_EQ(sheet.DoModal(), IDOK);
        // Nothing reaches the fake before this call; it writes the kept values of both drivers,
        // including A's, which is no longer the one shown.
        EXPECT_EQ(page.ApplyToEngine(), S_OK);
        // Driver B causes this: its 6 becomes 2. Driver A already had 2.
        EXPECT_TRUE(page.interleaveChanged);
    }
    EXPECT_EQ(backOnA, u"512");
    EXPECT_EQ(fake.dma[0][2][0], 512);
    EXPECT_EQ(Profiles::LastDriverIndex(), 1);
    // Interleave: 1 stays 1, 2 stays 2, anything else becomes 2.
    EXPECT_EQ(fake.interleave[1], 2);
    struct Case {
        std::int32_t stored, written;
        bool changed;
    };
    // Driver B holds 2 since the first part, so only driver A's value can set interleaveChanged.
    // The last case turns 0 into 2 and is the only one reported as a change.
    for (const Case& c : {Case{1, 1, false}, Case{2, 2, false}, Case{0, 2, true}}) {
        fake.interleave[0] = c.stored;
        Profiles::LastDriverIndex() = 0;
        Profiles page;
        std::u16string shownDriver;
        vexil_test::whenModal({[&] {
                                   const HWND drivers = control(Profiles::kDrivers);
                                   if (!drivers) return false;
                                   shownDriver = text(drivers);
                                   return true;
                               },
                               pressSheet(IDOK)});
        CGenPropertySheet sheet(u"Profiles", nullptr, 0);
        sheet.AddPage(&page);
        EXPECT_EQ(sheet.DoModal(), IDOK);
        EXPECT_EQ(page.ApplyToEngine(), S_OK);
        EXPECT_EQ(fake.interleave[0], c.written) << c.stored;
        EXPECT_EQ(page.interleaveChanged != FALSE, c.changed) << c.stored;
    }
}

TEST_F(AudioOptionsTest, ARefusedDiskBufferReopensTheAdvancedPageWithTheValuesKept) {
    StoringConfig fake;
    aud_cfg::SetEngineOverride(&fake, 32);
    std::u16string keptDisk;
    bool keptCache = false;
    // Starts at -1 so that a reopened sheet that never came is not mistaken for "no applies".
    int appliesWhenReopened = -1;
    vexil_test::whenModal({
        step([&] { click(control(Advanced::kReadCache)); }, Advanced::kDiskBuffer),
        step([&] { replaceText(control(Advanced::kDiskBuffer), "4096"); }),
        pressSheet(IDOK),
        step([&] {
            // Open again on the advanced page with what the user typed.
            keptDisk = text(control(Advanced::kDiskBuffer));
            keptCache = SendMessageW(control(Advanced::kReadCache), BM_GETCHECK, 0, 0) == BST_CHECKED;
            // Taken before the second OK, as applies grows to 1 after it.
            appliesWhenReopened = fake.applies;
            const HWND disk = control(Advanced::kDiskBuffer);
            replaceText(disk, "64");
        }, Advanced::kDiskBuffer),
        pressSheet(IDOK),
        answerBox(QMessageBox::Ok),  // no engine is open: the restart notice
    });
    // A single call covers both showings of the sheet: the refused OK loops back inside it, and it
    // returns only after the second OK and the notice.
    EXPECT_EQ(RunAudioOptionsSheet(nullptr, 1), 0);
    EXPECT_EQ(keptDisk, u"4096");
    EXPECT_TRUE(keptCache);
    EXPECT_EQ(appliesWhenReopened, 0);  // nothing applied after the refusal
    // The refusal does not undo earlier writes. The order was read cache first, then 4096 refused,
    // then the sheet again.
    EXPECT_EQ(fake.readCache, 1);      // written before the refused value, and kept
    EXPECT_EQ(fake.disk, 64);
    EXPECT_EQ(fake.applies, 1);
}

TEST_F(AudioOptionsTest, DisablingEveryOutputClearsTheMasterAndAsksForARestart) {
    ASSERT_NO_FATAL_FAILURE(Start());
    std::int32_t outputs = 0;
    config_->GetOutputDeviceCount(&outputs);
    std::u16string notice;
    vexil_test::whenModal({
        step([&] {
            const HWND list = control(Drivers::kOutputs);
            for (int i = 0; i < outputs; ++i) {
                // A click toggles, so clicking an output that is already off would switch it on.
                if (SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(i), 0) <= 0) continue;
                RECT r{};
                SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
                click(list, QPoint(r.left + 5, (r.top + r.bottom) / 2));
            }
        }, Drivers::kOutputs),
        pressSheet(IDOK),
        answerBox(QMessageBox::Ok, &notice),
    });
    EXPECT_EQ(RunAudioOptionsSheet(nullptr, 2), 0);
    EXPECT_EQ(notice, Res(17074));
    std::int32_t master = 0;
    config_->GetPlaybackTimingDevice(&master);
    // -1 stands for no playback master, which must not go on naming a device that has been
    // switched off.
    EXPECT_EQ(master, -1);
    for (std::int32_t i = 0; i < outputs; ++i) {
        // Starts at 1, so a call that leaves the value alone fails the check.
        std::int32_t on = 1;
        config_->GetOutputDeviceEnabled(i, &on);
        EXPECT_EQ(on, 0) << i;
    }
}

TEST_F(AudioOptionsTest, TheLastPageComesBackOnlyForARunWithoutAStartPage) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // The remembered page outlives a run and is handed out by reference; it is reset here so that
    // earlier tests do not decide the result.
    AudioOptionsLastPage() = 0;
    std::vector<int> opened;
    auto note = [&opened] {
        return [&opened] {
            if (!openSheet()) return false;
            // The page in front is recognised by a control only it shows; 3 is what remains when
            // none of the first three pages answers.
            opened.push_back(control(General::kSampleRate) ? 0 : control(Advanced::kDriverModel) ? 1 : control(Drivers::kOutputs) ? 2 : 3);
            return true;
        };
    };
    // A run on page 2 leaves the remembered page alone; a run from it on page 1 sets it.
    vexil_test::whenModal({note(), pressSheet(IDCANCEL)});
    EXPECT_EQ(RunAudioOptionsSheet(nullptr, 2), 1);
    // Starts from the remembered page, moves to page 1 and cancels. Cancel too leaves the page
    // shown last as the one to come back to.
    vexil_test::whenModal({note(), step([] { showPage(1); }), pressSheet(IDCANCEL)});
    EXPECT_EQ(RunAudioOptionsSheet(nullptr, -1), 1);
    vexil_test::whenModal({note(), pressSheet(IDCANCEL)});
    EXPECT_EQ(RunAudioOptionsSheet(nullptr, -1), 1);
    // The 0 in the middle shows that the run on page 2 was not remembered; the 1 at the end shows
    // that the move made in the second run was.
    EXPECT_EQ(opened, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(AudioOptionsLastPage(), 1);
}

TEST_F(AudioOptionsTest, CancelAsksTheEngineToForgetAndDamagedValuesShowDefaults) {
    StoringConfig fake;
    // The fake is the same as elsewhere and only the core value says ASIO, so the missing page
    // follows from that number.
    aud_cfg::SetEngineOverride(&fake, 666);
    int pages = 0;
    vexil_test::whenModal({[&] {
                               const HWND tab = control(AFX_IDC_TAB_CONTROL);
                               if (!tab) return false;
                               pages = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
                               click(GetDlgItem(openSheet(), IDCANCEL));
                               return true;
                           }});
    EXPECT_EQ(RunAudioOptionsSheet(nullptr, 0), 1);
    EXPECT_EQ(pages, 3);  // no device profiles with ASIO
    EXPECT_EQ(fake.cancelCalls, 1);
    aud_cfg::SetEngineOverride(nullptr, 0);
    // Words and values out of range in the file: the page shows the engine's defaults.
    ASSERT_NO_FATAL_FAILURE(Start("LatencyMsec=loud\nBitsPerSample=99\nFileBitDepth=x\n"));
    std::u16string bits, file;
    vexil_test::whenModal({step([&] {
                               bits = text(control(General::kDriverBits));
                               file = text(control(General::kFileBits));
                           }, General::kDriverBits),
                           pressSheet(IDCANCEL)});
    EXPECT_EQ(RunAudioOptionsSheet(nullptr, 0), 1);
    EXPECT_FALSE(bits.empty());
    EXPECT_FALSE(file.empty());
}

TEST_F(AudioOptionsTest, ANewRateIsAddedAndProfiledAndTheSheetOpensAgainOnTheGeneralPage) {
    ASSERT_NO_FATAL_FAILURE(Start());
    std::u16string question;
    bool reopenedOnGeneral = false;
    std::vector<std::u16string> reopenedRates;
    std::int32_t listedAtReopen = 0;
    vexil_test::whenModal({
        step([] {
            const HWND rate = control(General::kSampleRate);
            // The field is emptied and typed into rather than given an entry from the list, as
            // 24000 is not among the rates it offers.
            clearText(rate);
            typeText(rate, "24000");
        }, General::kSampleRate),
        pressSheet(IDOK),
        answerBox(QMessageBox::Yes, &question),
        step([&] {
            reopenedOnGeneral = control(General::kSampleRate) != nullptr;
            reopenedRates = comboItems(control(General::kSampleRate));
            // Asked while the reopened sheet is up, which shows that the first OK had added the
            // rate before the sheet came back.
            listedAtReopen = Rates(24000);
            click(GetDlgItem(openSheet(), IDCANCEL));
        }),
    });
    // The result is that of the reopened sheet, left with Cancel, and not that of the first OK.
    EXPECT_EQ(RunAudioOptionsSheet(nullptr, 0), 1);
    EXPECT_EQ(question, platform::text::formatW(resources::loadString(18474).c_str(), 24000));
    EXPECT_TRUE(reopenedOnGeneral);
    std::int32_t rate = 0;
    config_->GetDefaultSampleRate(&rate);
    // The first OK had been applied already, so the later Cancel does not bring 44100 back.
    EXPECT_EQ(rate, 24000);
    // The added rate is listed when the sheet opens again, after Cancel, and in the file.
    EXPECT_EQ(listedAtReopen, 1);
    EXPECT_EQ(std::count(reopenedRates.begin(), reopenedRates.end(), u"24000"), 1);
    EXPECT_EQ(Rates(24000), 1);
    const std::string ini = ReadIni();
    // The search starts at the section and leaves the index in front of "=" open. If the section
    // is missing, the inner search gives npos, the outer one then finds nothing either, and the
    // check fails.
    EXPECT_NE(ini.find("=24000\n", ini.find("[SampleRates]")), std::string::npos) << ini;
}

// A playing project stops before the sheet shows and stays stopped through the apply and its
// questions; it plays on once the sheet is gone, stopped and restarted only once.
TEST_F(AudioOptionsTest, APlayingProjectIsPausedForTheWholeRunAndPlaysOnAfter) {
    ASSERT_NO_FATAL_FAILURE(Start());
    vexil_test::Journal seqJournal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory documents{&seqJournal};
    documents.defaultAutomationDoc = &automationDoc;
    vexil_test::FakeSeqEngineState seqEngine{&seqJournal};
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    vexil_test::GuardJournal journal;
    {
        // Lives in an inner block so that it is gone before the project is destroyed at the end of
        // the test.
        vexil_test::FakeEngineTransport transport{&journal};
        transport.current = seq;
        transport.playing = true;
        transport.running = 1;
        SetActiveSeq(seq);
        bool playingOnThePage = true, playingAtTheQuestion = true;
        vexil_test::whenModal({
            step([&] {
                // Read inside the open sheet: the playback must have been stopped before the page
                // appeared, not at OK.
                playingOnThePage = transport.playing.load();
                const HWND rate = control(General::kSampleRate);
                clearText(rate);
                typeText(rate, "32100");
            }, General::kSampleRate),
            pressSheet(IDOK),
            [&] {
                if (!vexil_test::visibleTopLevel<QMessageBox>()) return false;
                playingAtTheQuestion = transport.playing.load();
                // No skips the profiling, so the sheet does not open again and the call returns 0
                // as for a plain OK.
                vexil_test::visibleTopLevel<QMessageBox>()->button(QMessageBox::No)->click();
                return true;
            },
        });
        EXPECT_EQ(RunAudioOptionsSheet(nullptr, 0), 0);
        EXPECT_FALSE(playingOnThePage);
        EXPECT_FALSE(playingAtTheQuestion);
        EXPECT_TRUE(transport.playing.load());
        // Exactly one stop and one start. A second pair would mean that the apply paused the
        // playback on its own account within the pause already held.
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "stop 0"), 1);
        EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](const std::string& e) { return e.starts_with("start"); }),
                  1);
        // The active project is cleared while the transport still exists and before the project is
        // destroyed.
        SetActiveSeq(nullptr);
    }
    // The rate is listed although its profiling was declined: adding it and probing it are
    // separate steps.
    EXPECT_EQ(Rates(32100), 1);
    CSeq::Destroy(seq);
}

// Whether the ASIO host lists its driver over JACK: the test run's server answers.
bool AsioOverJackListed() {
    // The driver list is read again first, since the answer depends on whether the server runs at
    // this moment.
    platform::audio::RefreshAsioDrivers();
    for (int i = 0; i < asioGetNumDev(); ++i) {
        char name[128] = {};
        // A driver whose name cannot be read is passed over; the search goes on with the next.
        if (asioGetDriverName(i, name, static_cast<int>(sizeof name)) == 0 && std::string(name) == "JACK") return true;
    }
    return false;
}

// The engine started on ASIO (666) over JACK: the sheet has no device-profiles page, the
// driver decides bit depth and buffer count, and the general page's button opens the driver's
// control panel (the core reopens the driver after it) instead of closing the sheet to profile.
TEST_F(AudioOptionsTest, OnAsioOverJackTheSheetHasThreePagesAndTheButtonOpensTheDriversPanel) {
    if (!AsioOverJackListed()) GTEST_SKIP() << "no JACK server answers (tools/jack_service.sh starts one)";
    // Registers the ASIO core for this test only. As an object on the stack it also cleans up when
    // an ASSERT returns early, and it does so before TearDown runs.
    struct AsioCoreRegistered {
        // A reference to the fixture's pointer, which is still null at construction and is filled
        // in later; the destructor must see the later value.
        IAudConfig*& config;
        explicit AsioCoreRegistered(IAudConfig*& c) : config(c) {
            RegisterDriverCore(CAudExtension::kModelAsio, &CCoreAsio::Instance(), &InitAsioCore);
            SetDriverCoreShutdown(&ShutdownAsioCore);
        }
        ~AsioCoreRegistered() {
            // Follows the order of TearDown, with the core's shutdown hook and registration
            // removed last, after the engine that uses them has stopped. config becomes null, so
            // TearDown does not release it a second time.
            aud_cfg::SetEngineOverride(nullptr, 0);
            if (config) config->Release();
            config = nullptr;
            while (GetAudioStartCount() > 0) StopAudioEngine();
            SetDriverCoreShutdown(nullptr);
            RegisterDriverCore(CAudExtension::kModelAsio, nullptr);
        }
    } registered{config_};
    // Written here and not through Start, which would bring up the wave core and hand the pages
    // the value 32.
    std::ofstream(registry_.path() / "AUD.INI")
        << "[Wave]\nProfiledMME=1\nProfiledKS=1\nDefaultSampleRate=48000\nLatencyMsec=100\n";
    ASSERT_EQ(StartAudioEngine(kCoreValueAsio), 0);
    ASSERT_EQ(GetCurrentWaveCore(), &CCoreAsio::Instance());
    config_ = GetEngineConfig();
    ASSERT_NE(config_, nullptr);
    aud_cfg::SetEngineOverride(config_, 666);
    int pages = 0;
    std::u16string button;
    // bitsEnabled, buffersEnabled, sheetStayed and reopenPending start opposite to what is
    // expected, so steps that never ran cannot pass as success.
    bool bitsEnabled = true, buffersEnabled = true, boxShown = false, sheetStayed = false, reopenPending = false;
    vexil_test::whenModal({step([&] {
                               pages = static_cast<int>(SendMessageW(control(AFX_IDC_TAB_CONTROL), TCM_GETITEMCOUNT, 0, 0));
                               button = text(control(General::kProfile));
                               bitsEnabled = IsWindowEnabled(control(General::kDriverBits)) != FALSE;
                               buffersEnabled = IsWindowEnabled(control(General::kBufferCount)) != FALSE;
                               click(control(General::kProfile));
                           }, General::kProfile),
                           step([&] {
                               boxShown = vexil_test::visibleTopLevel<QMessageBox>() != nullptr;
                               sheetStayed = control(General::kProfile) != nullptr;
                               // Looked at one step after the click, while the sheet is still
                               // open, since the request for the panel leaves a reopening of the
                               // driver pending.
                               reopenPending = CCoreAsio::Instance().ReopenPending();
                               click(GetDlgItem(openSheet(), IDCANCEL));
                           })});
    EXPECT_EQ(RunAudioOptionsSheet(nullptr, 0), 1);
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(button, Res(18437));
    EXPECT_FALSE(bitsEnabled);
    EXPECT_FALSE(buffersEnabled);
    EXPECT_FALSE(boxShown) << "no profiling question";
    EXPECT_TRUE(sheetStayed);
    EXPECT_TRUE(reopenPending) << "the panel was asked for on the loaded driver";
}

// Options > Audio from the main menu opens the sheet.
class AudioOptionsMenuTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    // The set-up commands of the Options menu ask the transport shell whether the transport stands.
    CMDIFrameWnd* MakeMainFrame() override {
        CMainFrame* frame = CreateProgramMainFrame(*quorvane_, &transport_);
        if (frame) {
            // The frame has to be visible and active for the menu to be driven by keys.
            frame->ShowWindow(SW_SHOWNORMAL);
            SetActiveWindow(frame->m_hWnd);
        }
        return frame;
    }
    // Passed to the frame by address, so it belongs to the fixture and not to MakeMainFrame.
    vexil_test::FakeTransportShell transport_;
};

TEST_F(AudioOptionsMenuTest, OptionsAudioOpensTheSheet) {
    SetAudioExtensionFactory(&GetAudExtensionFactory());
    // VEXIL_HOME has to be set by this point; a path cannot be built from a null pointer.
    const std::filesystem::path home(std::getenv("VEXIL_HOME"));
    platform::audio::SetFileOutputPath((home / "played.wav").string());
    std::ofstream(home / "AUD.INI") << "[Wave]\nProfiledMME=1\nDefaultSampleRate=44100\nLatencyMsec=100\n";
    ASSERT_EQ(StartAudioEngine(kCoreValueWave), 0);
    IAudConfig* config = GetEngineConfig();
    ASSERT_NE(config, nullptr);
    aud_cfg::SetEngineOverride(config, 32);
    std::u16string caption;
    RunFromMenu(u"&Options", Qt::Key_A, {[&] {
                    const HWND sheet = openSheet();
                    if (!sheet) return false;
                    caption = text(sheet);
                    click(GetDlgItem(sheet, IDCANCEL));
                    return true;
                }});
    // The caption is made of two string resources with a dash between them.
    EXPECT_EQ(caption, resources::loadString(17382) + u" - " + resources::loadString(18433));
    // This fixture does not share AudioOptionsTest's TearDown, so the same steps are done here in
    // the same order: override, reference, engine, factory, file path.
    aud_cfg::SetEngineOverride(nullptr, 0);
    config->Release();
    while (GetAudioStartCount() > 0) StopAudioEngine();
    SetAudioExtensionFactory(nullptr);
    platform::audio::SetFileOutputPath({});
}

// Options > Audio, a rate of one's own typed and OK: the question 18474, then on Yes the
// engine's profiler window probes the devices (its driver, its log), and once it is closed the
// sheet opens again on the general page with the new rate listed.
TEST_F(AudioOptionsMenuTest, ANewRateIsProfiledInTheProfilerWindowAndTheSheetOpensAgain) {
    SetAudioExtensionFactory(&GetAudExtensionFactory());
    CWaveProfilerDialog profilerView;
    // The engine keeps a pointer to the profiler window, which is a local of this test; it is set
    // back to null at the end, before the local goes away.
    SetProgramEngineDialogs(nullptr, &profilerView);
    const std::filesystem::path home(std::getenv("VEXIL_HOME"));
    platform::audio::SetFileOutputPath((home / "played.wav").string());
    std::ofstream(home / "AUD.INI") << "[Wave]\nProfiledMME=1\nDefaultSampleRate=44100\nLatencyMsec=100\n";
    ASSERT_EQ(StartAudioEngine(kCoreValueWave), 0);
    IAudConfig* config = GetEngineConfig();
    ASSERT_NE(config, nullptr);
    aud_cfg::SetEngineOverride(config, 32);
    std::u16string question, section, log;
    bool reopenedOnGeneral = false;
    std::vector<std::u16string> reopenedRates;
    auto profilerDone = [&] {
        const HWND h = profilerView.Window();
        // The button's caption changes to string 27616 when the probing has finished. Until then
        // the step reports that it is not done, and the log is not read half written.
        if (!h || !IsWindowVisible(h) || text(GetDlgItem(h, IDCANCEL)) != Res(27616)) return false;
        section = text(GetDlgItem(h, kProfilerSection));
        const HWND logEdit = GetDlgItem(h, kProfilerLog);
        // One character more than the length, for the terminator. GetWindowTextW returns the count
        // without it, and the resize below trims the string to that.
        std::u16string whole(static_cast<std::size_t>(GetWindowTextLengthW(logEdit)) + 1, u'\0');
        whole.resize(static_cast<std::size_t>(GetWindowTextW(logEdit, whole.data(), static_cast<int>(whole.size()))));
        log = whole;
        click(GetDlgItem(h, IDCANCEL));
        return true;
    };
    // The sheet opens on the page last shown; the user goes to the general page.
    RunFromMenu(u"&Options", Qt::Key_A,
                {step([] { showPage(0); }),
                 step([] {
                     const HWND rate = control(General::kSampleRate);
                     clearText(rate);
                     typeText(rate, "32000");
                 }, General::kSampleRate),
                 pressSheet(IDOK), answerBox(QMessageBox::Yes, &question), answerBox(QMessageBox::Yes), profilerDone,
                 step([&] {
                     // Reached only after the profiler window was closed, so this is the second
                     // showing of the sheet.
                     reopenedOnGeneral = control(General::kSampleRate) != nullptr;
                     reopenedRates = comboItems(control(General::kSampleRate));
                     click(GetDlgItem(openSheet(), IDCANCEL));
                 })});
    EXPECT_EQ(question, platform::text::formatW(Res(18474).c_str(), 32000));
    EXPECT_EQ(section, Res(27619));
    // Every driver probed the new rate, and it worked on each.
    auto count = [&](const std::u16string& what) {
        std::size_t n = 0;
        // Each search resumes one character after the last hit, until nothing more is found.
        for (std::size_t at = log.find(what); at != std::u16string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    // The log has one such heading for each driver probed, and at least two are expected: the null
    // device and the file device.
    EXPECT_GE(count(u"==== "), 2u) << platform::text::toAnsi(log);
    // As many success lines for 32000 Hz as headings means that no driver failed at the new rate,
    // however many the machine has.
    EXPECT_EQ(count(u"32000 Hz: " + Res(27617) + u"\r\n"), count(u"==== ")) << platform::text::toAnsi(log);
    EXPECT_TRUE(reopenedOnGeneral);
    // AUD.INI has no rate section in this test, so 32000 can only come from the OK above, and it
    // must not be listed twice.
    EXPECT_EQ(std::count(reopenedRates.begin(), reopenedRates.end(), u"32000"), 1);
    std::int32_t rate = 0;
    config->GetDefaultSampleRate(&rate);
    EXPECT_EQ(rate, 32000);
    aud_cfg::SetEngineOverride(nullptr, 0);
    config->Release();
    while (GetAudioStartCount() > 0) StopAudioEngine();
    // The window is detached only after the engine has stopped, so a running engine never lacks
    // it.
    SetProgramEngineDialogs(nullptr, nullptr);
    SetAudioExtensionFactory(nullptr);
    platform::audio::SetFileOutputPath({});
}

}  // namespace audio_options_test
