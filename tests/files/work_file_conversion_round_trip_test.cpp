// An older work file opened whole: audio tracks with takes at several levels
// and controller automation, and the special mixer track driving levels and
// balances by controllers. It opens converted to clips, envelopes and current
// fader positions, saves in the program's own form and reopens with the same
// tracks, clips, envelopes, buses and sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "audio/data/laws/gain_law.h"
#include "files/project_file.h"
#include "interfaces/automation.h"
#include "interfaces/project_file_audio.h"
#include "interfaces/seq_aud_bridge.h"
#include "midi/levels/legacy_levels.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/project/remote_control_mgr.h"
#include "model/seq/legacy_automation.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "tests/files/library_project.h"
#include "tests/files/work_file_bytes.h"
#include "tests/platform/com/temp_folder.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_topology_graph.h"

namespace {

namespace cvfs = std::filesystem;
using platform::com::ComPtr;
using wrk_test::Bytes;

constexpr GUID kCvVolume = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kCvPan = platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
constexpr GUID kCvSend91 = platform::com::guidOf("934C883C-1D13-11D4-854E-009027DC745A");

// The audio side as an older file's streams hold their takes: a u32 frame
// count and the velocity byte that carried the take's level.
class CvTakes final : public IProjectFileAudio {
public:
    CvTakes() { SetProjectFileAudio(this); }
    ~CvTakes() { SetProjectFileAudio(nullptr); }
    void ReleaseAllWaveFileObjects() override {}
    HRESULT ImportWorkFileWave(CSeq*, const std::u16string&, std::uint64_t, std::uint32_t, CEvent*) override {
        return E_NOTIMPL;
    }
    HRESULT ReadWorkFileAudioEvent(CSeq*, CStreamFile* file, std::uint64_t end, CEvent* event) override {
        std::uint8_t b[5];
        std::uint32_t got = 0;
        std::uint64_t at = 0;
        if (file->GetPosition(&at) != CStreamFile::Status::kOk || at + sizeof b > end ||
            file->Read(b, sizeof b, &got) != CStreamFile::Status::kOk || got != sizeof b)
            return E_FAIL;
        *event = CEvent(vexil_test::FakeAudioEvent(b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24)));
        event->SetVelocity(b[4]);
        return S_OK;
    }
};

// A bridge that gives each track its node in the graph as the audio side
// does, so that audio tracks can be routed; the rest is taken as done.
class CvBridge final : public ISeqAudBridge {
public:
    vexil_test::FakeTopologyGraph** graph = nullptr;
    int OnStreamEventAdded(CStream*, const CEvent&) override { return 1; }
    void OnStreamEventRemoved(CStream*, const CEvent&) override {}
    void OnStreamRemoved(CStream*) override {}
    void RebuildAllAudioTracks() override {}
    void AddStreamEvents(CStream*, const CXTime&) override {}
    void ResortTrackEvents(CStream*) override {}
    void SortTrackClips(CStream*) override {}
    void BeginProjectLoad() override {}
    void EndProjectLoad() override {}
    // The special track stays out of the track order.
    void OnTrackCreated(CTrack* track, int) override {
        const std::int32_t id = track->GetTrackId();
        if (*graph && id != CTrack::kSpecialId && !(*graph)->At(id))
            (*graph)->CreateBus(ITopologyManager::kListTracks, id, 0, nullptr);
    }
    void OnTrackDestroyed(CTrack* track) override {
        if (!*graph)
            return;
        auto& order = (*graph)->lists[ITopologyManager::kListTracks];
        order.erase(std::remove(order.begin(), order.end(), track->GetTrackId()), order.end());
    }
};

class CvBridges final : public ISeqAudBridgeFactory {
public:
    CvBridges() { SetSeqAudBridgeFactory(this); }
    ~CvBridges() { SetSeqAudBridgeFactory(nullptr); }
    ISeqAudBridge* CreateSeqAudBridge(CSeq*) override {
        made.push_back(std::make_unique<CvBridge>());
        made.back()->graph = &graph;
        return made.back().get();
    }
    void DestroySeqAudBridge(ISeqAudBridge*) override {}
    // The graph of the project being made or opened.
    vexil_test::FakeTopologyGraph* graph = nullptr;
    std::vector<std::unique_ptr<CvBridge>> made;
};

