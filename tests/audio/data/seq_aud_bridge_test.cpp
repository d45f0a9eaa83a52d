// The sequencer-audio bridge over a project whose document is the audio
// layer's: creation flags of new audio tracks, strip settings reaching them
// (mute masks, gain law, solo, archive, output port, input and arm), the
// active document, copies, journal swaps and rebuilds of audio tracks, the
// loop range, and the fix-up after a project was read (re-sorting, rack-fed
// tracks of older files, the plug-in states kept until then).
#include "audio/data/seq_aud_bridge.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_list.h"
#include "audio/data/aud_track.h"
#include "audio/data/aud_transport.h"
#include "audio/data/aud_wave_import.h"
#include "audio/data/file_ref.h"
#include "interfaces/wave_import_converter.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_enum.h"
#include "interfaces/audio_source.h"
#include "model/seq/seq.h"
#include "model/seq/project_body_helpers.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/topo_config.h"
#include "model/seq/track.h"
#include "model/events/event.h"
#include "model/streams/record_streams.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "platform/com/persist.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_synth_rack.h"
#include "tests/support/fake_effects_bin.h"
#include "tests/support/fake_fx_chain.h"
#include "tests/support/fake_seq_host_objects.h"
#include "tests/support/fake_mfx_plugins.h"
#include "tests/support/inert_audio_source.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/support/persist_fixtures.h"

namespace {

// Makes each project's document an audio-layer document over a graph fake.
class BridgeDocumentFactory final : public IAudioDocumentFactory {
public:
    // Registering in the constructor matters because a project asks the installed factory for its
    // document while it is being created. The fixtures therefore hold this object as a member,
    // built before SetUp calls CSeq::CreateDefault; the destructor takes the registration back.
    BridgeDocumentFactory() { SetAudioDocumentFactory(this); }
    ~BridgeDocumentFactory() { SetAudioDocumentFactory(nullptr); }
    IAudioDocument* CreateAudioDocument(IAutomationDoc* automationDoc, std::int32_t,
                                        std::int32_t, std::uint32_t) override {
        // The document takes ownership of the graph, so a plain pointer is taken first for the
        // tests to inspect and steer. Both `topology` and `last` are overwritten for each new
        // project: after a second CreateDefault they name the second project's objects, and a test
        // that needs the earlier ones must have saved them.
        auto graph = std::make_unique<vexil_test::FakeTopologyManager>();
        topology = graph.get();
        // The project's own automation document is preferred; the member fake serves when the
        // project passes none. The rate of 44100 is what the sample positions in the tests below
        // are worked out from.
        last = CAudDocument::Create(automationDoc ? automationDoc : &automation, 44100, 16, 0,
                                    std::move(graph));
        return last;
    }
    automation_test::FakeAutomationDoc automation;
    // Borrowed pointers into the most recently created document. They say nothing about that
    // document's lifetime, so they are of use just as long as its project exists.
    vexil_test::FakeTopologyManager* topology = nullptr;
    CAudDocument* last = nullptr;
};

// Counts its references; every other operation is refused.
class BridgeCountedPlugIn final : public IPersistStream {
public:
    // The out pointer is cleared before refusing, as COM requires, so a caller that ignores the
    // result still sees null instead of garbage.
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Release counts down but deletes nothing, because the tests put this object on the stack.
    // That also lets a test read `refs` after the bridge has let go.
    ULONG Release() override { return --refs; }
    HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* state) override {
        // The stream's address is kept without a reference. The tests compare it with a stream
        // they still hold, to see which state was loaded and how many times.
        loaded.push_back(state);
        return loadResult;
    }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    // Starts at 1 for the test's own hold, so 2 means that one other owner has a reference and 1
    // again means it has been given back.
    ULONG refs = 1;
    HRESULT loadResult = E_NOTIMPL;
    std::vector<IStream*> loaded;
};

// A soft-synth or project output that records the track states it is told.
class BridgeStatusPort final : public CMidiOutDev {
public:
    BridgeStatusPort() : CMidiOutDev(0xFFFFFFFFu - 7, u"status") {}
    bool IsOpen() override { return true; }
    bool Open() override { return true; }
    void Close() override {}
    bool SendShortMsg(std::uint32_t) override { return true; }
    void SetTrackMute(std::int32_t track, std::int32_t bits, std::int32_t mask) override {
        // Each call is kept as one {track, bits, mask} triple in the order of arrival, so a test
        // can check both the content and the number of notices.
        told.push_back({track, bits, mask});
    }
    void SetTrackKeyOffset(std::int32_t, std::int32_t) override {}
    void SetTrackKeyOffset2(std::int32_t, std::int32_t) override {}
    void SetTrackVelocityOffset(std::int32_t, std::int32_t) override {}
    void SetTrackVelocityOffset2(std::int32_t, std::int32_t) override {}
    std::vector<std::array<std::int32_t, 3>> told;
};

// The project's soft-synth and router outputs.
class BridgeProjectPorts final : public IProjectMidiPorts {
public:
    // Both lists borrow their ports from the running test. The object holding them is a global, so
    // a test that fills them has to empty them again before its ports go out of scope.
    std::vector<CMidiOutDev*> synths, routers;
    std::int32_t GetSynthOutputCount() override { return static_cast<std::int32_t>(synths.size()); }
    // `at` throws on a bad index, so a port number worked out wrongly stops the test instead of
    // reading past the list.
    CMidiOutDev* GetSynthOutput(std::int32_t i) override { return synths.at(i); }
    std::u16string GetSynthDisplayName(std::int32_t) override { return u""; }
    std::int32_t GetProjectOutputCount() override { return static_cast<std::int32_t>(routers.size()); }
    CMidiOutDev* GetProjectOutput(std::int32_t i) override { return routers.at(i); }
    std::u16string GetInstrumentName(std::int32_t, std::int32_t) override { return u""; }
    std::int32_t GetRackInputCount() override { return 0; }
    std::u16string GetRackInputName(std::int32_t) override { return u""; }
    bool IsRackInputUnused(std::int32_t) override { return true; }
    std::int32_t GetEnabledSynthCount() override { return 0; }
    std::u16string GetEnabledSynthName(std::int32_t) override { return u""; }
    std::int32_t GetEnabledSynthsBefore(std::int32_t) override { return 0; }
    CDestinations* GetDestinations() override { return nullptr; }
};

// Global because the lookup is installed as a plain function pointer and cannot carry an object of
// its own.
BridgeProjectPorts g_bridgeProjectPorts;

IProjectMidiPorts* BridgeProjectPortsLookup(CBaseSeqCont*) {
    // The project passed in is ignored: whichever project asks gets the same set of ports while
    // this lookup is installed.
    return &g_bridgeProjectPorts;
}

// A bin whose slots hold any object under any reference record.
class BridgeSynthBin final : public IEffectsBin {
public:
    // The kind is stored next to the object and is not checked against it. A test can thus file a
    // real synth under a kind that is not a plug-in and see whether the kind alone keeps it from
    // being used.
    struct Slot {
        std::uint32_t kind;
        platform::com::ComPtr<IUnknown> object;
    };
    std::vector<Slot> slots;
    void Add(std::uint32_t kind, IUnknown* object) {
        slots.push_back({kind, platform::com::ComPtr<IUnknown>(object)});
    }
    std::int32_t GetEffectCount() override { return std::int32_t(slots.size()); }
    HRESULT InsertEffect(std::int32_t, const PlugInReference&, std::int32_t) override {
        return E_NOTIMPL;
    }
    HRESULT GetEffectReference(std::int32_t i, PlugInReference* out) override {
        // Just the kind is filled in; the other fields of the caller's record keep what they held.
        out->kind = slots.at(std::size_t(i)).kind;
        return S_OK;
    }
    // Hands out the slot's object with an added reference, which the caller must release. A slot
    // without an object would be dereferenced here, so each Add needs a real one.
    HRESULT GetEffectObject(std::int32_t i, IUnknown** out) override {
        *out = slots.at(std::size_t(i)).object.Get();
        (*out)->AddRef();
        return S_OK;
    }
    std::int32_t GetBinValue() override { return 0; }
    void SetBinValue(std::int32_t) override {}
};

// A track's source node in the graph, with its effects bin.
class BridgeSourceNode final : public vexil_test::InertAudioSource {
public:
    // The bin is lent without any count and may still be null, yet the call reports S_OK. A test
    // sets `bin` before it puts the node into a graph.
    HRESULT GetEffectsBin(IEffectsBin** out) override {
        *out = bin;
        return S_OK;
    }
    HRESULT RenderAudioRound(BOOL, std::int32_t) override { return S_OK; }
    BOOL IsEndOfPlay() override { return 0; }
    BOOL GetTransportFlag() override { return 0; }
    BOOL HasPendingDiskReads() override { return 0; }
    IEffectsBin* bin = nullptr;
};

// Holds one project, its document and a bridge that the fixture creates itself. The project does
// not know this bridge, so changes to tracks, strips and streams do not reach it on their own:
// each test calls the matching On... method by hand, and can also look at the state before the
// call.
class SeqAudBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        // Read straight after the project is made, since the next project created through the
        // factory replaces `last`. The check that follows proves that the project really uses this
        // document.
        document_ = factory_.last;
        ASSERT_EQ(static_cast<IAudioDocument*>(document_), seq_->GetAudioDocument());
        bridge_ = CSeqAudBridge::Create(seq_);
        ASSERT_NE(bridge_, nullptr);
        ASSERT_EQ(bridge_->GetDocument(), document_);
    }
    void TearDown() override {
        // The project being loaded and the active document are process-wide. They are cleared
        // before the bridge and the project go, so that neither keeps naming a destroyed object in
        // the next test.
        SetSeqBeingLoaded(nullptr);
        SetActiveAudioDocument(nullptr);
        // The bridge goes before the project it was created over. Some tests have already deleted
        // it and left null here, so this call has to accept null.
        CSeqAudBridge::Delete(bridge_);
        CSeq::Destroy(seq_);
    }
    // A track of the project placed in the graph's track order; port -1 makes
    // an audio track.
    CTrack* Track(std::int32_t id, std::int32_t port) {
        CTrack* track = CTrack::CreateTrack(seq_, id, port, 1);
        // A non-fatal check, because a helper that returns a value cannot use the ASSERT macros,
        // which return void.
        EXPECT_NE(track, nullptr);
        if (id != CTrack::kSpecialId)
            factory_.topology->tracks.push_back(id);
        // The id went into the graph's order above because EnsureAudTrack moves a new audio track
        // to the end of that order and returns FALSE when the id is missing. The special track is
        // left out of the order.
        return track;
    }

    // The order of these members counts: the engine state takes the journal's address, and the
    // factory has to be installed before SetUp creates a project.
    vexil_test::Journal journal_;
    vexil_test::FakeSeqEngineState engine_{&journal_};
    BridgeDocumentFactory factory_;
    CSeq* seq_ = nullptr;
    CAudDocument* document_ = nullptr;
    CSeqAudBridge* bridge_ = nullptr;
};

