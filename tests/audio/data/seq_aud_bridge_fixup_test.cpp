// Moving automation between containers on the real automation library: the
// bridge's move of every group of one container to another (groups with
// connections, groups kept only by their stored record, parameter numbers
// remapped), and the fix-up of an older project whose tracks' automation was
// numbered by track position and whose click files name another machine's
// folders.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_track.h"
#include "audio/data/seq_aud_bridge.h"
#include "interfaces/audio_source.h"
#include "interfaces/automation.h"
#include "files/project_file.h"
#include "midi/click/metronome_audio.h"
#include "model/automation/named_connection.h"
#include "model/project/metronome.h"
#include "model/project/proj_metrics.h"
#include "model/seq/legacy_automation.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "tests/support/fake_audio_renderer.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_synth_rack.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/fake_track_connection_factory.h"
#include "tests/support/inert_audio_source.h"
#include "tests/midi/click_fakes.h"
#include "tests/platform/com/temp_folder.h"
#include "tests/support/pelmoxa_document.h"

namespace {

using platform::com::ComPtr;
using platform::com::guidOf;

constexpr GUID kLevel = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr GUID kBalance = guidOf("27C8CB60-388A-11D4-9CD2-0050DAC9CAC1");
constexpr GUID kSendLevel = guidOf("934C883C-1D13-11D4-854E-009027DC745A");
constexpr GUID kSendPan = guidOf("E7C35994-2A89-11D4-8552-009027DC745A");
constexpr GUID kInterleave = guidOf("4243FE6A-92BB-47A3-89B5-43598BF077FB");
constexpr std::uint32_t kAny = 0xFFFFFFFFu;

// A track source whose sends use parameter number 100 + bus.
class SendingSource final : public vexil_test::InertAudioSource {
public:
    HRESULT RenderAudioRound(BOOL, std::int32_t) override { return S_OK; }
    BOOL IsEndOfPlay() override { return FALSE; }
    BOOL GetTransportFlag() override { return FALSE; }
    BOOL HasPendingDiskReads() override { return FALSE; }
    HRESULT GetBusParameterNumber(std::int32_t bus, std::uint32_t* number) override {
        asked.push_back(bus);
        *number = 100u + static_cast<std::uint32_t>(bus);
        return S_OK;
    }
    std::vector<std::int32_t> asked;
};

// Every project's document is an audio-layer document over the real
// automation document the fixture holds.
class RealAutomationDocuments final : public IAudioDocumentFactory {
public:
    RealAutomationDocuments() { SetAudioDocumentFactory(this); }
    ~RealAutomationDocuments() { SetAudioDocumentFactory(nullptr); }
    IAudioDocument* CreateAudioDocument(IAutomationDoc*, std::int32_t, std::int32_t,
                                        std::uint32_t) override {
        auto graph = std::make_unique<vexil_test::FakeTopologyManager>();
        topology = graph.get();
        return CAudDocument::Create(automation, 44100, 16, 0, std::move(graph));
    }
    IAutomationDoc* automation = nullptr;
    vexil_test::FakeTopologyManager* topology = nullptr;
};

class ReparentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library_.Registered());
        doc_ = library_.NewDocument(&time_);
        ASSERT_TRUE(doc_);
        ASSERT_EQ(CreateNamedConnection(u"_reparenting_connection_", 0.0, INT32_MIN,
                                        kReparentingParameterType, nullptr, kAny, doc_.Get(),
                                        temporary_.GetAddressOf()),
                  S_OK);
    }
    void TearDown() override {
        // A bound connection and its document keep each other alive.
        for (auto& c : bound_) {
            ComPtr<IParamConnectionGroup> group;
            if (c->GetConnectionGroup(group.GetAddressOf()) == S_OK && group)
                group->Unadvise(c.Get());
        }
    }

    // A track parameter connection bound to its group.
    IParamConnection* Connect(std::int32_t container, const GUID& type, std::uint32_t number) {
        ComPtr<IParamConnection> c;
        EXPECT_EQ(CreateNamedConnection(u"test", 0.5, container, type, nullptr, number,
                                        doc_.Get(), c.GetAddressOf()),
                  S_OK);
        EXPECT_TRUE(SUCCEEDED(c->BindToConnectionGroup()));
        bound_.push_back(c);
        return c.Get();
    }
    ComPtr<IParamConnectionGroup> Group(std::int32_t container, const GUID& type,
                                        std::uint32_t number = kAny) {
        ComPtr<IParamConnectionGroups> groups;
        EXPECT_EQ(doc_.As(&groups), S_OK);
        ComPtr<IParamConnectionGroup> g;
        g.Attach(FindFirstConnectionGroup(groups.Get(), CONTAINER_TRACK, container, type, number));
        return g;
    }
    static ComPtr<IParamConnectionGroup> GroupOf(IParamConnection* c) {
        ComPtr<IParamConnectionGroup> g;
        c->GetConnectionGroup(g.GetAddressOf());
        return g;
    }
    static std::int32_t ContainerOf(IParamConnection* c) {
        GUID kind{}, id{};
        INT number = -1;
        EXPECT_EQ(c->GetContainerAttributes(&kind, &number, &id), S_OK);
        return number;
    }
    static double ValueOf(IParamConnectionGroup* g) {
        double v = -1.0;
        EXPECT_EQ(g->GetCurrentValue(&v), S_OK);
        return v;
    }

    vexil_test::PelmoxaDocuments library_;
    vexil_test::FakeTimeConvert time_;
    vexil_test::FakeTrackConnectionFactory connections_;
    ComPtr<IAutomationDoc> doc_;
    ComPtr<IParamConnection> temporary_;
    std::vector<ComPtr<IParamConnection>> bound_;
};

