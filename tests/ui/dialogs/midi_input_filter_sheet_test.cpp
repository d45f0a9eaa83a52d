// The MIDI input filter sheet that a track's input menu opens ("Configure..."), over the engine's
// input ports on loopback pairs: four rows scrolled over the ports, the box, row, column and
// all buttons editing the filter at once, the " [*]" mark on edits, Cancel and the No answer
// restoring the filter, and named presets; and a channel unticked in the sheet left out of a
// recording that the engine takes from the loopback input.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QAbstractButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/core/seq_core.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/ports/port_selection.h"
#include "model/seq/midi_input_filter.h"
#include "platform/midi/devices.h"
#include "platform/system/ini.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "midi/ports/port_services.h"
#include "model/events/event.h"
#include "model/project/metronome.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/record_streams.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/loopback_engine_rig.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/dialogs/options/midi_input_filter_sheet.h"
#include "ui/shell/transport_commands.h"
#include "ui/views/track/tv_track_inputs.h"
// The shared transport fakes also hold an engine fixture these tests never start.
#ifndef VEXIL_PELMOXA_LIBRARY
#define VEXIL_PELMOXA_LIBRARY ""
#endif
#include "tests/ui/shell/transport_test_support.h"

namespace midi_input_filter_sheet_test {

using Page = CMidiInputPresetsPropPage;
using Sheet = CMidiInputFilterPropertySheet;
using vexil_test::ModalStep;

HWND page() { return dialog_input::FindVisiblePageWith(Page::kFirstBox[0]); }

ModalStep OnPage(std::function<void(HWND page, HWND sheet)> act) {
    return [act] {
        const HWND p = page();
        if (!p || vexil_test::visibleTopLevel<QMessageBox>()) return false;
        act(p, GetParent(p));
        return true;
    };
}
ModalStep ClickOnPage(int id) { return OnPage([id](HWND p, HWND) { dialog_input::ClickEditDialogButton(p, id); }); }
ModalStep ClickOnSheet(int id) { return OnPage([id](HWND, HWND s) { dialog_input::ClickEditDialogButton(s, id); }); }
ModalStep Answer(QMessageBox::StandardButton button, std::u16string* text) {
    return [button, text] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box) return false;
        if (text) *text = box->text().toStdU16String();
        box->button(button)->click();
        return true;
    };
}

std::u16string shownText(HWND dialog, int id) {
    WCHAR text[256] = {};
    GetWindowTextW(GetDlgItem(dialog, id), text, 256);
    return text;
}
std::vector<std::u16string> labels(HWND p) {
    std::vector<std::u16string> out;
    for (int row = 0; row < Page::kRows; ++row) out.push_back(shownText(p, Page::kLabels[row]));
    return out;
}
// An arrow key typed on the focused scroll bar, through the window layer's input.
void keyOnScrollBar(HWND p, Qt::Key key) {
    const HWND bar = GetDlgItem(p, Page::kScroll);
    SetFocus(bar);
    QTest::keyClick(platform::ui::qt::widgetOf(bar), key);
}

// A click on the scroll bar's lower (or upper) arrow.
void clickScrollArrow(HWND p, bool down) {
    const HWND bar = GetDlgItem(p, Page::kScroll);
    RECT r{};
    GetClientRect(bar, &r);
    const int y = down ? r.bottom - 3 : 3;
    QTest::mouseClick(platform::ui::qt::widgetOf(bar), Qt::LeftButton, {}, QPoint(r.right / 2, y));
}