// The caller asks for bit 0x1 each time; what arrives at the graph depends on the track. An audio
// track keeps the bit in a connected document, loses it while its project is being read, and a
// MIDI or special track gets 0x4 in its place.
TEST_F(SeqAudBridgeTest, CreationFlagsFollowHowAndForWhatTheTrackIsMade) {
    // Bit 0 survives in a connected document alone, so without this the first row would give 0x0
    // like the second.
    ASSERT_EQ(document_->Connect(), S_OK);
    struct Case {
        const char* label;
        std::int32_t id;
        std::int32_t port;
        bool loading;
        std::uint32_t flags;
        bool midi;
    };
    const Case cases[] = {
        {"audio track made interactively", 5, -1, false, 0x1, false},
        {"audio track while a project is read", 6, -1, true, 0x0, false},
        {"MIDI track", 7, 0, false, 0x4, true},
        {"special track", CTrack::kSpecialId, -1, false, 0x4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CTrack* track = Track(c.id, c.port);
        // Set anew for each row: naming this project puts it in the loading state, and null takes
        // it out again, so the second row's state does not leak into the MIDI rows.
        SetSeqBeingLoaded(c.loading ? seq_ : nullptr);
        CAudTrack* aud = nullptr;
        EXPECT_TRUE(bridge_->EnsureAudTrack(track, &aud, 0x1));
        ASSERT_NE(aud, nullptr);
        // The graph fake keeps the flags the source was created with under the track's id, which
        // makes them readable after the bridge has finished.
        EXPECT_EQ(factory_.topology->sources[c.id].flags, c.flags);
        EXPECT_EQ(aud->IsMidiTrack(), c.midi);
        // A second call finds the same audio track.
        CAudTrack* again = nullptr;
        EXPECT_TRUE(bridge_->EnsureAudTrack(track, &again, 0x1));
        EXPECT_EQ(again, aud);
    }
    SetSeqBeingLoaded(nullptr);
    // A document that is not connected never keeps bit 0.
    CSeqAudBridge::Delete(bridge_);
    // Cleared at once, so that if an ASSERT below ends the test early TearDown does not delete the
    // same bridge twice.
    bridge_ = nullptr;
    // Creating this project also points `factory_.topology` at its new graph. The id pushed below
    // and the flags read back therefore belong to the second project, although track number 5 was
    // used in the first one too.
    CSeq* other = CSeq::CreateDefault();
    ASSERT_NE(other, nullptr);
    CSeqAudBridge* otherBridge = CSeqAudBridge::Create(other);
    CTrack* track = CTrack::CreateTrack(other, 5, -1, 1);
    factory_.topology->tracks.push_back(5);
    // Null is accepted for the out pointer when the caller just wants the audio track to exist.
    ASSERT_TRUE(otherBridge->EnsureAudTrack(track, nullptr, 0x1));
    EXPECT_EQ(factory_.topology->sources[5].flags, 0u);
    // The second project's bridge goes first and then its project, the same order as in TearDown.
    CSeqAudBridge::Delete(otherBridge);
    CSeq::Destroy(other);
    bridge_ = CSeqAudBridge::Create(seq_);
}

// Starts from the graph order {1, 2}. Making the audio track of track 1 moves it behind track 2,
// giving {2, 1}, and the strip's mute, gain, solo and archive settings are applied in the same
// call without any On... notice.
TEST_F(SeqAudBridgeTest, ANewAudioTrackMovesLastAndTakesTheStrip) {
    CTrack* first = Track(1, -1);
    Track(2, -1);
    first->GetStrip().statusFlags = 0x01;  // muted by the user
    // Strip gain runs from 0 to 1 and the audio track's gain is in decibels. The top of the
    // strip's range is used here, which must arrive as +18 dB.
    first->GetStrip().gain = 1.0;
    first->GetStrip().solo = TRUE;
    first->GetStrip().archived = TRUE;
    CAudTrack* aud = nullptr;
    ASSERT_TRUE(bridge_->EnsureAudTrack(first, &aud, 0));
    EXPECT_EQ(factory_.topology->tracks, (std::vector<std::int32_t>{2, 1}));
    EXPECT_TRUE(aud->IsMuted());
    EXPECT_FLOAT_EQ(aud->GetGainDb(), 18.0f);
    EXPECT_TRUE(aud->IsSolo());
    EXPECT_TRUE(aud->IsArchived());

    // A track missing from the graph's order cannot be moved: FALSE, though
    // the document made the audio track.
    CTrack* stray = CTrack::CreateTrack(seq_, 9, -1, 1);
    EXPECT_FALSE(bridge_->EnsureAudTrack(stray, nullptr, 0));
    // A null track is refused with FALSE before anything is made of it.
    EXPECT_FALSE(bridge_->EnsureAudTrack(nullptr, nullptr, 0));
}

// Walks one track through the strip notices. Writing to the strip alone changes nothing on the
// audio side; the notice that follows makes the bridge read the strip and carry the value over.
TEST_F(SeqAudBridgeTest, StripChangesReachTheAudioTrack) {
    CTrack* track = Track(3, -1);
    // A reference to the track's own strip, so the assignments below are what the bridge reads
    // when it is notified.
    CStrip& strip = track->GetStrip();
    // Nothing happens before the audio track exists.
    strip.gain = 0.0;
    bridge_->OnStripGainChanged(track);
    bridge_->OnStripMuteChanged(track);
    // Gain and mute notices must not create an audio track as a side effect, unlike solo further
    // down.
    EXPECT_EQ(bridge_->FindAudTrack(3), nullptr);

    ASSERT_TRUE(bridge_->EnsureAudTrack(track, nullptr, 0));
    CAudTrack* aud = bridge_->FindAudTrack(3);
    ASSERT_NE(aud, nullptr);
    struct GainCase {
        double value;
        float db;
    };
    // The three points lie on a straight line, dB = (value - 0.5) * 36: 0.5 gives 0, 1.0 gives 18
    // and 0.0 gives -18. A strip at 0 is thus turned down by 18 dB and not silenced; silence comes
    // from the mute flags.
    for (const GainCase& g : {GainCase{0.5, 0.0f}, GainCase{1.0, 18.0f}, GainCase{0.0, -18.0f}}) {
        strip.gain = g.value;
        bridge_->OnStripGainChanged(track);
        EXPECT_FLOAT_EQ(aud->GetGainDb(), g.db) << g.value;
    }
    struct MuteCase {
        std::uint8_t status;
        bool muted;
    };
    // The user's mute (0x01) and the recording flags (0x08 up) silence the audio track; another
    // track's solo (0x04) has a path of its own.
    for (const MuteCase& m : {MuteCase{0x08, true}, MuteCase{0x04, false}, MuteCase{0x01, true},
                              MuteCase{0x00, false}, MuteCase{0x81, true}}) {
        // The rows alternate between muted and not muted so that a notice which did nothing would
        // be caught by the next row. 0x81 combines the user's mute with a high recording flag and
        // is muted once, not toggled.
        strip.statusFlags = m.status;
        bridge_->OnStripMuteChanged(track);
        EXPECT_EQ(aud->IsMuted(), m.muted) << int(m.status);
    }
    strip.archived = TRUE;
    bridge_->OnStripArchivedChanged(track);
    EXPECT_TRUE(aud->IsArchived());
    // Arming is set before the project is connected, and stays set in the strip through the port
    // changes below. That stored value is what the audio track gets back when it becomes an audio
    // track again.
    strip.recordArmed = TRUE;
    bridge_->OnStripArmChanged(track);
    EXPECT_TRUE(aud->IsRecordArmed());

    // Becoming a MIDI track in a connected project drops the arm; becoming
    // an audio track again takes the strip's. (Without an engine every
    // input resolves to none.)
    seq_->ConnectHost();
    strip.input = 0;
    EXPECT_TRUE(bridge_->OnStripInputChanged(track));
    strip.port = 2;
    // Port 2 is a real output, so the track turns into a MIDI track. The audio track object stays,
    // but gives up its arm and has input -1, while `strip.recordArmed` is untouched.
    bridge_->OnStripOutputPortChanged(track);
    EXPECT_TRUE(aud->IsMidiTrack());
    EXPECT_FALSE(aud->IsRecordArmed());
    EXPECT_EQ(aud->GetInputPort(), -1);
    strip.port = -1;
    // Port -1 marks an audio track. The bridge now reads the strip's arm again, which is why
    // IsRecordArmed is true without another arm notice.
    bridge_->OnStripOutputPortChanged(track);
    EXPECT_FALSE(aud->IsMidiTrack());
    EXPECT_TRUE(aud->IsRecordArmed());

    // Solo creates a missing audio track; arm and input do so only for an
    // audio track.
    CTrack* midi = Track(4, 1);
    // A MIDI track with no audio track yet: the solo notice has to make one, since solo needs an
    // object on the audio side to be recorded in.
    midi->GetStrip().solo = TRUE;
    bridge_->OnStripSoloChanged(midi);
    ASSERT_NE(bridge_->FindAudTrack(4), nullptr);
    EXPECT_TRUE(bridge_->FindAudTrack(4)->IsSolo());
    CTrack* midi2 = Track(6, 1);
    bridge_->OnStripArmChanged(midi2);
    bridge_->OnStripInputChanged(midi2);
    // Track 6 has port 1, so neither notice may have created anything for it.
    EXPECT_EQ(bridge_->FindAudTrack(6), nullptr);

    // The notice removes the audio track from the document, and the lookup by id then finds
    // nothing.
    bridge_->OnTrackDestroyed(track);
    EXPECT_EQ(bridge_->FindAudTrack(3), nullptr);
}

// A solo change alters what other tracks should play, so the bridge tells the project's own ports
// the status of the tracks on them. Tracks are matched to ports by number, and each notice carries
// the track's position in the project, not its id.
TEST_F(SeqAudBridgeTest, SoloRetellsInProjectPortsEveryTracksStatus) {
    BridgeStatusPort synthA, synthB, router;
    // Hardware outputs would come first in the port numbering and shift the numbers used below.
    // With none, port 0 is synthA, port 1 is synthB and port 2 is the router.
    ASSERT_EQ(COutPortEnum(seq_).GetHardwareAndSynthCount(), 0);  // no hardware outputs here
    SetProjectMidiPortsLookup(BridgeProjectPortsLookup);
    // Port numbers run over the synths first, then the routers.
    g_bridgeProjectPorts.synths = {&synthA, &synthB};
    g_bridgeProjectPorts.routers = {&router};

    CTrack* soloed = Track(1, -1);  // an audio track: no port of its own
    soloed->GetStrip().solo = TRUE;
    CTrack* onA = Track(2, 0);
    CTrack* onB = Track(3, 1);
    CTrack* onRouter = Track(4, 2);
    // The two statuses differ on purpose: if notices went to the wrong port the recorded values
    // would not match, and the comparison of synthA with the router below makes sure that they
    // really differ.
    onA->GetStrip().statusFlags = 0x08;
    onRouter->GetStrip().statusFlags = 0x01;
    Track(5, 0)->GetStrip().archived = TRUE;  // archived tracks are left out
    // Also on port 0, like the archived track. synthA must still get a single notice, the one for
    // `onA`.
    Track(CTrack::kSpecialId, 0);
    // Collects what the three ports were told and empties them, so each use covers the time since
    // the previous one.
    auto told = [&] {
        std::vector<std::array<std::int32_t, 3>> all;
        for (BridgeStatusPort* p : {&synthA, &synthB, &router}) {
            all.insert(all.end(), p->told.begin(), p->told.end());
            p->told.clear();
        }
        return all;
    };
    auto expect = [](CTrack* track, std::int32_t position) {
        // The mask is the complement of the status in eight bits, so each bit is stated as set or
        // as clear. A status of 0x08 goes out with mask 0xF7. The cast back to a byte is needed
        // because `~` widens to int and would otherwise give a negative number.
        const std::uint8_t status = track->GetStrip().GetStatusFlags();
        return std::array<std::int32_t, 3>{position, status, static_cast<std::uint8_t>(~status)};
    };

    // A project that is not connected tells no port.
    bridge_->OnStripSoloChanged(soloed);
    EXPECT_TRUE(told().empty());
    // The solo itself still reached the audio track; being unconnected holds back the port notices
    // alone.
    ASSERT_TRUE(bridge_->FindAudTrack(1)->IsSolo());

    seq_->ConnectHost();
    bridge_->OnStripSoloChanged(soloed);
    ASSERT_EQ(synthA.told.size(), 1u);
    // Track 2 stands at position 1, as the soloed track 1 is at position 0. Ids and positions
    // differ by one here, so a notice that sent the id would fail.
    EXPECT_EQ(synthA.told[0], expect(onA, 1));
    ASSERT_EQ(synthB.told.size(), 1u);
    EXPECT_EQ(synthB.told[0], expect(onB, 2));
    ASSERT_EQ(router.told.size(), 1u);
    EXPECT_EQ(router.told[0], expect(onRouter, 3));
    EXPECT_NE(synthA.told[0][1], router.told[0][1]);
    // Three notices in all, so neither the archived nor the special track was told. The call also
    // empties the ports for the next step.
    EXPECT_EQ(told().size(), 3u);

    // Without any synth (or hardware) output a router is not told, and port
    // numbers past the project's ports name nothing.
    g_bridgeProjectPorts.synths.clear();
    bridge_->OnStripSoloChanged(soloed);
    EXPECT_TRUE(told().empty());

    // The lookup is removed and the global lists are emptied because they point at ports that live
    // on this test's stack.
    SetProjectMidiPortsLookup(nullptr);
    g_bridgeProjectPorts = BridgeProjectPorts{};
}

// Follows one soft synth on a track's effects bin as the track is switched off, switched on and
// moved to another project. The synth fake logs its connect and disconnect calls, and the test
// reads the log after each step.
TEST_F(SeqAudBridgeTest, TrackSynthsLeaveAndRejoinTheMidiHost) {
    // A project of its own, with a MIDI host to join.
    vexil_test::FakeMidiFxContexts contexts;
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    // Saved now: the fixture's `document_` still names the first project's document, while the
    // factory points at this one.
    CAudDocument* document = factory_.last;
    vexil_test::FakeTopologyManager* graph = factory_.topology;
    CSeqAudBridge* bridge = CSeqAudBridge::Create(seq);
    CTrack* track = CTrack::CreateTrack(seq, 7, -1, 1);
    graph->tracks.push_back(7);
    ASSERT_TRUE(bridge->EnsureAudTrack(track, nullptr, 0));

    auto synth = platform::com::MakeComObject<vexil_test::FakeMfxSoftSynth>();
    auto notPlugIn = platform::com::MakeComObject<vexil_test::FakeMfxSoftSynth>();
    auto effect = platform::com::MakeComObject<vexil_test::FakeEffect>();
    BridgeSynthBin bin;
    // The cast names the base class through which the effect is passed on as an IUnknown. This
    // slot has the plug-in kind but is not the synth, so the walk has to step over it and reach
    // the next slot.
    bin.Add(PlugInReference::kPlugIn, static_cast<IPersistStream*>(effect.Get()));
    bin.Add(PlugInReference::kPlugIn, synth.Get());
    // A genuine synth under a kind other than kPlugIn. Its call log must still be empty at the
    // end, which shows that the kind decides and not the object.
    bin.Add(PlugInReference::kPlugIn + 1, notPlugIn.Get());
    BridgeSourceNode node;
    node.bin = &bin;
    // Naming the entry is enough to create it, giving track 7 a source in the fake graph; the next
    // line supplies the node that leads to the bin.
    graph->sources[7];
    graph->sourceNodes[7] = &node;

    // A document not connected to the graph is left alone.
    bridge->SetTrackSynthsActive(document, 7, FALSE);
    EXPECT_TRUE(synth->calls.empty());

    ASSERT_TRUE(SUCCEEDED(document->Connect()));
    bridge->SetTrackSynthsActive(document, 7, FALSE);
    EXPECT_EQ(synth->calls, (std::vector<std::string>{"disconnect"}));
    // Only the project that plays now connects its synths.
    engine_.current = seq_;
    // The engine's current project is the fixture's, not the one that owns the synth. The request
    // to activate is then ignored altogether, and the log stays at one call.
    bridge->SetTrackSynthsActive(document, 7, TRUE);
    EXPECT_EQ(synth->calls.size(), 1u);
    engine_.current = seq;
    bridge->SetTrackSynthsActive(document, 7, TRUE);
    // Activating disconnects first and connects afterwards, so the log grows by two: one call from
    // the deactivation plus these two gives three.
    EXPECT_EQ(synth->calls, (std::vector<std::string>{"disconnect", "disconnect", "connect"}));
    // The synth was given the context of the MIDI host that belongs to this test's fake.
    EXPECT_EQ(synth->context.Get(), static_cast<IUnknown*>(&contexts.context));
    // Nothing for a track without an audio track.
    bridge->SetTrackSynthsActive(document, 8, FALSE);
    EXPECT_EQ(synth->calls.size(), 3u);

    // Moving the track into a copy whose document is not connected leaves
    // its synth out of this project's MIDI host.
    bridge->ExchangeTrackAudio(track, bridge_);
    // The exchange hands the audio track over to the fixture's bridge. The synth is taken out of
    // its old host, and is not connected again because the receiving document was not connected to
    // its graph.
    EXPECT_EQ(synth->calls.back(), "disconnect");
    EXPECT_EQ(synth->context.Get(), nullptr);
    EXPECT_EQ(bridge->FindAudTrack(7), nullptr);
    EXPECT_NE(bridge_->FindAudTrack(7), nullptr);
    EXPECT_TRUE(notPlugIn->calls.empty());

    // The engine state and the graph hold plain pointers to this project and to the node on the
    // stack, so they are emptied before either goes away.
    engine_.current = nullptr;
    graph->sourceNodes.clear();
    factory_.topology->sourceNodes.clear();
    CSeqAudBridge::Delete(bridge);
    CSeq::Destroy(seq);
}

// Two small queries: which document is the active one, and whether the project has any audio
// clips. An audio track alone does not count; it needs an event in its list.
TEST_F(SeqAudBridgeTest, ActiveDocumentAndAudioEvents) {
    bridge_->SetDocumentActive(0);
    EXPECT_EQ(GetActiveAudioDocument(), document_);
    // Stopping leaves no document active, even though the bridge and its document live on.
    DetachAudioDocumentOnStop();
    EXPECT_EQ(GetActiveAudioDocument(), nullptr);

    EXPECT_FALSE(bridge_->HasAudioEvents());
    CTrack* track = Track(1, -1);
    bridge_->OnTrackCreated(track, 0);
    CAudTrack* aud = bridge_->FindAudTrack(1);
    ASSERT_NE(aud, nullptr);
    EXPECT_FALSE(bridge_->HasAudioEvents());
    // The test owns the clip and frees it through CAudEvent::Delete, the counterpart of Create.
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
    ASSERT_EQ(clip->InsertSilence(0, 100), 1);
    aud->InsertEvent(0, clip.get(), nullptr, nullptr, false);
    EXPECT_TRUE(bridge_->HasAudioEvents());
    // The list refers to the clip itself, which is freed when this test ends, before TearDown
    // destroys the document. Emptying the list first keeps the track from holding a dead clip.
    aud->ClearEvents();
}

// Takes WAVE events from a stream into the audio track's list and out again, singly and by whole
// stream. Positions change units on the way: the stream counts ticks, 960 to a quarter note, and
// the audio track counts samples.
TEST_F(SeqAudBridgeTest, WaveEventsJoinAndLeaveTheAudioTrackAtTheirSampleTime) {
    CTrack* track = Track(1, -1);
    track->GetStrip().patch = 5;
    CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
    ASSERT_EQ(clip->InsertSilence(0, 100), 1);
    // Zeroed so that the 5 found later can have come from nowhere but the strip's patch.
    clip->SetReservedC(0);
    CEvent wave(*clip);
    wave.SetTick(960);  // one quarter note
    ASSERT_EQ(stream->InsertEvent(0, wave), 1);
    // Inserting a WAVE event turned the stream into an audio stream; the tests below build on that
    // without checking it again.
    ASSERT_EQ(stream->GetStreamClass(), CStream::kClassAudio);

    // The first event makes the audio track; at the default 100 beats per
    // minute and 44.1 kHz a quarter note is 26460 samples.
    const CEvent* stored = stream->GetEvent(0);
    ASSERT_TRUE(bridge_->OnStreamEventAdded(stream, *stored));
    CAudTrack* aud = bridge_->FindAudTrack(1);
    ASSERT_NE(aud, nullptr);
    ASSERT_EQ(aud->GetEventCount(), 1);
    std::int32_t start = 0;
    CAudEvent* entry = nullptr;
    aud->GetEventAt(0, &start, &entry);
    // 100 beats a minute make 0.6 seconds per quarter note, and 0.6 * 44100 = 26460 samples.
    EXPECT_EQ(start, 26460);
    // The list holds the very clip of the stored event, not a copy, so an edit through either side
    // is seen by both.
    EXPECT_EQ(entry, stored->GetAudioEvent());
    EXPECT_EQ(entry->GetReservedC(), 5);  // the strip's program

    bridge_->OnStreamEventRemoved(stream, *stored);
    // Removing takes the entry out of the audio track; the event is still in the stream, which is
    // why the later AddStreamEvents finds two.
    EXPECT_EQ(aud->GetEventCount(), 0);

    CEvent later(*clip);
    later.SetTick(1920);
    ASSERT_EQ(stream->InsertEvent(1, later), 1);
    // Adds the whole stream at once: the first event, taken out a moment ago, and the new one at
    // 1920 ticks, two quarter notes or 2 * 26460 = 52920 samples.
    bridge_->AddStreamEvents(stream);
    ASSERT_EQ(aud->GetEventCount(), 2);
    aud->GetEventAt(1, &start, &entry);
    EXPECT_EQ(start, 52920);
    // The counterpart for a whole stream: both of its entries leave the list, while the audio
    // track remains.
    bridge_->OnStreamRemoved(stream);
    EXPECT_EQ(aud->GetEventCount(), 0);

    // Not a WAVE event: nothing joins.
    CEvent note;
    EXPECT_FALSE(bridge_->OnStreamEventAdded(stream, note));
    EXPECT_EQ(aud->GetEventCount(), 0);
}

// Checks who holds what while plug-in states wait to be loaded. The bridge takes one reference on
// the plug-in and one on the stream, keeps a single state per plug-in, and gives everything back
// when it is deleted.
TEST_F(SeqAudBridgeTest, DeferredPlugInStatesAreHeldAndReleased) {
    BridgeCountedPlugIn plugIn;
    auto first = persist_test::MemoryStream();
    auto second = persist_test::MemoryStream();
    // Both a plug-in and a state are needed; a missing one is refused and nothing is kept.
    EXPECT_FALSE(bridge_->DeferPlugInLoad(nullptr, first.Get()));
    EXPECT_FALSE(bridge_->DeferPlugInLoad(&plugIn, nullptr));
    ASSERT_TRUE(bridge_->DeferPlugInLoad(&plugIn, first.Get()));
    EXPECT_EQ(plugIn.refs, 2u);
    // A later state for the same plug-in replaces the first.
    ASSERT_TRUE(bridge_->DeferPlugInLoad(&plugIn, second.Get()));
    EXPECT_EQ(bridge_->GetDeferredLoadCount(), 1u);
    // Still 2, not 3: replacing the state must not take a second reference on the plug-in.
    EXPECT_EQ(plugIn.refs, 2u);
    // AddRef followed by Release changes nothing, but Release returns the remaining count, which
    // is a way to read it. The replaced stream is down to 1, and the one now kept stands at 2.
    first->AddRef();
    EXPECT_EQ(first->Release(), 1u);  // only the test's own reference left
    second->AddRef();
    EXPECT_EQ(second->Release(), 2u);
    // Deleting the bridge with a state still waiting must release both the plug-in and the stream,
    // as the counts below confirm.
    CSeqAudBridge::Delete(bridge_);
    bridge_ = nullptr;
    EXPECT_EQ(plugIn.refs, 1u);
    second->AddRef();
    EXPECT_EQ(second->Release(), 1u);
}

// A stream of the track holding one WAVE event of `length` silent frames
// at `tick`; the clip is owned by the stream's event.
CStream* BridgeWaveStream(CTrack* track, std::int32_t tick, std::int32_t length) {
    // Uses stream position 0 and tells no bridge. Callers decide themselves when, or whether, the
    // audio track hears of the event.
    CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    if (stream == nullptr)
        return nullptr;
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
    clip->InsertSilence(0, length);
    CEvent wave(*clip);
    wave.SetTick(tick);
    stream->InsertEvent(0, wave);
    return stream;
}

// Returns the start samples in list order without sorting them, so a test can see whether the list
// itself is in order.
std::vector<std::int32_t> BridgeStarts(CAudTrack* aud) {
    std::vector<std::int32_t> starts;
    for (std::int32_t i = 0; i < aud->GetEventCount(); ++i)
        starts.push_back(aud->GetEventList()->GetEntry(i).GetStart());
    return starts;
}

// A re-sort is skipped while this very project is being read or while it has been suspended;
// another project's loading must not hold it back. Each row disturbs the list by hand, asks for a
// re-sort and looks at the resulting order.
TEST_F(SeqAudBridgeTest, ResortHonoursTheLoadAndTheSuspension) {
    CTrack* track = Track(1, -1);
    CStream* stream = BridgeWaveStream(track, 0, 10);
    ASSERT_NE(stream, nullptr);
    CEvent second(*stream->GetEvent(0));
    second.SetTick(960);
    ASSERT_EQ(stream->InsertEvent(1, second), 1);
    CAudTrack* aud = nullptr;
    ASSERT_TRUE(bridge_->EnsureAudTrack(track, &aud, 0));
    bridge_->AddStreamEvents(stream);
    ASSERT_EQ(BridgeStarts(aud), (std::vector<std::int32_t>{0, 26460}));

    struct Case {
        const char* label;
        bool loadingThis;
        bool loadingOther;
        int suspended;
        bool sorts;
    };
    // Needed for the row in which some other project is loading: the bridge must compare projects
    // and not just ask whether a load is going on.
    CSeq* other = CSeq::CreateDefault();
    ASSERT_NE(other, nullptr);
    const Case cases[] = {
        {"this project loading", true, false, 0, false},
        {"suspended", false, false, 1, false},
        {"another project loading", false, true, 0, true},
        {"idle", false, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Out of order by hand: the first entry moves past the second.
        aud->GetEventList()->EntryAt(0).start = 50000;
        // At most one project can be loading, so the two flags pick this one, the other one or
        // none.
        SetSeqBeingLoaded(c.loadingThis ? seq_ : (c.loadingOther ? other : nullptr));
        bridge_->SetResortSuspended(c.suspended);
        bridge_->ResortTrackEvents(stream);
        // Both switches are put back before the check, so the tidy-up and the next row start from
        // the idle state.
        SetSeqBeingLoaded(nullptr);
        bridge_->SetResortSuspended(0);
        EXPECT_EQ(BridgeStarts(aud), c.sorts ? (std::vector<std::int32_t>{26460, 50000})
                                             : (std::vector<std::int32_t>{50000, 26460}));
        // Brings the list back for the next row. Whatever the row did, sorting gives {26460,
        // 50000}; setting the second entry to 0 and sorting again gives {0, 26460}, the order each
        // row starts from.
        aud->SortEvents();
        aud->GetEventList()->EntryAt(1).start = 0;
        aud->SortEvents();
    }
    CSeq::Destroy(other);
    // The events belong to the stream, so the list is emptied before the project is taken apart.
    aud->ClearEvents();
}

// The two audio tracks get opposite values for each setting, so a swap and a failure to swap
// cannot look alike. Name, phase and gain change sides; mute and solo stay where they were.
TEST_F(SeqAudBridgeTest, JournalSwapExchangesSettingsButKeepsMuteAndSolo) {
    CTrack* a = Track(1, -1);
    CTrack* b = Track(2, -1);
    CAudTrack* audA = nullptr;
    CAudTrack* audB = nullptr;
    ASSERT_TRUE(bridge_->EnsureAudTrack(a, &audA, 0));
    ASSERT_TRUE(bridge_->EnsureAudTrack(b, &audB, 0));
    audA->SetGainDb(6.0f);
    audA->SetName(u"first");
    audA->SetPhase(-1);
    audA->SetMute(true);
    audA->SetSolo(false);
    audB->SetGainDb(-6.0f);
    audB->SetName(u"second");
    audB->SetPhase(1);
    audB->SetMute(false);
    audB->SetSolo(true);

    bridge_->SwapTrackForJournal(a, b);
    EXPECT_EQ(audA->GetName(), u"second");
    EXPECT_EQ(audA->GetPhase(), 1);
    EXPECT_NEAR(audA->GetGainDb(), -6.0f, 1e-3);
    // audA was the muted one and still is, although its name and gain now come from audB.
    EXPECT_TRUE(audA->IsMuted());
    EXPECT_FALSE(audA->IsSolo());
    EXPECT_EQ(audB->GetName(), u"first");
    EXPECT_EQ(audB->GetPhase(), -1);
    EXPECT_NEAR(audB->GetGainDb(), 6.0f, 1e-3);
    EXPECT_FALSE(audB->IsMuted());
    EXPECT_TRUE(audB->IsSolo());

    // A track without an audio track: nothing changes.
    CTrack* c = Track(3, -1);
    // Removes any audio track with this id, so that the swap below has just one side to work with
    // and must leave audA as it is.
    document_->RemoveTrack(3);
    bridge_->SwapTrackForJournal(a, c);
    EXPECT_EQ(audA->GetName(), u"second");

    // A copy makes the destination's audio track and gives it every setting.
    bridge_->CopyTrackAudioSettings(a, c);
    CAudTrack* copy = bridge_->FindAudTrack(3);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), u"second");
    EXPECT_EQ(copy->GetPhase(), 1);
    // Here the copy differs from the swap: the mute travels along with the other settings.
    EXPECT_TRUE(copy->IsMuted());
}

