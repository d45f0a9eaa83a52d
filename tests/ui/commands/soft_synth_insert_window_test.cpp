// Inserting a soft synth in the program's main window: the synth goes into the project's rack
// (created by class into a test capsule), its tracks are made as one undo step taken back with
// Ctrl+Z, the options dialog (answered by the test) decides which tracks, and the plug-in items
// follow the transport.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "audio/data/aud_progress.h"
#include "audio/plugins/managers/plugin_managers.h"
#include "interfaces/edit_command_prompts.h"
#include "interfaces/effect_props_views.h"
#include "interfaces/plugin_ref.h"
#include "interfaces/rewire_host.h"
#include "platform/com/class_registry.h"
#include "platform/system/registry.h"
#include "midi/host/plugin_lists.h"
#include "midi/host/synth_rack.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "foundation/text/string_helpers.h"
#include "model/undo/undo_history.h"
#include "platform/ui/cmd_target.h"
#include "tests/ui/commands/cancelling_edit_prompts.h"
#include "tests/midi/synth_rack_fixture.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/edit_prompts.h"
#include "ui/commands/journal_factory.h"
#include "model/undo/undo_services.h"
#include "ui/commands/soft_synth_insert.h"
#include "ui/commands/track_commands.h"
#include "ui/commands/track_folder_edits.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/track_folder_commands.h"

namespace {

using doc_window_test::DocWindowTest;

std::vector<std::u16string> g_synthOutputs;

// The installed piano's creator: a synth with the outputs the test chose.
HRESULT SynthInsertCreatePiano(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto synth = synth_rack_test::MakeRackSynth(synth_rack_test::kPianoClass, g_synthOutputs);
    return synth->QueryInterface(riid, ppv);
}

// The options dialog as the test answers it: the options it leaves, and OK or Cancel.
class SynthOptionsPrompt final : public vexil_test::CancellingEditPrompts {
public:
    std::intptr_t RunInsertSoftSynthOptions() override {
        ++asked;
        if (answer == IDOK)
            commands::StoreSoftSynthInsertOptions(chosen);
        return answer;
    }
    commands::SoftSynthInsertOptions chosen;
    std::intptr_t answer = IDOK;
    int asked = 0;
};

// The installed ReWire device host with two devices.
class SynthInsertDeviceHost final : public platform::com::ComObject<SynthInsertDeviceHost, IReWireDeviceHost> {
public:
    HRESULT GetDeviceCount(std::int32_t* count) override {
        *count = 2;
        return S_OK;
    }
    HRESULT GetDeviceName(std::int32_t index, char* name, std::uint32_t size) override {
        std::snprintf(name, size, "%s", index == 0 ? "Drum Machine" : "Bass Box");
        return S_OK;
    }
};

// The console's property windows as far as the insertion uses them.
class RackPropsViews final : public IEffectPropsViews {
public:
    void CloseEffectPropsViewFor(IUnknown*) override {}
    BOOL ShowEffectPropsView(CDocument* doc, IUnknown* plugin, const PlugInRef* ref, std::uint32_t kind) override {
        shown.push_back({doc, {}, *ref, kind});
        shown.back().plugin.Attach(plugin);  // the call takes the caller's reference
        return TRUE;
    }
    struct Shown {
        CDocument* doc;
        platform::com::ComPtr<IUnknown> plugin;
        PlugInRef ref;
        std::uint32_t kind;
    };
    std::vector<Shown> shown;
};

class SoftSynthInsertWindowTest : public DocWindowTest {
protected:
    SoftSynthInsertWindowTest() { SetSynthRackFactory(&SynthRackFactory()); }
    ~SoftSynthInsertWindowTest() override { SetSynthRackFactory(nullptr); }
    void SetUp() override {
        g_synthOutputs = {u"Out 1", u"Out 2"};
        synth_rack_test::InstallRackTestClasses(&SynthInsertCreatePiano);
        SetSynthCapsuleFactory(&capsules_);
        SetTrackFolderEdits(&edits_);
        SetChangeJournalFactory(&ChangeJournalFactory());
        SetEditCommandPrompts(&prompt_);
        commands::ForgetSoftSynthInsertOptions();
        DocWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        rack_ = dynamic_cast<CSynthRack*>(doc_->GetSeq()->GetSynthRack());
        ASSERT_NE(rack_, nullptr);
    }
    void TearDown() override {
        DocWindowTest::TearDown();
        if (pianoListed_) {
            // The class store outlives the test's registry folder: the piano's keys go with it.
            const std::u16string id = platform::com::formatGuidW(synth_rack_test::kPianoClass);
            RegDeleteTree(HKEY_CLASSES_ROOT, (std::u16string(kSoftSynthKeyPath) + u"\\" + id).c_str());
            RegDeleteTree(HKEY_CLASSES_ROOT, (u"CLSID\\" + id).c_str());
            CSynthPlugInManager::Unload();
        }
        commands::ForgetSoftSynthInsertOptions();
        SetEditCommandPrompts(nullptr);
        SetChangeJournalFactory(nullptr);
        SetTrackFolderEdits(nullptr);
        SetSynthCapsuleFactory(nullptr);
        synth_rack_test::UninstallRackTestClasses();
    }
    BOOL InsertPiano() { return commands::InsertSoftSynth(doc_, &piano_); }
    // Every track the project holds, by id (the test graph does not list tracks that enter the
    // project through a change journal in its track order).
    std::set<std::int32_t> TrackIds() {
        std::set<std::int32_t> ids;
        for (std::int32_t id = 0; id < CTrack::kSpecialId; ++id)
            if (doc_->GetSeq()->HasTrackId(id))
                ids.insert(id);
        return ids;
    }
    // The tracks made since `before`, in the order they were made (ids are handed out rising).
    std::vector<CTrack*> NewTracks(const std::set<std::int32_t>& before) {
        std::vector<CTrack*> made;
        for (const std::int32_t id : TrackIds())
            if (!before.count(id))
                made.push_back(Track(id));
        return made;
    }
    int Enabled(UINT id) { return AskItem(id).enabled; }