// One track record of an older file; a negative port makes an audio track.
Bytes CvTrackRecord(std::uint16_t number, std::string_view name, std::int8_t port, std::uint8_t velocity,
                    std::uint16_t volume = 100) {
    Bytes b = Bytes().u16(number);
    wrk_test::Short(b, name);
    b.u16(0).u16(0).u16(volume).u16(64).u8(0).u8(velocity).u32(0).u8(0).u8(0);
    wrk_test::Short(b, "");
    return b.u8(static_cast<std::uint8_t>(port)).u8(0).u8(0).u8(0);
}

// A named stream's event head: time and status.
Bytes& CvHead(Bytes& b, std::uint32_t tick, std::uint8_t status) {
    return b.u32((tick & 0xFFFFFF) | (std::uint32_t{status} << 24));
}

// A named stream of controller events (tick, channel, number, value).
Bytes CvControllers(std::uint16_t track, std::string_view name,
                    std::vector<std::tuple<std::uint32_t, std::uint8_t, std::uint8_t, std::uint8_t>> events) {
    Bytes b = Bytes().u16(track);
    wrk_test::Short(b, name).u32(static_cast<std::uint32_t>(events.size()));
    for (auto [tick, channel, number, value] : events)
        CvHead(b, tick, static_cast<std::uint8_t>(0xB0 | channel)).u8(number).u8(value);
    return b;
}

// A named stream of takes (tick, frames, velocity).
Bytes CvTakesStream(std::uint16_t track, std::string_view name,
                    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>> takes) {
    Bytes b = Bytes().u16(track);
    wrk_test::Short(b, name).u32(static_cast<std::uint32_t>(takes.size()));
    for (auto [tick, frames, velocity] : takes)
        CvHead(b, tick, CEvent::WAVE).u32(frames).u8(velocity);
    return b;
}

// The older file: "Guitar" (first audio output, full volume) with two takes
// in one stream, whose levels the open's volume move turns into 94 and 103
// (unity) on the current law; a volume stream and two pan streams; "Vocals"
// (second audio output) with a send-level stream; "Mixer", the special
// track, with a level pair and a channel level.
Bytes CvWorkFile() {
    Bytes f = wrk_test::Head(9);
    wrk_test::Chunk(f, 36, CvTrackRecord(1, "Guitar", -1, 0, 127).data());
    wrk_test::Chunk(f, 36, CvTrackRecord(2, "Vocals", -2, 0).data());
    wrk_test::Chunk(f, 36, CvTrackRecord(3, "Mixer", 0, 0).data());
    wrk_test::Chunk(f, 60, Bytes().u32(0).u32(0).u32(1).data());
    wrk_test::Chunk(f, 35, CvTakesStream(1, "Takes", {{960, 4000, 60}, {3840, 2000, 96}}).data());
    wrk_test::Chunk(f, 35, CvControllers(1, "Volume", {{0, 0, 7, 103}, {1920, 0, 7, 64}}).data());
    wrk_test::Chunk(f, 35, CvControllers(1, "Pan A", {{0, 0, 10, 0}}).data());
    wrk_test::Chunk(f, 35, CvControllers(1, "Pan B", {{960, 0, 10, 127}}).data());
    wrk_test::Chunk(f, 35, CvControllers(2, "Reverb", {{0, 1, 91, 64}, {480, 1, 91, 100}}).data());
    wrk_test::Chunk(f, 35, CvControllers(3, "Levels", {{0, 0, 40, 90}, {0, 1, 40, 90}, {960, 3, 92, 103}}).data());
    return f.u8(0xFF);
}

// What the user sees of one stream: its events and, for an envelope, what
// it drives.
struct CvStreamView {
    std::u16string name;
    GUID clip = GUID_NULL;
    std::vector<std::tuple<std::int64_t, int, std::int32_t, double>> events;  // (ticks, kind, frames, value)
    bool envelope = false;
    bool bound = false;
    GUID container = GUID_NULL, parameter = GUID_NULL;
    INT number = 0;
    std::uint32_t parameterNumber = 0;
    bool operator==(const CvStreamView&) const = default;
};