// A rebuild makes a new audio track for a track that has audio events and fills it from the
// streams. A track without them keeps its old object, so pointers to the first kind go stale while
// pointers to the second stay good.
TEST_F(SeqAudBridgeTest, RebuildReplacesTracksWithEventsAndKeepsTheRest) {
    CTrack* withAudio = Track(1, -1);
    CTrack* silent = Track(2, -1);
    CAudTrack* oldWith = nullptr;
    CAudTrack* oldSilent = nullptr;
    ASSERT_TRUE(bridge_->EnsureAudTrack(withAudio, &oldWith, 0));
    ASSERT_TRUE(bridge_->EnsureAudTrack(silent, &oldSilent, 0));
    oldWith->SetName(u"kept name");
    // Puts the event at one quarter note into the model alone, leaving the audio track behind so
    // that the rebuild has something to catch up with.
    ASSERT_NE(BridgeWaveStream(withAudio, 960, 10), nullptr);
    ASSERT_EQ(oldWith->GetEventCount(), 0);  // no bridge of the project's own heard it

    bridge_->RebuildAllAudioTracks();
    CAudTrack* rebuilt = bridge_->FindAudTrack(1);
    ASSERT_NE(rebuilt, nullptr);
    // A different object, yet with the old name: the settings were carried over before the events
    // were added from the stream.
    EXPECT_NE(rebuilt, oldWith);
    EXPECT_EQ(rebuilt->GetName(), u"kept name");
    EXPECT_EQ(BridgeStarts(rebuilt), (std::vector<std::int32_t>{26460}));
    // The same pointer as before shows that the silent track was not replaced.
    EXPECT_EQ(bridge_->FindAudTrack(2), oldSilent);
    rebuilt->ClearEvents();

    // The single-track rebuild clears the list and gives the clip the
    // stream's window in samples.
    CTrack* track = nullptr;
    // Looks the track up by id again and so does not rely on the pointer taken before the rebuild.
    ASSERT_EQ(seq_->GetTrackById(1, &track), S_OK);
    EXPECT_TRUE(bridge_->RebuildTrackAudio(track, rebuilt));
    // One entry and not two: the list was cleared before the clip went back in at 960 ticks, or
    // 26460 samples.
    EXPECT_EQ(BridgeStarts(rebuilt), (std::vector<std::int32_t>{26460}));
    // FALSE reports that the track had no audio event to build from; its list is left empty.
    EXPECT_FALSE(bridge_->RebuildTrackAudio(silent, oldSilent));
    EXPECT_EQ(oldSilent->GetEventCount(), 0);
    rebuilt->ClearEvents();
}