    // The piano installed as a soft synth (registered under the synths' key and named by its
    // class key) and listed by the soft synth manager, as at start-up.
    void InstallPianoInTheSynthList() {
        const std::u16string id = platform::com::formatGuidW(synth_rack_test::kPianoClass);
        pianoListed_ = true;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (std::u16string(kSoftSynthKeyPath) + u"\\" + id).c_str(), 0,
                                  nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (u"CLSID\\" + id).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string name = u"Piano";
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       static_cast<DWORD>((name.size() + 1) * sizeof(char16_t)));
        RegCloseKey(key);
        ASSERT_TRUE(CSynthPlugInManager::GetInstance().EnumeratePlugIns());
        ASSERT_EQ(CSynthPlugInManager::GetInstance().GetCount(), 1u);
    }
    // Insert opened by a click on the menu bar, its Soft Synths submenu (the first item) opened by a
    // click; with the submenu shown, `inSubmenu` looks at it.
    // `position` and `items` choose another submenu of Insert and its item count.
    void OpenSoftSynthsSubmenu(std::function<void(QMenu*)> inSubmenu, int position = 0, int items = 1) {
        std::vector<vexil_test::ModalStep> steps;
        steps.push_back([position] {
            QMenu* insert = PopupWithItems(kInsertItemsWithSynths);
            if (!insert)
                return false;
            QAction* synths = insert->actions()[position];
            if (!synths->menu())
                return false;
            QTest::mouseClick(insert, Qt::LeftButton, {}, insert->actionGeometry(synths).center());
            return true;
        });
        steps.push_back([inSubmenu, items] {
            QMenu* synths = PopupWithItems(items);
            if (!synths)
                return false;
            inSubmenu(synths);
            return true;
        });
        vexil_test::whenModal(std::move(steps));
        CMenuBarWnd* bar = frame_->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        vexil_test::clickMenuBarItem(bar, kInsertMenu);
        Turn();
        Turn();
    }
    // The menu bar's Insert; filled, it shows Soft Synths, a separator, the ReWire placeholder,
    // the three commands, a separator, Bank/Patch Change, Marker and the MIDI plug-ins placeholder.
    static constexpr int kInsertMenu = 7;
    static constexpr int kInsertItemsWithSynths = 10;
    // Filled with the ReWire list only: the greyed synth placeholder, ReWire Devices, a separator,
    // the three commands, a separator, Bank/Patch Change, Marker and the MIDI plug-ins placeholder
    // (as many items).
    static constexpr int kReWireItem = 1;

