// A module built on the plug-in runtime, seen from the program: registered by its own entry
// point, listed by the audio plug-in list (the synth among the soft synths only), created as
// a plug-in instance, run on a stereo bus through its capsule, and saved and reloaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "audio/plugins/instance/dx_plug_in.h"
#include "audio/plugins/managers/plugin_inventory.h"
#include "audio/plugins/managers/plugin_managers.h"
#include "midi/host/plugin_lists.h"
#include "platform/com/memory_stream.h"
#include "platform/system/dynlib.h"
#include "platform/system/text.h"
#include "tests/audio/graph/node_test_support.h"
#include "tests/support/plugin_instance_blocks.h"
#include "tests/support/plugins/brindlor_test_plugins.h"

namespace {

using platform::com::ComPtr;

// Takes a plug-in library through the whole path a program uses: load, register, create, stream,
// save, reload. The fixture's SetUp loads the module, calls its registration entry point and then
// begins the environment, and Make depends on all three. A test gets an instance from Make, may
// load state through PersistOf, calls Start, and only then pushes 64-frame blocks with Block and
// checks them with ExpectGain. Sample values are multiples of 1/64, so floats can be compared for
// equality without a tolerance.
constexpr LONG kBhFrames = 64;
constexpr std::uint32_t kBhRate = 44100;

// Owns the inventory by value and hands out a pointer to it. The test declares this object before
// the manager that is given its address, so it outlives that manager. There is no engine factory
// here, so the list has to be built from the inventory alone.
class BhSources final : public CAudioPlugInManager::Sources {
public:
    IPlugInInventory* Inventory() override { return &inventory; }
    IFxFactory* EngineFactory() override { return nullptr; }
    CDxPlugInInventory inventory;
};

class BrindlorHostTest : public ::testing::Test {
protected:
    // Registration comes before env.Begin and before any Make, because the instances are created
    // by class id. A failed ASSERT here skips the test body but still runs TearDown.
    void SetUp() override {
        ASSERT_TRUE(env.documents.Registered());
        ASSERT_TRUE(module.load(std::filesystem::absolute(VEXIL_BRINDLOR_PLUGINS_LIBRARY)))
            << module.error();
        auto reg = module.function<HRESULT (*)()>("DllRegisterServer");
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
        ASSERT_TRUE(env.Begin(kBhFrames));
    }
    // Ends the environment while the module is still loaded, then unregisters the classes. The
    // entry point is checked for null because TearDown also runs when loading the module failed in
    // SetUp.
    void TearDown() override {
        env.End();
        if (auto unreg = module.function<HRESULT (*)()>("DllUnregisterServer"))
            unreg();
    }

    std::unique_ptr<CDxPlugIn> Make(const CLSID& clsid) { return env.Make(clsid); }

    // ASSERT in a helper leaves only the helper: a failed start is recorded, but the calling test
    // carries on to its next line.
    static void Start(CDxPlugIn* instance) {
        ASSERT_TRUE(vexil_test::StartInstance(instance, kBhRate, kBhFrames));
    }

    // One stereo block whose frame f holds (first + f) / 64 on the left and its negative on
    // the right; the interleaved output.
    std::vector<float> Block(CDxPlugIn* instance, std::int64_t first) {
        // Dividing by 64 only changes a float's exponent, so no rounding enters the input: frame
        // 65 is 1.015625 on the left and -1.015625 on the right. Values go beyond 1.0 from frame
        // 65 on, so a clamp at full scale would also show up as a mismatch.
        return vexil_test::RunStereoBlock(
            instance, env.engine.Get(), first, kBhFrames, kBhRate,
            [](std::int64_t f) { return static_cast<float>(f) / 64.0f; },
            [](std::int64_t f) { return -static_cast<float>(f) / 64.0f; });
    }

    // Returns null when the instance has no filter or the filter does not offer the interface; the
    // query's result code is dropped, so null is the only sign of failure. The returned pointer
    // holds its own reference.
    static ComPtr<IPersistStream> PersistOf(CDxPlugIn* instance) {
        ComPtr<IPersistStream> persist;
        if (IBaseFilter* filter = instance->HasFilter())
            filter->QueryInterface(platform::com::uuidof<IPersistStream>(),
                                   platform::com::ppvArg(persist.GetAddressOf()));
        return persist;
    }