TEST_F(ReparentTest, EveryGroupOfTheContainerMovesWithRemappedParameterNumbers) {
    std::unique_ptr<CSeqAudBridge, void (*)(CSeqAudBridge*)> bridge(CSeqAudBridge::Create(nullptr),
                                                                    &CSeqAudBridge::Delete);
    IParamConnection* level = Connect(4, kLevel, 0);
    IParamConnection* send = Connect(4, kSendLevel, 1);
    IParamConnection* unmapped = Connect(4, kSendLevel, 2);
    IParamConnection* other = Connect(5, kLevel, 0);
    // A group that only its stored record keeps, with its own value.
    IParamConnection* gone = Connect(4, kBalance, 0);
    ComPtr<IParamConnectionGroup> kept = GroupOf(gone);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(SUCCEEDED(kept->Notify(nullptr, 0.25, TRUE)));
    ASSERT_EQ(kept->UnadviseEx(gone, static_cast<UNADVISE_OPTIONS>(UNADVISE_KEEP_GROUP |
                                                                   UNADVISE_KEEP_ATTRIBUTES)),
              S_OK);
    ASSERT_EQ(Group(4, kBalance, 0), kept);
    const ComPtr<IParamConnectionGroup> levelGroup = GroupOf(level);

    const CSeqAudBridge::ParameterRemap remap{{kSendLevel, {{1u, 7u}}}};
    EXPECT_EQ(bridge->ReparentConnections(doc_.Get(), temporary_.Get(), CONTAINER_TRACK, 4,
                                          CONTAINER_TRACK, 9, &remap),
              S_OK);

    for (const GUID& type : {kLevel, kSendLevel, kBalance})
        EXPECT_FALSE(Group(4, type)) << "a group stayed behind";
    // The connections moved with their groups.
    EXPECT_EQ(ContainerOf(level), 9);
    EXPECT_EQ(GroupOf(level), levelGroup);
    EXPECT_EQ(Group(9, kLevel, 0), levelGroup);
    EXPECT_EQ(ContainerOf(other), 5);
    EXPECT_TRUE(Group(5, kLevel, 0));
    // Only the numbers the remap names change.
    EXPECT_EQ(Group(9, kSendLevel, 7), GroupOf(send));
    EXPECT_FALSE(Group(9, kSendLevel, 1));
    EXPECT_EQ(Group(9, kSendLevel, 2), GroupOf(unmapped));
    // The group without connections moved through the temporary connection,
    // which left it again; the group kept its value.
    EXPECT_EQ(Group(9, kBalance, 0), kept);
    std::uint32_t n = 99;
    EXPECT_EQ(kept->GetConnectionCount(&n), S_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_DOUBLE_EQ(ValueOf(kept.Get()), 0.25);
    EXPECT_FALSE(GroupOf(temporary_.Get()));
}

TEST_F(ReparentTest, MissingArgumentsAndEqualContainersMoveNothing) {
    std::unique_ptr<CSeqAudBridge, void (*)(CSeqAudBridge*)> bridge(CSeqAudBridge::Create(nullptr),
                                                                    &CSeqAudBridge::Delete);
    IParamConnection* level = Connect(4, kLevel, 0);
    EXPECT_EQ(bridge->ReparentConnections(nullptr, temporary_.Get(), CONTAINER_TRACK, 4,
                                          CONTAINER_TRACK, 9),
              E_INVALIDARG);
    EXPECT_EQ(bridge->ReparentConnections(doc_.Get(), nullptr, CONTAINER_TRACK, 4,
                                          CONTAINER_TRACK, 9),
              E_INVALIDARG);
    EXPECT_EQ(bridge->ReparentConnections(doc_.Get(), temporary_.Get(), CONTAINER_TRACK, 4,
                                          CONTAINER_TRACK, 4),
              S_FALSE);
    EXPECT_EQ(ContainerOf(level), 4);
    // A container without groups is no failure.
    EXPECT_EQ(bridge->ReparentConnections(doc_.Get(), temporary_.Get(), CONTAINER_TRACK, 6,
                                          CONTAINER_TRACK, 8),
              S_OK);
    EXPECT_EQ(ContainerOf(level), 4);
}

// An older project read into tracks with ids 1, 2, 5 and 3 (dictionary
// positions 0, 1, 3 and 2): its automation still names positions.
class OlderProjectFixUpTest : public ReparentTest {
protected:
    void SetUp() override {
        ReparentTest::SetUp();
        racks_.synths.push_back({GUID{}, 2});
        documents_.automation = doc_.Get();
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        seq_->SetFileVersion(CString(u"11.0.0.0"));
        bridge_ = CSeqAudBridge::Create(seq_);
        ASSERT_NE(bridge_->GetDocument(), nullptr);
        bridge_->GetDocument()->SetSynthRack(seq_->GetSynthRack());
        for (std::int32_t id : {1, 2, 3, 5}) {
            CTrack* track = CTrack::CreateTrack(seq_, id, -1, 1);
            ASSERT_NE(track, nullptr);
            documents_.topology->tracks.push_back(id);
            CAudTrack* aud = nullptr;
            ASSERT_TRUE(bridge_->EnsureAudTrack(track, &aud, 0));
            aud->SetInputPort(0);
            tracks_[id] = aud;
        }
        // Opened from a work file whose reader met two bus records.
        seq_->SetFileKind(kProjectFileWork);
        CurrentProjectMetrics().auxCount = 2;
    }
    void TearDown() override {
        CurrentProjectMetrics().Reset();
        for (auto& [id, aud] : tracks_)
            aud->ClearEvents();
        events_.clear();
        ReparentTest::TearDown();
        CSeqAudBridge::Delete(bridge_);
        CSeq::Destroy(seq_);
    }
    // Without legacy bus records no send number is asked for or changed.
    void ExpectSendNumbersKept() {
        SendingSource source;
        documents_.topology->sourceNodes[5] = &source;
        IParamConnection* send = Connect(3, kSendPan, 1);  // position 3 is id 5
        EXPECT_EQ(bridge_->FixUpAfterLoad(0), CSeqAudBridge::kFixUpDone);
        EXPECT_TRUE(source.asked.empty());
        EXPECT_EQ(ContainerOf(send), 5);
        EXPECT_EQ(Group(5, kSendPan, 1), GroupOf(send));
        documents_.topology->sourceNodes.erase(5);
    }
    // An interleave group of a container with a stored value.
    void Interleave(std::int32_t container, double value) {
        IParamConnection* c = Connect(container, kInterleave, kAny);
        ASSERT_TRUE(SUCCEEDED(GroupOf(c)->Notify(nullptr, value, TRUE)));
    }
    void AddClip(std::int32_t id, float pan) {
        events_.emplace_back(CAudEvent::Create(), &CAudEvent::Delete);
        ASSERT_EQ(events_.back()->InsertSilence(0, 100), 1);
        events_.back()->SetPan(pan);
        tracks_[id]->InsertEvent(0, events_.back().get(), nullptr, nullptr, false);
    }

    // Projects get the program's audio click object.
    struct ClickObjects {
        ClickObjects() { SetMetronomeAudioFactory(&MetronomeAudioFactory()); }
        ~ClickObjects() { SetMetronomeAudioFactory(nullptr); }
    } clicks_;
    RealAutomationDocuments documents_;
    vexil_test::Journal journal_;
    vexil_test::FakeSeqEngineState engine_{&journal_};
    vexil_test::FakeSynthRacks racks_;
    CSeq* seq_ = nullptr;
    CSeqAudBridge* bridge_ = nullptr;
    std::map<std::int32_t, CAudTrack*> tracks_;
    std::vector<std::unique_ptr<CAudEvent, void (*)(CAudEvent*)>> events_;
};

TEST_F(OlderProjectFixUpTest, TrackAutomationMovesFromPositionsToIdsFromTheLastDown) {
    SendingSource source;
    documents_.topology->sourceNodes[5] = &source;
    // Positions 0 and 1 are ids 1 and 2: moving upwards would merge them.
    IParamConnection* first = Connect(0, kLevel, 0);
    IParamConnection* second = Connect(1, kLevel, 0);
    IParamConnection* third = Connect(2, kLevel, 0);  // position 2 is id 3
    IParamConnection* last = Connect(3, kLevel, 0);   // position 3 is id 5
    IParamConnection* send = Connect(3, kSendPan, 1);
    const ComPtr<IParamConnectionGroup> firstGroup = GroupOf(first);
    // Synth outputs aimed at a track position follow the track; others stay.
    racks_.synths[0].targetCategory = CONTAINER_TRACK;
    racks_.synths[0].targetNumber = 1;
    racks_.synths.push_back({GUID{}, 1, 0, nullptr, CONTAINER_BUS, 1});

    EXPECT_EQ(bridge_->FixUpAfterLoad(0), CSeqAudBridge::kFixUpDone);
    EXPECT_EQ(ContainerOf(first), 1);
    EXPECT_EQ(ContainerOf(second), 2);
    EXPECT_EQ(ContainerOf(third), 3);
    EXPECT_EQ(ContainerOf(last), 5);
    EXPECT_NE(GroupOf(first), GroupOf(second));
    EXPECT_EQ(GroupOf(first), firstGroup);
    // Send parameters took the source's numbers for bus k + 1 (1 → 102).
    EXPECT_EQ(source.asked, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(ContainerOf(send), 5);
    EXPECT_EQ(Group(5, kSendPan, 102), GroupOf(send));
    EXPECT_EQ(racks_.synths[0].targetNumber, 2);
    EXPECT_EQ(racks_.synths[1].targetCategory, CONTAINER_BUS);
    EXPECT_EQ(racks_.synths[1].targetNumber, 1);
}

TEST_F(OlderProjectFixUpTest, WithoutLegacyBusesSendNumbersStayAsSaved) {
    CurrentProjectMetrics().auxCount = 0;
    ExpectSendNumbersKept();
}

// The bus records count only while a work file is opened: a native project's
// metrics carry an aux count of their own, which numbers no legacy bus.
TEST_F(OlderProjectFixUpTest, ANativeProjectsAuxCountNumbersNoLegacyBus) {
    seq_->SetFileKind(kProjectFileNative);
    ExpectSendNumbersKept();
}

TEST_F(OlderProjectFixUpTest, InterleaveValuesBecomeMonoOrStereo) {
    // Track 3 sits at position 2, track 5 at position 3.
    struct Case {
        std::int32_t id;
        std::int32_t position;
        double stored;
        double fixed;
    };
    const Case cases[] = {
        {1, 0, 0.7, 1.0},  // rounded up
        {2, 1, 0.5, 0.0},  // a half is mono
        {3, 2, 0.0, 1.0},  // "mono", yet a panned clip plays
        {5, 3, 0.0, 1.0},  // "mono", yet a synth feeds it
    };
    AddClip(3, 0.2f);
    tracks_[5]->SetInputPort(-3);
    for (const Case& c : cases)
        Interleave(c.position, c.stored);
    EXPECT_EQ(bridge_->FixUpAfterLoad(0), CSeqAudBridge::kFixUpDone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ComPtr<IParamConnectionGroup> g = Group(c.id, kInterleave);
        ASSERT_TRUE(g);
        EXPECT_DOUBLE_EQ(ValueOf(g.Get()), c.fixed);
    }
}

TEST_F(OlderProjectFixUpTest, AStoredMonoStaysMonoForACentredClipOrAPlainInput) {
    AddClip(1, 0.5f);
    Interleave(0, 0.0);  // id 1: a centred clip
    Interleave(1, 0.0);  // id 2: no clips, a hardware input
    EXPECT_EQ(bridge_->FixUpAfterLoad(0), CSeqAudBridge::kFixUpDone);
    for (std::int32_t id : {1, 2}) {
        ComPtr<IParamConnectionGroup> g = Group(id, kInterleave);
        ASSERT_TRUE(g) << id;
        EXPECT_DOUBLE_EQ(ValueOf(g.Get()), 0.0) << id;
    }
}

TEST_F(OlderProjectFixUpTest, CurrentFilesKeepTheirTrackAutomation) {
    for (const char16_t* version : {u"12.0.0.0", u"13.1.0.0"}) {
        seq_->SetFileVersion(CString(version));
        IParamConnection* first = Connect(0, kLevel, 0);
        IParamConnection* fourth = Connect(3, kLevel, 0);
        EXPECT_EQ(bridge_->FixUpAfterLoad(0), CSeqAudBridge::kFixUpDone);
        EXPECT_EQ(ContainerOf(first), 0);
        EXPECT_EQ(ContainerOf(fourth), 3);
    }
}

TEST_F(OlderProjectFixUpTest, BusesAndAudioTrackBusesBindTheirParametersAgain) {
    seq_->SetFileVersion(CString(u"13.0.0.0"));  // any version
    ASSERT_NE(CTrack::CreateTrack(seq_, 7, 0, 1), nullptr);  // plays MIDI
    documents_.topology->tracks.push_back(7);
    documents_.topology->tracks.push_back(9);  // no track any more
    documents_.topology->otherBuses = {20, 21};
    documents_.topology->listAll = true;
    EXPECT_EQ(bridge_->FixUpAfterLoad(0), CSeqAudBridge::kFixUpDone);
    const std::vector<std::pair<std::int32_t, BOOL>> expected = {
        {1, TRUE}, {2, TRUE}, {3, TRUE}, {5, TRUE}, {20, TRUE}, {21, TRUE}};
    EXPECT_EQ(documents_.topology->automationAttached, expected);

    // Then the first renderer, the hardware one, and no other.
    vexil_test::FakeAudioRenderer hardware(30), file(31, 2);
    documents_.topology->renderers = {&hardware, &file};
    documents_.topology->automationAttached.clear();
    EXPECT_EQ(bridge_->FixUpAfterLoad(0), CSeqAudBridge::kFixUpDone);
    auto withRenderer = expected;
    withRenderer.emplace_back(30, TRUE);
    EXPECT_EQ(documents_.topology->automationAttached, withRenderer);
}

// The click folder of the test: a chosen click and the default other-beat
// click exist in it.
class ClickFolderFixUpTest : public OlderProjectFixUpTest {
protected:
    void SetUp() override {
        OlderProjectFixUpTest::SetUp();
        seq_->SetFileVersion(CString(u"13.0.0.0"));
        for (const char* name : {"Click Hi.wav", "Ping Low.wav"})
            std::ofstream(folder_.path() / name) << "RIFF";
        SetClickSoundFolder(InFolder(u""));
        graph_.player.Attach(new click_test::McPlayer);
        documents_.topology->clickGraph = &graph_;
        metronome_ = seq_->GetMetronome();
        ASSERT_NE(metronome_, nullptr);
        click_ = dynamic_cast<CMetronomeAudio*>(metronome_->GetAudio());
        ASSERT_NE(click_, nullptr);
    }
    void TearDown() override {
        SetClickSoundFolder(CString());
        OlderProjectFixUpTest::TearDown();
    }
    CString InFolder(const char16_t* name) const {
        std::u16string path = platform::text::fromUtf8(folder_.path().string());
        return CString(*name ? path + u"/" + name : path);
    }
    void Saved(const char16_t* first, const char16_t* other) {
        metronome_->m_firstBeatFile = CString(first);
        metronome_->m_otherBeatFile = CString(other);
        click_->LoadFrom(metronome_);
    }

    vexil_test::TempFolder folder_;
    click_test::McGraph graph_;
    CMetronome* metronome_ = nullptr;
    CMetronomeAudio* click_ = nullptr;
};

TEST_F(ClickFolderFixUpTest, ClickFilesOfAnotherMachineComeFromTheClickFolder) {
    metronome_->m_audioClickOn = 1;
    metronome_->m_clickWhilePlaying = 0;
    metronome_->m_clickWhileRecording = 0;
    metronome_->m_countInLength = 1;  // a count-in alone is enough
    Saved(u"C:\\Users\\someone\\Metronome\\Click Hi.wav", u"/home/other/clicks/Gone.wav");

    EXPECT_EQ(bridge_->FixUpAfterLoad(0), CSeqAudBridge::kFixUpDone);
    EXPECT_TRUE(click_->IsSetUp());
    // The project's settings name the click folder, missing file or not.
    EXPECT_EQ(metronome_->m_firstBeatFile, InFolder(u"Click Hi.wav"));
    EXPECT_EQ(metronome_->m_otherBeatFile, InFolder(u"Gone.wav"));
    // The click plays the file found there and the default for the other.
    EXPECT_EQ(click_->GetFirstBeatSound(), InFolder(u"Click Hi.wav"));
    EXPECT_EQ(click_->GetOtherBeatSound(), InFolder(u"Ping Low.wav"));
    const std::vector<std::string>& log = graph_.player->log;
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2],
              "sound First " + platform::text::toUtf8(InFolder(u"Click Hi.wav").GetString()));
    EXPECT_EQ(log.back(),
              "sound Other " + platform::text::toUtf8(InFolder(u"Ping Low.wav").GetString()));
}

