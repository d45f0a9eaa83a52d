// The choosers of track strips, driven by real clicks and keys on a strip of the track view: the
// audio and MIDI input menus, the MIDI output port, the channel, bank and patch choosers, the key
// and time offset boxes and the input echo button; their texts, the project they change and
// the hints the other views hear.
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "audio/plugins/instance/preset_mgr.h"
#include "tests/support/registry_folder.h"
#include "model/seq/midi_input_filter.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "midi/ports/port_enum.h"
#include "model/seq/strip.h"
#include "model/time/meter_map.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/menu.h"
#include "platform/ui/win_app.h"
#include "platform/ui/win_consts.h"
#include "audio/graph/topology_manager.h"
#include "interfaces/audio_processor.h"
#include "model/seq/bus_routing.h"
#include "tests/support/fake_audio_inputs.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_project_midi_ports.h"
#include "tests/support/fake_seq_host_objects.h"
#include "tests/support/fake_synth_rack.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/track/strip_view_fixture.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/track/tv_bus_output_ctrl.h"
#include "ui/views/track/tv_combo_controls.h"
#include "ui/views/track/tv_edit_boxes.h"
#include "ui/views/track/tv_track_inputs.h"

namespace strip_test {
namespace {

using ChooserAudioInputs = vexil_test::FakeAudioInputs;

// Every port and channel plays the last instrument of the list.
class ChooserAssignments final : public IInstrumentAssignments {
public:
    ChooserAssignments() { SetInstrumentAssignments(this); }
    ~ChooserAssignments() { SetInstrumentAssignments(nullptr); }
    std::int32_t GetPortInstrumentIndex(std::int32_t, std::int32_t) override {
        return GetInstruments() ? GetInstruments()->GetCount() - 1 : -1;
    }
};

class ChooserBrowser final : public IPatchBrowser {
public:
    ChooserBrowser() { SetPatchBrowser(this); }
    ~ChooserBrowser() { SetPatchBrowser(nullptr); }
    BOOL BrowsePatch(IInstrument*, CStrip* target, std::int32_t* bank, std::int32_t* patch, CWnd*) override {
        asked.push_back(*bank);
        targets.push_back(target);
        *bank = chosenBank;
        *patch = 7;
        return TRUE;
    }
    std::vector<CStrip*> targets;
    std::int32_t chosenBank = 5;
    std::vector<std::int32_t> asked;
};

// A view that keeps the hints it hears.
class ChooserHintView final : public CView {
public:
    void OnDraw(CDC*) override {}
    void OnUpdate(CView*, LPARAM hint, CObject* data) override {
        hints.emplace_back(static_cast<int>(hint), reinterpret_cast<std::intptr_t>(data));
    }
    std::vector<std::pair<int, std::intptr_t>> hints;
};

// One line per item of a popup menu: "text" with " *" when checked, " ~" when greyed, "-" for
// a separator and "text >" followed by the submenu's items indented by two spaces.
void describeChooserMenu(QMenu* menu, std::vector<std::string>* out, const std::string& indent = "") {
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out->push_back(indent + "-");
            continue;
        }
        std::string line = indent + a->text().toStdString();
        if (a->isChecked())
            line += " *";
        if (!a->isEnabled())
            line += " ~";
        if (a->menu()) {
            // Submenus are filled as they are about to show.
            emit a->menu()->aboutToShow();
            out->push_back(line + " >");
            describeChooserMenu(a->menu(), out, indent + "  ");
        } else {
            out->push_back(line);
        }
    }
}

class ChooserTest : public StripViewTest {
protected:
    void SetUp() override {
        StripViewTest::SetUp();
        InitNameLists();
        strip = view->Strip(0);
        track = doc->GetTrackById(1);
        ASSERT_NE(track, nullptr);
        ASSERT_EQ(manager.SetRowHeight(0, 0, 80, kStripUserSized), S_OK);
        view->LayoutStrips(TRUE, 0, FALSE, FALSE);
        ASSERT_TRUE(hintView->Create(nullptr, u"hints", WS_CHILD, RECT{0, 0, 10, 10}, &top, 777));
        doc->AddView(hintView);
        stripPump();
    }
    void TearDown() override {
        for (CNWControl* c : added) {
            strip->RemoveControl(c);
            delete c;
        }
        doc->RemoveView(hintView);
        hintView->DestroyWindow();
        SetProjectMidiPortsLookup(nullptr);
        ShutdownNameLists();
        StripViewTest::TearDown();
    }
    // Puts a control into the strip's body at row `row` (rows of 18 pixels from y 22).
    template <class T>
    T* Add(int row) {
        T* control = new T(strip, strip);
        const SIZE size{150, 16};
        control->SetSize(&size, FALSE);
        const POINT at{40, 22 + 18 * row};
        control->SetPosition(&at, FALSE);
        strip->AddControl(control, TRUE, FALSE);
        control->SetVisible(1);  // the strip kinds switch their controls on
        added.push_back(control);
        stripPump();
        return control;
    }
    // The point of a control's arrow zone, and of its middle.
    QPoint Arrow(CNWControl* c) { return QPoint(c->GetRect().right - 4, (c->GetRect().top + c->GetRect().bottom) / 2); }
    QPoint Middle(CNWControl* c) {
        return QPoint((c->GetRect().left + c->GetRect().right) / 2, (c->GetRect().top + c->GetRect().bottom) / 2);
    }
    // Clicks the arrow; the menu that opens is described into `lines` and the item at `path`
    // (submenu texts then the item's, empty for none) is chosen.
    void ChooseFromMenu(CNWControl* c, std::vector<std::string>* lines, std::vector<std::string> path) {
        bool shown = false;
        vexil_test::whenModal({[&, path] {
            QMenu* menu = vexil_test::visibleTopLevel<QMenu>();
            if (!menu)
                return false;
            shown = true;
            if (lines)
                describeChooserMenu(menu, lines);
            QMenu* at = menu;
            for (std::size_t i = 0; i < path.size(); ++i) {
                for (QAction* a : at->actions()) {
                    if (a->text().toStdString() != path[i])
                        continue;
                    if (i + 1 < path.size()) {
                        at = a->menu();
                        emit at->aboutToShow();
                    } else {
                        at->setActiveAction(a);
                        a->trigger();
                    }
                    break;
                }
            }
            if (path.empty())
                menu->close();
            return true;
        }});
        Press(strip, Arrow(c));
        Release(strip, Arrow(c));
        EXPECT_TRUE(shown);
    }
    // Presses a key while the control has the focus.
    void Key(CNWControl* c, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        strip->SetFocus();
        strip->SetFocusControl(c, FALSE);
        QTest::keyClick(Widget(strip), key, mods);
        stripPump();
    }
    // Types a text into the in-place editor the next key or click opens, and accepts it.
    void TypeIntoEditor(const char16_t* text) {
        vexil_test::whenModal({[this, text] {
            HWND editor = ::GetFocus();
            if (!editor || editor == strip->GetSafeHwnd())
                return false;
            ::SetWindowTextW(editor, text);
            vexil_test::typeKey(editor, Qt::Key_Return);
            return true;
        }});
    }
    // The strip's painted pixel at a point of its client area.
    COLORREF StripPixel(QPoint at) {
        strip->Invalidate();
        stripPump();
        HDC dc = ::GetDC(strip->GetSafeHwnd());
        const COLORREF c = ::GetPixel(dc, at.x(), at.y());
        ::ReleaseDC(strip->GetSafeHwnd(), dc);
        return c;
    }
    bool Heard(int hint, std::intptr_t data) {
        for (const auto& h : hintView->hints)
            if (h.first == hint && h.second == data)
                return true;
        return false;
    }