// The model does not get the audio track itself but a view that looks it up by id at each use. A
// view kept past the audio track's removal therefore answers with defaults and ignores writes.
TEST_F(SeqAudBridgeTest, TheModelSeesAudioTracksThroughViews) {
    CTrack* track = Track(1, -1);
    // No view is given out before the audio track exists, so a null result tells the model that
    // there is none.
    EXPECT_EQ(bridge_->GetAudTrack(1), nullptr);
    CAudTrack* aud = nullptr;
    ASSERT_TRUE(bridge_->EnsureAudTrack(track, &aud, 0));
    IAudTrack* view = bridge_->GetAudTrack(1);
    ASSERT_NE(view, nullptr);
    // A write through the view lands in the audio track behind it.
    view->SetPhase(-1);
    EXPECT_EQ(aud->GetPhase(), -1);
    // The view follows the id: once the audio track is gone it is inert.
    document_->RemoveTrack(1);
    EXPECT_EQ(view->GetPhase(), 0);
    view->SetPhase(1);
    EXPECT_EQ(bridge_->GetAudTrack(1), nullptr);
}

// An audio track's colour is its project track's own first colour; a track the audio side
// keeps nothing for, or one without a colour of its own, has none.
TEST_F(SeqAudBridgeTest, AnAudioTracksColourIsItsTracksOwnColour) {
    CTrack* track = Track(1, -1);
    // GetColors gives a copy here, so changing it has no effect until SetColors puts it back.
    TrackColors colors = track->GetColors();
    colors.color1 = 0x2080C0;
    track->SetColors(colors);
    EXPECT_EQ(bridge_->GetTrackColour(1), 0u) << "no audio track yet";
    ASSERT_TRUE(bridge_->EnsureAudTrack(track, nullptr, 0));
    EXPECT_EQ(bridge_->GetTrackColour(1), 0x2080C0u);
    // -1 in the model means no colour of its own; it comes out as 0 and not as 0xFFFFFFFF.
    colors.color1 = -1;
    track->SetColors(colors);
    EXPECT_EQ(bridge_->GetTrackColour(1), 0u) << "no colour of its own";
    EXPECT_EQ(bridge_->GetTrackColour(2), 0u);
    // The free function also has to cope with a null project, again with 0.
    EXPECT_EQ(GetEngineTrackColour(nullptr, 1), 0u);
}

TEST_F(SeqAudBridgeTest, LoopRangeReachesTheDocumentOnlyWithLoopAndPlayRange) {
    // The bridge takes the range in 64-bit ticks, so the positions go through the project's time
    // server. 960 and 1920 ticks are one and two quarter notes, which become 26460 and 52920
    // samples in the document.
    const std::int64_t start = CXTime(seq_->GetTimeServer(), std::int32_t{960}).GetTicks64();
    const std::int64_t end = CXTime(seq_->GetTimeServer(), std::int32_t{1920}).GetTicks64();
    bridge_->OnLoopRangeChanged(true, true, start, end);
    EXPECT_EQ(document_->GetLoopStart(), 26460);
    EXPECT_EQ(document_->GetLoopEnd(), 52920);
    bridge_->OnLoopRangeChanged(true, false, start, end);
    // With the second flag off the earlier range is withdrawn and not left standing: -1 at both
    // ends means no loop.
    EXPECT_EQ(document_->GetLoopStart(), -1);
    EXPECT_EQ(document_->GetLoopEnd(), -1);
}

// Projects read with a synth rack of one synth with two outputs.
class SeqAudBridgeFixUpTest : public SeqAudBridgeTest {
protected:
    void SetUp() override {
        // The rack is described before the base SetUp, because that call creates the project.
        racks_.synths.push_back({GUID{}, 2});
        SeqAudBridgeTest::SetUp();
    }
    vexil_test::FakeSynthRacks racks_;
};

// After a load, a track fed by the synth rack is turned to two channels if the file records a
// version below 12 or none at all. Files from 12 on are left as stored, and so is a track on a
// hardware input in each case.
TEST_F(SeqAudBridgeFixUpTest, OlderFilesMakeRackFedTracksStereo) {
    struct Case {
        const char16_t* version;  // as recorded in the file; empty: none
        bool stereo;
    };
    const Case cases[] = {
        {u"", true}, {u"11.0.0.1", true}, {u"12.0.0.0", false}, {u"13.2.0.0", false}};
    std::int32_t id = 1;
    for (const Case& c : cases) {
        // Turns the version into a narrow string for the failure message by copying unit by unit,
        // which is enough for digits and dots. The row without a version gives an empty label.
        SCOPED_TRACE(std::string(c.version, c.version + std::char_traits<char16_t>::length(c.version)));
        CSeq* project = CSeq::CreateDefault();
        ASSERT_NE(project, nullptr);
        if (*c.version)
            project->SetFileVersion(CString(c.version));
        CSeqAudBridge* bridge = CSeqAudBridge::Create(project);
        CAudDocument* document = bridge->GetDocument();
        ASSERT_NE(document, nullptr);
        // The document does not pick the rack up by itself here, so it is handed over before an
        // input on it is chosen.
        document->SetSynthRack(project->GetSynthRack());
        CTrack* track = CTrack::CreateTrack(project, id, -1, 1);
        ASSERT_NE(track, nullptr);
        factory_.topology->tracks.push_back(id);
        CAudTrack* fed = nullptr;
        ASSERT_TRUE(bridge->EnsureAudTrack(track, &fed, 0));
        fed->SetInputPort(-3);  // the rack's second output
        // Makes sure that the rack input was accepted. Had it been turned down, the track would
        // stay mono and the newer-file rows would pass for the wrong reason.
        ASSERT_EQ(fed->GetInputPort(), -3);
        CTrack* plain = CTrack::CreateTrack(project, id + 1, -1, 1);
        factory_.topology->tracks.push_back(id + 1);
        CAudTrack* hardware = nullptr;
        ASSERT_TRUE(bridge->EnsureAudTrack(plain, &hardware, 0));
        // The control track: an input of 0 is not a rack input, so it must keep one channel even
        // when its neighbour turns stereo.
        hardware->SetInputPort(0);

        EXPECT_EQ(bridge->FixUpAfterLoad(0), CSeqAudBridge::kFixUpDone);
        // Reads the channel count from the graph's source, so the change has to have reached the
        // graph and not just the audio track.
        EXPECT_EQ(factory_.topology->sources[id].channels, c.stereo ? 2 : 1);
        EXPECT_EQ(factory_.topology->sources[id + 1].channels, 1);
        CSeqAudBridge::Delete(bridge);
        CSeq::Destroy(project);
        // Two ids are used per row, one for the fed track and one for the plain one, so no id is
        // used twice.
        id += 2;
    }
}

// The fix-up loads each waiting state once, releases it and forgets it, whether the load worked or
// not. A failed load changes the returned code but does not stop the others.
TEST_F(SeqAudBridgeFixUpTest, DeferredStatesLoadOnceAndAFailureIsAWarning) {
    BridgeCountedPlugIn good;
    BridgeCountedPlugIn bad;
    good.loadResult = S_OK;
    bad.loadResult = E_FAIL;
    auto goodState = persist_test::MemoryStream();
    auto badState = persist_test::MemoryStream();
    ASSERT_TRUE(bridge_->DeferPlugInLoad(&good, goodState.Get()));
    EXPECT_EQ(bridge_->FixUpAfterLoad(0), CSeqAudBridge::kFixUpDone);
    EXPECT_EQ(good.loaded, (std::vector<IStream*>{goodState.Get()}));
    // Down to the test's own reference: the bridge let go of the plug-in after loading.
    EXPECT_EQ(good.refs, 1u);
    EXPECT_EQ(bridge_->GetDeferredLoadCount(), 0u);

    // Two plug-ins wait this time, one of which refuses its state, so a single fix-up has to deal
    // with a failure and a success together.
    ASSERT_TRUE(bridge_->DeferPlugInLoad(&bad, badState.Get()));
    ASSERT_TRUE(bridge_->DeferPlugInLoad(&good, goodState.Get()));
    EXPECT_EQ(bridge_->FixUpAfterLoad(0), CSeqAudBridge::kFixUpPlugInStateLost);
    // The walk goes on past the failure.
    EXPECT_EQ(good.loaded.size(), 2u);
    EXPECT_EQ(bad.loaded.size(), 1u);
    EXPECT_EQ(bad.refs, 1u);
    // The refused state is not kept for a second try, so a further fix-up has nothing to do and
    // reports success again.
    EXPECT_EQ(bridge_->FixUpAfterLoad(0), CSeqAudBridge::kFixUpDone);
    EXPECT_EQ(good.loaded.size(), 2u);
}

// Writing gives an empty list, which is the end mark alone: 0x7FFFFFFF, stored with its low byte
// first as FF FF FF 7F. Reading must run to the end mark of both lists, and must notice a stream
// that stops early.
TEST_F(SeqAudBridgeTest, LegacyEffectListsAreWrittenEmptyAndReadToTheirEnd) {
    auto written = persist_test::MemoryStream();
    ASSERT_TRUE(CSeqAudBridge::WriteLegacyBusEffects(written.Get()));
    EXPECT_EQ(persist_test::StreamBytes(written.Get()),
              (persist_test::Image{0xFF, 0xFF, 0xFF, 0x7F}));

    // Bus 2 (mapped to node 3) with an empty plug-in list, the bus list's
    // end, then the track list's end.
    const persist_test::Image lists =
        persist_test::Bytes().u32(2).u32(0).u32(3).u32(0).u32(0x7FFFFFFF).u32(0x7FFFFFFF);
    auto whole = persist_test::MemoryStream(lists);
    // 21 is the result of a list read to its end mark. The later tests use it the same way, with
    // 11 for a list that had to be given up.
    EXPECT_EQ(bridge_->ReadLegacyEffectLists(whole.Get(), TRUE), 21);

    // Cut anywhere: never a success. Inside the plug-in list the chain
    // reader reports the cut (4), elsewhere the list ends with 11.
    for (std::size_t cut = 0; cut < lists.size(); ++cut) {
        SCOPED_TRACE(cut);
        auto part = persist_test::MemoryStream(
            persist_test::Image(lists.begin(), lists.begin() + std::ptrdiff_t(cut)));
        // The image is six words, 24 bytes. Bytes 0 to 11 are the bus entry's three words, bytes
        // 12 to 15 the plug-in count, then come the two end marks. A cut at 12 to 15 leaves the
        // count incomplete, so the chain reader reports it. A cut at 20 has a finished bus list
        // but no track list and gives 11.
        const bool inPlugIns = cut >= 12 && cut < 16;
        EXPECT_EQ(bridge_->ReadLegacyEffectLists(part.Get(), TRUE), inPlugIns ? 4 : 11);
    }

    // A track without an audio source stops the track list.
    auto tracks = persist_test::MemoryStream(
        persist_test::Bytes().u32(0).u32(0).u32(0).u32(0x7FFFFFFF));
    EXPECT_EQ(bridge_->ReadLegacyTrackEffects(tracks.Get(), TRUE), 11);
    auto outputs = persist_test::MemoryStream(
        persist_test::Bytes().u32(1).u32(0).u32(0).u32(0x7FFFFFFF));
    // The output list has one entry with a plug-in count of 0 and then its end mark, so there is
    // nothing to place and the read succeeds.
    EXPECT_EQ(bridge_->ReadLegacyOutputEffects(outputs.Get(), TRUE), 21);
}

// A project over a graph with three outputs, the buses of an older file
// made in it: two legacy outputs and two aux buses feeding the first.
class LegacyBusListTest : public ::testing::Test {
protected:
    // Like the factory above, but over the graph fake that models connections between buses, so a
    // test can ask what a bus feeds.
    class Documents final : public IAudioDocumentFactory {
    public:
        Documents() { SetAudioDocumentFactory(this); }
        ~Documents() { SetAudioDocumentFactory(nullptr); }
        IAudioDocument* CreateAudioDocument(IAutomationDoc*, std::int32_t, std::int32_t,
                                            std::uint32_t) override {
            // Kept by plain pointer before ownership moves into the document; the fixture creates
            // a single project, so the pointer keeps naming its graph.
            auto made = std::make_unique<vexil_test::FakeTopologyGraph>();
            graph = made.get();
            return CAudDocument::Create(&automation, 44100, 16, 0, std::move(made));
        }
        automation_test::FakeAutomationDoc automation;
        vexil_test::FakeTopologyGraph* graph = nullptr;
    };