TEST_F(ClickFolderFixUpTest, ClickFilesStayWhenTheAudioClickIsNotUsedOrNothingIsSaved) {
    struct Case {
        const char* label;
        BOOL on, playing, recording;
        std::int32_t countIn;
        const char16_t* first;
        const char16_t* expected;  // the project's first-beat setting after
    };
    const Case cases[] = {
        {"audio click off", 0, 1, 1, 2, u"/elsewhere/Click Hi.wav", u"/elsewhere/Click Hi.wav"},
        {"never clicks", 1, 0, 0, 0, u"/elsewhere/Click Hi.wav", u"/elsewhere/Click Hi.wav"},
        {"nothing saved", 1, 1, 0, 0, u"", u""},
        {"a name that climbs", 1, 0, 1, 0, u"/elsewhere/..", u"/elsewhere/.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        metronome_->m_audioClickOn = c.on;
        metronome_->m_clickWhilePlaying = c.playing;
        metronome_->m_clickWhileRecording = c.recording;
        metronome_->m_countInLength = c.countIn;
        Saved(c.first, u"");
        EXPECT_EQ(bridge_->FixUpAfterLoad(0), CSeqAudBridge::kFixUpDone);
        EXPECT_EQ(metronome_->m_firstBeatFile, CString(c.expected));
        // A click in use that has no file of its own plays the default.
        if (c.on && (c.playing || c.recording || c.countIn > 0))
            EXPECT_EQ(click_->GetFirstBeatSound(), InFolder(u"Ping Hi.wav"));
        else
            EXPECT_EQ(click_->GetFirstBeatSound(), CString(c.first));
    }
}

}  // namespace
