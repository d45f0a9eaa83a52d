// Track > Clone in the program's main window, reached with the mouse: the clone dialog over the
// current track, copies placed at the chosen track number (inside the folder that holds that
// place), taking over the clips as independent copies, the name and settings or only the port,
// and one undo step for all copies of one clone, undone and redone by key; the effects copied
// with their state or left behind, a copied plug-in envelope driving the copy's own plug-in, and
// an audio track's copies sending to its buses at its send levels and pans. The script form with
// its arguments, and without them through the dialog.
#include <QTest>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "model/events/event.h"
#include "model/seq/bus_routing.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_services.h"
#include "platform/com/guid.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "interfaces/audio_bus.h"
#include "interfaces/automation.h"
#include "script/qem.h"
#include "script/script_services.h"
// The effect bins' fake has a member named like a Qt keyword macro.
#pragma push_macro("slots")
#undef slots
#include "tests/support/fake_effects_bin.h"
#pragma pop_macro("slots")
#include "tests/support/fake_param_group.h"
#include "tests/ui/dialogs/edit_menu_window.h"
#include "ui/commands/journal_factory.h"
#include "ui/commands/track_folder_edits.h"
#include "ui/commands/track_clone.h"
#include "ui/dialogs/clone_dlg.h"
#include "ui/shell/track_folder_commands.h"

namespace {

using doc_window_test::ClickEditDialogButton;
using doc_window_test::FindEditDialog;
using doc_window_test::TypeIntoEditDialog;

constexpr int kCloneMenuIndex = 6;
constexpr int kCloneMenuItems = 34;
constexpr int kCloneItem = 32;
constexpr GUID kSendLevel = platform::com::guidOf("934C883C-1D13-11D4-854E-009027DC745A");
constexpr GUID kSendPan = platform::com::guidOf("E7C35994-2A89-11D4-8552-009027DC745A");

// What the clone dialog showed when it opened.
struct CloneShown {
    bool events = false, settings = false, effects = false, linked = false, linkedEnabled = false;
    std::u16string repetitions, firstPosition;
};

class TrackCloneWindowTest : public edit_menu_test::EditMenuWindowTest {
protected:
    void SetUp() override {
        EditMenuWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        for (std::int32_t id : {102, 103, 104, 105})
            ASSERT_NO_FATAL_FAILURE(AddTrack(id));
        // New track ids come from the topology's counter, as the program's topology gives them.
        audioDocs_.graphs.back()->givesTrackIds = true;
        audioDocs_.graphs.back()->consumedIdsJoinTracks = true;
        // The copies are made in a change journal, as the program registers its maker.
        SetChangeJournalFactory(&ChangeJournalFactory());
        SetTrackFolderEdits(&edits_);
        for (std::int32_t id : {101, 102, 103, 104, 105})
            ASSERT_NO_FATAL_FAILURE(PutNote(id, 60 + (id - 100)));
        Selection()->SelectNone();
        doc_->SetCurrentTrack(103, FALSE);
        Track(103)->SetName(CString(u"Lead"));
        Track(103)->SetOutputPort(2);
        Track(103)->GetStrip().keyOffset.store(5);
    }

    void TearDown() override {
        SetTrackFolderEdits(nullptr);
        SetChangeJournalFactory(nullptr);
        EditMenuWindowTest::TearDown();
    }