class MidiInputFilterSheetTest : public vexil_test::UiAppTest {
protected:
    // The engine with `count` input ports open: the always-present loopback pair, then added ones.
    void OpenInputs(int count) {
        SetMidiDeviceCore(core_.get());
        std::vector<std::u16string> names{u"Vexil Loopback"};
        for (int i = 1; i < count; ++i) {
            platform::midi::LoopbackOptions options;
            options.name = u"Filter " + std::u16string(1, static_cast<char16_t>(u'A' + i - 1));
            platform::midi::AddLoopbackPair(options);
            names.push_back(options.name);
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::u16string key(1, static_cast<char16_t>(u'0' + i));
            WritePrivateProfileStringW(u"MIDI Input Devices", key.c_str(), names[i].c_str(), u"ZRBSEQ.INI");
        }
        const std::u16string max(1, static_cast<char16_t>(u'0' + names.size() - 1));
        WritePrivateProfileStringW(u"MIDI Input Devices", u"MaxInPort", max.c_str(), u"ZRBSEQ.INI");
        CreateMidiInDevices();
        InitMidiInputs();
        ASSERT_EQ(GetMidiInPortCount(), count);
        track_inputs::SetMidiInputFilterSheet(&runner_);
    }
    void TearDown() override {
        track_inputs::SetMidiInputFilterSheet(nullptr);
        DeleteMidiInputs();
        DeleteMidiInDevices();
        platform::midi::RemoveAddedLoopbackPairs();
        SetMidiDeviceCore(nullptr);
        vexil_test::UiAppTest::TearDown();
    }
    static std::uint32_t Key(int port) { return GetMidiInPort(port)->GetDeviceId(); }
    // The menu's "Configure..." on the filter, with the steps inside the sheet.
    void Configure(std::vector<ModalStep> steps) {
        vexil_test::whenModal(std::move(steps));
        EXPECT_EQ(track_inputs::ApplyMidiSourceFilterChoice(track_inputs::kMidiConfigure, &filter_, nullptr), 0);
    }

    vexil_test::ScopedConfigFolder home_;
    std::unique_ptr<CSeqCore> core_ = std::make_unique<CSeqCore>();
    CMidiInputFilterSheetRunner runner_;
    CMidiInputFilter filter_;
};

TEST_F(MidiInputFilterSheetTest, FivePortsScrollOneLineAndNoFurther) {
    ASSERT_NO_FATAL_FAILURE(OpenInputs(5));
    std::vector<std::vector<std::u16string>> shown;
    bool barShown = false;
    Configure({OnPage([&](HWND p, HWND) {
                   barShown = IsWindowVisible(GetDlgItem(p, Page::kScroll)) != FALSE;
                   shown.push_back(labels(p));
                   keyOnScrollBar(p, Qt::Key_Down);
               }),
               OnPage([&](HWND p, HWND) {
                   shown.push_back(labels(p));
                   keyOnScrollBar(p, Qt::Key_Down);
               }),
               OnPage([&](HWND p, HWND) {
                   shown.push_back(labels(p));
                   keyOnScrollBar(p, Qt::Key_Up);
               }),
               OnPage([&](HWND p, HWND) {
                   shown.push_back(labels(p));
                   clickScrollArrow(p, true);
               }),
               // The same by clicks on the arrows.
               OnPage([&](HWND p, HWND) {
                   shown.push_back(labels(p));
                   clickScrollArrow(p, true);
               }),
               OnPage([&](HWND p, HWND) {
                   shown.push_back(labels(p));
                   clickScrollArrow(p, false);
               }),
               OnPage([&](HWND p, HWND) { shown.push_back(labels(p)); }), ClickOnSheet(IDCANCEL)});
    EXPECT_TRUE(barShown);
    const std::vector<std::u16string> top{u"Vexil Loopback", u"Filter A", u"Filter B", u"Filter C"};
    const std::vector<std::u16string> down{u"Filter A", u"Filter B", u"Filter C", u"Filter D"};
    EXPECT_EQ(shown, (std::vector<std::vector<std::u16string>>{top, down, down, top, down, down, top}));
}

TEST_F(MidiInputFilterSheetTest, TwoPortsHideTheSpareRowsAndTheScrollBar) {
    ASSERT_NO_FATAL_FAILURE(OpenInputs(2));
    std::vector<bool> visible;
    Configure({OnPage([&](HWND p, HWND) {
                   visible.push_back(IsWindowVisible(GetDlgItem(p, Page::kScroll)) != FALSE);
                   for (int row = 0; row < Page::kRows; ++row)
                       visible.push_back(IsWindowVisible(GetDlgItem(p, Page::kLabels[row])) && IsWindowVisible(GetDlgItem(p, Page::kRowButtons[row])) &&
                                         IsWindowVisible(GetDlgItem(p, Page::kFirstBox[row] + 15)));
               }),
               ClickOnSheet(IDCANCEL)});
    EXPECT_EQ(visible, (std::vector<bool>{false, true, true, false, false}));
}