    // Expects interleaved output, left at 2f and right at 2f + 1, so 128 floats for 64 frames.
    // With first = 64 and gain 2, frame 0 must be 2.0 and -2.0. The first wrong sample ends the
    // check.
    static void ExpectGain(const std::vector<float>& out, std::int64_t first, float gain) {
        ASSERT_EQ(out.size(), static_cast<std::size_t>(kBhFrames) * 2);
        for (LONG f = 0; f < kBhFrames; ++f) {
            const float v = static_cast<float>(first + f) / 64.0f;
            ASSERT_EQ(out[f * 2], v * gain) << "frame " << f;
            ASSERT_EQ(out[f * 2 + 1], -v * gain) << "frame " << f;
        }
    }

    vexil_test::InstanceEnvironment env;
    platform::DynamicLibrary module;
};

// Enumerates from the registry entries SetUp created. The synth is checked from both sides: absent
// from the effect list, yet present under the soft synth key, so its absence cannot be put down to
// a failed registration.
TEST_F(BrindlorHostTest, TheGainIsListedWithItsDescriptionAndTheSynthOnlyAmongSynths) {
    BhSources program;
    CAudioPlugInManager list(&program);
    ASSERT_TRUE(list.EnumeratePlugIns());
    const CPlugIn* gain = list.FindPlugInByClsid(CLSID_BrindlorTestGain);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->description, platform::text::fromAnsi(kBrindlorTestGainDescription));
    EXPECT_EQ(gain->helpPath, platform::text::fromAnsi(kBrindlorTestGainHelp));
    EXPECT_EQ(gain->helpTopic, kBrindlorTestGainTopic);
    EXPECT_EQ(list.FindPlugInByClsid(CLSID_BrindlorTestSynth), nullptr);

    // The key is the soft synth path, a backslash and the class id as text. Being able to open it
    // is the whole check; its values are not read.
    const std::u16string synthKey = std::u16string(kSoftSynthKeyPath) + u"\\" +
                                    platform::com::formatGuidW(CLSID_BrindlorTestSynth);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, synthKey.c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// One instance is started once and fed four adjoining blocks, beginning at frames 0, 64, 128 and
// 192, so an error that appears only after the first block is caught too.
TEST_F(BrindlorHostTest, TheGainRunsOnAStereoBusWithExactSamples) {
    auto instance = Make(CLSID_BrindlorTestGain);
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(instance->HasFilter(), nullptr);
    Start(instance.get());
    for (std::int64_t first = 0; first < 4 * kBhFrames; first += kBhFrames)
        ExpectGain(Block(instance.get(), first), first, kBrindlorTestGain);
}

TEST_F(BrindlorHostTest, TheGainsStateIsSavedAfterTheVersionTextAndReloadedIntoANewInstance) {
    auto first = Make(CLSID_BrindlorTestGain);
    ASSERT_NE(first, nullptr);
    ComPtr<IPersistStream> persist = PersistOf(first.get());
    ASSERT_NE(persist, nullptr);
    ULARGE_INTEGER size{};
    ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
    // Twelve UTF-16 characters take 24 bytes and the single float takes 4.
    EXPECT_EQ(size.QuadPart, 24u + 4u);

    ComPtr<IStream> saved;
    ASSERT_EQ(platform::com::CreateMemoryStream(saved.GetAddressOf()), S_OK);
    ASSERT_EQ(persist->Save(saved.Get(), TRUE), S_OK);
    node_test::Bytes bytes;
    ASSERT_EQ(platform::com::GetMemoryStreamBytes(saved.Get(), &bytes), S_OK);
    // Version 0 as twelve UTF-16 characters, then the plug-in's state (its gain).
    node_test::Bytes golden;
    // Writes each character as its code followed by a zero byte, which is little-endian UTF-16:
    // '0' becomes 30 00 in hex. No terminator is written, so the state begins at byte 24.
    for (char c : std::string("00000000000 ")) {
        golden.push_back(static_cast<std::uint8_t>(c));
        golden.push_back(0);
    }
    const float gain = kBrindlorTestGain;
    // The float's bytes are taken as they lie in memory, so the comparison expects the gain in the
    // machine's own byte order.
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&gain);
    golden.insert(golden.end(), raw, raw + 4);
    EXPECT_EQ(bytes, golden);