    // One note of the key on the track's first clip, which lies over the first measure.
    void PutNote(std::int32_t id, std::int32_t key) {
        CStream* stream = Track(id)->GetStreamAt(0);
        ASSERT_NE(stream, nullptr);
        stream->DeleteAllEvents();
        CEvent note(CEvent::NOTE);
        note.SetKey(key);
        note.SetDuration(120);
        ASSERT_TRUE(stream->InsertEventAt(0, note));
        stream->SetStart(Ticks(0));
        stream->SetLength(Ticks(1920), 0);
    }
    static std::int32_t KeyOf(CTrack* track) {
        CStream* stream = track ? track->GetStreamAt(0) : nullptr;
        return stream && stream->GetEventCount() > 0 ? stream->GetEvent(0)->GetKey() : -1;
    }
    std::vector<std::int32_t> Order() {
        std::vector<std::int32_t> ids;
        doc_->GetSeq()->GetTrackIds(&ids, FALSE);
        return ids;
    }
    std::int32_t History() { return doc_->GetUndoHistory()->GetCount(); }
    static std::u16string TextOf(HWND d, int id) {
        WCHAR text[64] = {};
        GetDlgItemTextW(d, id, text, 64);
        return text;
    }
    static bool Checked(HWND d, int id) { return IsDlgButtonChecked(d, id) == BST_CHECKED; }
    static CloneShown Read(HWND d) {
        CloneShown shown;
        shown.events = Checked(d, CCloneDlg::kEvents);
        shown.settings = Checked(d, CCloneDlg::kSettings);
        shown.effects = Checked(d, CCloneDlg::kEffects);
        shown.linked = Checked(d, CCloneDlg::kLinked);
        shown.linkedEnabled = IsWindowEnabled(GetDlgItem(d, CCloneDlg::kLinked)) != FALSE;
        shown.repetitions = TextOf(d, CCloneDlg::kRepetitions);
        shown.firstPosition = TextOf(d, CCloneDlg::kFirstPosition);
        return shown;
    }
    // A step acting on the clone dialog once it shows.
    static vexil_test::ModalStep InDialog(std::function<void(HWND)> act) {
        return [act = std::move(act)] {
            const HWND d = FindEditDialog(CCloneDlg::kRepetitions);
            if (!d)
                return false;
            act(d);
            return true;
        };
    }
    // Track > Clone; `steps` answer the dialog.
    std::vector<MenuItemState> ClickClone(std::vector<vexil_test::ModalStep> steps) {
        return ClickMenu(kCloneMenuIndex, kCloneMenuItems, kCloneItem, {commands::kCmdTrackClone}, std::move(steps));
    }
    // The dialog: a click on each of `clicks` in turn, then the two numbers typed, then OK. `seen`
    // is told of the dialog just before the numbers are typed.
    void CloneBy(const QString& repetitions, const QString& first, std::vector<int> clicks = {},
                 std::function<void(HWND)> seen = {}) {
        std::vector<vexil_test::ModalStep> steps;
        for (int id : clicks)
            steps.push_back(InDialog([id](HWND d) { ClickEditDialogButton(d, id); }));
        steps.push_back(InDialog([&](HWND d) {
            if (seen)
                seen(d);
            TypeIntoEditDialog(d, CCloneDlg::kRepetitions, repetitions);
            TypeIntoEditDialog(d, CCloneDlg::kFirstPosition, first);
            ClickEditDialogButton(d, IDOK);
        }));
        ClickClone(std::move(steps));
    }
    // The ids in the order that are not among the five tracks the test began with.
    std::vector<std::int32_t> NewIds() {
        std::vector<std::int32_t> ids;
        for (std::int32_t id : Order())
            if (id < 101 || id > 105)
                ids.push_back(id);
        return ids;
    }

    CTrackFolderEdits edits_;
};

TEST_F(TrackCloneWindowTest, DefaultsPutOneIndependentCopyAfterTheCurrentTrackAsOneUndoStep) {
    CloneShown shown;
    const std::vector<MenuItemState> states = ClickClone({InDialog([&](HWND d) {
        shown = Read(d);
        ClickEditDialogButton(d, IDOK);
    })});
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(states[0].enabled);
    EXPECT_TRUE(shown.events) << "the current track has clips";
    EXPECT_TRUE(shown.settings);
    EXPECT_TRUE(shown.effects);
    EXPECT_FALSE(shown.linked);
    EXPECT_TRUE(shown.linkedEnabled);
    EXPECT_EQ(shown.repetitions, u"1");
    EXPECT_EQ(shown.firstPosition, u"4") << "the place right after track 3";

    const std::vector<std::int32_t> order = Order();
    ASSERT_EQ(order.size(), 6u);
    const std::int32_t copyId = order[3];
    EXPECT_EQ((std::vector<std::int32_t>{order[0], order[1], order[2], order[4], order[5]}),
              (std::vector<std::int32_t>{101, 102, 103, 104, 105}));
    CTrack* copy = Track(copyId);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(TRUE), CString(u"Lead"));
    EXPECT_EQ(copy->GetStrip().GetOutputPort(), 2);
    EXPECT_EQ(copy->GetStrip().keyOffset.load(), 5);
    ASSERT_EQ(copy->GetStreamCount(), 1);
    EXPECT_EQ(KeyOf(copy), 63);
    // The copy's clip is its own: changing it leaves the source's alone.
    copy->GetStreamAt(0)->GetEvent(0)->SetKey(70);
    EXPECT_EQ(KeyOf(Track(103)), 63);
    copy->GetStreamAt(0)->GetEvent(0)->SetKey(63);
    EXPECT_EQ(History(), 1);