    TestStrip* strip = nullptr;
    CTrack* track = nullptr;
    ChooserHintView* hintView = new ChooserHintView;  // deletes itself with its window
    std::vector<CNWControl*> added;
};

// ---------------------------------------------------------------- audio input

TEST_F(ChooserTest, AudioInputMenuGroupsInputsByDeviceAndSetsTheChoice) {
    ChooserAudioInputs inputs;
    track->GetStrip().port = -1;  // an audio track
    track->GetStrip().input = 1;
    auto* source = Add<CTVAudioSourceCtrl>(0);
    EXPECT_EQ(source->GetChoiceText(), CString(u"In 2"));
    doc->SetModifiedFlag(FALSE);

    std::vector<std::string> lines;
    ChooseFromMenu(source, &lines, {"Card B", "In 3"});
    EXPECT_EQ(lines, (std::vector<std::string>{"none", "Card A >", "  In 1", "  In 2 *", "Card B >", "  In 3",
                                               "  In 4"}));
    EXPECT_EQ(track->GetStrip().input, 2);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(Heard(9, track->GetIndex()));
    EXPECT_FALSE(Heard(8, track->GetIndex()));

    // "none": the input goes, and the arm's hint goes out too.
    hintView->hints.clear();
    ChooseFromMenu(source, nullptr, {"none"});
    EXPECT_EQ(track->GetStrip().input, -1);
    EXPECT_TRUE(Heard(8, track->GetIndex()));
    EXPECT_TRUE(Heard(9, track->GetIndex()));
    EXPECT_EQ(source->GetChoiceText(), CString(u"none"));
}

TEST_F(ChooserTest, WhileRecordingTheInputMenusChangeNothing) {
    ChooserAudioInputs inputs;
    vexil_test::FakeMidiInPorts midiIn;
    midiIn.ports = {{3, 0}, {7, 0}};
    midiIn.devices = {{3, u"Keys", 1}, {7, u"Pads", 1}};
    track->GetStrip().port = -1;
    track->GetStrip().input = 0;
    auto* source = Add<CTVAudioSourceCtrl>(0);
    engine.recording = TRUE;
    // The audio menu is empty; whatever the user does, the input stays.
    source->OnMenuCommand(4);
    EXPECT_EQ(track->GetStrip().input, 0);
    CMenu menu;
    menu.CreatePopupMenu();
    source->BuildMenu(&menu);
    EXPECT_EQ(menu.GetMenuItemCount(), 0);

    // The MIDI source menu is greyed and its commands are refused.
    track->GetStrip().port = 0;
    auto* midi = Add<CTVMidiSourceCtrl>(1);
    std::vector<std::string> lines;
    ChooseFromMenu(midi, &lines, {});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "none * ~");
    EXPECT_EQ(track_inputs::ApplyMidiSourceMenuChoice(20, track, doc->GetSeq()), 1);
    EXPECT_FALSE(track->GetStrip().inputFilter.IsAnyPortEnabled());
    menu.DestroyMenu();
}

// ---------------------------------------------------------------- MIDI input

