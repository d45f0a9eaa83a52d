// A node's channel EQ heard through the engine: a track plays a known wave through its bus into
// the hardware output, and the bus's channel EQ (the built-in EQ of its effects chain, reached
// through IAudioBus::GetChannelEq) changes what is heard only while it is switched on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/plugins/chain/effects_bin.h"
#include "audio/plugins/eq/filter/eq_filter_dsp.h"
#include "audio/plugins/eq/filter/eq_filter_ids.h"
#include "audio/plugins/eq_proxy.h"
#include "interfaces/channel_eq.h"
#include "tests/audio/graph/round_test_support.h"
#include "tests/audio/plugins/effects_chain_fixture.h"

namespace {

using platform::com::ComPtr;

class ChannelEqRenderTest : public round_test::RoundFixture {
protected:
    void SetUp() override {
        RoundFixture::SetUp();
        // The EQ's parameters are automatable: the project keeps them in the real library.
        ASSERT_TRUE(documents.Registered());
        automation = documents.NewDocument(&time);
        ASSERT_TRUE(automation);
        automationOverride_ = automation.Get();
        host.automation = automation.Get();
        ASSERT_TRUE(eqLibrary.Load(VEXIL_EQ_FILTER_LIBRARY)) << eqLibrary.lib.error();
        ProgramAudRefClockHook().EnsureAudRefClock();
        CDxPlugIn::SetHost(&host);
        RegisterBusEffectsChains();
    }
    void TearDown() override {
        RegisterBusEffectsChains(false);
        RoundFixture::TearDown();  // the buses, their chains and the EQ go first
        CDxPlugIn::SetHost(nullptr);
        ProgramAudRefClockHook().ReleaseAudRefClock();
        eqLibrary.Unregister();
    }

    // Band 2 as a peak at full boost, switched on.
    static void BoostBandTwo(IEqProxy* eq) {
        ASSERT_EQ(eq->SetBandFilterType(1, 0), S_OK);
        ASSERT_EQ(eq->SetParamValue(17, 0, 1.0f), S_OK);
        ASSERT_EQ(eq->SetParamValue(1, 0, 1.0f), S_OK);
    }

    // The dry output (interleaved stereo) as the EQ filter shapes it with the values it holds,
    // from silent histories on.
    static std::vector<float> ThroughEq(IChannelEq* eq, const std::vector<float>& dry) {
        ComPtr<IUnknown> filter;
        EXPECT_EQ(eq->GetEqFilter(filter.GetAddressOf()), S_OK);
        ComPtr<IMediaParams> params;
        if (filter)
            filter->QueryInterface(platform::com::uuidof<IMediaParams>(),
                                   platform::com::ppvArg(params.GetAddressOf()));
        EXPECT_TRUE(params);
        EqParamValues values{};
        for (std::uint32_t n = 0; params && n < kEqParamCount; ++n)
            EXPECT_EQ(params->GetParam(n, &values[n]), S_OK);
        EqFilterDsp dsp;
        dsp.Configure(values, 44100.0f);
        std::vector<float> out(dry.size());
        dsp.Process(dry.data(), out.data(), dry.size() / 2, 2);
        return out;
    }
    static void ExpectNear(const std::vector<float>& got, const std::vector<float>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_NEAR(got[i], want[i], 1e-4) << "frame " << i / 2 << ", channel " << i % 2;
    }

    vexil_test::PelmoxaDocuments documents;
    vexil_test::FakeTimeConvert time;
    ComPtr<IAutomationDoc> automation;
    EcxHost host;
    EcxLibrary eqLibrary;
};

TEST_F(ChannelEqRenderTest, TheTrackSoundsThroughItsEqOnlyWhileItIsOn) {
    ASSERT_NO_FATAL_FAILURE(Build(1));
    constexpr int kRounds = 6;
    const std::vector<float> dry = Play(0, kRounds);
    ASSERT_FALSE(round_test::RoundIsSilent(dry));

    IChannelEq* eq = Bus(kFirstTrack)->GetChannelEq();
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(Bus(outputBus)->GetChannelEq(), nullptr) << "an output bus has no channel EQ";
    EXPECT_EQ(eq->IsEqBypassed(), S_FALSE) << "off by default";
    IUnknown* filter = nullptr;
    EXPECT_TRUE(FAILED(eq->GetEqFilter(&filter))) << "no EQ is made before it is first switched on";
    EXPECT_EQ(eq->SetEqEnabled(FALSE), S_FALSE) << "nothing to switch off";

    // Its parameters can be shaped while it is off; nothing is heard of them.
    ComPtr<IEqProxy> params;
    EXPECT_EQ(eq->GetEqParams(nullptr), E_POINTER);
    ASSERT_EQ(eq->GetEqParams(params.GetAddressOf()), S_OK);
    ASSERT_TRUE(params);
    ASSERT_NO_FATAL_FAILURE(BoostBandTwo(params.Get()));
    EXPECT_EQ(Play(0, kRounds), dry);

    ASSERT_EQ(eq->SetEqEnabled(TRUE), S_OK);
    EXPECT_EQ(eq->IsEqBypassed(), S_OK);
    ASSERT_EQ(eq->GetEqFilter(&filter), S_OK);
    ASSERT_NE(filter, nullptr);
    filter->Release();
    ASSERT_NO_FATAL_FAILURE(BoostBandTwo(params.Get()));
    const std::vector<float> wet = Play(0, kRounds);
    ASSERT_EQ(wet.size(), dry.size());
    EXPECT_NE(wet, dry);
    ASSERT_NO_FATAL_FAILURE(ExpectNear(wet, ThroughEq(eq, dry)));

    // The mode moves the EQ after the chain's plug-ins and back; it keeps sounding.
    int mode = 7;
    ASSERT_EQ(eq->GetEqMode(&mode), S_OK);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(eq->GetEqMode(nullptr), E_POINTER);
    for (int bad : {-1, 2})
        EXPECT_EQ(eq->SetEqMode(bad), E_INVALIDARG) << bad;
    ASSERT_EQ(eq->SetEqMode(1), S_OK);
    ASSERT_EQ(eq->GetEqMode(&mode), S_OK);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(eq->IsEqBypassed(), S_OK);
    EXPECT_NE(Play(0, kRounds), dry);

    // Switched off, the track sounds as it did without the EQ, sample for sample.
    ASSERT_EQ(eq->SetEqEnabled(FALSE), S_OK);
    EXPECT_EQ(eq->IsEqBypassed(), S_FALSE);
    EXPECT_EQ(Play(0, kRounds), dry);

    // On again: heard again with the settings it kept.
    ASSERT_EQ(eq->SetEqEnabled(TRUE), S_OK);
    EXPECT_NE(Play(0, kRounds), dry);
}

}  // namespace