    UndoByKey();
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{101, 102, 103, 104, 105}));
    EXPECT_EQ(Track(copyId), nullptr);
    RedoByKey();
    EXPECT_EQ(Order(), order);
    ASSERT_NE(Track(copyId), nullptr);
    EXPECT_EQ(KeyOf(Track(copyId)), 63);
}

TEST_F(TrackCloneWindowTest, CopiesGoWhereTheDialogSaysAndOneUndoTakesThemAllOut) {
    struct Case {
        const char* name;
        QString repetitions, first;
        std::vector<int> copyPlaces;  // where the copies stand in the new order
    };
    const std::vector<Case> cases = {
        {"three copies at track 1", QStringLiteral("3"), QStringLiteral("1"), {0, 1, 2}},
        {"one copy past the last track", QStringLiteral("1"), QStringLiteral("6"), {5}},
        {"two copies at track 2", QStringLiteral("2"), QStringLiteral("2"), {1, 2}},
    };
    const std::vector<std::int32_t> before = Order();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloneBy(c.repetitions, c.first);
        const std::vector<std::int32_t> order = Order();
        ASSERT_EQ(order.size(), before.size() + c.copyPlaces.size());
        const std::vector<std::int32_t> made = NewIds();
        ASSERT_EQ(made.size(), c.copyPlaces.size());
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(order[static_cast<std::size_t>(c.copyPlaces[i])], made[i]);
            EXPECT_EQ(KeyOf(Track(made[i])), 63);
        }
        EXPECT_EQ(History(), 1) << "one undo step for every copy";
        UndoByKey();
        EXPECT_EQ(Order(), before);
        for (std::int32_t id : made)
            EXPECT_EQ(Track(id), nullptr);
        doc_->GetUndoHistory()->Clear();
    }
}

TEST_F(TrackCloneWindowTest, SettingsClearedKeepOnlyThePortAndEventsClearedMakeAnEmptyTrack) {
    CloneShown shown;
    CloneBy(QStringLiteral("1"), QStringLiteral("6"), {CCloneDlg::kSettings, CCloneDlg::kEvents},
            [&](HWND d) { shown = Read(d); });
    EXPECT_FALSE(shown.settings);
    EXPECT_FALSE(shown.events);
    EXPECT_FALSE(shown.linkedEnabled) << "linking needs events";
    const std::vector<std::int32_t> made = NewIds();
    ASSERT_EQ(made.size(), 1u);
    CTrack* copy = Track(made[0]);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetName(TRUE), CString(u"Lead"));
    EXPECT_EQ(copy->GetStrip().GetOutputPort(), 2) << "the port comes along without the settings";
    EXPECT_EQ(copy->GetStrip().keyOffset.load(), 0);
    EXPECT_EQ(copy->GetTotalEventCount(), 0);
}

TEST_F(TrackCloneWindowTest, ATrackWithoutClipsOffersNoEventsAndCopiesNone) {
    while (Track(103)->GetStreamCount() > 0)
        CStream::DestroyStream(Track(103)->GetStreamAt(0));
    CloneShown shown;
    ClickClone({InDialog([&](HWND d) { shown = Read(d); }),
                // Switched on by the user, events still copy nothing.
                InDialog([](HWND d) { ClickEditDialogButton(d, CCloneDlg::kEvents); }),
                InDialog([](HWND d) { ClickEditDialogButton(d, IDOK); })});

    EXPECT_FALSE(shown.events);
    EXPECT_FALSE(shown.linkedEnabled);
    const std::vector<std::int32_t> made = NewIds();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(Track(made[0])->GetStreamCount(), 0);
    EXPECT_EQ(Track(made[0])->GetName(TRUE), CString(u"Lead"));
}