TEST_F(ChooserTest, MidiSourceMenuAndInputTexts) {
    vexil_test::FakeMidiInPorts midiIn;
    midiIn.ports = {{3, 0}, {7, 0}};
    midiIn.devices = {{3, u"Keys", 1}, {7, u"Pads", 1}};
    CMidiInputFilter& filter = track->GetStrip().inputFilter;
    auto* source = Add<CTVMidiSourceCtrl>(0);

    // Channels 1 and 3 on port "Keys" only.
    filter.SetChannelMask(3, 0x0005);
    CString text;
    ASSERT_EQ(track_inputs::GetTrackInputText(track, &text), S_OK);
    EXPECT_EQ(text, CString(u"Keys - Ch1 3 "));
    std::vector<std::string> lines;
    ChooseFromMenu(source, &lines, {});
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("Keys >"));
    EXPECT_TRUE(has("  1 *"));
    EXPECT_TRUE(has("  3 *"));
    EXPECT_TRUE(has("All Inputs >"));
    EXPECT_FALSE(has("none *"));
    EXPECT_FALSE(has("&Configure..."));  // no filter sheet is registered

    // Omni on both ports: all inputs, and entry 20 checked.
    filter.SetChannelMask(3, 0xFFFF);
    filter.SetChannelMask(7, 0xFFFF);
    track_inputs::GetTrackInputText(track, &text);
    EXPECT_EQ(text, CString(u"All Inputs - Omni"));
    lines.clear();
    ChooseFromMenu(source, &lines, {});
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "All Inputs >");
    EXPECT_EQ(lines[2], "  Omni *");

    // A preset name shows alone.
    filter.SetName(CString(u"My Keys"));
    track_inputs::GetTrackInputText(track, &text);
    EXPECT_EQ(text, CString(u"My Keys"));

    // Choosing channel 5 of all ports sets it on every port and clears the name.
    doc->SetModifiedFlag(FALSE);
    ChooseFromMenu(source, nullptr, {"All Inputs", "Channel 5"});
    EXPECT_EQ(filter.GetChannelMask(3), 0x0010u);
    EXPECT_EQ(filter.GetChannelMask(7), 0x0010u);
    EXPECT_TRUE(filter.GetName().IsEmpty());
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(Heard(6, track->GetIndex()));

    // "none" empties every port; the track takes no input.
    ChooseFromMenu(source, nullptr, {"none"});
    EXPECT_FALSE(filter.IsAnyPortEnabled());
    track_inputs::GetTrackInputText(track, &text);
    EXPECT_EQ(text, CString(u"None"));
    EXPECT_EQ(track_inputs::GetTrackInputText(nullptr, &text), E_POINTER);
}

class ChooserFilterSheet final : public track_inputs::IMidiInputFilterSheet {
public:
    ChooserFilterSheet() { track_inputs::SetMidiInputFilterSheet(this); }
    ~ChooserFilterSheet() { track_inputs::SetMidiInputFilterSheet(nullptr); }
    bool EditFilter(CSeq*, CMidiInputFilter* filter) override {
        filter->SetChannelMask(3, 0x0100);
        ++runs;
        return true;
    }
    int runs = 0;
};

TEST_F(ChooserTest, TheConfigureEntryRunsTheRegisteredSheetOnTheTracksFilter) {
    vexil_test::FakeMidiInPorts midiIn;
    midiIn.ports = {{3, 0}};
    midiIn.devices = {{3, u"Keys", 1}};
    ChooserFilterSheet sheet;
    auto* source = Add<CTVMidiSourceCtrl>(0);
    std::vector<std::string> lines;
    ChooseFromMenu(source, &lines, {"&Configure..."});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "&Configure...");
    EXPECT_EQ(sheet.runs, 1);
    EXPECT_EQ(track->GetStrip().inputFilter.GetChannelMask(3), 0x0100u);
}

// The MIDI source menu's "Input Presets" popup lists the project's input-filter presets with the
// one the filter is named after checked; a preset chosen sets the filter's ports and its name.
TEST_F(ChooserTest, TheInputPresetsPopupChecksThePresetByNameAndAChoiceAppliesIt) {
    vexil_test::ScopedRegistryFolder registry;  // the presets are kept in its folder
    vexil_test::FakeMidiInPorts midiIn;
    midiIn.ports = {{3, 0}, {7, 0}};
    midiIn.devices = {{3, u"Keys", 1}, {7, u"Pads", 1}};
    constexpr GUID kFilterPresets = platform::com::guidOf("6A02509D-9C70-4A08-89DB-9BE1426196A3");
    auto save = [&](const char16_t* name, std::uint32_t keys, std::uint32_t pads) {
        CMidiInputFilter stored;
        stored.SetChannelMask(3, keys);
        stored.SetChannelMask(7, pads);
        CPresetMgr* presets = CPresetMgr::GetPresetMgr(doc->GetSeq(), kFilterPresets, nullptr, &stored, nullptr);
        ASSERT_NE(presets, nullptr);
        presets->LoadPresetList(false);
        EXPECT_TRUE(presets->SavePreset(name, false));
        CPresetMgr::ReleasePresetMgr(presets, nullptr);
    };
    save(u"Keys Two", 0x0002, 0);
    save(u"Pads All", 0, 0xFFFF);
    CMidiInputFilter& filter = track->GetStrip().inputFilter;
    filter.SetChannelMask(3, 0x0002);
    filter.SetName(CString(u"Keys Two"));
    auto* source = Add<CTVMidiSourceCtrl>(0);
    auto menu = [&] {
        std::vector<std::string> lines;
        ChooseFromMenu(source, &lines, {});
        const auto at = std::find(lines.begin(), lines.end(), "Input Presets >");
        return at == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 1, at + 3);
    };
    EXPECT_EQ(menu(), (std::vector<std::string>{"  Keys Two *", "  Pads All"}));

    doc->SetModifiedFlag(FALSE);
    ChooseFromMenu(source, nullptr, {"Input Presets", "Pads All"});
    EXPECT_EQ(filter.GetName(), CString(u"Pads All"));
    EXPECT_EQ(filter.GetChannelMask(3), 0u);
    EXPECT_EQ(filter.GetChannelMask(7), 0xFFFFu);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(menu(), (std::vector<std::string>{"  Keys Two", "  Pads All *"}));
}