struct CvTrackView {
    std::int32_t id = 0;
    std::u16string name;
    bool audio = false, special = false;
    double gain = 0, volume = 0;
    std::vector<CvStreamView> streams;
    bool operator==(const CvTrackView&) const = default;
};

CvStreamView CvViewOf(CStream* stream) {
    CvStreamView v;
    v.name = stream->GetName(TRUE).str();
    if (stream->GetClipPtr())
        stream->GetClipGuid(&v.clip);
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        std::int64_t at = 0;
        const CEvent* e = stream->GetEvent(i, &at);
        const IAudioEventPayload* take = e->GetKind() == CEvent::WAVE ? e->GetAudioEvent() : nullptr;
        const CShapeEvent* shape = e->GetShape();
        v.events.emplace_back(at, e->GetKind(), take ? take->GetLength() : 0,
                              shape ? shape->GetStartValue() : 0.0);
    }
    if (stream->HasEnvelopeObject()) {
        v.envelope = true;
        ComPtr<IParamConnectionEnvelope> conn;
        conn.Attach(stream->GetEnvelopeConnection());
        ComPtr<IParamConnectionGroup> group;
        v.bound = conn && conn->GetConnectionGroup(group.GetAddressOf()) == S_OK && group;
        GUID id{};
        if (conn) {
            conn->GetContainerAttributes(&v.container, &v.number, &id);
            conn->GetParameterAttributes(&v.parameter, &v.parameterNumber);
        }
    }
    return v;
}

// The tracks in their order, then the special track.
std::vector<CvTrackView> CvView(CSeq* seq) {
    std::vector<CTrack*> tracks;
    for (std::int32_t t = 0; t < seq->GetTrackCount(FALSE); ++t) {
        CTrack* track = nullptr;
        if (seq->GetTrack(t, &track) == S_OK && track)
            tracks.push_back(track);
    }
    CTrack* special = nullptr;
    if (seq->GetTrackById(CTrack::kSpecialId, &special) == S_OK && special)
        tracks.push_back(special);
    std::vector<CvTrackView> out;
    for (CTrack* track : tracks) {
        CvTrackView v;
        v.id = track->GetTrackId();
        v.name = track->GetName(TRUE).str();
        v.audio = track->IsAudioTrack();
        v.special = track->IsSpecial() != 0;
        v.gain = track->GetStrip().GetGain();
        v.volume = track->GetStrip().GetVolume();
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s)
            v.streams.push_back(CvViewOf(track->GetStreamAt(s)));
        out.push_back(std::move(v));
    }
    return out;
}

const CvTrackView* CvTrackNamed(const std::vector<CvTrackView>& view, std::u16string_view name) {
    for (const CvTrackView& t : view)
        if (t.name == name)
            return &t;
    return nullptr;
}

std::vector<const CvStreamView*> CvEnvelopesOn(const CvTrackView& track, const GUID& parameter) {
    std::vector<const CvStreamView*> out;
    for (const CvStreamView& s : track.streams)
        if (s.envelope && s.parameter == parameter)
            out.push_back(&s);
    return out;
}

// What the user sees of the buses: the aux buses' names in their order and,
// for each track, the names of the buses its outputs feed (its sends).
struct CvBusView {
    std::vector<std::u16string> aux;
    std::map<std::int32_t, std::vector<std::u16string>> sends;
    bool operator==(const CvBusView&) const = default;
};

CvBusView CvBusesOf(vexil_test::FakeTopologyGraph& graph) {
    CvBusView v;
    auto nameOf = [&](std::int32_t id) {
        std::u16string name;
        graph.GetBusName(id, &name);
        return name;
    };
    for (std::int32_t id : graph.lists[0])
        v.aux.push_back(nameOf(id));
    for (std::int32_t id : graph.lists[ITopologyManager::kListTracks]) {
        auto& targets = v.sends[id];
        for (std::size_t o = 0; o < graph.At(id)->outputs.size(); ++o)
            if (const std::int32_t peer = graph.PeerOf(id, o); peer >= 0)
                targets.push_back(nameOf(peer));
    }
    return v;
}