    synth_rack_test::RackLogCapsules capsules_;
    CTrackFolderEdits edits_;
    SynthOptionsPrompt prompt_;
    CSynthPlugIn piano_{synth_rack_test::kPianoClass, GUID_NULL, u"Piano", u"Piano", u"", u"", 0};
    CSynthRack* rack_ = nullptr;
    bool pianoListed_ = false;
};

TEST_F(SoftSynthInsertWindowTest, PerOutputTracksAreNamedAfterTheOutputsAndTheMidiTrackPlaysTheSynth) {
    g_synthOutputs.clear();
    for (int i = 1; i <= 8; ++i)
        g_synthOutputs.push_back(u"Out " + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    prompt_.chosen.perOutputTracks = TRUE;
    prompt_.chosen.mainOutputTrack = TRUE;  // per output wins
    const std::set<std::int32_t> before = TrackIds();
    ASSERT_TRUE(InsertPiano());
    EXPECT_EQ(prompt_.asked, 1);
    ASSERT_EQ(rack_->GetSynthCount(), 1);
    const std::u16string synthName = rack_->GetDisplayName(0);
    const std::vector<CTrack*> made = NewTracks(before);
    ASSERT_EQ(made.size(), 9u);
    for (std::int32_t i = 0; i < 8; ++i) {
        CTrack* track = made[static_cast<std::size_t>(i)];
        ASSERT_NE(track, nullptr);
        std::int32_t port = 0;
        ASSERT_EQ(rack_->GetOutputPortId(0, i, &port), S_OK);
        std::u16string outputName;
        ASSERT_EQ(rack_->GetOutputPortName(port, &outputName), S_OK);
        EXPECT_EQ(std::u16string(track->GetName()), outputName);
        EXPECT_NE(outputName.find(g_synthOutputs[static_cast<std::size_t>(i)]), std::u16string::npos);
        EXPECT_TRUE(track->IsAudioTrack());
        EXPECT_TRUE(track->IsSynthInput());
    }
    CTrack* midi = made[8];
    ASSERT_NE(midi, nullptr);
    EXPECT_FALSE(midi->IsAudioTrack());
    EXPECT_EQ(std::u16string(midi->GetName()), synthName);
    IUnknown* synth = rack_->GetSynth(0);
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(midi->GetStrip().port, rack_->FindSynthPort(synth));
    synth->Release();
    // One undo step takes every track away; the synth stays.
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
    UndoByKey();
    EXPECT_EQ(TrackIds(), before);
    EXPECT_EQ(rack_->GetSynthCount(), 1);
    RedoByKey();
    EXPECT_EQ(NewTracks(before).size(), 9u);
}

TEST_F(SoftSynthInsertWindowTest, TheMidiTrackPortCountsTheRackIndex) {
    prompt_.chosen.mainOutputTrack = FALSE;
    const std::set<std::int32_t> first = TrackIds();
    ASSERT_TRUE(InsertPiano());
    ASSERT_TRUE(InsertPiano());
    ASSERT_EQ(rack_->GetSynthCount(), 2);
    const std::vector<CTrack*> made = NewTracks(first);
    ASSERT_EQ(made.size(), 2u);
    ASSERT_NE(made[0], nullptr);
    ASSERT_NE(made[1], nullptr);
    EXPECT_EQ(made[1]->GetStrip().port, made[0]->GetStrip().port + 1);
    EXPECT_EQ(std::u16string(made[1]->GetName()), rack_->GetDisplayName(1));
}

TEST_F(SoftSynthInsertWindowTest, WithEveryTrackOptionOffTheSynthGoesInWithoutAnUndoStep) {
    prompt_.chosen.mainOutputTrack = FALSE;
    prompt_.chosen.midiSourceTrack = FALSE;
    prompt_.chosen.askEveryTime = FALSE;
    const std::set<std::int32_t> before = TrackIds();
    ASSERT_TRUE(InsertPiano());
    EXPECT_EQ(rack_->GetSynthCount(), 1);
    EXPECT_EQ(TrackIds(), before);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
    // Not asked again.
    ASSERT_TRUE(InsertPiano());
    EXPECT_EQ(prompt_.asked, 1);
    EXPECT_EQ(rack_->GetSynthCount(), 2);
}

TEST_F(SoftSynthInsertWindowTest, NothingWhileRecordingOrWhenTheDialogIsCancelled) {
    shell::SetTransportRecording(TRUE);
    EXPECT_FALSE(InsertPiano());
    shell::SetTransportRecording(FALSE);
    EXPECT_EQ(prompt_.asked, 0);
    prompt_.answer = IDCANCEL;
    EXPECT_FALSE(InsertPiano());
    EXPECT_EQ(prompt_.asked, 1);
    EXPECT_EQ(rack_->GetSynthCount(), 0);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
    EXPECT_FALSE(commands::InsertSoftSynth(doc_, nullptr));
}

TEST_F(SoftSynthInsertWindowTest, ASynthThatCannotBeCreatedIsTakenOutAndReported) {
    CSynthPlugIn organ{synth_rack_test::kOrganClass, GUID_NULL, u"Organ", u"Organ", u"", u"", 0};
    messages_.texts.clear();
    EXPECT_FALSE(commands::InsertSoftSynth(doc_, &organ));
    EXPECT_EQ(rack_->GetSynthCount(), 0);
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts[0], std::u16string(LoadResString(commands::kSynthCreateFailed)));
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
}