TEST_F(ChooserTest, OneMidiPortHasNoAllPortsPopup) {
    vexil_test::FakeMidiInPorts midiIn;
    midiIn.ports = {{3, 0}};
    midiIn.devices = {{3, u"Keys", 1}};
    track->GetStrip().inputFilter.SetChannelMask(3, 0xFFFF);
    auto* source = Add<CTVMidiSourceCtrl>(0);
    std::vector<std::string> lines;
    ChooseFromMenu(source, &lines, {"Keys", "2"});
    EXPECT_EQ(lines[1], "Keys >");
    EXPECT_EQ(lines[2], "  Omni *");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "All Inputs >"), 0);
    EXPECT_EQ(track->GetStrip().inputFilter.GetChannelMask(3), 0x0002u);
}

// ---------------------------------------------------------------- channel, bank and patch

class MidiValueTest : public ChooserTest {
protected:
    void SetUp() override {
        ChooserTest::SetUp();
        // An instrument with banks 0 ("Pianos") and 5, the patches of bank 0 named.
        instrument = new CInstrument(u"Test Synth");
        pianos = new CRealNameList(128, u"Pianos", nullptr);
        pianos->SetName(3, u"Grand");
        instrument->SetPatchNames(0, pianos);
        instrument->SetPatchNames(5, new CRealNameList(128, u"", nullptr));
        ASSERT_TRUE(AddInstrument(instrument));
    }
    void TearDown() override {
        RemoveInstrument(instrument);
        delete instrument;
        SetStripMenuRowsPerColumn(0);
        SetStripMultiColumnMenus(true);
        ChooserTest::TearDown();
    }
    ChooserAssignments assignments;
    CInstrument* instrument = nullptr;
    CNameList* pianos = nullptr;
};

TEST_F(MidiValueTest, ChannelTextStepsAndTypedEntry) {
    auto* channel = Add<CTVChannelControl>(0);
    CStrip& s = track->GetStrip();
    s.channel = -1;
    EXPECT_EQ(channel->GetChoiceText(), CString(u"None"));
    std::vector<std::string> lines;
    ChooseFromMenu(channel, &lines, {"3: Test Synth"});
    EXPECT_EQ(lines.front(), "None *");
    EXPECT_EQ(lines[1], "1: Test Synth");
    EXPECT_EQ(s.channel, 2);
    EXPECT_EQ(channel->GetChoiceText(), CString(u"3: Test Synth"));
    EXPECT_TRUE(Heard(9, track->GetIndex()));

    s.channel = 15;
    Key(channel, Qt::Key_Plus);
    EXPECT_EQ(s.channel, 15);
    s.channel = 0;
    Key(channel, Qt::Key_Minus);
    EXPECT_EQ(s.channel, -1);

    // Typed entry (Enter): 0 is no channel, 12 is channel 12.
    s.channel = 4;
    TypeIntoEditor(u"0");
    Key(channel, Qt::Key_Return);
    EXPECT_EQ(s.channel, -1);
    TypeIntoEditor(u"12");
    Key(channel, Qt::Key_Return);
    EXPECT_EQ(s.channel, 11);
}

TEST_F(MidiValueTest, PatchMenuColumnsAndTheLowestBank) {
    auto* patch = Add<CTVPatchControl>(0);
    CStrip& s = track->GetStrip();
    s.channel = 0;
    s.bank = -1;
    s.patch = 3;
    SetStripMenuRowsPerColumn(40);
    bool breaks[4] = {};
    int starts[4] = {-1, -1, -1, -1};
    vexil_test::whenModal({[&] {
        QMenu* menu = vexil_test::visibleTopLevel<QMenu>();
        if (!menu)
            return false;
        menu->close();
        return true;
    }});
    // The menu as built (the columns are flags of the platform menu).
    CMenu built;
    built.CreatePopupMenu();
    patch->BuildMenu(&built);
    ASSERT_EQ(built.GetMenuItemCount(), 129);
    int column = 0;
    for (int i = 0; i < 129; ++i) {
        const UINT state = ::GetMenuState(built, static_cast<UINT>(i), MF_BYPOSITION);
        if (state & MF_MENUBARBREAK) {
            ++column;
            ASSERT_LT(column, 4);
            breaks[column] = true;
            starts[column] = static_cast<int>(::GetMenuItemID(built, i)) - 2;
        }
    }
    built.DestroyMenu();
    EXPECT_EQ(column, 3);
    EXPECT_EQ(starts[1], 40);
    EXPECT_EQ(starts[2], 80);
    EXPECT_EQ(starts[3], 120);
    // Opening the menu with no bank chose the instrument's lowest bank.
    EXPECT_EQ(s.bank, 0);
    EXPECT_EQ(patch->GetChoiceText(), CString(u"Grand"));
    Press(strip, Arrow(patch));
    Release(strip, Arrow(patch));
}

TEST_F(MidiValueTest, BankMenuNamesAndTheBrowser) {
    ChooserBrowser browser;
    auto* bank = Add<CTVBankControl>(0);
    auto* patch = Add<CTVPatchControl>(1);
    CStrip& s = track->GetStrip();
    s.channel = 0;
    s.bank = -1;
    std::vector<std::string> lines;
    ChooseFromMenu(bank, &lines, {"0-Pianos"});
    EXPECT_EQ(lines, (std::vector<std::string>{"(no bank) *", "0-Pianos", "5-"}));
    EXPECT_EQ(s.bank, 0);
    CString tip;
    bank->GetToolTipText(&tip);
    EXPECT_EQ(tip, CString(u"Bank: 0-Pianos"));
    EXPECT_TRUE(Heard(10, track->GetIndex()));

    // A right click opens the browser; its patch is stored. The strip's control menu follows.
    vexil_test::whenModal({[] {
        QMenu* menu = vexil_test::visibleTopLevel<QMenu>();
        if (!menu)
            return false;
        menu->close();
        return true;
    }});
    QTest::mouseClick(Widget(strip), Qt::RightButton, {}, Middle(patch));
    stripPump();
    EXPECT_EQ(browser.asked, (std::vector<std::int32_t>{0}));
    EXPECT_EQ(browser.targets, (std::vector<CStrip*>{&s})) << "the strip hears the patches browsed";
    EXPECT_EQ(s.bank, 5) << "the bank chosen in the browser is kept";
    EXPECT_EQ(s.patch, 7);
    EXPECT_TRUE(Heard(11, track->GetIndex()));
}

