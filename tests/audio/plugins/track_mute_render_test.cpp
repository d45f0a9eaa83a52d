// A track bus's own mute heard through the engine: two tracks play through their buses into the
// output, their controls in the real automation library. The bus answers its mute from the
// control its group last notified, and while the first track's mute group is on the first
// track is absent from what the engine plays live and renders offline into a file, the second
// unchanged; off again, both sound as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/data/aud_track.h"
#include "audio/graph/audio_bus.h"
#include "audio/plugins/params/aud_param_collection.h"
#include "audio/plugins/params/audio_param_connection.h"
#include "interfaces/automation.h"
#include "tests/audio/graph/round_test_support.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/support/wave_file_renderer.h"

namespace {

using platform::com::ComPtr;

constexpr GUID kTrackMuteType = platform::com::guidOf("D9549631-7A75-4C7A-8F4B-FE9FA6D5007F");
constexpr GUID kOutputMuteType = platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");

class TrackMuteRenderTest : public round_test::RoundFixture {
protected:
    void SetUp() override {
        RoundFixture::SetUp();
        ASSERT_TRUE(documents.Registered());
        automation = documents.NewDocument(&time);
        ASSERT_TRUE(automation);
        automationOverride_ = automation.Get();
        RegisterAudioParamConnections();
        SetAudParamCollectionFactory(&CreateAudParamCollection);
    }
    void TearDown() override {
        RoundFixture::TearDown();  // the buses leave their groups first
        SetAudParamCollectionFactory(nullptr);
        UnregisterAudioParamConnections();
    }
    // The group of the control of `type` among the bus's main-output controls.
    ComPtr<IParamConnectionGroup> GroupOf(std::int32_t bus, const GUID& type) {
        std::int32_t main = 0;
        EXPECT_EQ(Bus(bus)->GetOutputId(0, &main), S_OK);
        const CAudioBus::ControlList* list = nullptr;
        EXPECT_EQ(Bus(bus)->GetOutputControls(main, &list, nullptr), S_OK);
        ComPtr<IParamConnectionGroup> group;
        for (std::size_t i = 0; list && i < list->size(); ++i) {
            GUID found = GUID_NULL;
            std::uint32_t number = 0;
            (*list)[i]->GetParameterAttributes(&found, &number);
            if (found == type)
                (*list)[i]->GetConnectionGroup(group.GetAddressOf());
        }
        EXPECT_TRUE(group) << "no control of the type on bus " << bus;
        return group;
    }
    // The whole mix rendered offline into a float WAVE file, read back.
    std::vector<float> RenderOffline(const std::string& name, int rounds) {
        vexil_test::WaveFileRenderer::Install maker;
        const std::u16string path = Path(name + ".wav");
        IAudioRenderer* renderer = AddFileRenderer(path);
        if (renderer == nullptr)
            return {};
        EXPECT_EQ(source->Seek(0), S_OK);
        EXPECT_EQ(source->StartStreaming(), S_OK);
        for (int i = 0; i < rounds; ++i)
            EXPECT_EQ(source->RenderAudioRound(FALSE, 0), S_OK) << i;
        EXPECT_EQ(topology->RemoveRenderer(static_cast<std::int32_t>(renderer->GetRendererId())), S_OK);
        WAVEFORMATEX format{};
        return ReadRenderedWave(path, &format);
    }

    vexil_test::PelmoxaDocuments documents;
    vexil_test::FakeTimeConvert time;
    ComPtr<IAutomationDoc> automation;
};

TEST_F(TrackMuteRenderTest, TheTrackMuteGroupSilencesItsTrackLiveAndOfflineAndOnlyThatTrack) {
    ASSERT_NO_FATAL_FAILURE(Build(2));
    const std::int32_t first = kFirstTrack, second = kFirstTrack + 1;
    EXPECT_EQ(Bus(first)->IsMuted(), E_INVALIDARG) << "no controls before the bus is attached";
    for (std::int32_t id : {first, second, outputBus})
        ASSERT_EQ(topology->AttachNodeAutomation(id, TRUE), S_OK) << id;
    EXPECT_EQ(Bus(first)->IsMuted(), S_FALSE);
    EXPECT_EQ(Bus(outputBus)->IsMuted(), S_FALSE);

    constexpr int kRounds = 6;
    const std::vector<float> open = Play(0, kRounds);
    ASSERT_FALSE(round_test::RoundIsSilent(open));
    const std::vector<float> openFile = RenderOffline("open", kRounds);
    ASSERT_EQ(openFile, open) << "the offline render is the live one";

    // What the second track plays alone: the first silenced on its audio track.
    CAudTrack* firstTrack = doc->GetTrack(first, false, 0);
    ASSERT_NE(firstTrack, nullptr);
    firstTrack->SetMute(true);
    const std::vector<float> secondAlone = Play(0, kRounds);
    firstTrack->SetMute(false);
    ASSERT_FALSE(round_test::RoundIsSilent(secondAlone));
    ASSERT_NE(secondAlone, open);

    ComPtr<IParamConnectionGroup> mute = GroupOf(first, kTrackMuteType);
    ASSERT_TRUE(mute);
    ASSERT_NE(mute.Get(), GroupOf(first, kOutputMuteType).Get()) << "the track's own mute, not the output's";
    struct Step {
        double value;
        HRESULT answer;
        bool silenced;
    };
    // 0.5 is on already; just below it is off.
    for (const Step& step : {Step{1.0, S_OK, true}, Step{0.49, S_FALSE, false}, Step{0.5, S_OK, true},
                             Step{0.0, S_FALSE, false}}) {
        SCOPED_TRACE(step.value);
        ASSERT_EQ(mute->Notify(nullptr, step.value, TRUE), S_OK);
        EXPECT_EQ(Bus(first)->IsMuted(), step.answer);
        EXPECT_EQ(Bus(second)->IsMuted(), S_FALSE) << "the other track's mute stays off";
        const std::vector<float>& expected = step.silenced ? secondAlone : open;
        EXPECT_EQ(Play(0, kRounds), expected) << "live";
        EXPECT_EQ(RenderOffline("step" + std::to_string(static_cast<int>(step.value * 100)), kRounds), expected)
            << "offline";
    }

    // An output bus answers its own (last) control: the output mute.
    ComPtr<IParamConnectionGroup> outputMute = GroupOf(outputBus, kOutputMuteType);
    ASSERT_TRUE(outputMute);
    ASSERT_EQ(outputMute->Notify(nullptr, 1.0, TRUE), S_OK);
    EXPECT_EQ(Bus(outputBus)->IsMuted(), S_OK);
    ASSERT_EQ(outputMute->Notify(nullptr, 0.0, TRUE), S_OK);
    EXPECT_EQ(Bus(outputBus)->IsMuted(), S_FALSE);
}

}  // namespace
