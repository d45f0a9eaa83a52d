// The sequencer-audio bridge over a project whose document is the audio
// layer's: creation flags of new audio tracks, strip settings reaching them
// (mute masks, gain law, solo, archive, output port, input and arm), the
// active document and the plug-in states kept until a project is read.
#include "audio/data/seq_aud_bridge.h"

#include <gtest/gtest.h>

#include <memory>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_track.h"
#include "audio/data/aud_transport.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/track.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "platform/com/persist.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/persist_fixtures.h"

namespace {

// Makes each project's document an audio-layer document over a graph fake.
class BridgeDocumentFactory final : public IAudioDocumentFactory {
public:
    BridgeDocumentFactory() { SetAudioDocumentFactory(this); }
    ~BridgeDocumentFactory() { SetAudioDocumentFactory(nullptr); }
    IAudioDocument* CreateAudioDocument(IAutomationDoc* automationDoc, std::int32_t,
                                        std::int32_t, std::uint32_t) override {
        auto graph = std::make_unique<vexil_test::FakeTopologyManager>();
        topology = graph.get();
        last = CAudDocument::Create(automationDoc ? automationDoc : &automation, 44100, 16, 0,
                                    std::move(graph));
        return last;
    }
    automation_test::FakeAutomationDoc automation;
    vexil_test::FakeTopologyManager* topology = nullptr;
    CAudDocument* last = nullptr;
};

// Counts its references; every other operation is refused.
class BridgeCountedPlugIn final : public IPersistStream {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    ULONG refs = 1;
};

class SeqAudBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        document_ = factory_.last;
        ASSERT_EQ(static_cast<IAudioDocument*>(document_), seq_->GetAudioDocument());
        bridge_ = CSeqAudBridge::Create(seq_);
        ASSERT_NE(bridge_, nullptr);
        ASSERT_EQ(bridge_->GetDocument(), document_);
    }
    void TearDown() override {
        SetSeqBeingLoaded(nullptr);
        SetActiveAudioDocument(nullptr);
        CSeqAudBridge::Delete(bridge_);
        CSeq::Destroy(seq_);
    }
    // A track of the project placed in the graph's track order; port -1 makes
    // an audio track.
    CTrack* Track(std::int32_t id, std::int32_t port) {
        CTrack* track = CTrack::CreateTrack(seq_, id, port, 1);
        EXPECT_NE(track, nullptr);
        if (id != CTrack::kSpecialId)
            factory_.topology->tracks.push_back(id);
        return track;
    }

    vexil_test::Journal journal_;
    vexil_test::FakeSeqEngineState engine_{&journal_};
    BridgeDocumentFactory factory_;
    CSeq* seq_ = nullptr;
    CAudDocument* document_ = nullptr;
    CSeqAudBridge* bridge_ = nullptr;
};

TEST_F(SeqAudBridgeTest, CreationFlagsFollowHowAndForWhatTheTrackIsMade) {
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
        SetSeqBeingLoaded(c.loading ? seq_ : nullptr);
        CAudTrack* aud = nullptr;
        EXPECT_TRUE(bridge_->EnsureAudTrack(track, &aud, 0x1));
        ASSERT_NE(aud, nullptr);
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
    bridge_ = nullptr;
    CSeq* other = CSeq::CreateDefault();
    ASSERT_NE(other, nullptr);
    CSeqAudBridge* otherBridge = CSeqAudBridge::Create(other);
    CTrack* track = CTrack::CreateTrack(other, 5, -1, 1);
    factory_.topology->tracks.push_back(5);
    ASSERT_TRUE(otherBridge->EnsureAudTrack(track, nullptr, 0x1));
    EXPECT_EQ(factory_.topology->sources[5].flags, 0u);
    CSeqAudBridge::Delete(otherBridge);
    CSeq::Destroy(other);
    bridge_ = CSeqAudBridge::Create(seq_);
}

TEST_F(SeqAudBridgeTest, ANewAudioTrackMovesLastAndTakesTheStrip) {
    CTrack* first = Track(1, -1);
    Track(2, -1);
    first->GetStrip().statusFlags = 0x01;  // muted by the user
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
    EXPECT_FALSE(bridge_->EnsureAudTrack(nullptr, nullptr, 0));
}

TEST_F(SeqAudBridgeTest, StripChangesReachTheAudioTrack) {
    CTrack* track = Track(3, -1);
    CStrip& strip = track->GetStrip();
    // Nothing happens before the audio track exists.
    strip.gain = 0.0;
    bridge_->OnStripGainChanged(track);
    bridge_->OnStripMuteChanged(track);
    EXPECT_EQ(bridge_->GetAudTrack(3), nullptr);

    ASSERT_TRUE(bridge_->EnsureAudTrack(track, nullptr, 0));
    CAudTrack* aud = bridge_->GetAudTrack(3);
    ASSERT_NE(aud, nullptr);
    struct GainCase {
        double value;
        float db;
    };
    for (const GainCase& g : {GainCase{0.5, 0.0f}, GainCase{1.0, 18.0f}, GainCase{0.0, -18.0f}}) {
        strip.gain = g.value;
        bridge_->OnStripGainChanged(track);
        EXPECT_FLOAT_EQ(aud->GetGainDb(), g.db) << g.value;
    }
    struct MuteCase {
        std::uint8_t status;
        bool muted;
    };
    // The user's own mute bit (0x01) counts only when the track is made.
    for (const MuteCase& m : {MuteCase{0x08, true}, MuteCase{0x04, false}, MuteCase{0x01, false},
                              MuteCase{0x00, false}}) {
        strip.statusFlags = m.status;
        bridge_->OnStripMuteChanged(track);
        EXPECT_EQ(aud->IsMuted(), m.muted) << int(m.status);
    }
    strip.archived = TRUE;
    bridge_->OnStripArchivedChanged(track);
    EXPECT_TRUE(aud->IsArchived());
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
    bridge_->OnStripOutputPortChanged(track);
    EXPECT_TRUE(aud->IsMidiTrack());
    EXPECT_FALSE(aud->IsRecordArmed());
    EXPECT_EQ(aud->GetInputPort(), -1);
    strip.port = -1;
    bridge_->OnStripOutputPortChanged(track);
    EXPECT_FALSE(aud->IsMidiTrack());
    EXPECT_TRUE(aud->IsRecordArmed());

    // Solo creates a missing audio track; arm and input do so only for an
    // audio track.
    CTrack* midi = Track(4, 1);
    midi->GetStrip().solo = TRUE;
    bridge_->OnStripSoloChanged(midi);
    ASSERT_NE(bridge_->GetAudTrack(4), nullptr);
    EXPECT_TRUE(bridge_->GetAudTrack(4)->IsSolo());
    CTrack* midi2 = Track(6, 1);
    bridge_->OnStripArmChanged(midi2);
    bridge_->OnStripInputChanged(midi2);
    EXPECT_EQ(bridge_->GetAudTrack(6), nullptr);

    bridge_->OnTrackDestroyed(track);
    EXPECT_EQ(bridge_->GetAudTrack(3), nullptr);
}