TEST_F(MidiValueTest, AProjectPortShowsTheSynthTextInAllThree) {
    auto* channel = Add<CTVChannelControl>(0);
    auto* bank = Add<CTVBankControl>(1);
    auto* patch = Add<CTVPatchControl>(2);
    vexil_test::FakeProjectMidiPorts projectPorts;  // one drum map after the hardware and synths
    projectPorts.projectOutputs = 1;
    projectPorts.Install();
    track->GetStrip().port = COutPortEnum(doc->GetSeq()).GetHardwareAndSynthCount();
    strip->UpdateAll();
    for (CTVComboControl* c : std::initializer_list<CTVComboControl*>{channel, bank, patch}) {
        EXPECT_TRUE(c->HasFixedText());
        EXPECT_EQ(c->GetChoiceText(), CString(u"(synth)"));
    }
}

// ---------------------------------------------------------------- MIDI output port

TEST_F(ChooserTest, PortMenuAndPlusAtTheLastPortReappliesIt) {
    vexil_test::FakeProjectMidiPorts projectPorts;  // one drum map after the hardware and synths
    projectPorts.projectOutputs = 1;
    projectPorts.Install();
    const std::int32_t last = COutPortEnum(doc->GetSeq()).GetCount() - 1;
    ASSERT_GE(last, 0);
    track->GetStrip().port = last;
    auto* port = Add<CTVMidiPortCtrl>(0);
    CString expected;
    expected.Format(u"%d-", last + 1);
    EXPECT_EQ(port->GetChoiceText(), expected);
    std::vector<std::string> lines;
    ChooseFromMenu(port, &lines, {});
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[static_cast<std::size_t>(last)], std::to_string(last + 1) + "- *");
    EXPECT_EQ(lines[lines.size() - 2], "-");
    EXPECT_EQ(lines.back(), "&Drum Map Manager...");

    // Plus at the last port sets the same port again, with the strip's notifications.
    doc->SetModifiedFlag(FALSE);
    hintView->hints.clear();
    Key(port, Qt::Key_Plus);
    EXPECT_EQ(track->GetStrip().GetOutputPort(), last);
    EXPECT_TRUE(Heard(9, track->GetIndex()));
    EXPECT_TRUE(doc->IsModified());
}

class ChooserSynthOpener final : public ISynthWindowOpener {
public:
    ChooserSynthOpener() { SetSynthWindowOpener(this); }
    ~ChooserSynthOpener() { SetSynthWindowOpener(nullptr); }
    BOOL ShowSynthProperties(CTrack*, std::int32_t synth) override {
        opened.push_back(synth);
        return TRUE;
    }
    std::vector<std::int32_t> opened;
};

// A project whose synth rack holds two synths, the second with its synth flag off.
class ChooserRackTest : public ChooserTest {
protected:
    ChooserRackTest() {
        racks.synths = {vexil_test::FakeSynth{platform::com::guidOf("5A1E0001-0000-4000-8000-000000000001"), 2, 1},
                        vexil_test::FakeSynth{platform::com::guidOf("5A1E0001-0000-4000-8000-000000000002"), 2, 0}};
    }
    vexil_test::FakeSynthRacks racks;
};

// The MIDI port menu leaves out the output of a rack slot whose synth flag is off, and lists it
// once the flag is on.
TEST_F(ChooserRackTest, ThePortMenuLeavesOutTheRackSlotsWhoseSynthIsOff) {
    vexil_test::FakeProjectMidiPorts synths;
    synths.synthNames = {u"Synth A", u"Synth B"};
    synths.Install();
    const COutPortEnum ports(doc->GetSeq());
    const std::int32_t b = ports.GetHardwareAndSynthCount() - 1, a = b - 1;
    ASSERT_TRUE(ports.IsSynthPort(a));
    ASSERT_EQ(ports.GetSynthIndex(b), 1);
    track->GetStrip().port = a;
    auto* port = Add<CTVMidiPortCtrl>(0);
    const std::string itemA = std::to_string(a + 1) + "-Synth A", itemB = std::to_string(b + 1) + "-Synth B";
    // Whether the menu lists the item (checked or not).
    auto listed = [&](const std::string& item) {
        std::vector<std::string> lines;
        ChooseFromMenu(port, &lines, {});
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
                   return line == item || line == item + " *";
               }) != lines.end();
    };
    EXPECT_TRUE(listed(itemA));
    EXPECT_FALSE(listed(itemB));
    racks.synths[1].state = 1;
    EXPECT_TRUE(listed(itemA));
    EXPECT_TRUE(listed(itemB));
}

