// The audio click: clamped settings, what it does without a player, the
// order in which a prepared click hears its settings, its place in the
// processing graph (set up and torn down), forwarding of the transport, and
// the fields copied to and from the metronome settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "midi/click/metronome_audio.h"
#include "tests/midi/click_fakes.h"
#include "model/project/metronome.h"
#include "platform/system/text.h"

namespace {

using platform::com::ComPtr;

using click_test::McGraph;
using click_test::McPlayer;

struct McClickDeleter {
    void operator()(CMetronomeAudio* click) const { click->Delete(); }
};
using McClickPtr = std::unique_ptr<CMetronomeAudio, McClickDeleter>;

class MetronomeAudioTest : public ::testing::Test {
protected:
    MetronomeAudioTest() {
        graph.player.Attach(new McPlayer());
        folder = std::filesystem::temp_directory_path() /
                 ("vexil-click-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        SetClickSoundFolder(CString(platform::text::fromUtf8(folder.string())));
    }
    ~MetronomeAudioTest() override {
        SetClickSoundFolder(CString());
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // A click set up in the fake graph, with the player in the source's bin.
    void SetUpClick() {
        ASSERT_EQ(click->SetUp(&graph), S_OK);
        ASSERT_TRUE(click->HasPlayer());
        graph.log.clear();
        graph.player->log.clear();
    }

    McGraph graph;
    McClickPtr click{new CMetronomeAudio()};
    std::filesystem::path folder;
};

TEST_F(MetronomeAudioTest, WithoutAPlayerNothingIsStoredOrForwarded) {
    click->SetFirstBeatNote(10);
    click->SetClickDuration(5);
    click->SetGain(0.5f);
    click->SetFirstBeatSound(CString(u"x.wav"));
    EXPECT_EQ(click->GetFirstBeatNote(), 96);
    EXPECT_EQ(click->GetClickDuration(), 60);
    EXPECT_EQ(click->GetGain(), 1.0f);
    EXPECT_TRUE(click->GetFirstBeatSound().IsEmpty());
    EXPECT_EQ(click->PrepareClick(), E_INVALIDARG);
    ComPtr<McPlayer> context;
    context.Attach(new McPlayer());
    EXPECT_EQ(click->Connect(static_cast<IClickPlayer*>(context.Get())), S_FALSE);
    EXPECT_EQ(click->Disconnect(), S_FALSE);
    EXPECT_EQ(click->OnStart(0), S_FALSE);
    EXPECT_EQ(click->OnLoop(0, 10), S_FALSE);
    EXPECT_EQ(click->OnStop(0), S_FALSE);
    EXPECT_EQ(click->Connect(nullptr), E_FAIL);
}

TEST_F(MetronomeAudioTest, SettersClampAndPassTheValueOn) {
    SetUpClick();
    click->SetFirstBeatNote(200);
    click->SetOtherBeatNote(-4);
    click->SetClickDuration(0);
    EXPECT_EQ(click->GetClickDuration(), 1);
    click->SetClickDuration(2000);
    click->SetGain(3.5f);
    click->SetFirstBeatLevel(-2.0f);
    click->SetOtherBeatLevel(64.75f);
    click->SetFirstBeatOption(-9);
    EXPECT_EQ(click->GetFirstBeatNote(), 127);
    EXPECT_EQ(click->GetOtherBeatNote(), 0);
    EXPECT_EQ(click->GetClickDuration(), 959);
    EXPECT_EQ(click->GetGain(), 2.0f);
    EXPECT_EQ(click->GetFirstBeatLevel(), 0.0f);
    EXPECT_EQ(click->GetOtherBeatLevel(), 64.75f);
    EXPECT_EQ(click->GetFirstBeatOption(), -9);
    EXPECT_EQ(graph.player->log,
              (std::vector<std::string>{"first note 127", "other note 0", "duration 1",
                                        "duration 959", "gain 2.000000", "first level 0",
                                        "other level 64", "first option -9"}));
    // A long name reaches the player cut to 259 characters.
    graph.player->log.clear();
    click->SetOtherBeatSound(CString(std::u16string(300, u'a')));
    ASSERT_EQ(graph.player->log.size(), 1u);
    EXPECT_EQ(graph.player->log[0], "sound Other " + std::string(259, 'a'));
    EXPECT_EQ(click->GetOtherBeatSound().GetLength(), 300);
}

TEST_F(MetronomeAudioTest, PreparingPushesEverySettingInOrderWithDefaultSounds) {
    SetUpClick();
    click->SetGain(0.25f);
    click->SetOtherBeatSound(CString(u"/no/such/click.wav"));
    // The first-beat file exists and is kept.
    const std::filesystem::path mine = folder / "mine.wav";
    std::ofstream(mine) << "RIFF";
    click->SetFirstBeatSound(CString(platform::text::fromUtf8(mine.string())));
    graph.player->log.clear();

    ASSERT_EQ(click->PrepareClick(), S_OK);
    const std::string low = (folder / "Ping Low.wav").string();
    EXPECT_EQ(graph.player->log,
              (std::vector<std::string>{"prepare 1", "enable 0", "gain 0.250000", "first option 0",
                                        "other option 0", "first note 96", "first level 101",
                                        "other note 92", "other level 99", "duration 60",
                                        "sound First " + mine.string(), "sound Other " + low,
                                        "enable 1"}));
    // Both missing: both defaults; the stored names are left as they were.
    McClickPtr fresh{new CMetronomeAudio()};
    ASSERT_EQ(fresh->SetUp(&graph), S_OK);
    graph.player->log.clear();
    ASSERT_EQ(fresh->PrepareClick(), S_OK);
    const auto& log = graph.player->log;
    ASSERT_EQ(log.size(), 13u);
    EXPECT_EQ(log[10], "sound First " + (folder / "Ping Hi.wav").string());
    EXPECT_EQ(log[11], "sound Other " + low);
    EXPECT_TRUE(fresh->GetFirstBeatSound().IsEmpty());

    graph.player->prepareResult = E_FAIL;
    graph.player->log.clear();
    EXPECT_EQ(click->PrepareClick(), E_FAIL);
    EXPECT_EQ(graph.player->log, (std::vector<std::string>{"prepare 1"}));
}

TEST_F(MetronomeAudioTest, SetUpAndTearDownInTheGraph) {
    ASSERT_EQ(click->SetUp(&graph), S_OK);
    EXPECT_EQ(graph.log, (std::vector<std::string>{"new node 40", "channel for 40", "default output",
                                                   "connection of 40", "connect 40 to 3",
                                                   "set up channel 90", "insert 40 DididaZoroze 1",
                                                   "effect 0"}));
    EXPECT_TRUE(click->IsSetUp());
    EXPECT_TRUE(click->HasPlayer());
    EXPECT_EQ(click->GetSourceNode(), 40);
    EXPECT_EQ(click->GetChannelNode(), 90);
    EXPECT_EQ(click->GetOutputNode(), 3);
    graph.log.clear();
    EXPECT_EQ(click->SetUp(&graph), S_OK);  // already in place
    EXPECT_TRUE(graph.log.empty());

    ASSERT_EQ(click->TearDown(&graph), S_OK);
    EXPECT_EQ(graph.log, (std::vector<std::string>{"find 40", "stop 40", "remove 40"}));
    EXPECT_EQ(graph.player->log, (std::vector<std::string>{"enable 0"}));
    EXPECT_FALSE(click->IsSetUp());
    EXPECT_FALSE(click->HasPlayer());
    EXPECT_EQ(click->GetSourceNode(), -1);
    EXPECT_EQ(click->GetChannelNode(), -1);
    EXPECT_EQ(click->GetOutputNode(), 3);
    graph.log.clear();
    EXPECT_EQ(click->TearDown(&graph), S_OK);  // nothing left to do
    EXPECT_TRUE(graph.log.empty());

    // Set up again: the source is routed elsewhere by now, the player is
    // the last effect already in the bin.
    graph.connectedTo = 8;
    graph.defaultOutput = 5;
    ASSERT_EQ(click->SetUp(&graph), S_OK);
    EXPECT_EQ(graph.log, (std::vector<std::string>{"new node 41", "channel for 41",
                                                   "connection of 41", "default output",
                                                   "set up channel 90", "effect 0"}));
    EXPECT_EQ(click->GetOutputNode(), 5);
    EXPECT_TRUE(click->HasPlayer());

    // A removal that fails is returned and leaves the click in place.
    graph.failRemove = E_FAIL;
    EXPECT_EQ(click->TearDown(&graph), E_FAIL);
    EXPECT_TRUE(click->IsSetUp());
    // A node already gone is not touched.
    graph.log.clear();
    graph.nodeExists = false;
    EXPECT_EQ(click->TearDown(&graph), S_OK);
    EXPECT_EQ(graph.log, (std::vector<std::string>{"find 41"}));
}

TEST_F(MetronomeAudioTest, AnEffectThatCannotBeTakenBackLeavesTheClickNotSetUp) {
    graph.failGetEffect = E_FAIL;
    EXPECT_EQ(click->SetUp(&graph), S_FALSE);
    EXPECT_FALSE(click->IsSetUp());
    EXPECT_FALSE(click->HasPlayer());
}

TEST_F(MetronomeAudioTest, StartingRoutesTheClickAndForwardingReachesThePlayer) {
    SetUpClick();
    graph.connectedTo = -1;  // the connection was removed meanwhile
    ASSERT_EQ(click->StartClick(&graph, FALSE), S_OK);
    EXPECT_EQ(graph.log, (std::vector<std::string>{"connection of 40", "connect 40 to 3",
                                                   "switch 40 0"}));

    ComPtr<McPlayer> context;
    context.Attach(new McPlayer());
    EXPECT_EQ(click->Connect(static_cast<IClickPlayer*>(context.Get())), S_OK);
    EXPECT_EQ(graph.player->contextRefs, 1);
    EXPECT_EQ(click->OnStart(12), 7);  // the player's own answer
    EXPECT_EQ(click->OnLoop(0, 960), S_OK);
    EXPECT_EQ(click->OnStop(99), S_OK);
    EXPECT_EQ(click->Disconnect(), S_OK);
    EXPECT_EQ(graph.player->log,
              (std::vector<std::string>{"disconnect", "connect", "start 12", "loop 0 960",
                                        "stop 99", "disconnect"}));
    // The context's reference went to the player and back: only ours is left.
    EXPECT_EQ(context->AddRef(), 2u);
    context->Release();

    graph.player->synthFace = false;
    EXPECT_EQ(click->OnStart(1), S_FALSE);
}

// A player that refuses the context does not keep the reference the click
// added for it: the click takes it back, and the context can go.
TEST_F(MetronomeAudioTest, AContextThePlayerRefusesKeepsOnlyTheCallersReference) {
    SetUpClick();
    graph.player->connectResult = E_NOINTERFACE;
    ComPtr<McPlayer> context;
    context.Attach(new McPlayer());
    EXPECT_EQ(click->Connect(static_cast<IClickPlayer*>(context.Get())), E_NOINTERFACE);
    EXPECT_EQ(graph.player->log, (std::vector<std::string>{"disconnect", "connect"}));
    EXPECT_EQ(graph.player->contextRefs, 0);
    EXPECT_EQ(context.Detach()->Release(), 0u);  // ours was the only reference
}

TEST_F(MetronomeAudioTest, TheMetronomeSettingsCopyExactlyTheSavedFields) {
    SetUpClick();
    click->SetGain(0.5f);
    click->SetFirstBeatNote(60);
    click->SetOtherBeatLevel(12.0f);
    click->SetClickDuration(30);
    click->SetFirstBeatOption(4);
    click->SetOtherBeatOption(6);
    click->SetFirstBeatSound(CString(u"a.wav"));
    click->SetOtherBeatSound(CString(u"b.wav"));

    CMetronome metronome;
    metronome.m_audioClickOn = 1;
    click->SaveTo(&metronome);
    EXPECT_EQ(metronome.m_beatModes[0], 4);
    EXPECT_EQ(metronome.m_beatModes[1], 6);
    EXPECT_EQ(std::u16string(metronome.m_firstBeatFile.GetString()), u"a.wav");
    EXPECT_EQ(std::u16string(metronome.m_otherBeatFile.GetString()), u"b.wav");
    EXPECT_EQ(metronome.m_firstBeatNote, 60);
    EXPECT_EQ(metronome.m_firstBeatLevel, 101.0f);
    EXPECT_EQ(metronome.m_otherBeatNote, 92);
    EXPECT_EQ(metronome.m_otherBeatLevel, 12.0f);
    EXPECT_EQ(metronome.m_clickDuration, 30);
    EXPECT_EQ(metronome.m_selections[0], 40);  // source node
    EXPECT_EQ(metronome.m_selections[1], 3);   // output node
    EXPECT_EQ(metronome.m_audioClickOn, 1);    // the flag is the settings' own

    metronome.m_beatModes[0] = 1;
    metronome.m_beatModes[1] = 2;
    metronome.m_firstBeatFile = CString(u"c.wav");
    metronome.m_otherBeatFile = CString(u"d.wav");
    metronome.m_firstBeatNote = 11;
    metronome.m_firstBeatLevel = 22.0f;
    metronome.m_otherBeatNote = 33;
    metronome.m_otherBeatLevel = 44.0f;
    metronome.m_clickDuration = 55;
    metronome.m_selections[0] = 66;
    metronome.m_selections[1] = 77;
    McClickPtr other{new CMetronomeAudio()};
    other->LoadFrom(&metronome);
    EXPECT_EQ(other->GetFirstBeatOption(), 1);
    EXPECT_EQ(other->GetOtherBeatOption(), 2);
    EXPECT_EQ(std::u16string(other->GetFirstBeatSound().GetString()), u"c.wav");
    EXPECT_EQ(std::u16string(other->GetOtherBeatSound().GetString()), u"d.wav");
    EXPECT_EQ(other->GetFirstBeatNote(), 11);
    EXPECT_EQ(other->GetFirstBeatLevel(), 22.0f);
    EXPECT_EQ(other->GetOtherBeatNote(), 33);
    EXPECT_EQ(other->GetOtherBeatLevel(), 44.0f);
    EXPECT_EQ(other->GetClickDuration(), 55);
    EXPECT_EQ(other->GetSourceNode(), 66);
    EXPECT_EQ(other->GetOutputNode(), 77);
    // Not copied: the gain, the channel node and the set-up state.
    EXPECT_EQ(other->GetGain(), 1.0f);
    EXPECT_EQ(other->GetChannelNode(), -1);
    EXPECT_FALSE(other->IsSetUp());
}

}  // namespace
