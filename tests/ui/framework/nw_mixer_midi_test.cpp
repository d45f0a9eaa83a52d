// The console's MIDI bank and patch controls (captions from the track's instrument, the soft-synth
// port text, the patch browser) and the effects-bin entry's gestures and drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "midi/ports/port_enum.h"
#include "tests/support/fake_project_midi_ports.h"
#include "tests/support/fake_seq_project.h"
#include "tests/ui/framework/nw_kinds_host.h"
#include "ui/framework/controls/nw_mixer_midi.h"

using nw_test::hostPixel;
using nw_test::NwKindsHost;
using nw_test::nwPumpAll;
using nw_test::registerTestBitmap;
using nw_test::repaint;

namespace {

constexpr UINT kDropBitmap = 39601;

// A project whose only extra output is one project port, after the hardware and synth ranges.
vexil_test::FakeProjectMidiPorts g_projectPorts;

class MidiStrip final : public NwKindsHost, public IMixerMidiTrackStrip {
public:
    CTrack* GetTrack() override { return track; }
    void OnStripChange(int kind) override { changes.push_back(kind); }
    CTrack* track = nullptr;
    std::vector<int> changes;
};

class Browser final : public IPatchBrowser, public ICurrentStripRefresh {
public:
    Browser() {
        SetPatchBrowser(this);
        SetCurrentStripRefresh(this);
    }
    ~Browser() {
        SetPatchBrowser(nullptr);
        SetCurrentStripRefresh(nullptr);
    }
    BOOL BrowsePatch(IInstrument* instrument, CStrip* target, std::int32_t* bank, std::int32_t* patch,
                     CWnd*) override {
        opened.push_back({instrument, *bank, *patch, target});
        if (!ok) return FALSE;
        *bank = chosenBank;
        *patch = choice;
        return TRUE;
    }
    void RefreshCurrentTrackStrip(CTrack* track) override { refreshed.push_back(track); }
    struct Open {
        IInstrument* instrument;
        std::int32_t bank;
        std::int32_t patch;
        CStrip* target;
    };
    std::vector<Open> opened;
    std::vector<CTrack*> refreshed;
    bool ok = true;
    std::int32_t choice = 12;
    std::int32_t chosenBank = 9;
};

class NwMixerMidi : public vexil_test::UiAppTest {
protected:
    NwMixerMidi() { factory.defaultAutomationDoc = &automationDoc; }
    void SetUp() override {
        registerTestBitmap(kDropBitmap, 40, 14, [](int, int) { return RGB(50, 50, 50); });
        InitNameLists();
        seq = CSeq::CreateDefault();
        ASSERT_NE(seq, nullptr);
        track = CTrack::CreateTrack(seq, 0, 0, 1);
        ASSERT_NE(track, nullptr);
        // An instrument that names bank 5 "Pianos" and patch 12 of it "Grand".
        instrument = new CInstrument(u"Test Synth");
        bankNames = new CRealNameList(128, u"Pianos", nullptr);
        bankNames->SetName(12, u"Grand");
        instrument->SetPatchNames(5, bankNames);
        ASSERT_TRUE(AddInstrument(instrument));
        track->GetStrip().instrument = GetInstruments()->GetCount() - 1;
    }
    void TearDown() override {
        EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        delete instrument;
        ShutdownNameLists();
        SetProjectMidiPortsLookup(nullptr);
        CBitmapCache::FreeInstance();
        UiAppTest::TearDown();
    }
    CString Caption(MidiStrip& strip, CNWControl* c) {
        repaint(strip);
        return c->GetCaption();
    }

    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    vexil_test::FakeSeqEngineState engine{&journal};
    CSeq* seq = nullptr;
    CTrack* track = nullptr;
    CInstrument* instrument = nullptr;
    CNameList* bankNames = nullptr;
};

TEST_F(NwMixerMidi, BankAndPatchCaptionsFollowTheTrack) {
    MidiStrip strip;
    strip.track = track;
    auto* bank = strip.Make<CNWMixerBankCtrl>(&strip, kDropBitmap, 0, 0, 3);
    auto* patch = strip.Make<CNWMixerPatchCtrl>(&strip, kDropBitmap, 0, 0, 3);
    const POINT at{0, 20};
    patch->SetPosition(&at, FALSE);
    EXPECT_EQ(Caption(strip, bank), CString(u"(no bank)"));
    EXPECT_EQ(Caption(strip, patch), CString(u"(no patch)"));

    CStrip& data = track->GetStrip();
    data.bank = 5;
    data.patch = 12;
    EXPECT_EQ(Caption(strip, bank), CString(u"5-Pianos"));
    EXPECT_EQ(Caption(strip, patch), CString(u"Grand"));
    // Bank 6 has no name of its own: the number alone (its patches come from the default list).
    data.bank = 6;
    EXPECT_EQ(Caption(strip, bank), CString(u"6"));

    // Routed to a project (soft-synth) port: string 18389 in both.
    g_projectPorts.projectOutputs = 1;
    SetProjectMidiPortsLookup([](CBaseSeqCont*) -> IProjectMidiPorts* { return &g_projectPorts; });
    data.port = COutPortEnum(seq).GetHardwareAndSynthCount();
    EXPECT_EQ(Caption(strip, bank), CString(u"(synth)"));
    EXPECT_EQ(Caption(strip, patch), CString(u"(synth)"));

    // A host that is not a MIDI track strip keeps the previous caption.
    NwKindsHost other;
    auto* lone = other.Make<CNWMixerBankCtrl>(&other, kDropBitmap, 0, 0, 3);
    repaint(other);
    EXPECT_EQ(lone->GetCaption(), CString());
    EXPECT_EQ(lone->GetTrack(), nullptr);
}

TEST_F(NwMixerMidi, RightClickRunsThePatchBrowser) {
    MidiStrip strip;
    strip.track = track;
    Browser browser;
    auto* patch = strip.Make<CNWMixerPatchCtrl>(&strip, kDropBitmap, 0, 0, 3);
    auto* bank = strip.Make<CNWMixerBankCtrl>(&strip, kDropBitmap, 0, 0, 3);
    CStrip& data = track->GetStrip();
    data.bank = 5;
    data.patch = 3;
    POINT p{2, 2};
    patch->OnRButtonDown(0, &p);
    patch->OnRButtonUp(0, &p);
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened[0].instrument, instrument);
    EXPECT_EQ(browser.opened[0].bank, 5);
    EXPECT_EQ(browser.opened[0].patch, 3);
    EXPECT_EQ(browser.opened[0].target, &data) << "the strip hears the patches browsed";
    EXPECT_EQ(data.bank, 9) << "the bank chosen in the browser is kept";
    EXPECT_EQ(data.patch, 12);
    EXPECT_EQ(browser.refreshed, std::vector<CTrack*>{track});
    EXPECT_EQ(strip.changes, std::vector<int>{kStripChangePatch});
    EXPECT_EQ(patch->GetPressState(), 0);