TEST_F(MidiInputFilterSheetTest, ButtonsEditTheFilterAtOnceAndCancelRestoresIt) {
    ASSERT_NO_FATAL_FAILURE(OpenInputs(3));
    // Port 1 lacks channel 10; port 2 passes nothing.
    filter_.SetChannelMask(Key(0), 0xFFFF);
    filter_.SetChannelMask(Key(1), 0xFFFF & ~(1u << 9));
    filter_.SetChannelMask(Key(2), 1u << 9);
    std::vector<std::vector<std::uint32_t>> masks;
    auto snapshot = [&] { masks.push_back({filter_.GetChannelMask(Key(0)), filter_.GetChannelMask(Key(1)), filter_.GetChannelMask(Key(2))}); };
    UINT boxAfterColumn = 0;
    std::u16string marked;
    Configure({ClickOnPage(Page::kFirstColumn + 9), OnPage([&](HWND p, HWND s) {
                   snapshot();  // channel 10 set on every port
                   boxAfterColumn = IsDlgButtonChecked(p, Page::kFirstBox[1] + 9);
                   marked = shownText(s, Sheet::kPresets);
               }),
               ClickOnPage(Page::kFirstColumn + 9), OnPage([&](HWND, HWND) { snapshot(); }),  // now cleared everywhere
               ClickOnPage(Page::kRowButtons[2]), OnPage([&](HWND, HWND) { snapshot(); }),     // row 3 all on
               ClickOnPage(Page::kRowButtons[2]), OnPage([&](HWND, HWND) { snapshot(); }),     // and off again
               ClickOnPage(Page::kAll), OnPage([&](HWND, HWND) { snapshot(); }),               // not all full: all on
               ClickOnPage(Page::kAll), OnPage([&](HWND, HWND) { snapshot(); }),               // all full: all off
               ClickOnPage(Page::kFirstBox[1] + 3), OnPage([&](HWND, HWND) { snapshot(); }),   // port 2, channel 4
               ClickOnSheet(IDCANCEL)});
    const std::uint32_t f = 0xFFFF, c10 = 1u << 9;
    EXPECT_EQ(masks, (std::vector<std::vector<std::uint32_t>>{
                         {f, f, c10}, {f & ~c10, f & ~c10, 0}, {f & ~c10, f & ~c10, f}, {f & ~c10, f & ~c10, 0},
                         {f, f, f}, {0, 0, 0}, {0, 1u << 3, 0}}));
    EXPECT_EQ(boxAfterColumn, static_cast<UINT>(BST_CHECKED)) << "the rows are reloaded";
    EXPECT_EQ(marked, u" [*]");
    // Cancel: the filter is what it was before the sheet opened.
    EXPECT_EQ(filter_.GetChannelMask(Key(0)), f);
    EXPECT_EQ(filter_.GetChannelMask(Key(1)), f & ~c10);
    EXPECT_EQ(filter_.GetChannelMask(Key(2)), c10);
}

TEST_F(MidiInputFilterSheetTest, OkAfterEditsAsksUnderTheUntitledNameAndNoRestores) {
    ASSERT_NO_FATAL_FAILURE(OpenInputs(2));
    filter_.SetChannelMask(Key(0), 0x00FF);
    std::u16string question, edit;
    Configure({ClickOnPage(Page::kFirstBox[0] + 15), ClickOnSheet(IDOK), Answer(QMessageBox::No, &question)});
    EXPECT_NE(question.find(u"Untitled Filter"), std::u16string::npos) << "asked with the untitled name";
    EXPECT_EQ(filter_.GetChannelMask(Key(0)), 0x00FFu) << "No restores the filter";
    EXPECT_EQ(dialog_input::FindVisiblePageWith(Page::kFirstBox[0]), nullptr) << "the sheet closed";
}

