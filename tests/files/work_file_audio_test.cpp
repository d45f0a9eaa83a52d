// Work-file audio, mixer, plug-in and connection chunks: what each hands to
// the audio side and the model, how it counts and checks, and how cut or
// damaged chunks end the load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/project_file.h"
#include "files/work_file_audio.h"
#include "interfaces/project_file_audio.h"
#include "model/events/event.h"
#include "model/project/proj_metrics.h"
#include "model/seq/project_body_helpers.h"
#include "model/seq/strip.h"
#include "model/seq/topo_config.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/com/persist.h"
#include "tests/files/work_file_bytes.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_fx_chain.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_synth_rack.h"
#include "tests/support/fake_topology_graph.h"

namespace {

using wrk_test::Body;
using wrk_test::Bytes;
using wrk_test::Chunk;
using wrk_test::Head;
using wrk_test::Read;

constexpr GUID kEcho = platform::com::guidOf("5A1C0E01-0000-4000-8000-0000000000A1");
constexpr GUID kArp = platform::com::guidOf("5A1C0E02-0000-4000-8000-0000000000A2");
constexpr GUID kSynthA = platform::com::guidOf("5A1C0E03-0000-4000-8000-0000000000A3");
constexpr GUID kSynthB = platform::com::guidOf("5A1C0E04-0000-4000-8000-0000000000A4");

// An engine object whose saved image is a byte string.
class AuEngine final : public platform::com::ComObject<AuEngine, IPersistStream> {
public:
    HRESULT GetClassID(CLSID* id) override {
        *id = GUID_NULL;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override {
        image.clear();
        std::uint8_t b = 0;
        ULONG got = 0;
        while (SUCCEEDED(stream->Read(&b, 1, &got)) && got == 1)
            image.push_back(b);
        return answer;
    }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    std::vector<std::uint8_t> image;
    HRESULT answer = S_OK;
};

// The audio side: what it was asked, and answers set per test. Data it
// reads from the file is consumed as the chunk's rest.
class AuSide final : public IProjectFileAudio {
public:
    AuSide() { SetProjectFileAudio(this); }
    ~AuSide() { SetProjectFileAudio(nullptr); }
    void ReleaseAllWaveFileObjects() override {}
    std::int32_t ReadWorkFileAudioData(CSeq*, CStreamFile* file, std::uint64_t end) override {
        log.push_back("audio " + Rest(file, end));
        return audioDataResult;
    }
    std::int32_t ReadWorkFileEffectData(CSeq*, CStreamFile* file, std::uint64_t end, std::int32_t kind,
                                        BOOL tagged) override {
        log.push_back("effects " + std::to_string(kind) + (tagged ? " tagged " : " plain ") + Rest(file, end));
        return 21;
    }
    HRESULT ReadWorkFileVideoSettings(CSeq*, CStreamFile* file, std::uint64_t end) override {
        log.push_back("video " + Rest(file, end));
        return videoAnswer;
    }
    void RegisterWorkFileAudioIdPair(CSeq*, std::int16_t a, std::int16_t b, std::uint32_t value) override {
        log.push_back("pair " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(value));
    }
    HRESULT GetWorkFileEventSpan(const CEvent& event, std::int32_t* start, std::int32_t* length) override {
        *start = 10;
        *length = event.GetAudioEvent()->GetLength();
        return S_OK;
    }
    HRESULT SetWorkFileEventOffset(CEvent* event, std::uint32_t offset) override {
        offsets.push_back({event->GetAudioEvent()->GetLength(), offset});
        return S_OK;
    }
    HRESULT BeginWorkFileWaveList(CSeq*) override {
        log.push_back("list begin");
        return beginAnswer;
    }
    HRESULT ReadWorkFileWaveReference(CSeq*, CEvent* event, CStreamFile* file, std::uint64_t end) override {
        std::uint8_t b = 0;
        std::uint32_t got = 0;
        std::uint64_t at = 0;
        if (file->GetPosition(&at) != CStreamFile::Status::kOk || at >= end ||
            file->Read(&b, 1, &got) != CStreamFile::Status::kOk || got != 1 || b == 0xEE)
            return E_FAIL;
        log.push_back("reference " + std::to_string(event->GetAudioEvent()->GetLength()) + " " +
                      std::to_string(b));
        return S_OK;
    }
    HRESULT EndWorkFileWaveList(CSeq*, BOOL commit) override {
        log.push_back(commit ? "list commit" : "list abandon");
        return S_OK;
    }
    IPersistStream* GetWorkFileEngineState(CSeq*) override {
        if (!engine)
            return nullptr;
        engine->AddRef();
        return engine.Get();
    }
    void RestoreWorkFileConnectionGroups(CSeq*) override { log.push_back("groups"); }
    std::int32_t GetWorkFileSourceOutputCount(CSeq*, CTrack*) override { return sourceOutputs; }
    HRESULT SwitchWorkFileSourceOutput(CSeq*, CTrack* track, std::int32_t output, BOOL on) override {
        log.push_back("output " + std::to_string(track->GetTrackId()) + " " + std::to_string(output) +
                      (on ? " on" : " off"));
        return S_OK;
    }
    HRESULT NameWorkFileBus(CSeq*, std::int32_t busId, const std::u16string& name) override {
        busNames.push_back({busId, name});
        return S_OK;
    }