    void SetUp() override {
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        bridge_ = CSeqAudBridge::Create(seq_);
        ASSERT_NE(bridge_, nullptr);
        // The outputs are created before the aux buses, since the aux buses are connected to the
        // first of them on creation.
        outputs_ = std::make_unique<CTopoConfig>(2, seq_);
        ASSERT_EQ(outputs_->CreateOutputBuses(), S_OK);
        auxes_ = std::make_unique<CLegacyAuxConfig>(2, seq_);
        ASSERT_EQ(auxes_->CreateAuxBuses(), S_OK);
    }
    void TearDown() override {
        // The ids of the buses made for an older file live in process-wide contexts, which
        // GetSavedOutputBusId and GetSavedAuxBusId read. Both are cleared so that the next test
        // does not find buses of a destroyed project.
        ClearLoadContext();
        ClearLegacyAuxContext();
        CSeqAudBridge::Delete(bridge_);
        CSeq::Destroy(seq_);
    }

    vexil_test::Journal journal_;
    vexil_test::FakeSeqEngineState engine_{&journal_};
    Documents documents_;
    CSeq* seq_ = nullptr;
    CSeqAudBridge* bridge_ = nullptr;
    std::unique_ptr<CTopoConfig> outputs_;
    std::unique_ptr<CLegacyAuxConfig> auxes_;
};

TEST_F(LegacyBusListTest, EachBusEntryRoutesItsAuxBusToTheOutputItNames) {
    vexil_test::FakeTopologyGraph& graph = *documents_.graph;
    const std::int32_t first = GetSavedAuxBusId(0), second = GetSavedAuxBusId(1);
    // Establishes the starting point: the second aux bus feeds output 0, so finding it on output 1
    // later is the work of the list.
    ASSERT_EQ(graph.PeerOf(second, 0), GetSavedOutputBusId(0));
    // Aux bus 1 fed output 1; a bus number no legacy bus can have (negative
    // as a signed number) changes nothing and the list reads on.
    const persist_test::Image list = persist_test::Bytes()
                                         .u32(1).u32(0).u32(1).u32(0)
                                         .u32(0xFFFFFFFE).u32(0).u32(1).u32(0)
                                         .u32(0x7FFFFFFF);
    auto stream = persist_test::MemoryStream(list);
    // Entries are four words: the bus, an unused-looking zero, the output and the plug-in count.
    // {1, 0, 1, 0} moves aux bus 1 to output 1. 0xFFFFFFFE is -2 when signed, so that entry is
    // read past, and the end mark is still reached.
    EXPECT_EQ(bridge_->ReadLegacyBusEffects(stream.Get(), TRUE), 21);
    EXPECT_EQ(graph.PeerOf(second, 0), GetSavedOutputBusId(1));
    // The bus that the list did not name keeps its route, so the entry with the impossible number
    // was not applied to bus 0 by mistake.
    EXPECT_EQ(graph.PeerOf(first, 0), GetSavedOutputBusId(0));
    EXPECT_EQ(graph.At(second)->name.str(), u"Aux 2");
}

// A stored plug-in list of one unversioned record with a three-byte state.
persist_test::Image OneStoredPlugIn(const GUID& clsid) {
    persist_test::Bytes b;
    // Builds the list as stored: a count of 1, the class id, 64 zero 16-bit units, two zero words,
    // a state length of 3 and the bytes 4, 5, 6. That makes 4 + 16 + 128 + 8 + 4 + 3 = 163 bytes.
    b.u32(1).guid(clsid);
    for (int i = 0; i < 64; ++i)
        b.u16(0);
    return b.u32(0).u32(0).u32(3).u8(4).u8(5).u8(6).data();
}

TEST_F(LegacyBusListTest, BusAndOutputListsFillTheChainsOfTheBusesTheyName) {
    constexpr GUID kReverb = platform::com::guidOf("B0000001-0000-0000-0000-000000000001");
    constexpr GUID kDelay = platform::com::guidOf("B0000002-0000-0000-0000-000000000002");
    vexil_test::FakeTopologyGraph& graph = *documents_.graph;
    vexil_test::FakeFxChain auxChain, outputChain;
    // The chains are attached to aux bus 1 and output 1 alone. Aux bus 0 stays without one, which
    // is the case the missing-item report is about.
    graph.At(GetSavedAuxBusId(1))->fxChain = &auxChain;
    graph.At(GetSavedOutputBusId(1))->fxChain = &outputChain;

    // Aux bus 1 gets its plug-in; aux bus 0 keeps no chain, so its plug-in is
    // read past and reported missing under the bus's 1-based number (a
    // warning the project collects; the list itself reads to its end).
    const persist_test::Image buses = persist_test::Bytes()
                                          .u32(1).u32(0).u32(0).append(OneStoredPlugIn(kReverb))
                                          .u32(0).u32(0).u32(0).append(OneStoredPlugIn(kDelay))
                                          .u32(0x7FFFFFFF)
                                          .data();
    auto busStream = persist_test::MemoryStream(buses);
    EXPECT_EQ(bridge_->ReadLegacyBusEffects(busStream.Get(), FALSE), 21);
    // The position proves that the plug-in without a chain was skipped by its exact size. Each
    // entry is three words and a 163-byte list, so 2 * 175 + 4 = 354 bytes; an error there would
    // leave the reader off the end mark.
    EXPECT_EQ(persist_test::Position(busStream.Get()), buses.size());
    ASSERT_EQ(auxChain.slots.size(), 1u);
    EXPECT_EQ(auxChain.slots[0].record.clsid, kReverb);
    ASSERT_EQ(seq_->GetMissingItems().size(), 1u);
    EXPECT_EQ(seq_->GetMissingItems()[0].placeStringId, 26821u);
    // Bus 0 is reported as number 1, and with the class id of the plug-in that had nowhere to go.
    EXPECT_EQ(seq_->GetMissingItems()[0].number, 1);
    EXPECT_EQ(seq_->GetMissingItems()[0].clsid, kDelay);
    // The project has no bridge of its own to keep the state for later.
    EXPECT_EQ(auxChain.PlugInAt(0)->state, (std::vector<std::uint8_t>{4, 5, 6}));

    // An output entry names its legacy output by its second word.
    const persist_test::Image outputs = persist_test::Bytes()
                                            .u32(5).u32(1).append(OneStoredPlugIn(kDelay))
                                            .u32(0x7FFFFFFF)
                                            .data();
    auto outputStream = persist_test::MemoryStream(outputs);
    // The entry starts with 5 and 1. The plug-in lands on output 1, so the first word has no say
    // in the choice.
    EXPECT_EQ(bridge_->ReadLegacyOutputEffects(outputStream.Get(), FALSE), 21);
    ASSERT_EQ(outputChain.slots.size(), 1u);
    EXPECT_EQ(outputChain.slots[0].record.clsid, kDelay);
    EXPECT_EQ(outputChain.PlugInAt(0)->state, (std::vector<std::uint8_t>{4, 5, 6}));
}

// An audio track's effects are the chain of its bus in the graph: the strip
// reaches it as its effects container, so an older file's track effect list
// is read into it.
TEST_F(SeqAudBridgeTest, AnAudioTracksSourceEffectsAreItsBusChain) {
    constexpr GUID kChorus = platform::com::guidOf("B0000003-0000-0000-0000-000000000003");
    // A project of its own that keeps this layer's bridge.
    SetSeqAudBridgeFactory(&GetAudSeqBridgeFactory());
    // Created after the bridge factory was installed, so unlike in the other tests this project
    // has a bridge of its own, which it also owns and deletes.
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    vexil_test::FakeTopologyManager& graph = *factory_.topology;
    auto* bridge = static_cast<CSeqAudBridge*>(seq->GetAudioBridge());
    ASSERT_NE(bridge, nullptr);
    // The older file's track 0 is the first track the project reads.
    CTrack* track = nullptr;
    // Asked before the track exists, so the mapping for number 0 is set up first and the track
    // created next is the one it leads to.
    EXPECT_EQ(MapLegacyTrackNumber(seq, 0, &track, FALSE), 0);
    track = CTrack::CreateTrack(seq, 1, -1, 1);
    graph.tracks.push_back(1);
    ASSERT_TRUE(bridge->EnsureAudTrack(track, nullptr, 0));
    vexil_test::FakeFxChain chain;
    IAudioBus* bus = nullptr;
    ASSERT_EQ(graph.GetBus(1, &bus), S_OK);
    // The interface gives no way to attach a chain, so the test goes down to the fake bus that it
    // knows to be behind it.
    auto* trackBus = static_cast<vexil_test::FakeTopologyManager::FakeBus*>(bus);
    trackBus->fxChain = &chain;
    IAudTrack* view = bridge->GetAudTrack(1);
    ASSERT_NE(view, nullptr);
    IFxChain* container = nullptr;
    // Without a source node the track has no effects container.
    EXPECT_EQ(view->GetSourceEffects(), nullptr);
    EXPECT_FALSE(track->GetStrip().GetFxContainer(&container, TRUE, seq));

    BridgeSourceNode node;
    // Creates the source entry for track 1 and then gives it a node. With both in place the view
    // can get from the track to its bus and on to the chain.
    graph.sources[1];
    graph.sourceNodes[1] = &node;
    EXPECT_EQ(view->GetSourceEffects(), &chain);
    ASSERT_TRUE(track->GetStrip().GetFxContainer(&container, FALSE, seq));
    // The strip reaches the same chain object as the view, so effects added by either route end up
    // in one place.
    EXPECT_EQ(container, &chain);

    // An older file's track effect list reaches that chain.
    const persist_test::Image list =
        persist_test::Bytes().u32(0).u32(0).append(OneStoredPlugIn(kChorus)).u32(0x7FFFFFFF).data();
    auto stream = persist_test::MemoryStream(list);
    // The entry names old track number 0, which was mapped to this track above; the plug-in
    // therefore arrives in the chain attached to bus 1.
    EXPECT_EQ(bridge->ReadLegacyTrackEffects(stream.Get(), FALSE), 21);
    ASSERT_EQ(chain.slots.size(), 1u);
    EXPECT_EQ(chain.slots[0].record.clsid, kChorus);

    // A bus that is not the track's own carries no source effects.
    trackBus->kind = IAudioBus::kAuxBus;
    EXPECT_EQ(view->GetSourceEffects(), nullptr);
    // The node is on this test's stack and has to leave the graph before the project is destroyed.
    graph.sourceNodes.clear();
    CSeq::Destroy(seq);
    // Taken out after the project has gone, so that projects of later tests are again created
    // without a bridge of their own.
    SetSeqAudBridgeFactory(nullptr);
}

// A clip plays blocks from files of one format. The re-check after loading compares each block's
// file with the first one's and unbinds a block that differs, which leaves silence of the same
// length and the rest of the clip in place.
TEST_F(SeqAudBridgeTest, RebindingSilencesBlocksOfAnotherFormat) {
    vexil_test::ScopedConfigFolder home;
    file_ref_test::ScopedFakeAudioLayer layer;
    const auto path = [&](const char* leaf) {
        return platform::text::fromUtf8((home.path() / leaf).string());
    };
    // Two mono files and a stereo one, alike in rate and sample size, so the channel count is the
    // single difference for the re-check to find.
    file_ref_test::WriteWave(path("mono.wav"), file_ref_test::PcmFormat(1, 44100, 16), 100,
                             [](std::int64_t) { return 1; });
    file_ref_test::WriteWave(path("mono2.wav"), file_ref_test::PcmFormat(1, 44100, 16), 100,
                             [](std::int64_t) { return 2; });
    file_ref_test::WriteWave(path("stereo.wav"), file_ref_test::PcmFormat(2, 44100, 16), 100,
                             [](std::int64_t) { return 3; });
    CTrack* track = Track(1, -1);
    CAudTrack* aud = nullptr;
    ASSERT_TRUE(bridge_->EnsureAudTrack(track, &aud, 0));
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
    std::vector<CRegion> blocks(3);
    const char* files[] = {"mono.wav", "stereo.wav", "mono2.wav"};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_EQ(blocks[i].BindToFile(document_, path(files[i]).c_str()), 1);
        // The blocks follow each other at 0, 100 and 200, with the stereo file in the middle. A
        // mono block behind it shows that the check goes on after a mismatch.
        blocks[i].start = static_cast<std::int32_t>(i) * 100;
        blocks[i].fileOffset = 0;
        blocks[i].length = 100;
    }
    clip->GetImp()->SetBlocks(blocks);
    // Drops the local blocks and their hold on the files, leaving the clip as the user of all
    // three.
    blocks.clear();
    aud->InsertEvent(0, clip.get(), nullptr, nullptr, false);

    // Without the re-check nothing changes; with it only the stereo block,
    // which differs from the clip's first file, turns silent.
    EXPECT_EQ(bridge_->FixUpAfterLoad(0), CSeqAudBridge::kFixUpDone);
    EXPECT_NE(clip->GetBlock(1).GetFile(), nullptr);
    EXPECT_EQ(bridge_->FixUpAfterLoad(1), CSeqAudBridge::kFixUpDone);
    ASSERT_EQ(clip->GetBlockCount(), 3);
    EXPECT_NE(clip->GetBlock(0).GetFile(), nullptr);
    EXPECT_EQ(clip->GetBlock(1).GetFile(), nullptr);
    EXPECT_NE(clip->GetBlock(2).GetFile(), nullptr);
    // The silent block keeps its 100 frames, so the third block still starts at 200.
    EXPECT_EQ(clip->GetBlock(1).length, 100);
    // The order matters: the list lets go of the clip, the clip lets go of its files, and the file
    // records are freed last, when no block refers to them.
    aud->ClearEvents();
    clip.reset();
    CFileRef::FreeAll();
}

