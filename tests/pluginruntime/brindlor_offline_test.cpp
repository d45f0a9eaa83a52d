// A plug-in of the runtime applied to a clip by the program's offline runner: the two-pass
// delay is asked for its passes through the wrapper, listens in the first, writes in the
// second and rings out past the range.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "audio/plugins/offline/aud_am_filter_imp.h"
#include "platform/com/class_registry.h"
#include "platform/system/dynlib.h"
#include "tests/audio/data/aud_fx_fixtures.h"
#include "tests/support/plugins/brindlor_test_plugins.h"

namespace {

using platform::com::ComPtr;

class BrindlorOfflineTest : public aud_fx_test::FxFixture {
protected:
    void TearDown() override {
        if (runner)
            delete runner;
        runner = nullptr;
        if (auto unreg = module.function<HRESULT (*)()>("DllUnregisterServer"))
            unreg();
        FxFixture::TearDown();
    }
    CAudAMFilterImp* runner = nullptr;
    platform::DynamicLibrary module;
};

TEST_F(BrindlorOfflineTest, TheTwoPassDelayListensOnceWritesOnceAndEchoesPastTheRange) {
    ASSERT_TRUE(module.load(std::filesystem::absolute(VEXIL_BRINDLOR_PLUGINS_LIBRARY)));
    auto reg = module.function<HRESULT (*)()>("DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    ComPtr<IBaseFilter> delay;
    ASSERT_EQ(CoCreateInstance(CLSID_BrindlorTestTwoPassDelay, nullptr, CLSCTX_INPROC_SERVER,
                               platform::com::uuidof<IBaseFilter>(),
                               platform::com::ppvArg(delay.GetAddressOf())),
              S_OK);
    // One impulse at frame 50 of a silent mono clip.
    CAudEvent* clip = Clip(Wave("bd.wav", 1, 16, 1000, [](std::int64_t i) {
        return i == 50 ? 16384 : 0;
    }));
    Place(clip, 0);
    runner = CAudAMFilterImp::Create(doc_, delay.Get());
    ASSERT_NE(runner, nullptr);
    ASSERT_EQ(runner->ProcessTracks({{track_->GetId(), track_}}, {}, 0, 300,
                                    CAudAMFilterImp::kMono),
              S_OK);
    EXPECT_EQ(runner->GetPassCount(), 2);
    ASSERT_EQ(clip->GetLength(), 1000);
    const std::vector<std::int16_t> out = Read16(clip, 1);
    std::vector<std::int16_t> expected(1000, 0);
    // Every 100 frames half as loud, on into the 400 frames of tail after the range.
    for (int k = 0, v = 16384; k < 7; ++k, v /= 2)
        expected[50 + kBrindlorDelayFrames * k] = static_cast<std::int16_t>(v);
    EXPECT_EQ(out, expected);
}

}  // namespace