TEST_F(MidiInputFilterSheetTest, SavedPresetDropsTheMarkAndRecallsTheFilter) {
    ASSERT_NO_FATAL_FAILURE(OpenInputs(2));
    filter_.SetChannelMask(Key(0), 0x0003);
    filter_.SetChannelMask(Key(1), 0);
    std::u16string afterSave, question;
    Configure({ClickOnPage(Page::kFirstBox[1] + 0), OnPage([&](HWND, HWND s) {
                   // The name typed ends up before the mark the edit added.
                   const std::u16string typed = u"Two Channels" + shownText(s, Sheet::kPresets);
                   SetWindowTextW(GetDlgItem(s, Sheet::kPresets), typed.c_str());
               }),
               ClickOnSheet(Sheet::kSavePreset), OnPage([&](HWND, HWND s) { afterSave = shownText(s, Sheet::kPresets); }),
               ClickOnSheet(IDOK)});
    EXPECT_EQ(afterSave, u"Two Channels");
    EXPECT_EQ(filter_.GetName(), CString(u"Two Channels"));
    // Another filter recalls it from the list.
    CMidiInputFilter other;
    std::swap(filter_, other);
    std::u16string listed;
    Configure({OnPage([&](HWND, HWND s) {
                   const HWND combo = GetDlgItem(s, Sheet::kPresets);
                   ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 1);
                   WCHAR text[64] = {};
                   SendMessageW(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
                   listed = text;
                   SendMessageW(combo, CB_SETCURSEL, 0, 0);
                   SendMessageW(s, WM_COMMAND, MAKEWPARAM(Sheet::kPresets, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
               }),
               ClickOnSheet(IDOK)});
    EXPECT_EQ(listed, u"Two Channels");
    EXPECT_EQ(filter_.GetChannelMask(Key(0)), 0x0003u);
    EXPECT_EQ(filter_.GetChannelMask(Key(1)), 0x0001u);
    EXPECT_EQ(filter_.GetName(), CString(u"Two Channels"));
}

// A preset is one binary value, named by the preset, under the class's key below the
// application's "Presets" key, holding the filter's stored form: a version 1 chunk of class
// 0x101A around a version 0 chunk (port count, then key and mask per port, in key order) and a
// version 1 chunk with the name (its length with the zero, its bytes, the zero). The name saved
// is the filter's before the save; the preset's own name is the value name. Bytes put there by
// hand are offered and applied.
std::vector<std::uint8_t> FilterBytes(std::vector<std::pair<std::uint32_t, std::uint32_t>> ports, const std::string& name) {
    std::sort(ports.begin(), ports.end());
    std::vector<std::uint8_t> out;
    auto put = [&out](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    auto header = [&put](std::uint64_t body, std::uint32_t version) {
        put(body + 12, 8);
        put(0x101Au << 16 | version, 4);
    };
    const std::uint64_t mapBody = 4 + 8 * ports.size(), nameBody = 4 + name.size() + 1;
    header(12 + mapBody + 12 + nameBody, 1);
    header(mapBody, 0);
    put(ports.size(), 4);
    for (const auto& [key, mask] : ports) {
        put(key, 4);
        put(mask, 4);
    }
    header(nameBody, 1);
    put(name.size() + 1, 4);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    return out;
}

std::u16string PresetKey() {
    return std::u16string(GetAppRegKeyPath()) + u"\\Presets\\{6A02509D-9C70-4A08-89DB-9BE1426196A3}";
}

std::vector<std::uint8_t> StoredPreset(const std::u16string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, PresetKey().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    DWORD type = 0, size = 0;
    std::vector<std::uint8_t> bytes;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_BINARY) {
        bytes.resize(size);
        RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.data(), &size);
        bytes.resize(size);
    }
    RegCloseKey(key);
    return bytes;
}

TEST_F(MidiInputFilterSheetTest, PresetValuesAreTheFiltersStoredFormWrittenAndReadByHand) {
    ASSERT_NO_FATAL_FAILURE(OpenInputs(2));
    // The registry outlives a test: no presets of this class from earlier ones.
    RegDeleteTreeW(HKEY_CURRENT_USER, PresetKey().c_str());
    filter_.SetChannelMask(Key(0), 0x0003);
    filter_.SetChannelMask(Key(1), 0);
    filter_.SetName(CString(u"Keys"));
    Configure({ClickOnPage(Page::kFirstBox[1] + 9), OnPage([&](HWND, HWND s) { SetWindowTextW(GetDlgItem(s, Sheet::kPresets), u"Split"); }),
               ClickOnSheet(Sheet::kSavePreset), ClickOnSheet(IDOK)});
    EXPECT_EQ(StoredPreset(u"Split"), FilterBytes({{Key(0), 0x0003}, {Key(1), 0x0200}}, "Keys"));

    // A value written by hand: listed by its value name, and applied from the list.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, PresetKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::vector<std::uint8_t> hand = FilterBytes({{Key(0), 0x8000}, {Key(1), 0x0010}}, "Old");
    ASSERT_EQ(RegSetValueExW(key, u"By Hand", 0, REG_BINARY, hand.data(), static_cast<DWORD>(hand.size())), ERROR_SUCCESS);
    RegCloseKey(key);
    CMidiInputFilter other;
    std::swap(filter_, other);
    std::vector<std::u16string> listed;
    std::vector<UINT> boxes;
    Configure({OnPage([&](HWND, HWND s) {
                   const HWND combo = GetDlgItem(s, Sheet::kPresets);
                   for (int i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
                       WCHAR text[64] = {};
                       SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                       listed.push_back(text);
                   }
                   SendMessageW(combo, CB_SETCURSEL, 0, 0);
                   SendMessageW(s, WM_COMMAND, MAKEWPARAM(Sheet::kPresets, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
               }),
               OnPage([&](HWND p, HWND) {
                   // The page shows the applied filter.
                   boxes = {IsDlgButtonChecked(p, Page::kFirstBox[0] + 15), IsDlgButtonChecked(p, Page::kFirstBox[0] + 0),
                            IsDlgButtonChecked(p, Page::kFirstBox[1] + 4)};
               }),
               ClickOnSheet(IDOK)});
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"By Hand", u"Split"}));
    EXPECT_EQ(filter_.GetChannelMask(Key(0)), 0x8000u);
    EXPECT_EQ(filter_.GetChannelMask(Key(1)), 0x0010u);
    EXPECT_EQ(filter_.GetName(), CString(u"By Hand"));
    EXPECT_EQ(boxes, (std::vector<UINT>{BST_CHECKED, BST_UNCHECKED, BST_CHECKED}));
}