TEST_F(ChooserTest, CtrlEnterOnASynthPortOpensTheSynth) {
    vexil_test::FakeProjectMidiPorts synths;
    synths.synthNames = {u"Synth A", u"Synth B"};
    synths.Install();
    ChooserSynthOpener opener;
    const COutPortEnum ports(doc->GetSeq());
    const std::int32_t second = ports.GetHardwareAndSynthCount() - 1;
    ASSERT_TRUE(ports.IsSynthPort(second));
    track->GetStrip().port = second;
    auto* port = Add<CTVMidiPortCtrl>(0);
    Key(port, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(opener.opened, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(vexil_test::visibleTopLevel<QMenu>(), nullptr);
    // Enter alone drops the menu down.
    bool shown = false;
    vexil_test::whenModal({[&] {
        QMenu* menu = vexil_test::visibleTopLevel<QMenu>();
        if (!menu)
            return false;
        shown = true;
        menu->close();
        return true;
    }});
    Key(port, Qt::Key_Return);
    EXPECT_TRUE(shown);
    EXPECT_EQ(opener.opened.size(), 1u);
}

TEST_F(ChooserTest, ARackInputOpensItsSynthByCtrlEnterOrDoubleClick) {
    vexil_test::FakeProjectMidiPorts rack;  // four rack outputs, two to each synth
    rack.rackInputs = 4;
    rack.rackInputsPerSynth = 2;
    rack.Install();
    ChooserSynthOpener opener;
    ChooserAudioInputs inputs;
    track->GetStrip().port = -1;  // an audio track recording the rack's fourth output
    track->GetStrip().input = -2 - 3;
    auto* source = Add<CTVAudioSourceCtrl>(0);
    // Runs the input; true when it dropped the menu down (which is closed). The watching step
    // keeps its state for as long as it runs.
    const auto droppedMenu = [&](const std::function<void()>& input) {
        struct Watch {
            bool shown = false, finished = false;
            int turns = 0;
        };
        auto watch = std::make_shared<Watch>();
        vexil_test::whenModal({[watch] {
            if (QMenu* menu = vexil_test::visibleTopLevel<QMenu>()) {
                watch->shown = true;
                menu->close();
            } else if (++watch->turns < 50) {
                return false;
            }
            watch->finished = true;
            return true;
        }});
        input();
        for (int i = 0; i < 5000 && !watch->finished; ++i) {
            stripPump();
            QThread::msleep(1);
        }
        EXPECT_TRUE(watch->finished);
        return watch->shown;
    };
    EXPECT_FALSE(droppedMenu([&] { Key(source, Qt::Key_Return, Qt::ControlModifier); }));
    EXPECT_EQ(opener.opened, (std::vector<std::int32_t>{1}));
    EXPECT_FALSE(droppedMenu([&] {
        QTest::mouseDClick(Widget(strip), Qt::LeftButton, {}, Middle(source));
        stripPump();
    }));
    EXPECT_EQ(opener.opened, (std::vector<std::int32_t>{1, 1}));
    // Another input opens nothing: Ctrl+Enter drops the menu down.
    track->GetStrip().input = 0;
    EXPECT_TRUE(droppedMenu([&] { Key(source, Qt::Key_Return, Qt::ControlModifier); }));
    EXPECT_EQ(opener.opened.size(), 2u);
}

// ---------------------------------------------------------------- offsets

TEST_F(ChooserTest, KeyOffsetStepsStopAtTheRange) {
    auto* key = Add<CTVKeyEditBox>(0);
    CStrip& s = track->GetStrip();
    s.keyOffset = 127;
    Key(key, Qt::Key_Plus);
    EXPECT_EQ(s.keyOffset.load(), 127);
    s.keyOffset = -120;
    Key(key, Qt::Key_BracketLeft);
    EXPECT_EQ(s.keyOffset.load(), -127);
    EXPECT_EQ(key->GetValueText(), CString(u"-127"));
    // Typed entry through a click on the arrow zone.
    doc->SetModifiedFlag(FALSE);
    TypeIntoEditor(u"5");
    Press(strip, Arrow(key));
    Release(strip, Arrow(key));
    EXPECT_EQ(s.keyOffset.load(), 5);
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(ChooserTest, TimeOffsetTextsAndSteps) {
    auto* time = Add<CTVTimeEditBox>(0);
    CStrip& s = track->GetStrip();
    ASSERT_EQ(doc->GetSeq()->GetTimebase(), 960);
    // The large steps in 4/4 at 960.
    const struct {
        std::int32_t from;
        Qt::Key key;
        std::int32_t to;
    } steps[] = {
        {0, Qt::Key_BracketRight, 10},      {955, Qt::Key_BracketRight, 960},    {960, Qt::Key_BracketRight, 1920},
        {1920, Qt::Key_BracketLeft, 960}, {1000, Qt::Key_BracketLeft, 990}, {5, Qt::Key_Plus, 6},
    };
    for (const auto& step : steps) {
        s.timeOffset = step.from;
        Key(time, step.key);
        EXPECT_EQ(s.timeOffset, step.to) << step.from;
    }
    s.timeOffset = 960;
    EXPECT_EQ(time->GetValueText(), CString(u"1:02:000"));
}

TEST_F(ChooserTest, TimeOffsetInAProjectOf480Ticks) {
    auto* time = Add<CTVTimeEditBox>(0);
    ASSERT_EQ(doc->GetSeq()->SetTimebase(480), S_OK);
    CStrip& s = track->GetStrip();
    s.timeOffset = 240;
    EXPECT_EQ(time->GetValueText(), CString(u"120"));
    s.timeOffset = -2000;
    EXPECT_EQ(time->GetValueText(), CString(u"-1000"));
    s.timeOffset = 100;
    Key(time, Qt::Key_Plus);
    EXPECT_EQ(s.timeOffset, 102);
}

// ---------------------------------------------------------------- echo

TEST_F(ChooserTest, EchoButtonPicturesAndRecording) {
    auto* echo = Add<CTVInputEchoButton>(0);
    CStrip& s = track->GetStrip();
    SetAlwaysEchoCurrentTrack(true);
    doc->SetCurrentTrack(track->GetIndex(), FALSE);
    EXPECT_EQ(echo->CurrentPicture(), CTVInputEchoButton::kBitmapCurrent);
    const QPoint centre = Middle(echo);
    // Without the pictures each state paints a colour of its own.
    EXPECT_EQ(StripPixel(centre), RGB(220, 160, 30));
    Press(strip, Middle(echo));
    Release(strip, Middle(echo));
    EXPECT_EQ(s.GetInputEcho(), 1);
    EXPECT_EQ(echo->CurrentPicture(), CTVInputEchoButton::kBitmapOn);
    EXPECT_EQ(StripPixel(centre), RGB(40, 190, 60));
    engine.recording = TRUE;
    Press(strip, Middle(echo));
    Release(strip, Middle(echo));
    EXPECT_EQ(s.GetInputEcho(), 1);
    engine.recording = FALSE;
    Press(strip, Middle(echo));
    Release(strip, Middle(echo));
    EXPECT_EQ(s.GetInputEcho(), 0);
    SetAlwaysEchoCurrentTrack(false);
    EXPECT_EQ(echo->CurrentPicture(), CTVInputEchoButton::kBitmapOff);
    SetAlwaysEchoCurrentTrack(true);
}


// The program's main window as the port chooser sees it: it keeps the messages posted to it.
class PostKeepingMainWnd final : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND || message == 0x806D)
            posted.emplace_back(message, wParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<std::pair<UINT, WPARAM>> posted;
};

TEST_F(ChooserTest, TheDrumMapManagerItemGoesToTheMainWindowWithTheTracksMap) {
    CWinApp app;
    PostKeepingMainWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, u"main", WS_POPUP, RECT{0, 0, 20, 20}, nullptr, 0));
    app.m_pMainWnd = &main;
    vexil_test::FakeProjectMidiPorts projectPorts;  // two drum maps after the hardware and synths
    projectPorts.projectOutputs = 2;
    projectPorts.Install();
    const std::int32_t firstMap = COutPortEnum(doc->GetSeq()).GetHardwareAndSynthCount();
    auto* port = Add<CTVMidiPortCtrl>(0);
    struct Case {
        const char* what;
        std::int32_t port;
        std::vector<std::pair<UINT, WPARAM>> posted;
    };
    const Case cases[] = {
        {"no port", -1, {{WM_COMMAND, track_inputs::kDrumMapManager}}},
        {"the first drum map", firstMap, {{WM_COMMAND, track_inputs::kDrumMapManager}, {0x806D, 0}}},
        {"the second drum map", firstMap + 1, {{WM_COMMAND, track_inputs::kDrumMapManager}, {0x806D, 1}}},
    };
    for (const Case& c : cases) {
        track->GetStrip().port = c.port;
        main.posted.clear();
        ChooseFromMenu(port, nullptr, {"&Drum Map Manager..."});
        stripPump();
        EXPECT_EQ(main.posted, c.posted) << c.what;
        EXPECT_EQ(track->GetStrip().GetOutputPort(), c.port) << c.what;
    }
    app.m_pMainWnd = nullptr;
    main.DestroyWindow();
}