TEST_F(TrackCloneWindowTest, CopiesPlacedAtAFoldersTrackJoinThatFolderAndLeaveItOnUndo) {
    CFolderTrackColl* folders = doc_->GetSeq()->GetFolderColl();
    ASSERT_NE(folders, nullptr);
    std::int32_t folderId = -1;
    CFolderTrack* folder = nullptr;
    // A folder's id comes from the same counter; it is no track.
    audioDocs_.graphs.back()->consumedIdsJoinTracks = false;
    ASSERT_EQ(folders->CreateFolder(&folderId, &folder), S_OK);
    audioDocs_.graphs.back()->consumedIdsJoinTracks = true;
    ASSERT_EQ(folder->AddTrack(103), S_OK);
    ASSERT_EQ(folder->AddTrack(104), S_OK);
    folders->Changed(1);
    // Track 4 (104) is the folder's: the copies go in before it.
    CloneBy(QStringLiteral("2"), QStringLiteral("4"));
    const std::vector<std::int32_t> made = NewIds();
    ASSERT_EQ(made.size(), 2u);
    for (std::int32_t id : made) {
        std::int32_t in = -1;
        EXPECT_EQ(folders->FindFolderOfTrack(id, &in), S_OK);
        EXPECT_EQ(in, folderId);
    }
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{101, 102, 103, made[0], made[1], 104, 105}));
    UndoByKey();
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{101, 102, 103, 104, 105}));
    std::int32_t in104 = -1;
    EXPECT_EQ(folders->FindFolderOfTrack(104, &in104), S_OK);
    EXPECT_EQ(in104, folderId);
    RedoByKey();
    std::int32_t in = -1;
    EXPECT_EQ(folders->FindFolderOfTrack(made[1], &in), S_OK);
    EXPECT_EQ(in, folderId);
}