class WorkFileConversionRoundTrip : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library.Registered()); }

    cvfs::path Write(const Bytes& bytes, const char* name) {
        const cvfs::path path = folder.path() / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data().data()),
                  static_cast<std::streamsize>(bytes.data().size()));
        return path;
    }

    // Registered before the projects, which take their bridges when made.
    CvBridges bridges;
    vexil_test::FakeAudioEventLayer layer;
    CvTakes takes;
    vexil_test::PelmoxaDocuments library;
    vexil_test::TempFolder folder;
};

TEST_F(WorkFileConversionRoundTrip, AnOlderFileOpensConvertedSavesAndReopensEqual) {
    // The graphs outlive the projects that use them. The audio tracks are
    // routed to the outputs the open rebuilt.
    vexil_test::FakeTopologyGraph graph;
    vexil_test::FakeTopologyGraph reopenedGraph;
    graph.keepsImage = true;
    reopenedGraph.keepsImage = true;
    files_test::LibraryProject opened(library, false);
    ASSERT_NE(opened.seq, nullptr);
    bridges.graph = &graph;
    opened.factory.last->topologyOverride = &graph;
    ASSERT_EQ(LoadFromPath(opened.seq, Write(CvWorkFile(), "song.wrk")), CSeq::kFileResultSuccess);
    EXPECT_EQ(opened.seq->GetFileKind(), kProjectFileNative);
    const std::vector<CvTrackView> converted = CvView(opened.seq);

    // The audio tracks: levels at the current laws; every take a clip of
    // its own under the source stream's name, the quieter one with a clip
    // volume envelope at its level; controllers became track envelopes,
    // the two pan streams one.
    const CvTrackView* guitar = CvTrackNamed(converted, u"Guitar");
    ASSERT_NE(guitar, nullptr);
    EXPECT_TRUE(guitar->audio);
    EXPECT_NEAR(guitar->volume, LegacyVolumeToFaderPosition(127), 1e-6);
    std::vector<const CvStreamView*> clips;
    for (const CvStreamView& s : guitar->streams)
        if (!s.events.empty() && std::get<1>(s.events[0]) == CEvent::WAVE)
            clips.push_back(&s);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_NE(clips[0]->clip, clips[1]->clip);
    for (const CvStreamView* c : clips) {
        EXPECT_EQ(c->name, u"Takes");
        EXPECT_EQ(c->events.size(), 1u);
    }
    const std::vector<const CvStreamView*> guitarVolume = CvEnvelopesOn(*guitar, kCvVolume);
    ASSERT_EQ(guitarVolume.size(), 2u);
    const CvStreamView* clipLevel = nullptr;
    const CvStreamView* trackVolume = nullptr;
    for (const CvStreamView* e : guitarVolume)
        (e->container == CONTAINER_CLIP ? clipLevel : trackVolume) = e;
    ASSERT_TRUE(clipLevel && trackVolume);
    EXPECT_TRUE(clipLevel->bound);
    ASSERT_EQ(clipLevel->events.size(), 1u);
    EXPECT_NEAR(std::get<3>(clipLevel->events[0]), GainToFaderPosition(static_cast<float>(LegacyFaderToGain(94))), 1e-9);
    const auto quiet = std::find_if(clips.begin(), clips.end(), [](const CvStreamView* c) {
        return std::get<2>(c->events[0]) == 4000;
    });
    ASSERT_NE(quiet, clips.end());
    EXPECT_EQ(clipLevel->clip, (*quiet)->clip);
    EXPECT_EQ(trackVolume->container, CONTAINER_TRACK);
    EXPECT_EQ(trackVolume->number, guitar->id);
    EXPECT_EQ(trackVolume->parameterNumber, 0u);
    ASSERT_EQ(trackVolume->events.size(), 2u);
    EXPECT_NEAR(std::get<3>(trackVolume->events[1]), LegacyVolumeToFaderPosition(64), 1e-9);
    const std::vector<const CvStreamView*> guitarPan = CvEnvelopesOn(*guitar, kCvPan);
    ASSERT_EQ(guitarPan.size(), 1u);
    EXPECT_TRUE(guitarPan[0]->bound);
    ASSERT_EQ(guitarPan[0]->events.size(), 2u);
    EXPECT_EQ(std::get<3>(guitarPan[0]->events[0]), 0.0);
    EXPECT_EQ(std::get<3>(guitarPan[0]->events[1]), 1.0);

    // The send level of the second audio output, on the channel it was sent.
    const CvTrackView* vocals = CvTrackNamed(converted, u"Vocals");
    ASSERT_NE(vocals, nullptr);
    const std::vector<const CvStreamView*> send = CvEnvelopesOn(*vocals, kCvSend91);
    ASSERT_EQ(send.size(), 1u);
    EXPECT_TRUE(send[0]->bound);
    EXPECT_EQ(send[0]->container, CONTAINER_TRACK);
    EXPECT_EQ(send[0]->number, vocals->id);
    EXPECT_EQ(send[0]->parameterNumber, 1u);
    ASSERT_EQ(send[0]->events.size(), 2u);
    EXPECT_NEAR(std::get<3>(send[0]->events[1]), LegacyVolumeToFaderPosition(100), 1e-9);

    // The special track's controllers became the level and balance of the
    // first output pair and the level of channel 3.
    const CvTrackView* mixer = CvTrackNamed(converted, u"Mixer");
    ASSERT_NE(mixer, nullptr);
    EXPECT_TRUE(mixer->special);
    EXPECT_EQ(mixer->id, CTrack::kSpecialId);
    std::map<std::tuple<GUID, INT, GUID>, const CvStreamView*> mixerEnvelopes;
    for (const CvStreamView& s : mixer->streams) {
        EXPECT_TRUE(s.envelope);
        EXPECT_TRUE(s.bound);
        mixerEnvelopes[{s.container, s.number, s.parameter}] = &s;
    }
    ASSERT_EQ(mixerEnvelopes.size(), 3u);
    const auto balance = mixerEnvelopes.find({CONTAINER_LEGACY_OUTPUT, 0, kCvPan});
    ASSERT_NE(balance, mixerEnvelopes.end());
    EXPECT_EQ(std::get<3>(balance->second->events.back()), 0.5);
    EXPECT_TRUE(mixerEnvelopes.count({CONTAINER_LEGACY_OUTPUT, 0, kCvVolume}));
    EXPECT_TRUE(mixerEnvelopes.count({CONTAINER_LEGACY_AUX, 3, kCvVolume}));

    // Saved in the program's own form, it reopens into a fresh project with
    // everything the user saw.
    const cvfs::path saved = folder.path() / "song.vxl";
    ASSERT_EQ(SaveToPath(opened.seq, saved), CSeq::kFileResultSuccess);
    files_test::LibraryProject reopened(library, true);
    ASSERT_NE(reopened.seq, nullptr);
    bridges.graph = &reopenedGraph;
    reopened.factory.last->topologyOverride = &reopenedGraph;
    ASSERT_EQ(LoadFromPath(reopened.seq, saved), CSeq::kFileResultSuccess);
    EXPECT_TRUE(reopened.seq->GetUnboundStreams().empty());
    const std::vector<CvTrackView> back = CvView(reopened.seq);
    // The buses the open made for the older mixer, with their names, and
    // every track's sends come back to the same buses.
    const CvBusView buses = CvBusesOf(graph);
    EXPECT_EQ(buses.aux.size(), 3u);
    ASSERT_EQ(buses.sends.size(), 2u);
    for (const auto& [id, targets] : buses.sends)
        EXPECT_FALSE(targets.empty()) << "track " << id;
    EXPECT_EQ(CvBusesOf(reopenedGraph), buses);
    ASSERT_EQ(back.size(), converted.size());
    for (std::size_t t = 0; t < back.size(); ++t) {
        SCOPED_TRACE(testing::Message() << "track " << t);
        EXPECT_EQ(back[t].id, converted[t].id);
        EXPECT_EQ(back[t].name, converted[t].name);
        EXPECT_EQ(back[t].audio, converted[t].audio);
        EXPECT_EQ(back[t].special, converted[t].special);
        // Audio tracks included: without an audio side their levels wait
        // on the track, and the save keeps them all the same.
        EXPECT_NEAR(back[t].gain, converted[t].gain, 1e-9);
        EXPECT_NEAR(back[t].volume, converted[t].volume, 1e-9);
        ASSERT_EQ(back[t].streams.size(), converted[t].streams.size());
        for (std::size_t s = 0; s < back[t].streams.size(); ++s)
            EXPECT_TRUE(back[t].streams[s] == converted[t].streams[s]) << "stream " << s;
    }
}

}  // namespace