    // The bytes left up to `end`, as hexadecimal text.
    static std::string Rest(CStreamFile* file, std::uint64_t end) {
        std::string out;
        std::uint64_t at = 0;
        file->GetPosition(&at);
        for (; at < end; ++at) {
            std::uint8_t b = 0;
            std::uint32_t got = 0;
            file->Read(&b, 1, &got);
            static const char digits[] = "0123456789abcdef";
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }

    std::vector<std::string> log;
    std::int32_t audioDataResult = 21;
    HRESULT videoAnswer = S_OK;
    HRESULT beginAnswer = S_OK;
    std::int32_t sourceOutputs = 0;
    platform::com::ComPtr<AuEngine> engine;
    std::vector<std::pair<std::int32_t, std::uint32_t>> offsets;  // (clip length, offset)
    std::vector<std::pair<std::int32_t, std::u16string>> busNames;
};

struct WorkFileAudio : ::testing::Test {
    WorkFileAudio() {
        CurrentProjectMetrics().Reset();
        CurrentProjectLoadFlags() = ProjectLoadFlags{};
        project.factory.last->topology.nextNodeId = 100;
        if (!bridges.made.empty())
            bridges.made.back()->audTrack = &audTrack;
    }
    ~WorkFileAudio() override {
        CurrentProjectMetrics().Reset();
        ClearLegacyAuxContext();
    }
    // Tracks 1.. at positions 0.., with these ports; the pre-scan's count.
    void MakeTracks(std::vector<std::int32_t> ports) {
        const std::int32_t first = seq->GetTrackCount(FALSE);
        for (std::size_t i = 0; i < ports.size(); ++i) {
            CTrack* track = nullptr;
            ASSERT_EQ(MapLegacyTrackNumber(seq, first + std::int32_t(i), &track, TRUE), 1);
            track->SetOutputPort(ports[i]);
        }
        CurrentProjectMetrics().trackCount = seq->GetTrackCount(FALSE);
    }
    CTrack* Track(std::int32_t position) {
        CTrack* track = nullptr;
        return SUCCEEDED(seq->GetTrack(position, &track)) ? track : nullptr;
    }
    // A stream on the track holding a WAVE event for each clip length.
    void AddWaves(std::int32_t position, std::vector<std::int32_t> lengths) {
        CStream* stream = CStream::CreateStream(Track(position), 0, CStream::kTrackStream);
        ASSERT_NE(stream, nullptr);
        CEvent note(CEvent::NOTE);
        stream->InsertEvent(0, note);
        for (std::int32_t length : lengths) {
            CEvent wave{vexil_test::FakeAudioEvent(length)};
            stream->InsertEvent(stream->GetEventCount(), wave);
        }
    }
    CSeq::FileResult ReadChunk(std::uint8_t id, const Body& body, std::uint32_t revision = 9) {
        Bytes b = Head(revision);
        Chunk(b, id, body);
        return Read(seq, b);
    }

