// The recorded MIDI input spread over the tracks that record: each track
// takes what its input filter lets through, into a new stream per record
// stream; input a soft synth sent back goes only to the tracks playing that
// synth unless the echo-to-all option is on; audio stays in its record stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "interfaces/mfx_filters.h"
#include "midi/host/synth_rack.h"
#include "midi/ports/port_enum.h"
#include "midi/ports/port_selection.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_seq_project.h"
#include "ui/shell/recorded_input.h"

namespace {

using shell::DistributeRecordedEvents;

constexpr std::uint16_t kKeyboard = 3;  // an input device id
constexpr std::uint16_t kPads = 5;

CEvent Note(std::int32_t tick, std::uint8_t channel, std::uint8_t key, std::uint16_t port) {
    CEvent e(CEvent::NOTE);
    e.SetChannel(channel);
    e.SetKey(key);
    e.SetVelocity(100);
    e.SetTick(tick);
    e.SetOwnerWord(port);
    return e;
}

CEvent Sysx(std::int32_t tick, std::uint16_t port) {
    CEvent e(CEvent::SYSXDATA);
    const std::uint8_t bytes[] = {0xF0, 0x7E, 0x01, 0xF7};
    e.SetSysxData(bytes, sizeof bytes);
    e.SetTick(tick);
    e.SetOwnerWord(port);
    return e;
}

// A synth object whose host face is itself: what the recording compares the
// source of synth input with.
class HostFaceSynth final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        if (riid == IID_SynthHostFace || riid == platform::com::uuidof<IUnknown>()) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }  // lives on the test's stack
    ULONG refs = 1;
};

class RecordedInputTest : public vexil_test::SeqFixture {
protected:
    RecordedInputTest() {
        SetSynthRackFactory(&SynthRackFactory());
        SetProjectMidiPortsLookup([](CBaseSeqCont* project) -> IProjectMidiPorts* {
            auto* seq = dynamic_cast<CSeq*>(project);
            return seq ? dynamic_cast<CSynthRack*>(seq->GetSynthRack()) : nullptr;
        });
        // The engine's input ports: a filter that leaves out a channel of
        // one of them is no longer "all inputs".
        inPorts.ports = {{kKeyboard, 0}, {kPads, 0}};
        CreateSeq();
        AddTracks({1, 2, 3});
        SetEchoDxiInputToAllMidiTracks(0);
    }
    ~RecordedInputTest() override {
        for (CStream* s : made)
            CStream::DestroyStream(s);
        for (CStream* s : records)
            CStream::DestroyStream(s);
        ResetRecordedEvents();
        if (seq) {
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
            seq = nullptr;
        }
        SetProjectMidiPortsLookup(nullptr);
        SetSynthRackFactory(nullptr);
    }

