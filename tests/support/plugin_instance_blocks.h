// Plug-in instances in tests: the program's side they need (the real automation document, an
// instance host over an inventory, the engine's pool of stereo blocks), and running an
// instance's capsule block by block: connect and run it at a rate and block size, then push
// stereo blocks made by two functions of the frame number through it and read back what comes
// out. Test thread only; the test executable names the automation library
// (VEXIL_PELMOXA_LIBRARY).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "audio/plugins/managers/plugin_inventory.h"
#include "platform/media/media_sample.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace vexil_test {

class InstanceHost final : public CDxPlugIn::Host {
public:
    std::int32_t ExtraPluginBuffers() override { return 0; }
    CDxPlugInInventory* Inventory() override { return &inventory; }
    IUnknown* ActiveAutomation() override { return automation; }
    CDxPlugInInventory inventory;
    IUnknown* automation = nullptr;
};

struct InstanceEnvironment {
    // The engine's clock, a committed pool of stereo float blocks of `frames` frames, a new
    // automation document, and the host installed for new instances.
    ::testing::AssertionResult Begin(LONG frames) {
        if (!documents.Registered())
            return ::testing::AssertionFailure() << "no automation library";
        ProgramAudRefClockHook().EnsureAudRefClock();
        if (CreateAudMemAllocator(engine.GetAddressOf(), "engine pool") != S_OK)
            return ::testing::AssertionFailure() << "no pool";
        ALLOCATOR_PROPERTIES want{8, frames * 2 * 4, 1, 0};
        ALLOCATOR_PROPERTIES got{};
        if (engine->SetProperties(&want, &got) != S_OK || engine->Commit() != S_OK)
            return ::testing::AssertionFailure() << "pool not committed";
        doc = documents.NewDocument(&time);
        if (!doc)
            return ::testing::AssertionFailure() << "no automation document";
        host.automation = doc.Get();
        CDxPlugIn::SetHost(&host);
        return ::testing::AssertionSuccess();
    }
    void End() {
        CDxPlugIn::SetHost(nullptr);
        if (engine)
            engine->Decommit();
        ProgramAudRefClockHook().ReleaseAudRefClock();
    }

    // A new instance of `clsid` (GUID_NULL: without filter) with its parameters on the
    // automation document, or null. Its parameters join groups only inside a container.
    std::unique_ptr<CDxPlugIn> Make(const CLSID& clsid, const GUID& container = GUID_NULL,
                                    const GUID& instanceId = GUID_NULL) {
        CDxPlugIn* raw = nullptr;
        const HRESULT hr = CDxPlugIn::Create(&raw, doc.Get(), clsid, container, 0, instanceId,
                                             CDxPlugIn::kBindParams, nullptr);
        std::unique_ptr<CDxPlugIn> instance(raw);
        if (FAILED(hr))
            instance.reset();
        return instance;
    }

    PelmoxaDocuments documents;
    FakeTimeConvert time;
    platform::com::ComPtr<IAutomationDoc> doc;
    InstanceHost host;
    platform::com::ComPtr<IMemAllocator> engine;
};

// Connects the instance (stereo) and runs it.
inline ::testing::AssertionResult StartInstance(CDxPlugIn* instance, std::uint32_t rate,
                                                LONG frames) {
    if (instance->SetSampleRate(rate) != S_OK)
        return ::testing::AssertionFailure() << "rate refused";
    if (instance->SetBlockSizes(frames, frames) != S_OK)
        return ::testing::AssertionFailure() << "block size refused";
    if (instance->Reconnect() != S_OK || !instance->IsConnected())
        return ::testing::AssertionFailure() << "not connected";
    if (instance->Pause() != S_OK || instance->Run() != S_OK)
        return ::testing::AssertionFailure() << "does not run";
    return ::testing::AssertionSuccess();
}

// One block of `frames` stereo frames from `pool` through the instance: frame f carries
// left(first + f) and right(first + f) and the block is stamped with its time at `rate`.
// The interleaved output, or nothing when the block did not come through whole.
template <class Left, class Right>
std::vector<float> RunStereoBlock(CDxPlugIn* instance, IMemAllocator* pool, std::int64_t first,
                                  LONG frames, std::uint32_t rate, Left left, Right right) {
    IMediaSample* in = nullptr;
    EXPECT_EQ(pool->GetBuffer(&in, nullptr, nullptr, 0), S_OK);
    if (!in)
        return {};
    BYTE* data = nullptr;
    in->GetPointer(&data);
    for (LONG f = 0; f < frames; ++f) {
        const float pair[2] = {left(first + f), right(first + f)};
        std::memcpy(data + f * sizeof pair, pair, sizeof pair);
    }
    in->SetActualDataLength(frames * 8);
    REFERENCE_TIME start = first * 10'000'000 / rate;
    REFERENCE_TIME stop = (first + frames) * 10'000'000 / rate;
    in->SetTime(&start, &stop);
    EXPECT_EQ(instance->PutInput(0, in), S_OK);
    in->Release();
    IMediaSample* out = nullptr;
    EXPECT_EQ(instance->GetOutput(0, &out), S_OK);
    if (!out)
        return {};
    std::vector<float> result;
    BYTE* produced = nullptr;
    if (out->GetActualDataLength() == frames * 8 && SUCCEEDED(out->GetPointer(&produced))) {
        result.resize(static_cast<std::size_t>(frames) * 2);
        std::memcpy(result.data(), produced, result.size() * sizeof(float));
    }
    EXPECT_EQ(out->GetActualDataLength(), frames * 8);
    out->Release();
    return result;
}

}  // namespace vexil_test