// The progress while the tracks are made: a step per audio track out of all the tracks, the MIDI
// track as a step of its own, closed before the insertion returns.
TEST_F(SoftSynthInsertWindowTest, TheProgressCountsTheTracksAndClosesAfterThem) {
    struct Sink final : CAudProgressAdvise {
        int OnProgress(std::int64_t done, std::int64_t total, const WCHAR* title, const WCHAR*,
                       std::uint32_t) override {
            steps.emplace_back(done, total);
            titles.push_back(title ? title : u"");
            return 1;
        }
        std::vector<std::pair<std::int64_t, std::int64_t>> steps;
        std::vector<std::u16string> titles;
    } sink;
    SetAudProgressAdvise(&sink);
    prompt_.chosen.perOutputTracks = TRUE;
    const BOOL inserted = InsertPiano();
    SetAudProgressAdvise(nullptr);
    ASSERT_TRUE(inserted);
    using Step = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(sink.steps, (std::vector<Step>{{0, 1}, {1, 3}, {2, 3}, {1, 1}, {0, 0}}));
    ASSERT_FALSE(sink.titles.empty());
    EXPECT_EQ(sink.titles[0], std::u16string(LoadResString(commands::kInsertSynthProgressTitle)));
}

// "ShowPropsOnSynthInsert": the new synth's window opens through the console's property views as
// a rack synth's, named as the rack shows it.
TEST_F(SoftSynthInsertWindowTest, ThePropertiesOptionOpensTheNewSynthsWindow) {
    RackPropsViews views;
    EXPECT_FALSE(commands::ShowSynthProperties(doc_, 0));  // no views registered
    SetEffectPropsViews(&views);
    prompt_.chosen.showProperties = TRUE;
    ASSERT_TRUE(InsertPiano());
    ASSERT_EQ(rack_->GetSynthCount(), 1);
    ASSERT_EQ(views.shown.size(), 1u);
    IUnknown* synth = rack_->GetSynth(0);
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(views.shown[0].plugin.Get(), synth);
    synth->Release();
    EXPECT_EQ(views.shown[0].doc, static_cast<CDocument*>(doc_));
    EXPECT_EQ(views.shown[0].kind, 4u);
    EXPECT_EQ(views.shown[0].ref.clsid, synth_rack_test::kPianoClass);
    EXPECT_EQ(PlugInRefName(views.shown[0].ref), rack_->GetDisplayName(0));
    EXPECT_EQ(views.shown[0].ref.version, 4u);
    // Off: the next synth opens no window; an index without a synth shows nothing.
    prompt_.chosen.showProperties = FALSE;
    ASSERT_TRUE(InsertPiano());
    EXPECT_EQ(views.shown.size(), 1u);
    EXPECT_FALSE(commands::ShowSynthProperties(doc_, 2));
    SetEffectPropsViews(nullptr);
    views.shown.clear();
}