    // The bank control runs it too but sends no patch notification; a cancel changes nothing.
    browser.ok = false;
    browser.chosenBank = 1;
    bank->OnRButtonUp(0, &p);
    EXPECT_EQ(browser.opened.size(), 2u);
    EXPECT_EQ(data.bank, 9);
    EXPECT_EQ(data.patch, 12);
    EXPECT_EQ(strip.changes.size(), 1u);
    EXPECT_EQ(browser.refreshed.size(), 1u);

    // Without a MIDI track strip, clicks are ignored.
    NwKindsHost other;
    auto* lone = other.Make<CNWMixerPatchCtrl>(&other, kDropBitmap, 0, 0, 3);
    lone->OnRButtonUp(0, &p);
    EXPECT_EQ(browser.opened.size(), 2u);
}

class FxBin final : public IFxBinControlSite {
public:
    void OnFxSelect(CNWFxControl*) override { calls.push_back("select"); }
    void OnFxToggleBypass(CNWFxControl*) override { calls.push_back("bypass"); }
    void OnFxOpen(CNWFxControl*) override { calls.push_back("open"); }
    void OnFxDelete(CNWFxControl*) override { calls.push_back("delete"); }
    int OnFxBeginDrag(CNWFxControl*) override {
        calls.push_back("drag");
        return dragAnswer;
    }
    std::vector<std::string> calls;
    int dragAnswer = 1;
};

TEST_F(NwMixerMidi, BypassClickTogglesOnReleaseWithoutADrag) {
    NwKindsHost host;
    nwPumpAll();
    FxBin bin;
    auto* entry = host.Make<CNWFxControl>(&bin, TRUE);
    const SIZE size{80, 16};
    entry->SetSize(&size, FALSE);
    entry->SetName(CString(u"Reverb"));
    const RECT box = entry->GetBypassRect();
    EXPECT_EQ(box.left, 3);
    EXPECT_EQ(box.right - box.left, 6);
    EXPECT_EQ(box.top, 5);
    EXPECT_EQ(box.bottom - box.top, 6);

    const POINT inBox{5, 7};
    host.Down(inBox);
    EXPECT_EQ(bin.calls, (std::vector<std::string>{"select"}));
    EXPECT_FALSE(entry->IsChecked());
    host.Up(inBox);
    EXPECT_EQ(bin.calls, (std::vector<std::string>{"select", "bypass"}));
    EXPECT_TRUE(entry->IsChecked());
    EXPECT_EQ(entry->GetEditDepth(), 0);
    repaint(host);
    EXPECT_EQ(hostPixel(host, 5, 7), RGB(0, 220, 0));

    // A click on the name asks for a drag; without one it selects only, and the state stays.
    bin.calls.clear();
    const POINT onName{40, 8};
    host.Down(onName);
    host.Up(onName);
    EXPECT_EQ(bin.calls, (std::vector<std::string>{"select", "drag"}));
    EXPECT_TRUE(entry->IsChecked());
    // A press that became a drag: its release ends no gesture.
    bin.calls.clear();
    bin.dragAnswer = 0;
    host.Down(onName);
    host.Up(onName);
    EXPECT_EQ(bin.calls, (std::vector<std::string>{"select", "drag"}));
    EXPECT_EQ(entry->GetEditDepth(), 0);
    EXPECT_EQ(host.count("end:" + std::to_string(entry->GetId())), host.count("begin:" + std::to_string(entry->GetId())));

    // Double-click on the name, Enter and Delete.
    bin.calls.clear();
    POINT name = onName;
    entry->OnLButtonDblClk(0, &name);
    entry->OnLButtonUp(0, &name);
    EXPECT_TRUE(entry->StepValue(kNWCmdActivate));
    EXPECT_TRUE(entry->StepValue(kNWCmdDelete));
    EXPECT_EQ(bin.calls, (std::vector<std::string>{"open", "open", "delete"}));

    // Unchecked box and the dotted highlight.
    entry->SetCheck(FALSE, FALSE);
    entry->SetHighlight(TRUE);
    repaint(host);
    EXPECT_EQ(hostPixel(host, 5, 7), RGB(64, 64, 64));
    EXPECT_EQ(hostPixel(host, 0, 0), RGB(255, 255, 255));

    // Without a bypass box the text starts 2 pixels in and every click asks for a drag.
    auto* plain = host.Make<CNWFxControl>(&bin, FALSE);
    EXPECT_EQ(plain->GetBypassRect().right, 0);
}

}  // namespace