TEST_F(SeqAudBridgeTest, ActiveDocumentAndAudioEvents) {
    bridge_->SetDocumentActive(0);
    EXPECT_EQ(GetActiveAudioDocument(), document_);
    DetachAudioDocumentOnStop();
    EXPECT_EQ(GetActiveAudioDocument(), nullptr);

    EXPECT_FALSE(bridge_->HasAudioEvents());
    CTrack* track = Track(1, -1);
    bridge_->OnTrackCreated(track, 0);
    CAudTrack* aud = bridge_->GetAudTrack(1);
    ASSERT_NE(aud, nullptr);
    EXPECT_FALSE(bridge_->HasAudioEvents());
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
    ASSERT_EQ(clip->InsertSilence(0, 100), 1);
    aud->InsertEvent(0, clip.get(), nullptr, nullptr, false);
    EXPECT_TRUE(bridge_->HasAudioEvents());
    aud->ClearEvents();
}

TEST_F(SeqAudBridgeTest, WaveEventsJoinAndLeaveTheAudioTrackAtTheirSampleTime) {
    CTrack* track = Track(1, -1);
    track->GetStrip().patch = 5;
    CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
    ASSERT_EQ(clip->InsertSilence(0, 100), 1);
    clip->SetReservedC(0);
    CEvent wave(*clip);
    wave.SetTick(960);  // one quarter note
    ASSERT_EQ(stream->InsertEvent(0, wave), 1);
    ASSERT_EQ(stream->GetStreamClass(), CStream::kClassAudio);

    // The first event makes the audio track; at the default 100 beats per
    // minute and 44.1 kHz a quarter note is 26460 samples.
    const CEvent* stored = stream->GetEvent(0);
    ASSERT_TRUE(bridge_->OnStreamEventAdded(stream, *stored));
    CAudTrack* aud = bridge_->GetAudTrack(1);
    ASSERT_NE(aud, nullptr);
    ASSERT_EQ(aud->GetEventCount(), 1);
    std::int32_t start = 0;
    CAudEvent* entry = nullptr;
    aud->GetEventAt(0, &start, &entry);
    EXPECT_EQ(start, 26460);
    EXPECT_EQ(entry, stored->GetAudioEvent());
    EXPECT_EQ(entry->GetReservedC(), 5);  // the strip's program

    bridge_->OnStreamEventRemoved(stream, *stored);
    EXPECT_EQ(aud->GetEventCount(), 0);

    CEvent later(*clip);
    later.SetTick(1920);
    ASSERT_EQ(stream->InsertEvent(1, later), 1);
    bridge_->AddStreamEvents(stream);
    ASSERT_EQ(aud->GetEventCount(), 2);
    aud->GetEventAt(1, &start, &entry);
    EXPECT_EQ(start, 52920);
    bridge_->OnStreamRemoved(stream);
    EXPECT_EQ(aud->GetEventCount(), 0);

    // Not a WAVE event: nothing joins.
    CEvent note;
    EXPECT_FALSE(bridge_->OnStreamEventAdded(stream, note));
    EXPECT_EQ(aud->GetEventCount(), 0);
}

TEST_F(SeqAudBridgeTest, DeferredPlugInStatesAreHeldAndReleased) {
    BridgeCountedPlugIn plugIn;
    auto first = persist_test::MemoryStream();
    auto second = persist_test::MemoryStream();
    EXPECT_FALSE(bridge_->DeferPlugInLoad(nullptr, first.Get()));
    EXPECT_FALSE(bridge_->DeferPlugInLoad(&plugIn, nullptr));
    ASSERT_TRUE(bridge_->DeferPlugInLoad(&plugIn, first.Get()));
    EXPECT_EQ(plugIn.refs, 2u);
    // A later state for the same plug-in replaces the first.
    ASSERT_TRUE(bridge_->DeferPlugInLoad(&plugIn, second.Get()));
    EXPECT_EQ(bridge_->GetDeferredLoadCount(), 1u);
    EXPECT_EQ(plugIn.refs, 2u);
    first->AddRef();
    EXPECT_EQ(first->Release(), 1u);  // only the test's own reference left
    second->AddRef();
    EXPECT_EQ(second->Release(), 2u);
    CSeqAudBridge::Delete(bridge_);
    bridge_ = nullptr;
    EXPECT_EQ(plugIn.refs, 1u);
    second->AddRef();
    EXPECT_EQ(second->Release(), 1u);
}

}  // namespace