TEST_F(SoftSynthInsertWindowTest, TheOptionsComeFromTheRegistryWithTheirDefaults) {
    const commands::SoftSynthInsertOptions& defaults = commands::GetSoftSynthInsertOptions();
    EXPECT_FALSE(defaults.perOutputTracks);
    EXPECT_TRUE(defaults.midiSourceTrack);
    EXPECT_TRUE(defaults.mainOutputTrack);
    EXPECT_TRUE(defaults.askEveryTime);
    EXPECT_FALSE(defaults.showRack);
    EXPECT_FALSE(defaults.showProperties);
    commands::SoftSynthInsertOptions changed;
    changed.perOutputTracks = TRUE;
    changed.mainOutputTrack = FALSE;
    changed.showProperties = TRUE;
    commands::StoreSoftSynthInsertOptions(changed);
    commands::ForgetSoftSynthInsertOptions();
    const commands::SoftSynthInsertOptions& read = commands::GetSoftSynthInsertOptions();
    EXPECT_TRUE(read.perOutputTracks);
    EXPECT_FALSE(read.mainOutputTrack);
    EXPECT_TRUE(read.showProperties);
    EXPECT_TRUE(read.midiSourceTrack);
}

TEST_F(SoftSynthInsertWindowTest, SoftSynthAndReWireItemsAreOffWhileTheTransportRuns) {
    InstallPianoInTheSynthList();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Enabled(commands::kFirstSoftSynthCommand), 1);
    // An id past the list has no synth to insert.
    EXPECT_EQ(Enabled(commands::kFirstSoftSynthCommand + 1), 0);
    EXPECT_EQ(Enabled(commands::kLastSoftSynthCommand), 0);
    shell::SetTransportPlaying(TRUE);
    for (const UINT id : {commands::kFirstSoftSynthCommand, commands::kLastSoftSynthCommand,
                          commands::kFirstReWireCommand, commands::kLastReWireCommand})
        EXPECT_EQ(Enabled(id), 0) << id;
    shell::SetTransportPlaying(FALSE);
}

TEST_F(SoftSynthInsertWindowTest, AReWireDeviceAlreadyInTheRackIsOffAndAnotherStaysOn) {
    auto factory = platform::com::MakeComObject<platform::com::ClassFactory>(
        &platform::com::CreateComObject<SynthInsertDeviceHost>);
    ASSERT_EQ(platform::com::RegisterClassFactory(CReWirePlugInManager::kDeviceHostClsid, factory.Get()), S_OK);
    ASSERT_TRUE(CReWirePlugInManager::GetInstance().EnumeratePlugIns());
    platform::com::RevokeClassFactory(CReWirePlugInManager::kDeviceHostClsid);
    CReWirePlugInManager& devices = CReWirePlugInManager::GetInstance();
    ASSERT_EQ(devices.GetCount(), 2u);
    // Listed by name: the bass box first.
    const UINT bassBox = commands::kFirstReWireCommand;
    const UINT drumMachine = commands::kFirstReWireCommand + 1;
    ASSERT_EQ(devices.GetPlugInFromCommand(drumMachine)->name, u"Drum Machine");
    EXPECT_EQ(Enabled(drumMachine), 1);
    EXPECT_EQ(Enabled(bassBox), 1);

    auto device = synth_rack_test::MakeRackSynth(synth_rack_test::kOrganClass, {u"L", u"R"}, true);
    ASSERT_TRUE(SUCCEEDED(rack_->InsertSynth(synth_rack_test::kOrganClass, static_cast<IMfxSoftSynth*>(device.Get()),
                                             u"Drum Machine", synth_rack_test::RackInstanceId(7), GUID_NULL, 0,
                                             TRUE, 1)));
    ASSERT_EQ(rack_->GetDisplayName(0).rfind(u"Drum Machine", 0), 0u);
    EXPECT_EQ(Enabled(drumMachine), 0);
    EXPECT_EQ(Enabled(bassBox), 1);
    // In the menu: Insert > ReWire Devices shows the device in the rack greyed, the other on.
    bool opened = false;
    bool bassOn = false;
    bool drumOn = true;
    std::u16string firstText;
    OpenSoftSynthsSubmenu(
        [&](QMenu* list) {
            opened = true;
            firstText = ItemState(bassBox).text;
            bassOn = list->actions()[0]->isEnabled();
            drumOn = list->actions()[1]->isEnabled();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                    m->close();
        },
        kReWireItem, 2);
    Turn();
    EXPECT_TRUE(opened);
    EXPECT_EQ(firstText, u"Bass Box");
    EXPECT_TRUE(bassOn);
    EXPECT_FALSE(drumOn);
    CReWirePlugInManager::Unload();
}