TEST_F(TrackCloneWindowTest, CopiesOfAnAudioTrackFeedItsBusesWithItsSendsSwitchedAndLevelledAsItsOwn) {
    vexil_test::FakeTopologyGraph* graph = audioDocs_.graphs.back().get();
    // Audio track 106 plays to output bus 300 and sends to aux buses 200 (on) and 201 (off).
    ASSERT_NE(CTrack::CreateTrack(doc_->GetSeq(), 106, -1, 1), nullptr);
    IAudioBus* bus = nullptr;
    ASSERT_EQ(graph->CreateBus(ITopologyManager::kListTracks, 106, 0, &bus), S_OK);
    ASSERT_EQ(graph->CreateBus(IAudioBus::kOutputBus, 300, 0, &bus), S_OK);
    IAudioBus* aux1 = nullptr;
    IAudioBus* aux2 = nullptr;
    ASSERT_EQ(graph->CreateBus(IAudioBus::kAuxBus, 200, 0, &aux1), S_OK);
    ASSERT_EQ(graph->CreateBus(IAudioBus::kAuxBus, 201, 0, &aux2), S_OK);
    std::int32_t target = 0;
    ASSERT_EQ(AssignTrackOutputBus(graph, 106, graph->At(106)->outputs[0].word, 300, &target), S_OK);
    std::int32_t on = 0, off = 0;
    ASSERT_EQ(AddSend(graph, 106, aux1, 0, 0, &on, nullptr), S_OK);
    ASSERT_EQ(AddSend(graph, 106, aux2, 0, 0, &off, nullptr), S_OK);
    ASSERT_EQ(SetBusEnabled(graph, 106, on, TRUE), S_OK);
    ASSERT_EQ(SetBusEnabled(graph, 106, off, FALSE), S_OK);
    std::vector<std::int32_t> sourceTargets;
    ASSERT_EQ(GetNodeSendTargets(graph, 106, &sourceTargets), S_OK);
    ASSERT_EQ(sourceTargets, (std::vector<std::int32_t>{300, 200, 201}));
    // The sends' level and pan groups, by (track, pan or level, send); the source's report their
    // values, every other is made when first looked up and keeps what it is told.
    using SendKey = std::tuple<INT, bool, std::uint32_t>;
    auto groups = std::make_shared<std::map<SendKey, std::unique_ptr<vexil_test::FakeParamGroup>>>();
    const auto group = [groups](INT track, bool pan, std::uint32_t send) {
        auto& made = (*groups)[SendKey{track, pan, send}];
        if (!made) {
            made = std::make_unique<vexil_test::FakeParamGroup>(GUID_NULL);
            made->connectionCount = 1;
            made->connectionCountResult = S_OK;
        }
        return made.get();
    };
    for (auto& automation : audioDocs_.automations)
        automation->groupOf = [group](INT track, const GUID& parameter,
                                      std::uint32_t send) -> IParamConnectionGroup* {
            if (parameter != kSendLevel && parameter != kSendPan)
                return nullptr;
            return group(track, parameter == kSendPan, send);
        };
    const std::uint32_t sourceSends[] = {static_cast<std::uint32_t>(graph->At(106)->outputs[1].word),
                                         static_cast<std::uint32_t>(graph->At(106)->outputs[2].word)};
    struct Levels {
        double level, pan;
    };
    const Levels levels[] = {{0.4, 0.2}, {0.9, 0.7}};
    for (int i = 0; i < 2; ++i) {
        for (const auto& [pan, value] : {std::pair{false, levels[i].level}, std::pair{true, levels[i].pan}}) {
            vexil_test::FakeParamGroup* g = group(106, pan, sourceSends[i]);
            g->value = value;
            g->valueResult = S_OK;
        }
    }
    doc_->SetCurrentTrack(106, FALSE);

    CloneBy(QStringLiteral("2"), QStringLiteral("7"));
    const std::vector<std::int32_t> made = NewIds();
    ASSERT_EQ(made.size(), 3u) << "106 and its two copies";
    for (std::int32_t id : made) {
        if (id == 106)
            continue;
        SCOPED_TRACE(id);
        std::vector<std::int32_t> targets;
        ASSERT_EQ(GetNodeSendTargets(graph, id, &targets), S_OK);
        EXPECT_EQ(targets, sourceTargets);
        if (targets.size() != 3u)
            continue;
        const std::vector<std::int32_t> outputs = {graph->At(id)->outputs[1].word, graph->At(id)->outputs[2].word};
        EXPECT_EQ(IsBusEnabled(graph, id, outputs[0]), S_OK);
        EXPECT_EQ(IsBusEnabled(graph, id, outputs[1]), S_FALSE);
        // Each send took the source's level and pan of the send to the same bus.
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            for (const auto& [pan, value] : {std::pair{false, levels[i].level}, std::pair{true, levels[i].pan}}) {
                const std::vector<vexil_test::FakeParamGroup::NotifiedEx>& told =
                    group(id, pan, static_cast<std::uint32_t>(outputs[static_cast<std::size_t>(i)]))->notifiedEx;
                ASSERT_EQ(told.size(), 1u) << (pan ? "pan" : "level");
                EXPECT_DOUBLE_EQ(told[0].value, value) << (pan ? "pan" : "level");
            }
        }
    }
    UndoByKey();
    EXPECT_EQ(NewIds(), (std::vector<std::int32_t>{106}));
    for (auto& automation : audioDocs_.automations)
        automation->groupOf = nullptr;
}

TEST_F(TrackCloneWindowTest, TheScriptWithItsThreeArgumentsMakesOneCopyAtTheEnd) {
    qem::InitProgramScripts();
    // Events off, settings on, effects on.
    qem::RunScriptText(doc_, u"(TrackClone 0 1 1)", nullptr, 0, nullptr, nullptr);
    std::vector<std::int32_t> order = Order();
    ASSERT_EQ(order.size(), 6u);
    CTrack* first = Track(order.back());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(TRUE), CString(u"Lead"));
    EXPECT_EQ(first->GetStreamCount(), 0);
    // Events on, settings off.
    qem::RunScriptText(doc_, u"(TrackClone 1 0 1)", nullptr, 0, nullptr, nullptr);
    order = Order();
    ASSERT_EQ(order.size(), 7u);
    CTrack* second = Track(order.back());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->GetName(TRUE), CString(u"Lead"));
    EXPECT_EQ(KeyOf(second), 63);
    EXPECT_EQ(History(), 2);
    // Two arguments are an error, and nothing is cloned.
    qem::RunScriptText(doc_, u"(TrackClone 1 1)", nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Order().size(), 7u);
    ASSERT_EQ(messages_.texts.size(), 1u);
    qem::SetQemHost(nullptr);
}