    CTrack* Track(std::int32_t id) {
        CTrack* track = nullptr;
        for (std::int32_t p = 0; p < seq->GetTrackCount(TRUE); ++p)
            if (SUCCEEDED(seq->GetTrack(p, &track)) && track->GetIndex() == id)
                return track;
        return nullptr;
    }
    void Filter(std::int32_t id, std::uint16_t port, std::uint32_t mask) {
        Track(id)->GetStrip().inputFilter.SetChannelMask(port, mask);
    }
    // A record stream on track 1, as the engine leaves one.
    CStream* Record(std::initializer_list<CEvent> events, std::int32_t take = 0) {
        CStream* s = CStream::CreateStream(Track(1), 0, CStream::kPending);
        EXPECT_NE(s, nullptr);
        s->SetTakeNumber(take);
        for (const CEvent& e : events)
            EXPECT_EQ(s->AppendEvent(e), 1);
        records.push_back(s);
        return s;
    }
    HRESULT Distribute(std::set<std::int32_t> recording) {
        return DistributeRecordedEvents(
            seq, [recording](CTrack* t) { return recording.count(t->GetIndex()) != 0; }, &records,
            &made);
    }
    // Two synths without audio outputs in the project's rack, track 2
    // playing the first and track 3 the second; every track takes the
    // keyboard.
    void PlaySynthsOnTracks2And3() {
        auto* rack = dynamic_cast<CSynthRack*>(seq->GetSynthRack());
        ASSERT_NE(rack, nullptr);
        const GUID kind = GUID_NULL;  // no audio outputs: no capsule needed
        ASSERT_TRUE(SUCCEEDED(rack->InsertSynth(platform::com::guidOf("6A000001-1111-4222-8333-0000000000A1"),
                                                &synthA, u"One", platform::com::guidOf("00000001-0000-4000-8000-000000000000"),
                                                kind, 0, TRUE, 1)));
        ASSERT_TRUE(SUCCEEDED(rack->InsertSynth(platform::com::guidOf("6A000001-1111-4222-8333-0000000000A2"),
                                                &synthB, u"Two", platform::com::guidOf("00000002-0000-4000-8000-000000000000"),
                                                kind, 0, TRUE, 1)));
        const std::int32_t firstPort = GetMidiOutPortCount();
        ASSERT_TRUE(COutPortEnum(seq).IsSynthPort(firstPort + 1));
        Track(2)->GetStrip().port.store(firstPort);      // plays the first synth
        Track(3)->GetStrip().port.store(firstPort + 1);  // plays the second
        for (std::int32_t id : {1, 2, 3})
            Filter(id, kKeyboard, 0xFFFF);
    }
    static const IMfxInputPort* SourceOf(HostFaceSynth& synth) {
        return reinterpret_cast<const IMfxInputPort*>(static_cast<IUnknown*>(&synth));
    }
    // What a new stream holds, as (track, take, kind, channel, key or -1, tick).
    struct Got {
        std::int32_t track, take, kind, channel, key, tick;
        bool operator==(const Got&) const = default;
    };
    std::vector<Got> Contents() {
        std::vector<Got> out;
        for (CStream* s : made) {
            auto* track = static_cast<CTrack*>(s->GetTrack());
            for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
                CEvent e;
                s->GetEventAbs(&e, i);
                const bool note = e.GetKind() == CEvent::NOTE;
                out.push_back({track->GetIndex(), s->GetTakeNumber(), e.GetKind(), e.GetChannel(),
                               note ? e.GetKey() : -1, e.GetTick()});
            }
        }
        return out;
    }

    vexil_test::ScopedConfigFolder config;
    vexil_test::FakeMidiInPorts inPorts;
    vexil_test::FakeAudioEventLayer audioLayer;
    // Outlive the project, whose rack may still hold them.
    HostFaceSynth synthA, synthB;
    std::vector<CStream*> records;
    std::vector<CStream*> made;
};

TEST_F(RecordedInputTest, EachTrackTakesWhatItsFilterLetsThrough) {
    Filter(1, kKeyboard, 1u << 3);             // channel 4 (index 3) only
    Filter(2, kKeyboard, 0xFFFF & ~(1u << 3));  // every channel but that one
    Filter(2, kPads, 1u << 9);
    Filter(3, kKeyboard, 0xFFFF);  // not recording
    Record({Note(10, 3, 60, kKeyboard), Note(20, 0, 62, kKeyboard), Note(30, 9, 36, kPads),
            Note(40, 9, 38, kKeyboard), Note(50, 1, 64, 7)},
           2);
    ASSERT_EQ(Distribute({1, 2}), S_OK);
    EXPECT_EQ(Contents(), (std::vector<Got>{
                              {1, 2, CEvent::NOTE, 3, 60, 10},
                              {2, 2, CEvent::NOTE, 0, 62, 20},
                              {2, 2, CEvent::NOTE, 9, 36, 30},
                              {2, 2, CEvent::NOTE, 9, 38, 40},
                          }));
    // The MIDI-only record stream has been used up and destroyed.
    EXPECT_TRUE(records.empty());
    for (CStream* s : made)
        EXPECT_EQ(s->GetStreamKind(), CStream::kPending);
}