// The real engine with its MIDI input 0 on the loopback pair's input, in virtual time: a track
// armed to record from that input, its filter edited in the sheet by clicks.
class FilterSheetRecordTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(rig_.Start(VEXIL_PELMOXA_LIBRARY, true));
        SetMidiInPorts(&MidiPortServices());
        InstallRecordedEventPath();
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        seq_->GetOutputProps().ZeroControllersOnStop = 0;
        track_ = CTrack::CreateTrack(seq_, 1, rig_.port, 1);
        ASSERT_NE(track_, nullptr);
        rig_.factory.last->topology.tracks.push_back(1);
        track_->GetStrip().input = 0;
        track_->GetStrip().inputFilter.EnableAllInputs();
        track_->SetRecordArm(TRUE);
        ASSERT_EQ(seq_->ConnectHost(), S_OK);
        document_ = std::make_unique<vexil_test::FakeProjectDocument>(seq_);
        shell_.active = seq_;
        shell_.document = document_.get();
        shell_.currentTrack = 1;
        commands_ = std::make_unique<CTransportCommands>(shell_);
        track_inputs::SetMidiInputFilterSheet(&runner_);
        rig_.StartVirtualTime();
    }
    void TearDown() override {
        track_inputs::SetMidiInputFilterSheet(nullptr);
        rig_.StopVirtualTime();
        commands_.reset();
        document_.reset();
        SetRecordPathHook(nullptr);
        SetMidiInPorts(nullptr);
        EXPECT_EQ(rig_.state.SetCurrentSeq(nullptr, 0), S_OK);
        if (seq_) EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
        rig_.Stop();
        ResetRecordState();
        vexil_test::UiAppTest::TearDown();
    }
    // Notes played into the loopback input, each struck and released.
    static void Play(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> channelAndKey) {
        for (const auto& [channel, key] : channelAndKey) {
            const std::uint8_t on[] = {static_cast<std::uint8_t>(0x90 | channel), key, 90};
            const std::uint8_t off[] = {static_cast<std::uint8_t>(0x80 | channel), key, 0};
            platform::midi::InjectLoopbackInput(0, on, sizeof on);
            platform::midi::InjectLoopbackInput(0, off, sizeof off);
        }
    }
    // Waits (in real time, bounded) until the pass has taken this many events.
    static bool TakeHolds(std::int32_t count) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            CStream* take = nullptr;
            if (GetCurrentRecordStream(&take) && take && take->GetEventCount() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    vexil_test::LoopbackEngineRig rig_;
    CSeq* seq_ = nullptr;
    CTrack* track_ = nullptr;
    std::unique_ptr<vexil_test::FakeProjectDocument> document_;
    vexil_test::FakeTransportShell shell_;
    std::unique_ptr<CTransportCommands> commands_;
    CMidiInputFilterSheetRunner runner_;
};