// The source's effect goes to the copy with its state while effects are chosen, else none does.
TEST_F(TrackCloneWindowTest, EffectsAreCopiedWithTheirStateOnlyWhenChosen) {
    vexil_test::FakeTrackEffectsBins bins;
    constexpr GUID kEcho = platform::com::guidOf("3F6A2C81-9D4E-4B17-A0C5-6E2B8D1F7A94");
    bins.Of(Track(103))->Add(kEcho)->state = {7, 1, 9};
    struct Case {
        const char* what;
        std::vector<int> clicks;
        bool copied;
    };
    for (const Case& c : {Case{"effects chosen", {}, true}, Case{"effects cleared", {CCloneDlg::kEffects}, false}}) {
        SCOPED_TRACE(c.what);
        CloneBy(QStringLiteral("1"), QStringLiteral("6"), c.clicks);
        const std::vector<std::int32_t> made = NewIds();
        ASSERT_EQ(made.size(), 1u);
        const auto bin = bins.bins.find(Track(made[0]));
        const bool hasEffect = bin != bins.bins.end() && bin->second->GetEffectCount() == 1;
        EXPECT_EQ(hasEffect, c.copied);
        if (hasEffect) {
            PlugInReference reference;
            ASSERT_EQ(bin->second->GetEffectReference(0, &reference), S_OK);
            EXPECT_EQ(reference.clsid, kEcho);
            IUnknown* object = nullptr;
            ASSERT_EQ(bin->second->GetEffectObject(0, &object), S_OK);
            auto* effect = static_cast<vexil_test::FakeEffect*>(static_cast<IPersistStream*>(object));
            EXPECT_EQ(effect->state, (std::vector<std::uint8_t>{7, 1, 9}));
            object->Release();
        }
        EXPECT_EQ(bins.Of(Track(103))->GetEffectCount(), 1) << "the source keeps its effect";
        UndoByKey();
        EXPECT_TRUE(NewIds().empty());
        doc_->GetUndoHistory()->Clear();
    }
}

// An envelope on a parameter of the source's second echo, cloned with effects: the copy's envelope
// drives the copy's second echo, not the source's, and keeps doing so after undo and redo.
TEST_F(TrackCloneWindowTest, ACopiedPlugInEnvelopeDrivesTheCopysOwnPlugIn) {
    vexil_test::FakeTrackEffectsBins bins;
    constexpr GUID kEcho = platform::com::guidOf("3F6A2C81-9D4E-4B17-A0C5-6E2B8D1F7A94");
    constexpr GUID kFeedback = platform::com::guidOf("5B0E7D42-8C31-4A9F-B6D2-1E4F9A3C7B05");
    vexil_test::FakeEffectsBin* source = bins.Of(Track(103));
    source->Add(kEcho);
    source->Add(kEcho);
    PlugInReference second;
    ASSERT_EQ(source->GetEffectReference(1, &second), S_OK);
    const GUID sourceEcho = second.instance;
    // The project's automation takes the envelopes' connections in.
    for (auto& automation : audioDocs_.automations)
        automation->acceptConnections = true;
    CStream* envelope = CStream::CreateStream(Track(103), 1, CStream::kTrackStream);
    ASSERT_NE(envelope, nullptr);
    ASSERT_EQ(envelope->SetEnvelopeTarget(CONTAINER_TRACK, 103, sourceEcho, kFeedback, 0, CATEGORY_PLUGIN, kEcho,
                                          false),
              S_OK);
    // Where a track's plug-in envelope points: (its container number, plug-in instance).
    const auto target = [](CTrack* track) {
        std::pair<INT, GUID> found{-1, GUID_NULL};
        for (std::int32_t i = 0; track && i < track->GetStreamCount(); ++i) {
            CStream* s = track->GetStreamAt(i);
            if (!s || !s->HasEnvelopeObject())
                continue;
            platform::com::ComPtr<IParamConnectionEnvelope> connection;
            connection.Attach(s->GetEnvelopeConnection());
            GUID kind = GUID_NULL, category = GUID_NULL, clsid = GUID_NULL;
            if (!connection || FAILED(connection->GetCategoryAttributes(&category, &clsid)) ||
                category != CATEGORY_PLUGIN)
                continue;
            connection->GetContainerAttributes(&kind, &found.first, &found.second);
        }
        return found;
    };

    CloneBy(QStringLiteral("1"), QStringLiteral("6"));
    const std::vector<std::int32_t> made = NewIds();
    ASSERT_EQ(made.size(), 1u);
    CTrack* copy = Track(made[0]);
    ASSERT_NE(copy, nullptr);
    const auto bin = bins.bins.find(copy);
    ASSERT_TRUE(bin != bins.bins.end());
    ASSERT_EQ(bin->second->GetEffectCount(), 2);
    ASSERT_EQ(bin->second->GetEffectReference(1, &second), S_OK);
    const GUID copysEcho = second.instance;
    EXPECT_NE(copysEcho, sourceEcho);
    const std::pair<INT, GUID> sourceTarget = target(Track(103));
    EXPECT_EQ(sourceTarget.second, sourceEcho) << "the source's envelope keeps its echo";
    const std::pair<INT, GUID> copyTarget = target(copy);
    EXPECT_EQ(copyTarget.second, copysEcho);
    EXPECT_NE(copyTarget.first, sourceTarget.first) << "the copy's envelope names the copy's track";
    UndoByKey();
    EXPECT_TRUE(NewIds().empty());
    EXPECT_EQ(target(Track(103)), sourceTarget);
    RedoByKey();
    ASSERT_EQ(NewIds(), made);
    EXPECT_EQ(target(Track(made[0])), copyTarget);

    // A copy made without the effects has no plug-in to drive: its envelope keeps its events
    // but is joined to nothing, and the source's envelope still drives the source's echo.
    CloneBy(QStringLiteral("1"), QStringLiteral("7"), {CCloneDlg::kEffects});
    const std::vector<std::int32_t> both = NewIds();
    ASSERT_EQ(both.size(), 2u);
    CTrack* bare = Track(both[1] == made[0] ? both[0] : both[1]);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(target(bare).second, GUID_NULL) << "names no plug-in";
    EXPECT_NE(target(bare).first, sourceTarget.first) << "and not the source's track";
    bool kept = false;
    for (std::int32_t i = 0; i < bare->GetStreamCount(); ++i)
        kept = kept || (bare->GetStreamAt(i) && bare->GetStreamAt(i)->HasEnvelopeObject());
    EXPECT_TRUE(kept) << "the envelope itself is copied";
    EXPECT_EQ(target(Track(103)), sourceTarget);
}