TEST_F(RecordedInputTest, EventsWithoutAChannelTakeTheLastTracksFirstAcceptedChannel) {
    Filter(1, kKeyboard, 1u << 6);
    Filter(2, kKeyboard, (1u << 4) | (1u << 11));
    Record({Sysx(5, kKeyboard), Sysx(6, kPads)});
    ASSERT_EQ(Distribute({1, 2}), S_OK);
    // Track 2 decides channel 4, which track 1 does not accept; nobody takes
    // the pads' port, so that message is dropped.
    ASSERT_EQ(Contents(), (std::vector<Got>{{2, 0, CEvent::SYSXDATA, 0, -1, 5}}));
}

TEST_F(RecordedInputTest, StreamsAreMadePerRecordStreamAndTrackFromTheLastStreamOn) {
    Filter(1, kKeyboard, 0xFFFF);
    Filter(2, kKeyboard, 0xFFFF);
    Record({Note(10, 0, 60, kKeyboard)}, 0);
    Record({Note(99, 0, 61, kKeyboard), Note(120, 0, 62, kKeyboard)}, 1);
    ASSERT_EQ(Distribute({1, 2}), S_OK);
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(Contents(), (std::vector<Got>{
                              {1, 1, CEvent::NOTE, 0, 61, 99},
                              {1, 1, CEvent::NOTE, 0, 62, 120},
                              {2, 1, CEvent::NOTE, 0, 61, 99},
                              {2, 1, CEvent::NOTE, 0, 62, 120},
                              {1, 0, CEvent::NOTE, 0, 60, 10},
                              {2, 0, CEvent::NOTE, 0, 60, 10},
                          }));
}

// A stream made for a track takes the record stream's take index counted on from the takes the
// track already holds (a track that never counted holds one).
TEST_F(RecordedInputTest, NewStreamsCountTheirTakeIndexOnFromTheTracksTakes) {
    Filter(1, kKeyboard, 0xFFFF);
    Filter(2, kKeyboard, 0xFFFF);
    Track(2)->SetTakeCountValid();
    Track(2)->SetTakeCount(4);
    CStream* record = Record({Note(10, 0, 60, kKeyboard)}, 2);
    record->SetTakeIndex(2);
    ASSERT_EQ(Distribute({1, 2}), S_OK);
    ASSERT_EQ(made.size(), 2u);
    std::map<std::int32_t, std::int32_t> indexByTrack;
    for (CStream* s : made)
        indexByTrack[static_cast<CTrack*>(s->GetTrack())->GetIndex()] = s->GetTakeIndex();
    EXPECT_EQ(indexByTrack, (std::map<std::int32_t, std::int32_t>{{1, 2}, {2, 5}}));
}

TEST_F(RecordedInputTest, AudioStaysInItsRecordStreamAndNothingMovesWithoutRecordingTracks) {
    Filter(1, kKeyboard, 0xFFFF);
    CStream* audio = Record({CEvent(vexil_test::FakeAudioEvent(480)), Note(10, 0, 60, kKeyboard)});
    CStream* midi = Record({Note(20, 0, 61, kKeyboard)});

    ASSERT_EQ(Distribute({}), S_OK);
    EXPECT_EQ(records, (std::vector<CStream*>{audio, midi}));
    EXPECT_TRUE(made.empty());

    ASSERT_EQ(Distribute({1}), S_OK);
    // The stream with audio keeps all it had; its MIDI is copied out too.
    EXPECT_EQ(records, (std::vector<CStream*>{audio}));
    EXPECT_EQ(audio->GetEventCount(), 2);
    EXPECT_EQ(Contents(), (std::vector<Got>{{1, 0, CEvent::NOTE, 0, 61, 20},
                                            {1, 0, CEvent::NOTE, 0, 60, 10}}));
}