// Uses the source file in place, as a file of the project's format would be.
class BridgeInPlaceConverter final : public IWaveImportConverter {
public:
    BridgeInPlaceConverter() { SetWaveImportConverter(this); }
    ~BridgeInPlaceConverter() { SetWaveImportConverter(nullptr); }
    HRESULT Convert(const Request& request, Result* out) override {
        // The source path is returned as the result, so nothing is converted or copied and the
        // clip plays the very file that the test wrote. Later checks on renaming and removal
        // depend on that.
        out->paths[0] = request.source;
        return S_OK;
    }
};

// Loading puts the file in place of what the event played before and does not add to it. The old
// audio is two stretches of silence, 100 + 50 frames, so a leftover would show in the length as
// well as in the block count.
TEST_F(SeqAudBridgeTest, ALoadedFileReplacesTheEventsAudio) {
    vexil_test::ScopedConfigFolder home;
    BridgeInPlaceConverter converter;
    const std::u16string path = platform::text::fromUtf8((home.path() / "loaded.wav").string());
    file_ref_test::WriteWave(path, file_ref_test::PcmFormat(1, 44100, 16), 321,
                             [](std::int64_t i) { return static_cast<std::int32_t>(i); });
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
    ASSERT_EQ(clip->InsertSilence(0, 100), 1);
    ASSERT_EQ(clip->InsertSilence(100, 50), 1);
    CEvent wave(*clip);
    // The event hands out its audio by interface; the cast gets at the blocks. It is taken before
    // the load, so the checks below also show that the event keeps the same audio object.
    auto* audio = dynamic_cast<CAudEvent*>(wave.GetAudioEvent());
    ASSERT_NE(audio, nullptr);

    EXPECT_TRUE(bridge_->LoadEventAudioFile(&wave, path.c_str()));
    // The old silence is gone: one block over the whole file.
    EXPECT_EQ(audio->GetLength(), 321);
    ASSERT_EQ(audio->GetBlockCount(), 1);
    ASSERT_NE(audio->GetBlock(0).GetFile(), nullptr);
    EXPECT_EQ(audio->GetBlock(0).GetFile()->GetPath(), path);
}

TEST_F(SeqAudBridgeTest, ATakesFileIsNamedAfterTheProjectAndTheTrack) {
    vexil_test::ScopedConfigFolder home;
    BridgeInPlaceConverter converter;
    ASSERT_TRUE(document_->SetAudioFolder(platform::text::fromUtf8(home.path().string()).c_str()));
    // The project's name is taken from this path without folder and ending, which gives "Night
    // Drive".
    seq_->SetFilePath(CString(u"/songs/Night Drive.prj"));
    // Makes a fresh one-block clip over a file of the given name, as a recording would leave it,
    // and passes ownership to the caller.
    auto take = [&](const char* leaf) {
        const std::u16string path = platform::text::fromUtf8((home.path() / leaf).string());
        file_ref_test::WriteWave(path, file_ref_test::PcmFormat(1, 44100, 16), 64,
                                 [](std::int64_t) { return 0; });
        CAudEvent* audio = CAudEvent::Create();
        EXPECT_EQ(ImportAudioFile(audio, document_, path.c_str(), nullptr, 0, false, false,
                                  nullptr, false),
                  1);
        return std::unique_ptr<CAudEvent, void (*)(CAudEvent*)>(audio, &CAudEvent::Delete);
    };
    auto fileName = [](CAudEvent& audio) {
        const std::u16string path = audio.GetBlock(0).GetFile()->GetPath();
        // Checks that the file is really there under the path the clip now holds, so a change of
        // the record alone would not pass.
        EXPECT_TRUE(std::filesystem::exists(platform::text::toUtf8(path)));
        return platform::text::toUtf8(path.substr(path.find_last_of(u'/') + 1));
    };

    struct NameCase {
        const char* leaf;
        std::int32_t position;
        std::u16string trackName;
        const char* expected;  // part of the new file name
    };
    // An empty track name falls back to the position counted from 1: position 2 becomes "Track 3".
    // A track with a name uses that and its position is not seen.
    const NameCase cases[] = {{"a.wav", 2, u"", "Track 3"}, {"b.wav", 0, u"Lead Vox", "Lead Vox"}};
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.leaf);
        auto audio = take(c.leaf);
        ASSERT_EQ(audio->GetBlockCount(), 1);
        EXPECT_TRUE(bridge_->NameRecordedTakeFile(audio.get(), 2, c.position, c.trackName));
        const std::string name = fileName(*audio);
        EXPECT_NE(name.find("Night Drive"), std::string::npos) << name;
        EXPECT_NE(name.find(c.expected), std::string::npos) << name;
        // The file was renamed and not copied, so the old name is gone from the folder.
        EXPECT_FALSE(std::filesystem::exists(home.path() / c.leaf));
    }
    // A clip of more than one block keeps its files.
    auto joined = take("c.wav");
    // Silence appended at the end, frame 64, gives the clip a second block. Such a clip is no
    // longer one plain take, and the call must refuse it.
    ASSERT_EQ(joined->InsertSilence(joined->GetLength(), 10), 1);
    ASSERT_GT(joined->GetBlockCount(), 1);
    EXPECT_FALSE(bridge_->NameRecordedTakeFile(joined.get(), 2, 0, u""));
    EXPECT_TRUE(std::filesystem::exists(home.path() / "c.wav"));
}

// The old audio may be dropped only once the new file is known to be good. Here the file does not
// exist, and the event must keep its 100 frames of silence.
TEST_F(SeqAudBridgeTest, AFailedFileLoadLeavesTheEventsAudioAsItWas) {
    vexil_test::ScopedConfigFolder home;
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
    ASSERT_EQ(clip->InsertSilence(0, 100), 1);
    CEvent wave(*clip);
    auto* audio = dynamic_cast<CAudEvent*>(wave.GetAudioEvent());
    ASSERT_NE(audio, nullptr);
    const std::u16string missing =
        platform::text::fromUtf8((home.path() / "missing.wav").string());
    EXPECT_FALSE(bridge_->LoadEventAudioFile(&wave, missing.c_str()));
    EXPECT_EQ(audio->GetLength(), 100);
    EXPECT_EQ(audio->GetBlockCount(), 1);
    CEvent note;
    // An event without audio is refused too, whatever the path.
    EXPECT_FALSE(bridge_->LoadEventAudioFile(&note, missing.c_str()));
}

}  // namespace

// When recording stops, the engine's takes of each input become WAVE events
// in new streams of every track armed on that input, at their sample times;
// a take starting inside an earlier one counts up the take number, one after
// a gap starts again at 0. Tracks not armed, or on another input, get none.
TEST_F(SeqAudBridgeTest, RecordedTakesBecomeStreamsOfTheTracksArmedOnTheirInput) {
    file_ref_test::ScopedFakeAudioLayer layer;
    // Two inputs, so that takes on the wrong one can be told apart. The strips below choose among
    // them by index, 0 or 1.
    layer.Engine().inputs = {{1, 0, u"In 1", 0}, {1, 0, u"In 2", 1}};
    auto clip = [](std::int32_t frames) {
        CAudEvent* made = CAudEvent::Create();
        EXPECT_EQ(made->InsertSilence(0, frames), 1);
        return made;
    };
    std::map<std::int32_t, std::vector<std::pair<std::int32_t, CAudEvent*>>> takes;
    // Take numbers follow from overlap. The first take covers 1000 to 1500; 1200 falls inside it
    // and becomes take 1; 5000 lies past the end of both and starts again at 0.
    takes[1] = {{1000, clip(500)}, {1200, clip(100)}, {5000, clip(50)}};
    takes[0] = {{0, clip(10)}};
    layer.Engine().moveTakes = [&takes](std::int32_t choice, void* track) -> HRESULT {
        auto found = takes.find(choice);
        // S_FALSE says that the input has no takes, which is not an error.
        if (found == takes.end())
            return S_FALSE;
        for (const auto& [start, made] : found->second)
            static_cast<CAudTrack*>(track)->InsertEvent(start, made, nullptr, nullptr, false);
        // Takes are handed over once. Asking for the same input again finds nothing, and an empty
        // map at the end shows that both inputs were asked for.
        takes.erase(found);
        return S_OK;
    };

    CTrack* armed = Track(1, -1);
    armed->GetStrip().input = 1;
    armed->GetStrip().recordArmed = 1;
    // On the same input as the armed track but not armed itself, so it must end up without
    // streams.
    CTrack* idle = Track(2, -1);
    idle->GetStrip().input = 1;
    CTrack* other = Track(3, -1);
    other->GetStrip().input = 0;
    other->GetStrip().recordArmed = 1;
    // The list of recorded streams is shared by the whole process; emptying it makes the count of
    // 4 below belong to this pass alone.
    GetRecordStreamList().RemoveAll();

    // The data model's notice that the recording pass ended.
    static_cast<ISeqAudBridge*>(bridge_)->OnRecordingEnded(false);

    struct Expected {
        std::int32_t start, length, take;
    };
    const Expected expected[] = {{1000, 500, 0}, {1200, 100, 1}, {5000, 50, 0}};
    ASSERT_EQ(armed->GetStreamCount(), 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Each take got a stream of its own, even the one at 5000 that overlaps nothing, and the
        // streams stand in the order of the takes.
        CStream* stream = armed->GetStreamAt(i);
        ASSERT_EQ(stream->GetEventCount(), 1);
        const CEvent* event = stream->GetEvent(0);
        ASSERT_EQ(event->GetKind(), CEvent::WAVE);
        // The event is stored in ticks and converted back to samples here, so the position must
        // survive the trip in both directions exactly.
        EXPECT_EQ(CSeqAudBridge::EventSampleTime(stream, *event), expected[i].start);
        EXPECT_EQ(event->GetAudioEvent()->GetLength(), expected[i].length);
        EXPECT_EQ(stream->GetTakeNumber(), expected[i].take);
        EXPECT_EQ(stream->GetTakeIndex(), expected[i].take);
    }
    EXPECT_EQ(idle->GetStreamCount(), 0);
    ASSERT_EQ(other->GetStreamCount(), 1);
    EXPECT_EQ(CSeqAudBridge::EventSampleTime(other->GetStreamAt(0), *other->GetStreamAt(0)->GetEvent(0)), 0);
    // Three streams on the armed track and one on the other.
    EXPECT_EQ(GetRecordStreamList().GetCount(), 4);
    EXPECT_TRUE(takes.empty());  // every input's takes were asked for
    // The hook refers to `takes`, which is destroyed before `layer` is, so it is removed while the
    // map still exists.
    layer.Engine().moveTakes = nullptr;
    // Whatever batch the conversion opened on the document has been closed again.
    EXPECT_FALSE(document_->IsBatchMode());
    // The list still names streams of this project, which TearDown is about to destroy.
    GetRecordStreamList().RemoveAll();
}

// A recorded take's file takes the name of the track it lands on.
TEST_F(SeqAudBridgeTest, ARecordedTakesFileIsNamedAfterItsTrack) {
    vexil_test::ScopedConfigFolder home;
    BridgeInPlaceConverter converter;
    file_ref_test::ScopedFakeAudioLayer layer;
    layer.Engine().inputs = {{1, 0, u"In 1", 0}};
    // The renamed take is expected in the project's audio folder, so this is the folder that holds
    // the raw file as well.
    ASSERT_TRUE(document_->SetAudioFolder(platform::text::fromUtf8(home.path().string()).c_str()));
    const std::u16string source = platform::text::fromUtf8((home.path() / "raw.wav").string());
    file_ref_test::WriteWave(source, file_ref_test::PcmFormat(1, 44100, 16), 64,
                             [](std::int64_t) { return 0; });
    CAudEvent* recorded = CAudEvent::Create();
    ASSERT_EQ(ImportAudioFile(recorded, document_, source.c_str(), nullptr, 0, false, false,
                              nullptr, false),
              1);
    layer.Engine().moveTakes = [&recorded](std::int32_t choice, void* track) -> HRESULT {
        if (choice != 0 || recorded == nullptr)
            return S_FALSE;
        // The clip passes to the track, and the pointer is cleared so that a second request gets
        // S_FALSE and not the same clip again.
        static_cast<CAudTrack*>(track)->InsertEvent(10, recorded, nullptr, nullptr, false);
        recorded = nullptr;
        return S_OK;
    };
    CTrack* armed = Track(1, -1);
    armed->SetName(CString(u"Bass DI"));
    armed->GetStrip().input = 0;
    armed->GetStrip().recordArmed = 1;
    GetRecordStreamList().RemoveAll();

    // Calls the conversion directly; the test before this one comes in through the notice that
    // recording ended.
    bridge_->CreateClipsFromRecording();

    layer.Engine().moveTakes = nullptr;
    GetRecordStreamList().RemoveAll();
    ASSERT_EQ(armed->GetStreamCount(), 1);
    auto* audio = dynamic_cast<CAudEvent*>(armed->GetStreamAt(0)->GetEvent(0)->GetAudioEvent());
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(audio->GetBlockCount(), 1);
    const std::u16string path = audio->GetBlock(0).GetFile()->GetPath();
    EXPECT_NE(platform::text::toUtf8(path).find("Bass DI"), std::string::npos)
        << platform::text::toUtf8(path);
    // The raw file took the new name, so nothing is left under the old one.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "raw.wav"));
}