// Without arguments the script shows the dialog; what it takes over comes from there, but its
// count and place do not: one copy goes to the end. Cancel clones nothing.
TEST_F(TrackCloneWindowTest, TheScriptWithoutArgumentsAsksTheDialogAndMakesOneCopyAtTheEnd) {
    qem::InitProgramScripts();
    const std::vector<std::int32_t> before = Order();
    CloneShown shown;
    vexil_test::whenModal({InDialog([&](HWND d) {
        shown = Read(d);
        ClickEditDialogButton(d, CCloneDlg::kSettings);
        TypeIntoEditDialog(d, CCloneDlg::kRepetitions, QStringLiteral("3"));
        TypeIntoEditDialog(d, CCloneDlg::kFirstPosition, QStringLiteral("1"));
        ClickEditDialogButton(d, IDOK);
    })});
    qem::RunScriptText(doc_, u"(TrackClone)", nullptr, 0, nullptr, nullptr);
    EXPECT_TRUE(shown.events) << "the current track has clips";
    std::vector<std::int32_t> order = Order();
    ASSERT_EQ(order.size(), before.size() + 1);
    EXPECT_EQ(NewIds(), (std::vector<std::int32_t>{order.back()}));
    CTrack* copy = Track(order.back());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(KeyOf(copy), 63) << "the events were taken over";
    EXPECT_NE(copy->GetName(TRUE), CString(u"Lead")) << "the settings were cleared in the dialog";
    EXPECT_EQ(History(), 1);

    vexil_test::whenModal({InDialog([](HWND d) { ClickEditDialogButton(d, IDCANCEL); })});
    qem::RunScriptText(doc_, u"(TrackClone)", nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Order().size(), before.size() + 1);
    EXPECT_EQ(History(), 1);
    EXPECT_TRUE(messages_.texts.empty());
    UndoByKey();
    EXPECT_EQ(Order(), before);
    qem::SetQemHost(nullptr);
}

}  // namespace