TEST_F(FilterSheetRecordTest, ANoteOnAChannelUntickedInTheSheetIsNotRecorded) {
    ASSERT_EQ(GetMidiInPortCount(), 1);
    // Channel 3 of the loopback input unticked, and the edit kept under the untitled name.
    vexil_test::whenModal({ClickOnPage(Page::kFirstBox[0] + 2), ClickOnSheet(IDOK), Answer(QMessageBox::Yes, nullptr)});
    EXPECT_EQ(track_inputs::ApplyMidiSourceFilterChoice(track_inputs::kMidiConfigure, &track_->GetStrip().inputFilter,
                                                        nullptr),
              0);
    ASSERT_EQ(track_->GetStrip().inputFilter.GetChannelMask(GetMidiInPort(0)->GetDeviceId()), 0xFFFFu & ~(1u << 2));
    commands_->OnRecord();
    ASSERT_TRUE(shell_.recording);
    // Channel 3 first: once the note on channel 1 is in the take, the one before it was heard.
    Play({{2, 50}, {0, 51}});
    EXPECT_TRUE(TakeHolds(1));
    commands_->OnStop();
    std::vector<int> keys;
    for (std::int32_t i = 0; i < track_->GetStreamCount(); ++i) {
        CStream* clip = track_->GetStreamAt(i);
        for (std::int32_t j = 0; clip && j < clip->GetEventCount(); ++j) {
            CEvent e;
            clip->GetEventCopy(&e, j);
            // The engine's own click on the pair's output comes back in as well: only the
            // notes played here count.
            if (e.GetKind() == CEvent::NOTE && (e.GetKey() == 50 || e.GetKey() == 51)) keys.push_back(e.GetKey());
        }
    }
    EXPECT_EQ(keys, (std::vector<int>{51}));
}

// The record kinds of the project's input record, as the MIDI options page stores them with key
// aftertouch (1126) unticked and ticked: the engine records key aftertouch from the loopback
// input only with its bit.
TEST_F(FilterSheetRecordTest, KeyAftertouchIsRecordedOnlyWithItsKindInTheInputRecord) {
    const auto aftertouchRecorded = [this] {
        int count = 0;
        for (std::int32_t i = 0; i < track_->GetStreamCount(); ++i) {
            CStream* clip = track_->GetStreamAt(i);
            for (std::int32_t j = 0; clip && j < clip->GetEventCount(); ++j) {
                CEvent e;
                clip->GetEventCopy(&e, j);
                if (e.GetKind() == CEvent::KEYAFT) ++count;
            }
        }
        return count;
    };
    struct Case {
        std::uint32_t mask;
        int recorded;  // key aftertouch events in the track afterwards
    };
    for (const Case c : {Case{0x5B, 0}, Case{0x5F, 1}}) {
        SCOPED_TRACE(c.mask);
        CSeqInputProps props = seq_->GetInputProps();
        props.filterMask = c.mask;
        ASSERT_EQ(seq_->SetInputProps(props), S_OK);
        commands_->OnRecord();
        ASSERT_TRUE(shell_.recording);
        const std::uint8_t pressure[] = {0xA0, 60, 70};
        platform::midi::InjectLoopbackInput(0, pressure, sizeof pressure);
        // Once the note after it is in the take, the pressure before it was heard.
        Play({{0, 51}});
        EXPECT_TRUE(TakeHolds(c.recorded + 1));
        commands_->OnStop();
        EXPECT_EQ(aftertouchRecorded(), c.recorded);
    }
}

// The MIDI click of a new project's metronome (channel 10, note 42, while recording) sounds on the
// track's output port, the loopback pair, and comes back in on its input into the take.
TEST_F(FilterSheetRecordTest, TheMidiClickSoundsOnChannelTenNoteFortyTwoAtTheLoopbackPort) {
    CMetronome* m = seq_->GetMetronome();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->m_clickFlag5, 1) << "a MIDI note click";
    ASSERT_EQ(m->m_clickWhileRecording, 1);
    m->m_midiPort = rig_.port;
    EXPECT_EQ(m->m_midiChannel, 9);
    EXPECT_EQ(m->m_firstBeatKey, 42);
    EXPECT_EQ(m->m_otherBeatKey, 42);
    commands_->OnRecord();
    ASSERT_TRUE(shell_.recording);
    bool heard = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!heard && std::chrono::steady_clock::now() < limit) {
        CStream* take = nullptr;
        if (GetCurrentRecordStream(&take) && take)
            for (std::int32_t j = 0; j < take->GetEventCount() && !heard; ++j) {
                CEvent e;
                take->GetEventCopy(&e, j);
                heard = e.GetKind() == CEvent::NOTE && e.GetKey() == 42 && e.GetChannel() == 9;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    commands_->OnStop();
    EXPECT_TRUE(heard);
}

}  // namespace midi_input_filter_sheet_test