    vexil_test::FakeAudTrack audTrack;
    vexil_test::FakeSeqAudBridgeFactory bridges;
    vexil_test::FakeSynthRacks racks;
    vexil_test::FakeMidiOutPorts outPorts;
    vexil_test::FakeFxInserts inserts;
    vexil_test::ClockJournal clockJournal;
    vexil_test::FakeAudioTransport transport{&clockJournal};
    vexil_test::FakeAudioEventLayer layer;
    AuSide audio;
    track_fuzz::Project project;
    CSeq* seq = project.seq;
};

// A stored MIDI-effect reference and its state.
Bytes& MidiFx(Bytes& b, bool later, const GUID& clsid, const std::string& name, std::uint32_t w0,
              std::uint32_t w1, const std::vector<std::uint8_t>& state) {
    if (later)
        b.u32(0xDEADBEEF);
    b.guid(clsid);
    std::string padded = name;
    padded.resize(128, '\0');
    b.text(padded).u32(w0).u32(w1);
    if (later)
        b.u32(1);
    b.u32(static_cast<std::uint32_t>(state.size()));
    for (std::uint8_t x : state)
        b.u8(x);
    return b;
}

TEST_F(WorkFileAudio, TrackInputsWidthsAndPhasesGoToTheirTracks) {
    MakeTracks({-1, -2, -3});
    transport.audioInputChannels = 2;
    Track(2)->GetStrip().input = 0;
    // Inputs: none, the last the machine has, one past it (left alone).
    EXPECT_EQ(ReadChunk(57, Bytes().u32(0xFFFFFFFF).u32(1).u32(2).data()), 21);
    EXPECT_EQ(Track(0)->GetStrip().input, -1);
    EXPECT_EQ(Track(1)->GetStrip().input, 1);
    EXPECT_EQ(Track(2)->GetStrip().input, 0);

    // Every track shares the one audio-track double: the last word counts,
    // and a width of 0 leaves what an earlier word set.
    EXPECT_EQ(ReadChunk(86, Bytes().u32(0x100).u32(0x200).u32(0).data()), 21);
    EXPECT_EQ(audTrack.interleave, 2);
    EXPECT_EQ(ReadChunk(87, Bytes().u32(0).u32(0).u32(1).data()), 21);
    EXPECT_EQ(audTrack.phase, 1);
}

TEST_F(WorkFileAudio, SendValuesFillTheTwoTablesAndPairsReachTheAudioSide) {
    MakeTracks({0, 0});
    Bytes b;
    b.u32(2).u32(0xFFFE0003).u32(70).u32(0x00010002).u32(5);
    // Track 0: controller 91 at 3, 94 at 15, controller 7 and indexes -1
    // and 16 name nothing; track 1: one entry.
    b.u32(5).u32((91u << 16) | 3).u32(0x12345).u32((94u << 16) | 15).u32(99).u32((7u << 16) | 4).u32(1)
        .u32((91u << 16) | 0xFFFF).u32(2).u32((91u << 16) | 16).u32(3);
    b.u32(1).u32((94u << 16) | 0).u32(40);
    EXPECT_EQ(ReadChunk(59, b.data()), 21);
    const CStrip& first = Track(0)->GetStrip();
    EXPECT_EQ(first.channelWordsA[3], 0x2345);
    EXPECT_EQ(first.channelWordsB[15], 99);
    EXPECT_EQ(first.channelWordsA[4], 0);
    EXPECT_EQ(first.channelWordsB[4], 64);
    EXPECT_EQ(first.channelWordsA[0], 0);
    EXPECT_EQ(Track(1)->GetStrip().channelWordsB[0], 40);
    EXPECT_EQ(audio.log, (std::vector<std::string>{"pair 3 -2 70", "pair 2 1 5"}));
}

TEST_F(WorkFileAudio, MidiEffectChainsInsertWhatCanBeMadeWithTheirStates) {
    MakeTracks({0, -1});
    inserts.live.clear();
    // An audio track skips the chunk whole.
    Bytes onAudio = Bytes().u32(1).u32(1);
    MidiFx(onAudio, false, kEcho, "Echo", 0, 0, {1, 2});
    EXPECT_EQ(ReadChunk(63, onAudio.data()), 21);
    EXPECT_TRUE(inserts.live.empty());

    // The first effect cannot be made: its state is stepped over and the
    // second takes position 0 with its own state.
    Bytes b = Bytes().u32(0).u32(2);
    MidiFx(b, false, kEcho, "Echo", 0, 0, {1, 2, 3});
    MidiFx(b, false, kArp, "Arpeggiator", 7, 9, {4, 5});
    IFxChain* made = nullptr;
    ASSERT_TRUE(Track(0)->GetStrip().GetFxContainer(&made, TRUE, seq));
    ASSERT_EQ(inserts.live.size(), 1u);
    vexil_test::FakeFxChain& chain = inserts.live[0]->chain;
    chain.unknown.insert(kEcho);
    EXPECT_EQ(ReadChunk(63, b.data()), 21);
    ASSERT_EQ(chain.slots.size(), 1u);
    EXPECT_EQ(chain.slots[0].record.clsid, kArp);
    ASSERT_NE(chain.PlugInAt(0), nullptr);
    EXPECT_EQ(chain.PlugInAt(0)->state, (std::vector<std::uint8_t>{4, 5}));
    ASSERT_EQ(chain.offered.size(), 2u);
    EXPECT_STREQ(chain.offered[1].name, "Arpeggiator");
    EXPECT_EQ(chain.offered[1].words[0], 7u);
    EXPECT_EQ(chain.offered[1].words[1], 9u);
    EXPECT_EQ(chain.offered[1].version, 4u);

    // The later record: a leading word and the wrapped flag; an effect
    // without persistence steps over its state and the next one follows.
    chain.unknown.clear();
    chain.bare.insert(kEcho);
    Bytes later = Bytes().u32(0).u32(2);
    MidiFx(later, true, kEcho, std::string(130, 'x'), 1, 2, {9, 9});
    MidiFx(later, true, kArp, "Arp", 0, 0, {6});
    EXPECT_EQ(ReadChunk(101, later.data()), 21);
    ASSERT_EQ(chain.slots.size(), 3u);
    EXPECT_EQ(chain.slots[0].record.clsid, kEcho);
    EXPECT_EQ(chain.slots[1].record.clsid, kArp);
    EXPECT_EQ(chain.PlugInAt(1)->state, (std::vector<std::uint8_t>{6}));
    EXPECT_EQ(chain.offered[2].adapterCreated, 1u);
    // A name that fills its field is cut to stay terminated.
    EXPECT_EQ(std::strlen(chain.offered[2].name), 127u);
}

TEST_F(WorkFileAudio, MidiEffectStatesThatDoNotFitOrLoadFail) {
    MakeTracks({0});
    IFxChain* made = nullptr;
    ASSERT_TRUE(Track(0)->GetStrip().GetFxContainer(&made, TRUE, seq));
    // A state length beyond the chunk: nothing allocated for it.
    Bytes b = Bytes().u32(0).u32(1);
    MidiFx(b, false, kArp, "Arp", 0, 0, {});
    Body body = b.data();
    body[body.size() - 4] = 0xFF;
    body[body.size() - 1] = 0x7F;
    EXPECT_EQ(ReadChunk(63, body), 4);

    // A refused state is 4; a record count beyond the chunk is a short read.
    Bytes refused = Bytes().u32(0).u32(1);
    MidiFx(refused, false, kArp, "Arp", 0, 0, {1});
    inserts.live[0]->chain.slots.clear();
    EXPECT_EQ(ReadChunk(63, refused.data()), 21);
    inserts.live[0]->chain.PlugInAt(0)->loadResult = E_FAIL;
    Bytes again = Bytes().u32(0).u32(0xFFFFFFFF);
    EXPECT_EQ(ReadChunk(63, again.data()), 4);

    // No chain can be made for the track: 0.
    MakeTracks({0, 0});
    inserts.refuse = true;
    EXPECT_EQ(ReadChunk(63, Bytes().u32(2).u32(0).data()), 0);
}

TEST_F(WorkFileAudio, SynthPortsFollowTheRackOrder) {
    MakeTracks({0, 0, 0});
    racks.synths = {{kSynthA, 2}, {kSynthA, 2}, {kSynthB, 2}};
    outPorts.portCount = 4;
    Bytes b;
    // Entry 1 names the third synth; entry 0 is null; entries 2 and 5 name
    // the first synth (5 is beyond the tracks).
    b.u32(6).guid(GUID_NULL).guid(kSynthB).guid(kSynthA).guid(GUID_NULL).guid(GUID_NULL).guid(kSynthA);
    const std::int32_t before = Track(0)->GetStrip().GetOutputPort();
    EXPECT_EQ(ReadChunk(112, b.data()), 21);
    EXPECT_EQ(Track(0)->GetStrip().GetOutputPort(), before);
    EXPECT_EQ(Track(1)->GetStrip().GetOutputPort(), 6);
    EXPECT_EQ(Track(2)->GetStrip().GetOutputPort(), 4);
    // A count the chunk cannot hold is a short read.
    EXPECT_EQ(ReadChunk(112, Bytes().u32(0x10000000).guid(kSynthA).data()), 4);
}

// A whole older file on a graph whose ids serve tracks and buses alike: the
// aux buses made before the read take ids from the same counter as the
// tracks the read makes, and still the tracks keep their file order and the
// names go to the buses.
TEST_F(WorkFileAudio, AWholeFileKeepsItsTracksApartFromItsBuses) {
    vexil_test::FakeTopologyGraph topology;
    topology.consumedIdsJoinTracks = true;
    project.factory.last->topologyOverride = &topology;
    GetLegacyAuxConfigState() = {2, seq, {}};
    const std::int32_t reverb = GetSavedAuxBusId(0);
    const std::int32_t delay = GetSavedAuxBusId(1);
    ASSERT_EQ(topology.CreateBus(0, reverb, 0, nullptr), S_OK);
    ASSERT_EQ(topology.CreateBus(0, delay, 0, nullptr), S_OK);

    const auto track = [](std::uint16_t number, const std::string& a, const std::string& b) {
        Bytes record = Bytes().u16(number);
        wrk_test::Short(record, a);
        wrk_test::Short(record, b);
        return record.u8(0).u8(0).u8(0).u8(0xFE).u8(0).data();  // port -2: audio
    };
    Bytes file = Head(9);
    Chunk(file, 1, track(1, "Drums", "Kit"));
    Chunk(file, 1, track(2, "Bass", "DI"));
    Bytes names = Bytes().u16(0).u32(0).u32(2);
    wrk_test::Short(names, "Reverb");
    wrk_test::Short(names, "Delay");
    Chunk(file, 109, names.data());
    ASSERT_EQ(Read(seq, file), 21);

    ASSERT_EQ(seq->GetTrackCount(FALSE), 2);
    EXPECT_EQ(std::u16string(Track(0)->GetName(TRUE).str()), u"Drums | Kit");
    EXPECT_EQ(std::u16string(Track(1)->GetName(TRUE).str()), u"Bass | DI");
    EXPECT_EQ(Track(1)->GetStrip().GetOutputPort(), -2);
    const auto& order = topology.lists[ITopologyManager::kListTracks];
    EXPECT_EQ(order, (std::vector<std::int32_t>{Track(0)->GetTrackId(), Track(1)->GetTrackId()}));
    EXPECT_EQ(topology.lists[0], (std::vector<std::int32_t>{reverb, delay}));
    ASSERT_EQ(audio.busNames.size(), 2u);
    EXPECT_EQ(audio.busNames[0], (std::pair<std::int32_t, std::u16string>{reverb, u"Reverb"}));
    EXPECT_EQ(audio.busNames[1], (std::pair<std::int32_t, std::u16string>{delay, u"Delay"}));
}

TEST_F(WorkFileAudio, BusNamesNeedTheirBusesAndEnoughOutputs) {
    vexil_test::FakeTopologyGraph topology;
    project.factory.last->topologyOverride = &topology;
    GetLegacyAuxConfigState() = {3, seq, {}};
    const std::int32_t first = GetSavedAuxBusId(0);
    const std::int32_t second = GetSavedAuxBusId(1);
    ASSERT_EQ(topology.CreateBus(1, first, 0, nullptr), S_OK);
    ASSERT_EQ(topology.CreateBus(1, second, 0, nullptr), S_OK);
    auto names = [](Bytes b) {
        wrk_test::Short(b, "Reverb");
        wrk_test::Short(b, "Delay");
        wrk_test::Short(b, "Lost");
        return b.data();
    };
    // Three buses where the topology knows two: a warning, names kept.
    EXPECT_EQ(ReadChunk(109, names(Bytes().u16(0).u32(0).u32(3))), 11);
    ASSERT_EQ(audio.busNames.size(), 2u);
    EXPECT_EQ(audio.busNames[0], (std::pair<std::int32_t, std::u16string>{first, u"Reverb"}));
    EXPECT_EQ(audio.busNames[1], (std::pair<std::int32_t, std::u16string>{second, u"Delay"}));
    EXPECT_EQ(CurrentProjectMetrics().auxCount, 3);

    // A name cut short ends the names without failing.
    audio.busNames.clear();
    Bytes cut = Bytes().u16(0).u32(0).u32(2);
    wrk_test::Short(cut, "Reverb");
    cut.u8(9).text("Del");
    EXPECT_EQ(ReadChunk(109, cut.data()), 21);
    EXPECT_EQ(audio.busNames.size(), 1u);

    // One output available (no output buses), two from the file plus one
    // counted: 7 with the message naming both numbers.
    CurrentProjectMetrics().outputCount = 2;
    EXPECT_EQ(ReadChunk(109, names(Bytes().u16(0).u32(1).u32(3))), 7);
    EXPECT_EQ(CurrentProjectMetrics().legacyCountA, 1);
    const std::u16string message(seq->GetLoadMessage().GetString());
    EXPECT_NE(message.find(u"3"), std::u16string::npos);
    EXPECT_NE(message.find(u"1"), std::u16string::npos);
}

TEST_F(WorkFileAudio, EffectDataGoesToTheBridgeSideByKind) {
    EXPECT_EQ(ReadChunk(81, Bytes().u8(0xA1).data()), 21);
    EXPECT_EQ(ReadChunk(82, Bytes().u8(0xA2).data()), 21);
    EXPECT_EQ(ReadChunk(51, Bytes().u8(0xB1).data()), 21);
    EXPECT_EQ(ReadChunk(56, Bytes().u8(0xB2).data()), 21);
    // From revision 10 on the untagged forms are stepped over.
    EXPECT_EQ(ReadChunk(51, Bytes().u8(0xC1).data(), 10), 21);
    EXPECT_EQ(audio.log, (std::vector<std::string>{"effects 1 tagged a1", "effects 2 tagged a2",
                                                   "effects 1 plain b1", "effects 2 plain b2"}));
    // The audio document's data: a warning of the audio side is kept with
    // the project and reading goes on; a failure ends the load.
    audio.audioDataResult = 13;
    EXPECT_EQ(ReadChunk(33, Bytes().u8(0x33).u8(0x44).data()), 21);
    EXPECT_EQ(audio.log.back(), "audio 3344");
    EXPECT_TRUE(seq->GetFileResults().count(13));
    audio.audioDataResult = 4;
    EXPECT_EQ(ReadChunk(33, Bytes().u8(0x55).data()), 4);

    // Without a bridge the effect data cannot be read, and bus names stop
    // after the output check.
    seq->ReleaseAudioBridge();
    ASSERT_EQ(seq->GetAudioBridge(), nullptr);
    EXPECT_EQ(ReadChunk(81, Bytes().u8(1).data()), 0);
    EXPECT_EQ(ReadChunk(56, Bytes().u8(1).data()), 0);
    EXPECT_EQ(ReadChunk(109, Bytes().u16(0).u32(0).u32(0).data()), 0);
}

TEST_F(WorkFileAudio, VideoSettingsAnswers) {
    struct Case {
        HRESULT answer;
        CSeq::FileResult result;
        std::int32_t warning;
    };
    for (const Case& c : {Case{S_OK, 21, 0}, Case{E_FAIL, 21, 0}, Case{E_OUTOFMEMORY, 0, 0},
                          Case{S_FALSE, 21, 1}}) {
        SCOPED_TRACE(c.answer);
        CurrentProjectLoadFlags().workFileWarning = 0;
        audio.videoAnswer = c.answer;
        EXPECT_EQ(ReadChunk(66, Bytes().u16(0xFFFF).u8(0x5E).data()), c.result);
        EXPECT_EQ(audio.log.back(), "video 5e");
        EXPECT_EQ(CurrentProjectLoadFlags().workFileWarning, c.warning);
    }
}

TEST_F(WorkFileAudio, ClipOffsetsAreKeptInsideTheirClips) {
    MakeTracks({-1, -2});
    AddWaves(0, {100, 50});
    AddWaves(1, {20});
    // Start 10: 89 fits a 100-frame clip, 40 reaches a 50-frame clip's end
    // and 500 is past a 20-frame one.
    EXPECT_EQ(ReadChunk(67, Bytes().u32(89).u32(40).u32(500).data()), 21);
    EXPECT_EQ(audio.offsets, (std::vector<std::pair<std::int32_t, std::uint32_t>>{
                                 {100, 89}, {50, 39}, {20, 9}}));
    // Fewer offsets than clips: a short read.
    audio.offsets.clear();
    EXPECT_EQ(ReadChunk(67, Bytes().u32(1).data()), 4);
    EXPECT_EQ(audio.offsets.size(), 1u);
}

TEST_F(WorkFileAudio, WaveReferencesAreCommittedOnlyWhenAllWereRead) {
    MakeTracks({-1});
    AddWaves(0, {100, 50});
    EXPECT_EQ(ReadChunk(97, Bytes().u8(1).u8(2).data()), 21);
    EXPECT_EQ(audio.log, (std::vector<std::string>{"list begin", "reference 100 1", "reference 50 2",
                                                   "list commit"}));
    audio.log.clear();
    EXPECT_EQ(ReadChunk(97, Bytes().u8(1).u8(0xEE).data()), 4);
    EXPECT_EQ(audio.log.back(), "list abandon");
    audio.beginAnswer = E_FAIL;
    audio.log.clear();
    EXPECT_EQ(ReadChunk(97, Bytes().u8(1).u8(2).data()), 0);
    EXPECT_EQ(audio.log, (std::vector<std::string>{"list begin"}));
}

TEST_F(WorkFileAudio, EngineImageLoadsAndTheGroupsComeBackInEveryCase) {
    // No engine object: 1, and the groups are restored all the same.
    EXPECT_EQ(ReadChunk(96, Bytes().u32(2).u8(7).u8(8).data()), 1);
    EXPECT_EQ(audio.log, (std::vector<std::string>{"groups"}));

    audio.engine = platform::com::MakeComObject<AuEngine>();
    struct Case {
        HRESULT answer;
        CSeq::FileResult result;
    };
    for (const Case& c : {Case{S_OK, 21}, Case{E_UNEXPECTED, 21}, Case{E_FAIL, 4}}) {
        audio.engine->answer = c.answer;
        audio.log.clear();
        EXPECT_EQ(ReadChunk(96, Bytes().u32(2).u8(7).u8(8).data()), c.result);
        EXPECT_EQ(audio.engine->image, (std::vector<std::uint8_t>{7, 8}));
        EXPECT_EQ(audio.log, (std::vector<std::string>{"groups"}));
    }
    // An image longer than its chunk is not read.
    audio.engine->image.clear();
    EXPECT_EQ(ReadChunk(96, Bytes().u32(0xFFFFFFF0).u8(7).data()), 4);
    EXPECT_TRUE(audio.engine->image.empty());
}

TEST_F(WorkFileAudio, SourceOutputsSwitchBelowTheSourcesOutputCount) {
    MakeTracks({-1});
    audio.sourceOutputs = 3;
    Bytes b;
    for (std::uint32_t i = 1; i <= 16; ++i)
        b.u32(i == 2 ? 1 : 0);
    EXPECT_EQ(ReadChunk(102, b.data()), 21);
    const std::string id = std::to_string(Track(0)->GetTrackId());
    EXPECT_EQ(audio.log, (std::vector<std::string>{"output " + id + " 1 on", "output " + id + " 2 off"}));
}

TEST_F(WorkFileAudio, OutputConnectionsSetTheCounts) {
    MakeTracks({-1});
    Bytes b = Bytes().u16(0).u32(5).u32(2);
    wrk_test::Short(b.u32(0).u32(0), "Main");
    wrk_test::Short(b.u32(1).u32(0), "Side");
    GetTopoConfigState() = {2, seq, {}};
    EXPECT_EQ(ReadChunk(110, b.data()), 21);
    EXPECT_EQ(CurrentProjectMetrics().outputCount, 5);
    EXPECT_EQ(CurrentProjectMetrics().nodeCount, 2);
    ClearLoadContext();
}

// Every cut inside the audio chunks of one file ends the load with 4.
TEST_F(WorkFileAudio, EveryCutIsAShortRead) {
    MakeTracks({0, -1});
    AddWaves(1, {100});
    transport.audioInputChannels = 4;
    audio.engine = platform::com::MakeComObject<AuEngine>();
    Bytes b = Head(9);
    Chunk(b, 57, Bytes().u32(1).u32(2).data());
    Chunk(b, 86, Bytes().u32(0x200).u32(0x100).data());
    Bytes fx = Bytes().u32(0).u32(1);
    Chunk(b, 63, MidiFx(fx, false, kArp, "Arp", 0, 0, {1, 2}).data());
    Chunk(b, 67, Bytes().u32(3).data());
    Chunk(b, 96, Bytes().u32(1).u8(5).data());
    Chunk(b, 112, Bytes().u32(1).guid(kSynthA).data());
    const Body whole = b.data();
    // The chunks' bodies start after the head (8 + 1 + 2 bytes) and its
    // revision chunk (9 bytes).
    for (std::size_t keep = 20; keep < whole.size(); ++keep) {
        SCOPED_TRACE(keep);
        Bytes cut;
        cut.append(Body(whole.begin(), whole.begin() + std::ptrdiff_t(keep)));
        ResetWrkLoadState();
        CMemStreamFile file(cut.data());
        CSeq::FileResult result = 21;
        ReadWrkFile(&file, seq, &result);
        EXPECT_EQ(result, 4);
    }
}

}  // namespace