TEST_F(SoftSynthInsertWindowTest, InsertSoftSynthsFromTheMenuMakesPerOutputTracksAsOneUndoStep) {
    InstallPianoInTheSynthList();
    if (HasFatalFailure())
        return;
    g_synthOutputs.clear();
    for (int i = 1; i <= 8; ++i)
        g_synthOutputs.push_back(u"Out " + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    prompt_.chosen.perOutputTracks = TRUE;
    const std::set<std::int32_t> before = TrackIds();
    QString shown;
    bool enabled = false;
    OpenSoftSynthsSubmenu([&](QMenu* synths) {
        enabled = synths->actions()[0]->isEnabled();
        shown = synths->actions()[0]->text();
        ClickPopupItem(synths, 0);
    });
    EXPECT_TRUE(enabled);
    EXPECT_EQ(prompt_.asked, 1);
    ASSERT_EQ(rack_->GetSynthCount(), 1);
    ASSERT_EQ(NewTracks(before).size(), 9u);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
    UndoByKey();
    EXPECT_EQ(TrackIds(), before);
    EXPECT_EQ(rack_->GetSynthCount(), 1);
    RedoByKey();
    EXPECT_EQ(NewTracks(before).size(), 9u);
}

TEST_F(SoftSynthInsertWindowTest, TheSoftSynthsSubmenuIsShownDisabledWhileTheTransportPlays) {
    InstallPianoInTheSynthList();
    if (HasFatalFailure())
        return;
    shell::SetTransportPlaying(TRUE);
    bool enabled = true;
    bool opened = false;
    OpenSoftSynthsSubmenu([&](QMenu* synths) {
        opened = true;
        enabled = synths->actions()[0]->isEnabled();
        // A click on the disabled item does nothing; the menus are closed by the test.
        ClickPopupItem(synths, 0);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                m->close();
    });
    shell::SetTransportPlaying(FALSE);
    Turn();
    EXPECT_TRUE(opened);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(prompt_.asked, 0);
    EXPECT_EQ(rack_->GetSynthCount(), 0);
}


// The project menu lives on between openings: each opening shows the list as it is then.
TEST_F(SoftSynthInsertWindowTest, InsertShowsTheSynthListAsItIsAtEachOpening) {
    InstallPianoInTheSynthList();
    if (HasFatalFailure())
        return;
    const auto listed = ClickMenu(kInsertMenu, kInsertItemsWithSynths, -1, {commands::kFirstSoftSynthCommand});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].text, u"Piano");
    EXPECT_TRUE(listed[0].enabled);
    // No soft synth any more: the greyed placeholder is back in the popup's place.
    CSynthPlugInManager::Unload();
    const auto empty = ClickMenu(kInsertMenu, kInsertItemsWithSynths - 1, -1, {18201});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].text, u"(Soft Synths)");
    EXPECT_FALSE(empty[0].enabled);
    EXPECT_EQ(GetMenuState(frame_->GetMenu(), commands::kFirstSoftSynthCommand, MF_BYCOMMAND), static_cast<UINT>(-1));
}

}  // namespace