    // A state of gain 2 reloads into a new instance, which then plays at that gain.
    node_test::Bytes doubled(golden.begin(), golden.begin() + 24);
    const float two = 2.0f;
    const auto* twoRaw = reinterpret_cast<const std::uint8_t*>(&two);
    doubled.insert(doubled.end(), twoRaw, twoRaw + 4);
    auto second = Make(CLSID_BrindlorTestGain);
    ASSERT_NE(second, nullptr);
    ComPtr<IPersistStream> reloaded = PersistOf(second.get());
    ComPtr<IStream> in;
    ASSERT_EQ(platform::com::CreateMemoryStream(doubled, in.GetAddressOf()), S_OK);
    // Loading happens before Start, so the block played below already runs at the loaded gain.
    ASSERT_EQ(reloaded->Load(in.Get()), S_OK);
    Start(second.get());
    ExpectGain(Block(second.get(), 0), 0, 2.0f);
}

// The instance's record (what a project saves of it) carries the wrapper's saved state; a new
// instance read from the record makes the plug-in again and plays at the saved gain.
TEST_F(BrindlorHostTest, TheInstancesRecordCarriesTheStateIntoANewInstance) {
    node_test::Bytes state;
    for (char c : std::string("00000000000 ")) {
        state.push_back(static_cast<std::uint8_t>(c));
        state.push_back(0);
    }
    const float two = 2.0f;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&two);
    state.insert(state.end(), raw, raw + 4);
    node_test::Bytes record;
    {
        // The first instance lives only in this scope. The record is then all that can carry the
        // gain over to the second one.
        auto saved = Make(CLSID_BrindlorTestGain);
        ASSERT_NE(saved, nullptr);
        ComPtr<IStream> in;
        ASSERT_EQ(platform::com::CreateMemoryStream(state, in.GetAddressOf()), S_OK);
        ASSERT_EQ(PersistOf(saved.get())->Load(in.Get()), S_OK);
        record = node_test::SaveToBytes(saved->GetPersist());
        ASSERT_FALSE(record.empty());
    }
    // Looks for the 28 state bytes as one unbroken run anywhere in the record, so the test does
    // not depend on what the record stores around them.
    EXPECT_NE(std::search(record.begin(), record.end(), state.begin(), state.end()), record.end());
    // Made without a class id, so the id checked below can only have come from the record. The
    // order after that matters: load the record, create the filter for the class it names, apply
    // the pending state to that filter, then start.
    auto reloaded = Make(GUID_NULL);
    ASSERT_NE(reloaded, nullptr);
    ASSERT_EQ(node_test::LoadFrom(reloaded->GetPersist(), record), S_OK);
    EXPECT_EQ(reloaded->PlugInClsid(), CLSID_BrindlorTestGain);
    ASSERT_EQ(reloaded->CreateFilter(env.doc.Get(), CDxPlugIn::kBindParams), S_OK);
    ASSERT_EQ(reloaded->ApplyPendingState(), S_OK);
    Start(reloaded.get());
    ExpectGain(Block(reloaded.get(), 0), 0, 2.0f);
}

// The same object gets three bad loads in a row and is then played. The cut states carry gain 3,
// so a partly applied load would show in the output.
TEST_F(BrindlorHostTest, ACutStateFailsCleanlyAndLeavesTheGainAsItWas) {
    auto instance = Make(CLSID_BrindlorTestGain);
    ASSERT_NE(instance, nullptr);
    ComPtr<IPersistStream> persist = PersistOf(instance.get());
    ASSERT_NE(persist, nullptr);
    node_test::Bytes whole;
    for (char c : std::string("00000000000 ")) {
        whole.push_back(static_cast<std::uint8_t>(c));
        whole.push_back(0);
    }
    const float three = 3.0f;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&three);
    whole.insert(whole.end(), raw, raw + 4);
    // Cut inside the version text, at its end, and inside the state.
    for (std::size_t keep : {std::size_t{10}, std::size_t{24}, std::size_t{26}}) {
        // Of 28 bytes, 10 keep five characters of the text, 24 keep the text with no gain behind
        // it, and 26 keep half of the float.
        node_test::Bytes cut(whole.begin(), whole.begin() + keep);
        ComPtr<IStream> in;
        ASSERT_EQ(platform::com::CreateMemoryStream(cut, in.GetAddressOf()), S_OK);
        EXPECT_TRUE(FAILED(persist->Load(in.Get()))) << keep << " bytes";
    }
    Start(instance.get());
    ExpectGain(Block(instance.get(), 0), 0, kBrindlorTestGain);
}

}  // namespace