// Clips over files inside and outside the project: an audio layer whose
// engine answers a data folder, a project audio folder, and audio streams
// whose clip plays a given range of a wave file.
class SeqAudBridgeOutsideFilesTest : public SeqAudBridgeTest {
protected:
    // The base SetUp comes first because the audio folder is set on its document. Three sibling
    // folders then give a file inside the project, one in the engine's data folder and one in
    // neither.
    void SetUp() override {
        SeqAudBridgeTest::SetUp();
        std::filesystem::create_directories(home_.path() / "project");
        std::filesystem::create_directories(home_.path() / "data");
        std::filesystem::create_directories(home_.path() / "elsewhere");
        layer_.factory.root_.config.dataFolder = Path("data");
        ASSERT_TRUE(document_->SetAudioFolder(Path("project").c_str()));
    }
    std::u16string Path(const char* relative) const {
        return platform::text::fromUtf8((home_.path() / relative).string());
    }
    // A wave of `frames` 16-bit mono samples counting up from `first`.
    std::u16string Wave(const char* relative, std::int32_t frames, std::int32_t first = 0) {
        const std::u16string path = Path(relative);
        // Samples count upwards from `first`, so a sample's value tells its place in the file. A
        // clip relinked to the wrong offset, or to another file, then shows in its samples.
        file_ref_test::WriteWave(path, file_ref_test::PcmFormat(1, 44100, 16), frames,
                                 [first](std::int64_t i) { return first + static_cast<std::int32_t>(i); });
        return path;
    }
    // A new audio stream of the track whose clip plays frames [from, from +
    // length) of the file.
    CStream* Clip(CTrack* track, const std::u16string& file, std::int32_t from,
                  std::int32_t length) {
        // The stream count as position appends the new stream behind the ones the track has.
        CStream* stream = CStream::CreateStream(track, track->GetStreamCount(),
                                                CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        EXPECT_EQ(stream->InsertEvent(0, CEvent(*Piece(file, from, length))), 1);
        // The bridge is not attached to the project, so the audio track has to be told of the
        // event here.
        EXPECT_TRUE(bridge_->OnStreamEventAdded(stream, *stream->GetEvent(0)));
        return stream;
    }
    // A clip playing frames [from, from + length) of the file.
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> Piece(const std::u16string& file,
                                                           std::int32_t from,
                                                           std::int32_t length) {
        std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(),
                                                              &CAudEvent::Delete);
        EXPECT_EQ(ImportAudioFile(clip.get(), document_, file.c_str(), nullptr, 0, false, false,
                                  nullptr, false),
                  1);
        const std::int32_t total = clip->GetLength();
        // The tail is cut before the head, so `from + length` still refers to frames of the whole
        // file. For frames 50 to 150 of 200, first 150 to 200 goes and then 0 to 50, which leaves
        // 100.
        if (from + length < total)
            clip->DeleteRange(from + length, total);
        if (from > 0)
            clip->DeleteRange(0, from);
        EXPECT_EQ(clip->GetLength(), length);
        // The import marks files outside the audio folder; start unmarked,
        // as for a clip pasted from another project.
        clip->GetBlock(0).GetFile()->SetExternal(false);
        return clip;
    }
    struct Slice {
        std::u16string file;
        std::int32_t from, length;
    };
    // A loop clip with one slice a beat; with `repeatAfter` beats of
    // looping, the slices from there on are the repetitions.
    CStream* LoopClip(CTrack* track, const std::vector<Slice>& slices,
                      std::uint32_t repeatAfter = 0) {
        CStream* stream = CStream::CreateStream(track, track->GetStreamCount(),
                                                CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        for (std::size_t i = 0; i < slices.size(); ++i) {
            CEvent event(*Piece(slices[i].file, slices[i].from, slices[i].length));
            // Slices are placed one beat apart whatever their length in frames; what they play and
            // where they stand are independent of each other.
            event.SetTickValue(static_cast<std::int64_t>(i) * CStreamLoopRemix::kBeatUTicks);
            // Written straight into the stream's data at its end, so no notice is sent and no
            // audio track entry is made for the slices.
            EXPECT_EQ(stream->GetData()->InsertEvents(stream->GetEventCount(), event, 1, false), 1);
        }
        CStreamLoopRemix* remix = stream->EnsureLoopRemix();
        remix->SetLoopClip(TRUE);
        if (repeatAfter != 0) {
            // With repeatAfter 2 and four slices, the loop is two beats long, so slices 2 and 3
            // lie in the repeated part.
            remix->SetEnabled(TRUE);
            remix->SetBeats(repeatAfter);
        }
        return stream;
    }
    static CAudEvent& SliceOf(CStream* stream, std::int32_t index) {
        return *dynamic_cast<CAudEvent*>(stream->GetEvent(index)->GetAudioEvent());
    }
    static std::vector<std::int16_t> SamplesOf(const CAudEvent& audio) {
        std::vector<std::int16_t> samples(static_cast<std::size_t>(audio.GetLength()));
        EXPECT_EQ(audio.ReadInt16Samples(0, audio.GetLength(), samples.data()), 1);
        return samples;
    }
    static CAudEvent& AudioOf(CStream* stream) {
        return *dynamic_cast<CAudEvent*>(stream->GetEvent(0)->GetAudioEvent());
    }
    static std::u16string FileOf(CStream* stream) {
        const CRegion& block = AudioOf(stream).GetBlock(0);
        // An empty path stands for a block without a file, that is, for silence.
        return block.GetFile() != nullptr ? block.GetFile()->GetPath() : u"";
    }
    static std::vector<std::int16_t> Samples(CStream* stream) { return SamplesOf(AudioOf(stream)); }

    // Declared first and so destroyed last: the folder is still there while the audio layer and
    // the converter are taken down.
    vexil_test::ScopedConfigFolder home_;
    file_ref_test::ScopedFakeAudioLayer layer_;
    BridgeInPlaceConverter converter_;
};

// Two different questions are asked. Being outside the project looks at the audio folder alone,
// and marking also spares the engine's data folder. A shared file in the data folder is therefore
// outside and yet not marked.
TEST_F(SeqAudBridgeOutsideFilesTest, FilesAreOutsideUnlessInTheProjectFolderAndMarkedUnlessInEither) {
    CTrack* track = Track(1, -1);
    struct Case {
        const char* file;
        bool outside;  // outside the project's audio folder
        bool marked;   // outside both folders
    };
    const Case cases[] = {
        {"project/in.wav", false, false},
        {"data/shared.wav", true, false},
        {"elsewhere/far.wav", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CStream* stream = Clip(track, Wave(c.file, 50), 0, 50);
        EXPECT_EQ(bridge_->HasFilesOutsideProjectFolder(stream), c.outside ? TRUE : FALSE);
        // The mark is a flag on the file and starts cleared by the Clip helper. This query just
        // reads it, so a far file also answers FALSE until MarkExternalFiles has run.
        EXPECT_EQ(bridge_->UsesExternalFiles(stream), FALSE);
        EXPECT_EQ(bridge_->MarkExternalFiles(stream), c.marked ? TRUE : FALSE);
        EXPECT_EQ(bridge_->UsesExternalFiles(stream), c.marked ? TRUE : FALSE);
        EXPECT_EQ(AudioOf(stream).GetBlock(0).GetFile()->IsExternal(), c.marked);
    }
    // Without an answer from the engine nothing counts as outside.
    CStream* far = Clip(track, Wave("elsewhere/other.wav", 50), 0, 50);
    // An empty data folder is how the fake engine gives no answer. The file lies in neither
    // folder, but both calls must now say FALSE and leave the mark alone.
    layer_.factory.root_.config.dataFolder.clear();
    EXPECT_EQ(bridge_->HasFilesOutsideProjectFolder(far), FALSE);
    EXPECT_EQ(bridge_->MarkExternalFiles(far), FALSE);
    EXPECT_FALSE(AudioOf(far).GetBlock(0).GetFile()->IsExternal());
}

// Paths are collected in the order of first use and each file is named once, however many clips
// play parts of it.
TEST_F(SeqAudBridgeOutsideFilesTest, AFileUsedByThreeClipsIsListedOnce) {
    CTrack* first = Track(1, -1);
    CTrack* second = Track(2, -1);
    const std::u16string shared = Wave("elsewhere/shared.wav", 100);
    CStream* a = Clip(first, shared, 0, 40);
    Clip(first, shared, 40, 30);
    Clip(second, shared, 10, 20);
    CStream* own = Clip(second, Wave("project/own.wav", 30), 0, 30);

    std::vector<std::u16string> paths;
    EXPECT_TRUE(bridge_->CollectAudioFilePaths(&paths, nullptr));
    // The three clips over the shared file give one entry, ahead of the file that was met last.
    EXPECT_EQ(paths, (std::vector<std::u16string>{shared, Path("project/own.wav")}));
    // A filter lists only its stream's files; an earlier entry still counts.
    std::vector<std::u16string> one;
    EXPECT_TRUE(bridge_->CollectAudioFilePaths(&one, own));
    EXPECT_EQ(one, std::vector<std::u16string>{Path("project/own.wav")});
    EXPECT_TRUE(bridge_->CollectAudioFilePaths(&one, a));
    // The same vector is passed again without being emptied: the call adds to what is there, so
    // the filter for `a` brings the second path in beside the first.
    EXPECT_EQ(one.size(), 2u);
    std::vector<std::u16string> none;
    CStream* midi = CStream::CreateStream(first, first->GetStreamCount(), CStream::kTrackStream);
    // An empty stream has no audio files, and FALSE reports that nothing was collected.
    EXPECT_FALSE(bridge_->CollectAudioFilePaths(&none, midi));
    EXPECT_TRUE(none.empty());
}

// Copies whole files, one per outside file and not one per clip, and points the clips at the
// copies. Clips already playing from the target folder, files already there and the originals must
// all be left as they were.
TEST_F(SeqAudBridgeOutsideFilesTest, CopyingToAFolderCopiesEachFileOnceAndRelinksItsClips) {
    CTrack* first = Track(1, -1);
    CTrack* second = Track(2, -1);
    const std::u16string shared = Wave("elsewhere/shared.wav", 80, 3);
    const std::u16string other = Wave("data/other.wav", 40, 9);
    CStream* x = Clip(first, shared, 40, 30);
    CStream* y = Clip(second, shared, 10, 20);
    CStream* z = Clip(second, other, 0, 40);
    std::filesystem::create_directories(home_.path() / "unpacked");
    const std::u16string target = Path("unpacked");
    CStream* inside = Clip(first, Wave("unpacked/kept.wav", 20), 0, 20);
    // A file already under the title's first name is never written over.
    std::u16string taken;
    ASSERT_EQ(document_->CreateWaveFile(&taken, u"Song", 0, u"", target.c_str(), 1, false), 0);
    // Occupies the name that CreateWaveFile gave, so the copy has to move on to another one. The
    // word written here is read back at the end to show that the file was not touched.
    std::ofstream(platform::text::toUtf8(taken)) << "keep";
    // Samples and offsets are noted before the copy, since afterwards they can be read through the
    // new files alone.
    const std::vector<std::int16_t> before[] = {Samples(x), Samples(y), Samples(z)};
    const std::int32_t offsets[] = {AudioOf(x).GetBlock(0).fileOffset, AudioOf(y).GetBlock(0).fileOffset};

    EXPECT_TRUE(bridge_->CopyAudioToFolder(target, u"Song"));

    for (CStream* s : {x, y, z}) {
        const std::u16string now = FileOf(s);
        EXPECT_EQ(now.substr(0, now.rfind(u'/')), target);
        EXPECT_NE(now, taken);
        EXPECT_NE(platform::text::toUtf8(now).find("Song"), std::string::npos);
    }
    EXPECT_EQ(FileOf(x), FileOf(y)) << "one copy of a file two clips play";
    EXPECT_NE(FileOf(x), FileOf(z));
    EXPECT_EQ(Samples(x), before[0]);
    EXPECT_EQ(Samples(y), before[1]);
    EXPECT_EQ(Samples(z), before[2]);
    // The offset stays because the entire file was copied, unlike a consolidation, which renders
    // just the part that is played and starts it at 0.
    EXPECT_EQ(AudioOf(x).GetBlock(0).fileOffset, offsets[0]);
    EXPECT_EQ(AudioOf(y).GetBlock(0).fileOffset, offsets[1]);
    EXPECT_EQ(FileOf(inside), Path("unpacked/kept.wav"));
    std::string kept;
    std::ifstream(platform::text::toUtf8(taken)) >> kept;
    EXPECT_EQ(kept, "keep");
    for (const std::u16string& original : {shared, other})
        EXPECT_TRUE(std::filesystem::exists(platform::text::toUtf8(original)));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home_.path() / "unpacked")) ++files;
    // One file was there before, one was planted under the taken name, and the shared and the
    // other file add one copy each.
    EXPECT_EQ(files, 4u) << "kept.wav, the taken name and one copy of each outside file";

    // A folder that is not there copies nothing and leaves the clips alone.
    const std::u16string now = FileOf(z);
    EXPECT_FALSE(bridge_->CopyAudioToFolder(Path("missing"), u"Song"));
    EXPECT_EQ(FileOf(z), now);
}

