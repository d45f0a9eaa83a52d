// The hardware renderer's output parameters in a real automation document: four per output
// pair in order with their kinds, container and node id, neutral values and names; a surround
// input borrowing the routed pairs' parameters; detaching drops them all.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "audio/graph/hw_renderer.h"
#include "audio/graph/surround_config.h"
#include "audio/plugins/params/audio_param_connection.h"
#include "platform/com/task_mem.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace {

using platform::com::ComPtr;

// Installs itself as the output device set for as long as it lives. It reports two devices and
// accepts every write without storing it, so no real hardware is needed.
class TwoOutputDevices final : public IOutputDeviceSet {
public:
    TwoOutputDevices() { SetOutputDeviceSet(this); }
    ~TwoOutputDevices() { SetOutputDeviceSet(nullptr); }
    std::int32_t GetOutputDeviceCount() override { return 2; }
    HRESULT WriteOutputDevice(std::int32_t, IMediaSample*, std::uint32_t) override { return S_OK; }
    HRESULT WriteSilentBlock(std::int32_t) override { return S_OK; }
    HRESULT EnableOutputDevice(std::int32_t, std::uint32_t) override { return S_OK; }
    bool AlwaysOpenAllDevices() override { return false; }
};

class HwRendererParams : public ::testing::Test {
protected:
    // The connection registration comes before any parameter is created. The raw pointer goes into
    // the owning member at once, so a later failed step cannot leak the renderer. Node id 5 is the
    // value the test expects back as the container number.
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        doc = library.NewDocument(&time);
        ASSERT_TRUE(doc);
        RegisterAudioParamConnections();
        CHwRenderer* raw = nullptr;
        ASSERT_EQ(CHwRenderer::Create(&raw), S_OK);
        renderer.reset(raw);
        renderer->SetSampleRate(48000);
        renderer->SetNodeId(5);
    }
    // The renderer goes first, so that its parameters are released while the registration is still
    // in place.
    void TearDown() override {
        renderer.reset();
        UnregisterAudioParamConnections();
    }
    struct Deleter {
        void operator()(CHwRenderer* r) const { delete r; }
    };

    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    ComPtr<IUnknown> doc;
    TwoOutputDevices devices;
    std::unique_ptr<CHwRenderer, Deleter> renderer;
};

// The pairs' parameters are attached first, because the surround input added later lists those
// same objects.
TEST_F(HwRendererParams, FourParametersPerPairInOrder) {
    ASSERT_EQ(renderer->SetParamsAttached(doc.Get(), TRUE), S_OK);
    // The order is left level, right level, left mute, right mute; `names` follows it, and the
    // index pairs used for the surround input depend on it.
    const GUID types[4] = {platform::com::guidOf("28B80E49-CF8F-4511-A108-572CC16F2419"),
                           platform::com::guidOf("57140374-FA16-48C5-8B89-A2755F74CD93"),
                           platform::com::guidOf("F29BD561-FCBB-47BA-8733-9F0F1CF296E1"),
                           platform::com::guidOf("86F12E89-D3E7-46D7-B46E-4A4791EEBBDF")};
    const GUID container = platform::com::guidOf("C4CC0A5F-D848-4AF6-BA70-19645791BCBC");
    const GUID connectionType = platform::com::guidOf("B7BDD946-001C-11D4-8544-009027DC745A");
    const char16_t* names[4] = {u"Output Left Level", u"Output Right Level", u"Output Left Mute",
                                u"Output Right Mute"};
    for (std::uint32_t position = 0; position < 3; ++position) {
        std::int32_t id = 0;
        ASSERT_EQ(renderer->GetInputId(position, &id), S_OK);
        // The renderer hands out the address of its list, and the test releases neither the list
        // nor its entries.
        std::vector<IParamConnection*>* params = nullptr;
        std::uint32_t code = 0;
        ASSERT_EQ(renderer->GetParams(id, &params, &code), S_OK);
        EXPECT_EQ(code, 4u);
        ASSERT_EQ(params->size(), 4u) << position;
        for (int k = 0; k < 4; ++k) {
            IParamConnection* p = (*params)[k];
            GUID type{}, got{}, guid{};
            std::uint32_t number = 0;
            ASSERT_EQ(p->GetParameterAttributes(&type, &number), S_OK);
            EXPECT_EQ(type, types[k]);
            // The parameter number is the input's id, while the container number checked below is
            // the renderer's node id.
            EXPECT_EQ(number, static_cast<std::uint32_t>(id));
            INT containerNumber = 0;
            ASSERT_EQ(p->GetContainerAttributes(&got, &containerNumber, &guid), S_OK);
            EXPECT_EQ(got, container);
            EXPECT_EQ(containerNumber, 5);
            ASSERT_EQ(p->GetConnectionType(&got), S_OK);
            EXPECT_EQ(got, connectionType);
            double neutral = -1;
            ASSERT_EQ(p->GetNeutralValue(&neutral), S_OK);
            // The first two entries are levels, with a neutral value of 101/127, about 0.795; the
            // two mutes rest at 0.
            EXPECT_DOUBLE_EQ(neutral, k < 2 ? 101.0 / 127.0 : 0.0);
            LPWSTR name = nullptr;
            ASSERT_EQ(p->GetName(&name), S_OK);
            EXPECT_EQ(std::u16string(name), std::u16string(names[k]));
            // The name is the caller's to free with the task allocator. The comparison above is an
            // EXPECT, so a mismatch still reaches this line.
            CoTaskMemFree(name);
        }
    }
    // A surround input borrows the level and mute of every routed side.
    CSurroundConfig config;
    // Channels 0 to 3 go to outputs 1 to 4; a 0 leaves the channel unrouted.
    ASSERT_EQ(config.SetChannelOrder({1, 2, 3, 4, 0, 0}), S_OK);
    ASSERT_EQ(renderer->SetSurroundConfig(&config), S_OK);
    std::int32_t surroundId = 0;
    ASSERT_EQ(renderer->AddInput(CHwRendererInput::kSurround, &surroundId), S_OK);
    // S_FALSE is still a success code; the list read next is filled from the pairs' existing
    // parameters.
    EXPECT_EQ(renderer->CreateParams(doc.Get(), nullptr, 5, surroundId), S_FALSE);
    std::vector<IParamConnection*>* borrowed = nullptr;
    std::uint32_t code = 0;
    ASSERT_EQ(renderer->GetParams(surroundId, &borrowed, &code), S_OK);
    EXPECT_EQ(code, 5u);
    // Each of the six channels takes two places, level then mute, so channel n starts at 2n and
    // channel 3 at 6.
    ASSERT_EQ(borrowed->size(), 12u);  // four routed channels and two unrouted (placeholder)
    std::vector<IParamConnection*>* pair2 = nullptr;
    std::int32_t pair2Id = 0;
    renderer->GetInputId(2, &pair2Id);
    renderer->GetParams(pair2Id, &pair2, &code);
    // Comparing pointers proves that the surround input shares the pair's object and does not hold
    // a copy.
    EXPECT_EQ((*borrowed)[6], (*pair2)[1]);  // channel 3, entry 4: pair 2's right level
    EXPECT_EQ((*borrowed)[7], (*pair2)[3]);  // and its right mute
    ASSERT_EQ(renderer->SetParamsAttached(doc.Get(), FALSE), S_OK);
    // The list is fetched again after detaching: the input still exists and the call succeeds, but
    // its list is empty.
    ASSERT_EQ(renderer->GetParams(pair2Id, &pair2, &code), S_OK);
    EXPECT_TRUE(pair2->empty());
}

}  // namespace