TEST_F(RecordedInputTest, SynthInputGoesToTheTracksPlayingThatSynthUnlessEchoedToAll) {
    ASSERT_NO_FATAL_FAILURE(PlaySynthsOnTracks2And3());

    struct Case {
        const char* name;
        std::int32_t echoToAll;
        std::vector<std::int32_t> tracksOfSynthNote;
    };
    const Case cases[] = {
        {"own synth only", 0, {2}},
        {"echoed to all", 1, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetEchoDxiInputToAllMidiTracks(c.echoToAll);
        CStream* s = Record({Note(10, 0, 60, kKeyboard)});
        // The second note came back from the first synth.
        AddRecordedEvent(s, Note(20, 0, 70, kKeyboard), SourceOf(synthA));
        ASSERT_EQ(Distribute({1, 2, 3}), S_OK);
        std::vector<std::int32_t> synthTracks, hardwareTracks;
        for (const Got& g : Contents())
            (g.key == 70 ? synthTracks : hardwareTracks).push_back(g.track);
        EXPECT_EQ(synthTracks, c.tracksOfSynthNote);
        EXPECT_EQ(hardwareTracks, (std::vector<std::int32_t>{1, 2, 3}));
        for (CStream* m : made)
            CStream::DestroyStream(m);
        made.clear();
        ResetRecordedEvents();
    }
    dynamic_cast<CSynthRack*>(seq->GetSynthRack())->RemoveAll();
}

// A long take: the record stream's storage grows many times over while the
// input arrives, and the take is sorted afterwards, so that no event stays
// where it was stored. Input from the synth still reaches only its track.
TEST_F(RecordedInputTest, SynthInputKeepsItsSourceAcrossGrowthAndSorting) {
    ASSERT_NO_FATAL_FAILURE(PlaySynthsOnTracks2And3());
    CStream* s = Record({});
    constexpr std::int32_t kEvents = 600;
    std::multiset<std::int32_t> fromSynth, fromKeyboard;
    for (std::int32_t i = 0; i < kEvents; ++i) {
        // Arriving late-first, so that sorting reverses the take; two
        // channels and many keys, every third note from the synth.
        const std::int32_t tick = (kEvents - i) * 10;
        const auto channel = static_cast<std::uint8_t>(i % 2);
        const auto key = static_cast<std::uint8_t>(20 + i % 90);
        const bool synth = i % 3 == 0;
        AddRecordedEvent(s, Note(tick, channel, key, kKeyboard),
                         synth ? SourceOf(synthA) : nullptr);
        (synth ? fromSynth : fromKeyboard).insert(tick);
    }
    ASSERT_EQ(s->GetEventCount(), kEvents);
    s->Resort();
    CEvent first;
    s->GetEventAbs(&first, 0);
    ASSERT_EQ(first.GetTick(), 10);

    ASSERT_EQ(Distribute({1, 2, 3}), S_OK);
    std::map<std::int32_t, std::multiset<std::int32_t>> ticksOf;
    for (const Got& g : Contents())
        ticksOf[g.track].insert(g.tick);
    std::multiset<std::int32_t> all = fromSynth;
    all.insert(fromKeyboard.begin(), fromKeyboard.end());
    EXPECT_EQ(ticksOf[1], fromKeyboard);
    EXPECT_EQ(ticksOf[2], all);
    EXPECT_EQ(ticksOf[3], fromKeyboard);
    dynamic_cast<CSynthRack*>(seq->GetSynthRack())->RemoveAll();
}

TEST_F(RecordedInputTest, NullArgumentsAreRefused) {
    std::vector<CStream*> none;
    EXPECT_EQ(DistributeRecordedEvents(nullptr, {}, &records, &made), E_POINTER);
    EXPECT_EQ(DistributeRecordedEvents(seq, {}, nullptr, &made), E_POINTER);
    EXPECT_EQ(DistributeRecordedEvents(seq, {}, &none, nullptr), E_POINTER);
}

}  // namespace