// Consolidating renders the played range of each outside clip into the project folder. In shared
// mode two clips over the same range end up on one file; unshared, each gets its own, along with a
// broadcast time reference.
TEST_F(SeqAudBridgeOutsideFilesTest, ClipsOverOneOutsideRangeShareTheirNewFileUnlessUnshared) {
    seq_->SetFilePath(CString(u"/songs/Harbour.prj"));
    for (const BOOL unshared : {FALSE, TRUE}) {
        SCOPED_TRACE(unshared ? "unshared" : "shared");
        // The second pass uses new tracks and files in the same project; the tracks of the first
        // pass stay, which matters for the position counted below.
        CTrack* named = Track(unshared ? 11 : 1, -1);
        named->SetName(CString(u"Bass"));
        CTrack* unnamed = Track(unshared ? 12 : 2, -1);
        const std::u16string outside = Wave(unshared ? "elsewhere/b.wav" : "elsewhere/a.wav", 200, 7);
        CStream* x = Clip(named, outside, 50, 100);
        CStream* y = Clip(unnamed, outside, 50, 100);
        CStream* inside = Clip(unnamed, Wave(unshared ? "project/i2.wav" : "project/i1.wav", 20), 0, 20);
        const std::vector<std::int16_t> before = Samples(x);
        const std::u16string insideFile = FileOf(inside);

        EXPECT_TRUE(bridge_->ConsolidateAudio(u"Harbour", unshared));

        for (CStream* s : {x, y}) {
            const std::u16string now = FileOf(s);
            EXPECT_NE(now, outside);
            EXPECT_EQ(now.substr(0, now.rfind(u'/')), Path("project"));
            EXPECT_TRUE(std::filesystem::exists(platform::text::toUtf8(now)));
            EXPECT_EQ(Samples(s), before);
            // Just frames 50 to 150 were written, so the clip now begins at the start of its file.
            EXPECT_EQ(AudioOf(s).GetBlock(0).fileOffset, 0);
            // -1 means that the clip has no broadcast record. It gets one in unshared mode, where
            // the file belongs to a single clip and can carry that clip's own time.
            EXPECT_EQ(AudioOf(s).GetBroadcastTimeReference() != -1, unshared != FALSE);
            EXPECT_FALSE(bridge_->HasFilesOutsideProjectFolder(s));
        }
        EXPECT_EQ(FileOf(x) == FileOf(y), unshared == FALSE);
        const std::string xName = platform::text::toUtf8(FileOf(x));
        // In shared mode the common file is named after the first clip's track, the one with a
        // name.
        EXPECT_NE(xName.find("Bass"), std::string::npos) << xName;
        if (unshared) {
            // The unnamed track is named after its position.
            const std::string yName = platform::text::toUtf8(FileOf(y));
            // By the second pass the project holds tracks 1, 2, 11 and 12, so the unnamed one
            // stands fourth, whatever its id.
            EXPECT_NE(yName.find("Track 4"), std::string::npos) << yName;
        }
        // A clip already in the project keeps its file; the old file stays.
        EXPECT_EQ(FileOf(inside), insideFile);
        EXPECT_TRUE(std::filesystem::exists(platform::text::toUtf8(outside)));
    }
}

TEST_F(SeqAudBridgeOutsideFilesTest, NothingOutsideConsolidatesNothing) {
    CTrack* track = Track(1, -1);
    CStream* inside = Clip(track, Wave("project/in.wav", 30), 0, 30);
    const std::u16string file = FileOf(inside);
    // FALSE says that there was nothing to do, and the clip's file is not rendered anew.
    EXPECT_FALSE(bridge_->ConsolidateAudio(u"Song", FALSE));
    EXPECT_EQ(FileOf(inside), file);
}

TEST_F(SeqAudBridgeOutsideFilesTest, AClipRenderedIntoTheProjectIsNamedAfterTheProject) {
    seq_->SetFilePath(CString(u"/songs/Night Drive.prj"));
    CTrack* track = Track(1, -1);
    track->SetName(CString(u"Keys"));
    CStream* stream = Clip(track, Wave("elsewhere/keys.wav", 120, 3), 20, 60);
    const std::vector<std::int16_t> before = Samples(stream);

    // The passes build on each other: the second starts from the file that the first one wrote,
    // which already lies in the project, and must still produce a new file.
    for (const BOOL unshared : {FALSE, TRUE}) {
        SCOPED_TRACE(unshared ? "unshared" : "shared");
        const std::u16string old = FileOf(stream);
        EXPECT_TRUE(bridge_->RenderClipToProjectFile(stream, &AudioOf(stream), unshared));
        const std::u16string now = FileOf(stream);
        EXPECT_NE(now, old);
        EXPECT_EQ(now.substr(0, now.rfind(u'/')), Path("project"));
        // The name is cut out of the path first, so that a folder name cannot satisfy the search
        // for the project or track name.
        const std::string name = platform::text::toUtf8(now.substr(now.rfind(u'/') + 1));
        EXPECT_NE(name.find("Night Drive"), std::string::npos) << name;
        EXPECT_NE(name.find("Keys"), std::string::npos) << name;
        EXPECT_EQ(Samples(stream), before);
        // The second pass renders a clip that already has a broadcast record.
        EXPECT_EQ(AudioOf(stream).GetBroadcastTimeReference() != -1, unshared != FALSE);
    }
}

// What a loop clip's slices play, slice by slice: file and offset.
struct SlicePlace {
    std::u16string file;
    std::int32_t offset;
    std::int32_t length;
    // Compares file, offset and length together, which lets whole lists of slices be compared
    // before and after a call.
    bool operator==(const SlicePlace&) const = default;
};

std::vector<SlicePlace> PlacesOf(CStream* stream) {
    std::vector<SlicePlace> places;
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        const CAudEvent& slice =
            *dynamic_cast<CAudEvent*>(stream->GetEvent(i)->GetAudioEvent());
        const CRegion& block = slice.GetBlock(0);
        // Reads the first block of each slice; the slices built by LoopClip have a single one.
        places.push_back({block.GetFile() != nullptr ? block.GetFile()->GetPath() : u"",
                          block.fileOffset, block.length});
    }
    return places;
}

// Neighbouring slices that continue each other in the same file form a run, and each run is
// written as one new file. The slices then point into it at growing offsets, so the loop plays the
// same samples from fewer files.
TEST_F(SeqAudBridgeOutsideFilesTest, ALoopClipsRunsOfSlicesBecomeOneNewFileEach) {
    CTrack* track = Track(1, -1);
    track->SetName(CString(u"Drums"));
    const std::u16string a = Wave("elsewhere/loop-a.wav", 200, 11);
    const std::u16string b = Wave("elsewhere/loop-b.wav", 200, 500);
    struct Case {
        const char* name;
        std::vector<Slice> slices;
        std::uint32_t repeatAfter;
        std::vector<std::int32_t> offsets;  // expected, slice by slice
        std::vector<int> runs;              // which new file each slice plays
    };
    // In the first row the ranges 10-40, 40-60, 60-85 and 85-100 touch, so they share one file and
    // start at the sums of the lengths before them: 0, 30, 50, 75. A change of file, or the gap
    // between 40 and 50, starts a new file at offset 0.
    const Case cases[] = {
        {"four slices in a row", {{a, 10, 30}, {a, 40, 20}, {a, 60, 25}, {a, 85, 15}}, 0,
         {0, 30, 50, 75}, {0, 0, 0, 0}},
        {"two files", {{a, 10, 30}, {a, 40, 20}, {b, 5, 25}, {b, 30, 15}}, 0,
         {0, 30, 0, 25}, {0, 0, 1, 1}},
        {"a gap in one file", {{a, 10, 30}, {a, 50, 20}}, 0, {0, 0}, {0, 1}},
        // Slices 2 and 3 repeat slices 0 and 1; the repetitions follow.
        {"repetitions", {{a, 10, 30}, {a, 40, 20}, {a, 10, 30}, {a, 40, 20}}, 2,
         {0, 30, 0, 30}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStream* loop = LoopClip(track, c.slices, c.repeatAfter);
        std::vector<std::vector<std::int16_t>> before;
        for (std::int32_t i = 0; i < loop->GetEventCount(); ++i)
            before.push_back(SamplesOf(SliceOf(loop, i)));

        EXPECT_TRUE(bridge_->ConsolidateLoopClip(loop, FALSE, FALSE));

        const std::vector<SlicePlace> places = PlacesOf(loop);
        ASSERT_EQ(places.size(), c.slices.size());
        std::vector<std::u16string> files;
        for (std::size_t i = 0; i < places.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(places[i].offset, c.offsets[i]);
            EXPECT_EQ(places[i].length, c.slices[i].length);
            EXPECT_EQ(places[i].file.substr(0, places[i].file.rfind(u'/')), Path("project"));
            EXPECT_EQ(SamplesOf(SliceOf(loop, static_cast<std::int32_t>(i))), before[i]);
            // The run number equals the count of files seen so far just at the first slice of a
            // new run. Its file is remembered there, and later slices of the run are compared with
            // it.
            if (static_cast<std::size_t>(c.runs[i]) == files.size())
                files.push_back(places[i].file);
            EXPECT_EQ(places[i].file, files[static_cast<std::size_t>(c.runs[i])]);
        }
        // One new file per run, each named after the track.
        for (const std::u16string& file : files)
            EXPECT_NE(platform::text::toUtf8(file).find("Drums"), std::string::npos);
        // Neighbouring runs must not have been put into the same file.
        for (std::size_t i = 1; i < files.size(); ++i)
            EXPECT_NE(files[i], files[i - 1]);
        EXPECT_FALSE(bridge_->HasFilesOutsideProjectFolder(loop));
    }
}

// In shared mode a loop clip may reuse the files made for an earlier one, but only when all of its
// slices match. The three slices 20-60, 60-90 and 90-140 touch, so the new file has them at 0, 40
// and 70.
TEST_F(SeqAudBridgeOutsideFilesTest, LoopClipsOverTheSameSlicesShareTheirFilesUnlessUnshared) {
    const std::u16string outside = Wave("elsewhere/groove.wav", 300, 3);
    const std::vector<Slice> slices = {{outside, 20, 40}, {outside, 60, 30}, {outside, 90, 50}};
    for (const BOOL unshared : {FALSE, TRUE}) {
        SCOPED_TRACE(unshared ? "unshared" : "shared");
        CTrack* first = Track(unshared ? 11 : 1, -1);
        CTrack* second = Track(unshared ? 12 : 2, -1);
        CStream* x = LoopClip(first, slices);
        CStream* y = LoopClip(second, slices);
        // A clip over other slices of the same file takes a file of its own.
        CStream* z = LoopClip(second, {{outside, 20, 40}, {outside, 200, 30}});

        EXPECT_TRUE(bridge_->ConsolidateAudio(u"Groove", unshared));

        const std::vector<SlicePlace> xs = PlacesOf(x), ys = PlacesOf(y), zs = PlacesOf(z);
        EXPECT_EQ(xs, (std::vector<SlicePlace>{{xs[0].file, 0, 40}, {xs[0].file, 40, 30},
                                               {xs[0].file, 70, 50}}));
        // Equal lists mean the same file, offsets and lengths throughout. In unshared mode the
        // offsets agree but the files differ.
        EXPECT_EQ(xs == ys, unshared == FALSE);
        EXPECT_EQ(ys[0].offset, 0);
        EXPECT_EQ(ys[2].offset, 70);
        // The first slice of `z` plays the same frames as that of `x`, yet gets another file:
        // sharing goes by the whole set of slices, not slice by slice. Its two slices lie apart in
        // the source, so they also make two files.
        EXPECT_NE(zs[0].file, xs[0].file);
        EXPECT_NE(zs[1].file, zs[0].file);
        for (CStream* s : {x, y, z})
            EXPECT_FALSE(bridge_->HasFilesOutsideProjectFolder(s));
    }
    // Outside one project consolidation nothing is remembered.
    CTrack* third = Track(21, -1);
    // The slices are the same as before, but the memory of files made ends with the project
    // consolidation, so there is nothing to relink to.
    EXPECT_FALSE(bridge_->RelinkLoopClipFromCache(LoopClip(third, slices)));
}

TEST_F(SeqAudBridgeOutsideFilesTest, ALoopClipKeepsItsFilesWhenItCannotBeConsolidated) {
    CTrack* track = Track(1, -1);
    const std::u16string outside = Wave("elsewhere/loop.wav", 100);
    const std::vector<Slice> slices = {{outside, 0, 30}, {outside, 30, 30}, {outside, 70, 20}};

    // A stream that is no loop clip.
    CStream* plain = LoopClip(track, slices);
    // The helper makes a loop clip; clearing the flag leaves the same slices in a stream that both
    // loop calls must refuse.
    plain->GetLoopRemix()->SetLoopClip(FALSE);
    const std::vector<SlicePlace> plainBefore = PlacesOf(plain);
    EXPECT_FALSE(bridge_->ConsolidateLoopClip(plain, FALSE, TRUE));
    EXPECT_FALSE(bridge_->RelinkLoopClipFromCache(plain));
    EXPECT_EQ(PlacesOf(plain), plainBefore);

    // No new file can be written: no slice moves and no file record stays.
    CStream* loop = LoopClip(track, slices);
    const std::vector<SlicePlace> before = PlacesOf(loop);
    // Counts the file records before the attempt, so that a record made for the failed file and
    // not taken back would show.
    const std::int32_t records = CFileRef::GetListCount();
    std::filesystem::remove_all(home_.path() / "project");
    { std::ofstream blocker(home_.path() / "project"); }
    // The project folder has been replaced by a plain file of the same name, so no file can be
    // created under that path. The call has to fail as a whole, leaving even the first run where
    // it was.
    EXPECT_FALSE(bridge_->ConsolidateLoopClip(loop, FALSE, TRUE));
    EXPECT_EQ(PlacesOf(loop), before);
    EXPECT_EQ(CFileRef::GetListCount(), records);
}

TEST_F(SeqAudBridgeOutsideFilesTest, ALoopClipsNewFileRecordGoesWithItsLastSlice) {
    CTrack* track = Track(1, -1);
    const std::u16string outside = Wave("elsewhere/loop.wav", 100);
    CStream* loop = LoopClip(track, {{outside, 0, 30}, {outside, 30, 30}, {outside, 60, 40}});
    // The three slices touch, so they come out as one run in one file, and one record is shared by
    // all of them.
    ASSERT_TRUE(bridge_->ConsolidateLoopClip(loop, FALSE, FALSE));
    const std::u16string made = PlacesOf(loop)[0].file;
    CFileRef* record = CFileRef::Find(made.c_str());
    ASSERT_NE(record, nullptr);
    // Each slice holds one reference: the file is not kept by anything else.
    EXPECT_EQ(record->GetRefCount(), 3u);
    // Destroying the stream destroys its slices and with them their references. The record is then
    // looked up by path again, because the old pointer can no longer be used.
    CStream::DestroyStream(loop);
    EXPECT_EQ(CFileRef::Find(made.c_str()), nullptr);
}