// The drum-map presets the port menu offers: two named kits, every read recorded.
class ChooserDrumPresets final : public IStripDrumMapPresets {
public:
    ChooserDrumPresets() { SetStripDrumMapPresets(this); }
    ~ChooserDrumPresets() { SetStripDrumMapPresets(nullptr); }
    int GetPresetCount() override { return static_cast<int>(names.size()); }
    CString GetPresetName(int preset) override { return CString(names.at(static_cast<std::size_t>(preset)).c_str()); }
    HRESULT ReadPresetInto(CSeq* seq, int preset, IUnknown* router) override {
        reads.emplace_back(seq, preset, router);
        return result;
    }
    std::vector<std::u16string> names{u"Kit A", u"Kit B"};
    std::vector<std::tuple<CSeq*, int, IUnknown*>> reads;
    HRESULT result = S_OK;
};

// The project's MIDI host is the fake one (made before the project) with one drum map already.
class DrumPresetChooserTest : public ChooserTest {
protected:
    void SetUp() override {
        hosts.host.routers = {Token(0)};
        hosts.host.nextRouter = Token(1);
        ChooserTest::SetUp();
        ASSERT_EQ(doc->GetSeq()->GetPerProjectHost(), &hosts.host);
        ASSERT_TRUE(main.CreateEx(0, nullptr, u"main", WS_POPUP, RECT{0, 0, 20, 20}, nullptr, 0));
        app.m_pMainWnd = &main;
    }
    void TearDown() override {
        app.m_pMainWnd = nullptr;
        main.DestroyWindow();
        ChooserTest::TearDown();
    }
    // Stand-ins for the host's drum-map objects: only compared, never used.
    IUnknown* Token(int i) { return reinterpret_cast<IUnknown*>(&tokens[i]); }
    int tokens[2] = {};
    vexil_test::FakePerProjectHosts hosts;
    CWinApp app;
    PostKeepingMainWnd main;
};

TEST_F(DrumPresetChooserTest, APresetGoesIntoANewDrumMapThatTheTrackThenPlays) {
    ChooserDrumPresets presets;
    auto* port = Add<CTVMidiPortCtrl>(0);
    const std::int32_t hardwareAndSynths = COutPortEnum(doc->GetSeq()).GetHardwareAndSynthCount();
    std::vector<std::string> lines;
    ChooseFromMenu(port, &lines, {"Drum Map Presets", "Kit B"});
    stripPump();
    // The presets follow the ports (the engine has none here), before the manager.
    EXPECT_EQ(lines, (std::vector<std::string>{"Drum Map Presets >", "  Kit A", "  Kit B", "&Drum Map Manager..."}));
    EXPECT_EQ(hosts.host.calls, (std::vector<std::string>{"add drum map"}));
    ASSERT_EQ(presets.reads.size(), 1u);
    EXPECT_EQ(presets.reads[0], std::make_tuple(doc->GetSeq(), 1, Token(1))) << "the new map, not the one there was";
    EXPECT_EQ(track->GetStrip().GetOutputPort(), hardwareAndSynths + 1);
    EXPECT_EQ(main.posted, (std::vector<std::pair<UINT, WPARAM>>{{0x806D, 0}, {0x806D, 1}}));
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(DrumPresetChooserTest, APresetThatCannotBeReadSaysSoAndLeavesThePort) {
    ChooserDrumPresets presets;
    presets.result = E_ACCESSDENIED;
    auto* port = Add<CTVMidiPortCtrl>(0);
    const std::int32_t before = track->GetStrip().GetOutputPort();
    bool told = false;
    vexil_test::whenModal({[&] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box)
            return false;
        told = box->text().contains(QStringLiteral("cannot be opened"));
        box->button(QMessageBox::Ok)->click();
        return true;
    }});
    ChooseFromMenu(port, nullptr, {"Drum Map Presets", "Kit A"});
    stripPump();
    EXPECT_TRUE(told);
    EXPECT_EQ(track->GetStrip().GetOutputPort(), before);
    EXPECT_TRUE(main.posted.empty());

    // Without presets the menu has no presets popup.
    presets.names.clear();
    std::vector<std::string> lines;
    ChooseFromMenu(port, &lines, {});
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Drum Map Presets >")), 0);
}

// ---------------------------------------------------------------- bus output

// Track 1's strip over the real audio graph: aux buses "Reverb" (100) and "Drums" (101) and an
// output bus "Main Out" (200); the track's output goes to Reverb.
class BusOutputChooserTest : public ChooserTest {
protected:
    void SetUp() override {
        ChooserTest::SetUp();
        for (const std::int32_t id : {1, 2, 3, 4}) {
            IAudioBus* bus = nullptr;
            ASSERT_EQ(graph.CreateBus(1, id, 0, &bus), S_OK);
        }
        for (const auto& [kind, id, name] : {std::tuple{0, 100, u"Reverb"}, std::tuple{0, 101, u"Drums"},
                                             std::tuple{2, 200, u"Main Out"}}) {
            IAudioBus* bus = nullptr;
            ASSERT_EQ(graph.CreateBus(kind, id, 0, &bus), S_OK);
            IAudioProcessor* node = nullptr;
            ASSERT_EQ(graph.GetNode(id, &node, nullptr), S_OK);
            node->SetName(name);
        }
        factory.last->topologyOverride = &graph;
        source = strip->GetObjectId();
        IAudioProcessor* node = nullptr;
        ASSERT_EQ(graph.GetNode(source, &node, nullptr), S_OK);
        ASSERT_EQ(node->GetOutputId(0, &output), S_OK);
        ASSERT_EQ(AssignTrackOutputBus(&graph, source, output, 100, nullptr), S_OK);
        chooser = new CTVAudioBusOutputCtrl(strip, strip, source);
        const SIZE size{150, 16};
        chooser->SetSize(&size, FALSE);
        const POINT at{40, 22};
        chooser->SetPosition(&at, FALSE);
        strip->AddControl(chooser, TRUE, FALSE);
        chooser->SetVisible(1);
        added.push_back(chooser);
        stripPump();
    }
    void TearDown() override {
        // The project lets go of the graph before it goes.
        factory.last->topologyOverride = nullptr;
        ChooserTest::TearDown();
    }
    std::int32_t Destination() {
        std::int32_t peer = -1;
        return ConnectedPeer(&graph, source, output, &peer) == S_OK ? peer : -1;
    }
    std::uint32_t AuxBuses() {
        std::uint32_t count = 0;
        EXPECT_EQ(graph.GetBusCount(&count, 0), S_OK);
        return count;
    }

    CTopologyManager graph;
    std::int32_t source = -1;
    std::int32_t output = -1;
    CTVAudioBusOutputCtrl* chooser = nullptr;
};

TEST_F(BusOutputChooserTest, TheMenuListsTheDestinationsByKindAndAChoiceRoutesTheOutput) {
    EXPECT_EQ(chooser->GetChoiceText(), CString(u"Reverb"));
    CString tip;
    chooser->GetToolTipText(&tip);
    EXPECT_EQ(tip, CString(u"Output") + CString(u"Reverb"));
    doc->SetModifiedFlag(FALSE);
    std::vector<std::string> lines;
    ChooseFromMenu(chooser, &lines, {"Drums"});
    // Output buses first, then the aux buses after a separator; the current one checked.
    EXPECT_EQ(lines, (std::vector<std::string>{"Main Out", "-", "Reverb *", "Drums", "-", "New Stereo Bus...",
                                               "New Surround Bus..."}));
    EXPECT_EQ(Destination(), 101);
    EXPECT_EQ(chooser->GetChoiceText(), CString(u"Drums"));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(Heard(9, -1));
    EXPECT_FALSE(Heard(21, 0));

    // A new bus is made, every view hears of it, and the output goes there.
    hintView->hints.clear();
    const std::uint32_t before = AuxBuses();
    ChooseFromMenu(chooser, nullptr, {"New Stereo Bus..."});
    EXPECT_EQ(AuxBuses(), before + 1);
    EXPECT_TRUE(Heard(21, 0));
    EXPECT_TRUE(Heard(9, -1));
    const std::int32_t made = Destination();
    EXPECT_NE(made, 100);
    EXPECT_NE(made, 101);
    EXPECT_NE(made, -1);
}

TEST_F(BusOutputChooserTest, WhileRecordingTheOutputStays) {
    engine.recording = TRUE;
    CMenu menu;
    menu.CreatePopupMenu();
    chooser->BuildMenu(&menu);
    EXPECT_EQ(menu.GetMenuItemCount(), 0);
    chooser->SetOutput(101);
    EXPECT_EQ(Destination(), 100);
    menu.DestroyMenu();
    engine.recording = FALSE;
    // A node the topology does not know routes nothing and shows "none".
    CTVAudioBusOutputCtrl stray(strip, strip, 9999);
    EXPECT_EQ(stray.GetOutputStream(), -1);
    EXPECT_EQ(stray.GetChoiceText(), CString(u"none"));
    stray.SetOutput(101);
    EXPECT_EQ(Destination(), 100);
}

}  // namespace
}  // namespace strip_test
