// The test plug-in libraries end to end: registered, listed by the audio plug-in list, created
// by class identifier as plug-in instances, run in their capsule with a parameter on an
// envelope, saved into the instance's record, reloaded into a new instance, and unloaded.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "audio/data/aud_prompt.h"
#include "audio/graph/surround_config.h"
#include "audio/plugins/alloc/aud_media_sample.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "audio/plugins/managers/plugin_inventory.h"
#include "audio/plugins/managers/plugin_managers.h"
#include "interfaces/media_params.h"
#include "interfaces/plugin_linker.h"
#include "interfaces/mp_curve_type.h"
#include "platform/com/class_registry.h"
#include "platform/system/dynlib.h"
#include "tests/audio/graph/node_test_support.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/support/plugin_instance_blocks.h"
#include "tests/support/plugins/gain_plugin.h"

namespace {

using platform::com::ComPtr;

constexpr LONG kTplFrames = 64;
// One frame lasts 10,000,000 / 40,000 = 250 time units and a block of 64 frames 16,000, so
// envelope times fall exactly on frames and the integer division loses nothing.
constexpr std::uint32_t kTplRate = 40000;

// 100-ns time of frame `f` at the test rate (a whole number at this rate).
std::int64_t TplTime(std::int64_t f) { return f * 10'000'000 / kTplRate; }

// Feeds the plug-in list an inventory that starts empty and no engine factory, so whatever a test
// finds was put there by the enumeration. The list gets a pointer to the member, which is why the
// tests declare this object before the list: it is then destroyed after it.
class TplSources final : public CAudioPlugInManager::Sources {
public:
    IPlugInInventory* Inventory() override { return &inventory; }
    IFxFactory* EngineFactory() override { return nullptr; }
    CDxPlugInInventory inventory;
};

// One test library, loaded and registered for the test's life.
struct TplLibrary {
    platform::DynamicLibrary lib;
    bool Load(const char* path) {
        // The path is made absolute against the current directory before loading.
        if (!lib.load(std::filesystem::absolute(path)))
            return false;
        auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
        // A missing export counts as a failed load, and so does any registration result other than
        // S_OK, even a success code such as S_FALSE.
        return reg && reg() == S_OK;
    }
    HRESULT CanUnloadNow() {
        auto can = lib.function<HRESULT (*)()>("DllCanUnloadNow");
        // A library without the export gives E_FAIL, which stays distinct from S_FALSE, the usual
        // answer while objects are still alive.
        return can ? can() : E_FAIL;
    }
    HRESULT Unregister() {
        auto unreg = lib.function<HRESULT (*)()>("DllUnregisterServer");
        // May be called again after a test has already unregistered the library; TearDown does so
        // and ignores the result.
        return unreg ? unreg() : E_FAIL;
    }
};

// Holds the environment and the two libraries for one test. Instances are locals of the test body,
// so they are destroyed before TearDown ends the environment and unregisters the libraries whose
// code they run.
class PlugInLibrariesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The automation library's documents bring a configuration folder of their own, in
        // which the libraries register themselves.
        ASSERT_TRUE(env.documents.Registered());
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(gain.Load(VEXIL_GAIN_PLUGIN_LIBRARY)) << gain.lib.error();
        ASSERT_TRUE(delay.Load(VEXIL_DELAY_PLUGIN_LIBRARY)) << delay.lib.error();
        ASSERT_TRUE(env.Begin(kTplFrames));
    }
    void TearDown() override {
        env.End();
        gain.Unregister();
        delay.Unregister();
    }

    // Gives null when the class cannot be created. A null class identifier gives an instance
    // without a plug-in, meant to be filled from a saved record.
    std::unique_ptr<CDxPlugIn> Make(const CLSID& clsid, const GUID& container = GUID_NULL,
                                    const GUID& instanceId = GUID_NULL) {
        return env.Make(clsid, container, instanceId);
    }

    // Connects and runs an instance at the test rate and block size, stereo.
    static void Start(CDxPlugIn* instance) {
        // A fatal assertion leaves only this function, not the calling test; the test goes on and
        // meets the failure in its own checks.
        ASSERT_TRUE(vexil_test::StartInstance(instance, kTplRate, kTplFrames));
    }

    // One stereo block through the instance: frame f of the block carries `in(first + f)` on
    // both channels; the block is stamped with its sample time. Returns the interleaved output.
    template <class Input>
    std::vector<float> Block(CDxPlugIn* instance, std::int64_t first, Input in) {
        // The same function feeds both channels, so a plug-in that treats them alike returns equal
        // pairs. Frame f of the block is at 2f and 2f + 1 of the result.
        return vexil_test::RunStereoBlock(instance, env.engine.Get(), first, kTplFrames,
                                          kTplRate, in, in);
    }

    static ComPtr<IMediaParams> ParamsOf(CDxPlugIn* instance) {
        ComPtr<IMediaParams> params;
        // Without a filter, or when the filter lacks the interface, the result stays null.
        // Otherwise it holds its own reference to the plug-in, independent of the instance.
        if (IBaseFilter* filter = instance->HasFilter())
            filter->QueryInterface(platform::com::uuidof<IMediaParams>(),
                                   platform::com::ppvArg(params.GetAddressOf()));
        return params;
    }

    vexil_test::InstanceEnvironment env;
    TplLibrary gain;
    TplLibrary delay;
};

TEST_F(PlugInLibrariesTest, BothLibrariesAreListedAndCreatedWithTheirParameters) {
    TplSources program;
    CAudioPlugInManager list(&program);
    // The libraries were registered in SetUp, before this enumeration; a list is filled at this
    // call, so a later registration would need a new one.
    ASSERT_TRUE(list.EnumeratePlugIns());
    const CPlugIn* listedGain = list.FindPlugInByClsid(CLSID_TestGainPlugin);
    const CPlugIn* listedDelay = list.FindPlugInByClsid(CLSID_TestDelayPlugin);
    ASSERT_NE(listedGain, nullptr);
    ASSERT_NE(listedDelay, nullptr);
    // Two names with the same leading words share a group.
    EXPECT_EQ(listedGain->name, u"Vexil Test");
    EXPECT_EQ(listedDelay->name, u"Vexil Test");
    EXPECT_EQ(listedGain->itemName, u"Gain");
    EXPECT_EQ(listedDelay->itemName, u"Delay");

    struct Case {
        CLSID clsid;
        std::vector<std::u16string> names;
    };
    for (const Case& c : {Case{CLSID_TestGainPlugin, {u"Gain"}},
                          Case{CLSID_TestDelayPlugin, {u"Delay", u"Feedback"}}}) {
        auto instance = Make(c.clsid);
        ASSERT_NE(instance, nullptr);
        std::uint32_t count = 0;
        ASSERT_EQ(instance->GetParamCount(&count), S_OK);
        // Must be fatal: the loop below indexes the expected names by the plug-in's own count.
        ASSERT_EQ(count, c.names.size());
        for (std::uint32_t i = 0; i < count; ++i) {
            WCHAR name[64] = {};
            // Passed by pointer with the buffer's capacity, so it is set afresh for each parameter
            // instead of carrying over what the last call left.
            std::uint32_t length = 64;
            ASSERT_EQ(instance->GetParamName(i, name, &length), S_OK);
            EXPECT_EQ(std::u16string(name), c.names[i]);
        }
    }
}

TEST_F(PlugInLibrariesTest, TheGainFollowsItsEnvelopeBySampleTime) {
    auto instance = Make(CLSID_TestGainPlugin);
    ASSERT_NE(instance, nullptr);
    ComPtr<IMediaParams> params = ParamsOf(instance.get());
    ASSERT_NE(params, nullptr);
    // Rises from 0 to 1 over frames 32..80 (straddling the first two blocks), then jumps to 2
    // at frame 160 (inside the third block).
    MP_ENVELOPE_SEGMENT ramp{TplTime(32), TplTime(80), 0.0f, 1.0f, MP_CURVE_LINEAR, 0};
    // Start and end are the same time, 160 * 250 = 40,000, so the value changes within a single
    // frame. Frame 160 is offset 32 of the block that covers 128..191, which shows that the change
    // is not held back to a block edge.
    MP_ENVELOPE_SEGMENT jump{TplTime(160), TplTime(160), 1.0f, 2.0f, MP_CURVE_JUMP, 0};
    // The later segment goes in first, so the plug-in has to order segments by time rather than by
    // arrival.
    ASSERT_EQ(params->AddEnvelope(0, 1, &jump), S_OK);  // out of order on purpose
    ASSERT_EQ(params->AddEnvelope(0, 1, &ramp), S_OK);
    Start(instance.get());

    const auto one = [](std::int64_t) { return 1.0f; };
    std::vector<float> out;
    // Three blocks cover frames 0..191. They are joined so that the expected curve can be checked
    // without regard to block edges.
    for (std::int64_t first = 0; first < 3 * kTplFrames; first += kTplFrames) {
        const auto block = Block(instance.get(), first, one);
        ASSERT_EQ(block.size(), static_cast<std::size_t>(kTplFrames) * 2);
        out.insert(out.end(), block.begin(), block.end());
    }
    for (std::size_t f = 0; f < out.size() / 2; ++f) {
        // The input is 1, so the output is the gain itself. On the ramp, frame 32 gives 0, frame
        // 56 gives 24 / 48 = 0.5 and frame 79 gives 47 / 48; from frame 80 the end value 1 holds
        // until the jump.
        float want = kTestGainPluginGain;  // before the envelope: the parameter's value
        if (f >= 32 && f < 80)
            want = static_cast<float>(f - 32) / 48.0f;
        else if (f >= 80 && f < 160)
            want = 1.0f;
        else if (f >= 160)
            want = 2.0f;
        ASSERT_NEAR(out[f * 2], want, 1e-3) << "frame " << f;
        // The ramp is allowed a rounding tolerance, but both channels must get the very same gain
        // for a frame, so they are compared exactly.
        ASSERT_EQ(out[f * 2], out[f * 2 + 1]) << "frame " << f;
    }
    // Past its envelope the parameter keeps the last value it reached.
    float value = 0.0f;
    ASSERT_EQ(params->GetParam(0, &value), S_OK);
    EXPECT_EQ(value, 2.0f);

    // Flushed, the envelope no longer moves the value.
    ASSERT_EQ(params->FlushEnvelope(0, 0, TplTime(1000)), S_OK);
    // The flush covered times up to frame 1000, well past the jump at frame 160, so no segment is
    // left to override this value.
    ASSERT_EQ(params->SetParam(0, 0.25f), S_OK);
    // Starts at frame 192, carrying on where the three blocks ended, so the stream time stays
    // continuous.
    const auto block = Block(instance.get(), 3 * kTplFrames, one);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.front(), 0.25f);
    EXPECT_EQ(block.back(), 0.25f);
}

// The gain's own editor reports its gestures through the callback the instance registered; the
// instance's punches reach the plug-in's capture face, so a capture holds the plug-in's envelope
// instead of flushing it.
TEST_F(PlugInLibrariesTest, TheGainsEditorAndCapturesGoThroughTheInstance) {
    auto instance = Make(CLSID_TestGainPlugin,
                         platform::com::guidOf("7A1E0C55-3B2D-4E8F-9A60-1C2D3E4F5061"),
                         platform::com::guidOf("7A1E0C55-3B2D-4E8F-9A60-1C2D3E4F5062"));
    ASSERT_NE(instance, nullptr);
    // This reference keeps the plug-in object alive after the instance is reset at the end, which
    // is what allows the checks made there.
    ComPtr<ITestPlugInEditor> editor;
    ASSERT_EQ(instance->HasFilter()->QueryInterface(platform::com::uuidof<ITestPlugInEditor>(),
                                                    platform::com::ppvArg(editor.GetAddressOf())),
              S_OK);
    ASSERT_TRUE(editor->HasCallback());
    ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(instance->GetParamGroup(0, group.GetAddressOf()), S_OK);
    const auto groupValue = [&] {
        // Outside the normalised range 0..1, so a call that leaves the value unset cannot pass for
        // a real reading.
        double v = -1.0;
        group->GetCurrentValue(&v);
        return v;
    };

    // A hand on the control: grabbed, moved (the group hears the value normalised on 0..2, past
    // the range as the plug-in clamped it), let go.
    ASSERT_EQ(editor->Grab(0), S_OK);
    // Grabbing inside the plug-in reaches the instance through the callback and marks the
    // parameter as captured until it is let go.
    EXPECT_TRUE(instance->Capturing(0));
    ASSERT_EQ(editor->Move(0, 1.5f), S_OK);
    // The range is 0..2, so 1.5 is heard as 1.5 / 2 = 0.75. The 7 that follows is clamped to 2 and
    // heard as 1.
    EXPECT_NEAR(groupValue(), 0.75, 1e-6);
    ASSERT_EQ(editor->Move(0, 7.0f), S_OK);
    EXPECT_NEAR(groupValue(), 1.0, 1e-6);
    ASSERT_EQ(editor->LetGo(0), S_OK);
    EXPECT_FALSE(instance->Capturing(0));
    EXPECT_EQ(editor->Grab(1), E_INVALIDARG);  // the gain has one parameter

    // The host's capture: the plug-in hears it begin and end at once, and meanwhile holds its
    // set value over the envelope it was given; afterwards the envelope is there again.
    ComPtr<IMediaParams> params = ParamsOf(instance.get());
    // Both ends are 2, so the envelope alone would give 2 at every time it covers. The set value
    // 0.25 is far from that, and the first sample already tells which of the two is in force.
    MP_ENVELOPE_SEGMENT jump{0, TplTime(1000), 2.0f, 2.0f, MP_CURVE_JUMP, 0};
    ASSERT_EQ(params->AddEnvelope(0, 1, &jump), S_OK);
    ASSERT_EQ(params->SetParam(0, 0.25f), S_OK);
    Start(instance.get());
    const auto one = [](std::int64_t) { return 1.0f; };
    std::size_t before = 0;
    // Steps over the captures recorded so far, so that the entries at before and before + 1 are
    // those of the host's capture below.
    for (ITestPlugInEditor::Capture c{}; editor->CaptureAt(before, &c);)
        ++before;
    // Begun before the block runs, so the whole block is processed under the capture: its first
    // and last samples both show 0.25.
    ASSERT_EQ(instance->BeginEndCapture(0, true), S_OK);
    auto block = Block(instance.get(), 0, one);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.front(), 0.25f);
    EXPECT_EQ(block.back(), 0.25f);
    ASSERT_EQ(instance->BeginEndCapture(0, false), S_OK);
    // Frame 64 is time 16,000, still inside the envelope that ends at 250,000, so with the capture
    // over the gain is 2 again.
    block = Block(instance.get(), kTplFrames, one);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.front(), 2.0f);
    ITestPlugInEditor::Capture begun{};
    ITestPlugInEditor::Capture ended{};
    ASSERT_TRUE(editor->CaptureAt(before, &begun));
    ASSERT_TRUE(editor->CaptureAt(before + 1, &ended));
    EXPECT_TRUE(begun.begin);
    EXPECT_FALSE(ended.begin);
    EXPECT_EQ(begun.index, 0u);
    // Compared under the mask, so other flags may be set alongside this one.
    EXPECT_EQ(begun.flags & PUNCH_NOW, static_cast<std::uint32_t>(PUNCH_NOW));
    EXPECT_EQ(ended.flags & PUNCH_NOW, static_cast<std::uint32_t>(PUNCH_NOW));

    // An instance gone before its plug-in leaves no callback behind.
    instance.reset();
    // Destroying the instance withdraws its callback even though the plug-in lives on. A later
    // grab then returns S_FALSE, because there is nobody to tell, rather than an error.
    EXPECT_FALSE(editor->HasCallback());
    EXPECT_EQ(editor->Grab(0), S_FALSE);
}

TEST_F(PlugInLibrariesTest, EnvelopesAreRefusedOutsideWhatAParameterCanFollow) {
    auto gainInstance = Make(CLSID_TestGainPlugin);
    auto delayInstance = Make(CLSID_TestDelayPlugin);
    ASSERT_NE(gainInstance, nullptr);
    ASSERT_NE(delayInstance, nullptr);
    ComPtr<IMediaParams> gainParams = ParamsOf(gainInstance.get());
    ComPtr<IMediaParams> delayParams = ParamsOf(delayInstance.get());
    ASSERT_NE(gainParams, nullptr);
    ASSERT_NE(delayParams, nullptr);
    struct Case {
        const char* what;
        IMediaParams* params;
        std::uint32_t index;
        MP_ENVELOPE_SEGMENT segment;
        HRESULT result;
    };
    // Each row offers one segment and the answer expected for it. The gain follows jumps and lines
    // but no sine, and neither delay parameter takes a line. The reversed times and the index one
    // past the gain's single parameter are refused although their curves are supported.
    const Case cases[] = {
        {"gain, linear", gainParams.Get(), 0, {0, 100, 0.0f, 1.0f, MP_CURVE_LINEAR, 0}, S_OK},
        {"gain, sine", gainParams.Get(), 0, {0, 100, 0.0f, 1.0f, MP_CURVE_SINE, 0}, E_INVALIDARG},
        {"gain, ends first", gainParams.Get(), 0, {100, 0, 0.0f, 1.0f, MP_CURVE_LINEAR, 0},
         E_INVALIDARG},
        {"gain, no such parameter", gainParams.Get(), 1, {0, 100, 0.0f, 1.0f, MP_CURVE_JUMP, 0},
         E_INVALIDARG},
        {"delay, jump", delayParams.Get(), 0, {0, 100, 50.0f, 60.0f, MP_CURVE_JUMP, 0}, S_OK},
        {"delay, linear", delayParams.Get(), 0, {0, 100, 50.0f, 60.0f, MP_CURVE_LINEAR, 0},
         E_INVALIDARG},
        {"feedback, linear", delayParams.Get(), 1, {0, 100, 0.0f, 0.5f, MP_CURVE_LINEAR, 0},
         E_INVALIDARG},
    };
    for (const Case& c : cases) {
        // The call takes a pointer to a modifiable segment, while the table is constant, so each
        // row hands over its own copy.
        MP_ENVELOPE_SEGMENT segment = c.segment;
        EXPECT_EQ(c.params->AddEnvelope(c.index, 1, &segment), c.result) << c.what;
    }
}

// A stereo input: a short burst at frames 0..9 (different on each frame), then silence.
float TplBurst(std::int64_t frame) { return frame < 10 ? static_cast<float>(frame + 1) : 0.0f; }

// One run of 8 blocks is kept as the reference. A second run stops after 3 blocks, is saved, and a
// new instance made from the record must produce the remaining 5 exactly. This works only if the
// record carries the sound still in the delay as well as the parameter values.
TEST_F(PlugInLibrariesTest, TheDelaysEchoContinuesSampleExactAcrossSaveAndLoad) {
    constexpr int kBlocks = 8;
    constexpr int kSavedAfter = 3;
    // A power of two, so the echo levels 1.25, 0.3125 and 0.078125 are exact in a float and can be
    // compared without a tolerance.
    const float feedback = 0.25f;

    // Uninterrupted run.
    std::vector<std::vector<float>> whole;
    {
        auto instance = Make(CLSID_TestDelayPlugin);
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(ParamsOf(instance.get())->SetParam(1, feedback), S_OK);
        Start(instance.get());
        for (int b = 0; b < kBlocks; ++b) {
            // The input depends on the frame counted from the start of the run, so the burst comes
            // once and not at the start of each block.
            whole.push_back(Block(instance.get(), b * kTplFrames, TplBurst));
            ASSERT_EQ(whole.back().size(), static_cast<std::size_t>(kTplFrames) * 2);
        }
    }
    // The echo is there: the burst returns after the delay, scaled by the feedback, and again.
    for (int echo = 1; echo <= 3; ++echo) {
        // Input frame 4 has the value 5, and its nth echo arrives n delays later. The third must
        // still fall within the 512 frames of the run, so the delay may be at most 169 frames: 3 *
        // 169 + 4 = 511.
        const std::int64_t frame = static_cast<std::int64_t>(echo) * kTestDelayFrames + 4;
        float want = 5.0f;
        for (int i = 0; i < echo; ++i)
            want *= feedback;
        // Picks the block, then the left sample of the frame within it.
        EXPECT_EQ(whole[frame / kTplFrames][(frame % kTplFrames) * 2], want) << "echo " << echo;
    }

    // Saved part-way, reloaded into a new instance: the rest comes out the same.
    node_test::Bytes record;
    {
        auto instance = Make(CLSID_TestDelayPlugin);
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(ParamsOf(instance.get())->SetParam(1, feedback), S_OK);
        Start(instance.get());
        for (int b = 0; b < kSavedAfter; ++b)
            ASSERT_EQ(Block(instance.get(), b * kTplFrames, TplBurst), whole[b]) << "block " << b;
        // Saved after the third block, so the delay line is kept as it stands at frame 192.
        record = node_test::SaveToBytes(instance->GetPersist());
        ASSERT_FALSE(record.empty());
    }
    // Made without a class; the record supplies it when loaded.
    auto reloaded = Make(GUID_NULL);
    ASSERT_NE(reloaded, nullptr);
    ASSERT_EQ(node_test::LoadFrom(reloaded->GetPersist(), record), S_OK);
    EXPECT_EQ(reloaded->PlugInClsid(), CLSID_TestDelayPlugin);
    // The order matters: loading gives the class, this call creates the plug-in of that class, and
    // the loaded state can be applied to it only afterwards.
    ASSERT_EQ(reloaded->CreateFilter(env.doc.Get(), CDxPlugIn::kBindParams), S_OK);
    ASSERT_EQ(reloaded->ApplyPendingState(), S_OK);
    float value = 0.0f;
    // Read before the instance is started, so the value comes from the record and not from
    // processing.
    ASSERT_EQ(ParamsOf(reloaded.get())->GetParam(1, &value), S_OK);
    EXPECT_EQ(value, feedback);
    Start(reloaded.get());
    // Goes on at frame 192, long after the burst, so the input is silent and any sound that comes
    // out must stem from the restored delay line.
    for (int b = kSavedAfter; b < kBlocks; ++b)
        ASSERT_EQ(Block(reloaded.get(), b * kTplFrames, TplBurst), whole[b]) << "block " << b;
    // Saved again, the record carries the line as it stands now.
    EXPECT_NE(node_test::SaveToBytes(reloaded->GetPersist()), record);
}

TEST_F(PlugInLibrariesTest, LibrariesUnloadOnceTheirInstancesAreGoneAndLeaveTheList) {
    {
        auto g = Make(CLSID_TestGainPlugin);
        auto d = Make(CLSID_TestDelayPlugin);
        ASSERT_NE(g, nullptr);
        ASSERT_NE(d, nullptr);
        // A living instance keeps its library in use. The inner scope destroys both instances, and
        // the same question is then answered with S_OK.
        EXPECT_EQ(gain.CanUnloadNow(), S_FALSE);
        EXPECT_EQ(delay.CanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(gain.CanUnloadNow(), S_OK);
    EXPECT_EQ(delay.CanUnloadNow(), S_OK);
    EXPECT_EQ(gain.Unregister(), S_OK);
    EXPECT_EQ(delay.Unregister(), S_OK);
    TplSources program;
    // Built after both libraries were unregistered, so the enumeration has nothing of theirs to
    // find.
    CAudioPlugInManager list(&program);
    ASSERT_TRUE(list.EnumeratePlugIns());
    EXPECT_EQ(list.FindPlugInByClsid(CLSID_TestGainPlugin), nullptr);
    EXPECT_EQ(list.FindPlugInByClsid(CLSID_TestDelayPlugin), nullptr);
    EXPECT_EQ(Make(CLSID_TestDelayPlugin), nullptr);  // no longer creatable
}

// ---- surround buses --------------------------------------------------------------------------

class TplPrompt final : public IUserPrompt {
public:
    // Declines without asking anyone, which keeps the tests free of dialogs.
    bool BrowseForFolder(const WCHAR*, std::u16string&) override { return false; }
    void ShowMessage(const WCHAR*, const WCHAR* text, std::uint32_t, std::int32_t) override {
        // Keeps its own copy of the text, so a test can count the messages after the caller's
        // buffer is gone.
        shown.push_back(text);
    }
    bool AskYesNo(const WCHAR*, const WCHAR*, std::uint32_t) override { return false; }
    void Beep() override {}
    std::vector<std::u16string> shown;
};

// The refused class stands for the surround library's filter.
HRESULT TplCreateRefused(IUnknown* outer, REFIID riid, void** out) {
    // Delegates to the registered surround class, so the surround library has to be loaded and
    // registered before anything is created through this function.
    return CoCreateInstance(CLSID_TestSurroundGainPlugin, outer, CLSCTX_INPROC_SERVER, riid, out);
}

// The first table format with `channels` channels whose speaker count passes `speakers`.
template <class Speakers>
bool TplFormat(CSurroundConfig* config, std::uint32_t channels, Speakers speakers) {
    // The search works on the caller's configuration itself: each candidate is set and then
    // measured, so on success the configuration is left in the format that matched.
    for (std::int32_t id = 0; id < CSurroundConfig::kFormatCount; ++id) {
        if (SUCCEEDED(config->SetFormat(id)) && config->GetChannelCount() == channels &&
            speakers(config->GetSpeakerCount()))
            return true;
    }
    return false;
}

LONG TplPoolBuffer(CDxPlugIn* instance) {
    IMemAllocator* pool = nullptr;
    // The -1 for a missing pool is below any real size, so the caller's comparison with the needed
    // bytes fails.
    if (FAILED(instance->GetAllocator(&pool)) || !pool)
        return -1;
    ALLOCATOR_PROPERTIES props{};
    pool->GetProperties(&props);
    pool->Release();
    return props.cbBuffer;
}

TEST_F(PlugInLibrariesTest, ANewSurroundFormatWidensTheInstanceOrIsRefusedBySixSpeakers) {
    TplLibrary surroundLib;
    ASSERT_TRUE(surroundLib.Load(VEXIL_SURROUND_GAIN_PLUGIN_LIBRARY)) << surroundLib.lib.error();
    auto factory = platform::com::MakeComObject<platform::com::ClassFactory>(&TplCreateRefused);
    // Registered before the cases run, since two of them create an instance by this identifier.
    ASSERT_EQ(platform::com::RegisterClassFactory(CDxPlugIn::kSixSpeakerRefusedClsid,
                                                  factory.Get()),
              S_OK);
    TplPrompt prompt;
    SetAudUserPrompt(&prompt);

    CSurroundConfig fiveOne;  // six channels, five speakers
    ASSERT_EQ(fiveOne.GetChannelCount(), 6u);
    // The refusal depends on the speaker count and not on the channel count, so the starting
    // format must have six channels but fewer than six speakers.
    ASSERT_LT(fiveOne.GetSpeakerCount(), 6u);
    CSurroundConfig quad;
    ASSERT_TRUE(TplFormat(&quad, 4, [](std::uint32_t) { return true; }));
    CSurroundConfig sixSpeakers;
    ASSERT_TRUE(TplFormat(&sixSpeakers, 6, [](std::uint32_t n) { return n >= 6; }));

    struct Case {
        const char* what;
        CLSID clsid;
        CSurroundConfig* next;
        std::uint32_t flags;
        HRESULT result;
        std::uint32_t before;    // channels on the plug-in's input after creation
        std::uint32_t channels;  // and after the new format
        bool told;
    };
    constexpr std::uint32_t kWrap = CDxPlugIn::kWrapSurround;
    // The refusal needs both the special class and six speakers; the rows around it change one of
    // the two and must succeed. In the refused row the channel count is 6 before and after, so it
    // cannot show the refusal; the S_FALSE and the message do.
    const Case cases[] = {
        {"5.1 to four channels", CLSID_TestSurroundGainPlugin, &quad, kWrap, S_OK, 6, 4, false},
        {"a stereo plug-in stays stereo", CLSID_TestSurroundGainPlugin, &quad, 0, S_OK, 2, 2,
         false},
        {"refused class, five speakers", CDxPlugIn::kSixSpeakerRefusedClsid, &quad, kWrap, S_OK, 6,
         4, false},
        {"refused class, six speakers", CDxPlugIn::kSixSpeakerRefusedClsid, &sixSpeakers, kWrap,
         S_FALSE, 6, 6, true},
        {"other class, six speakers", CLSID_TestSurroundGainPlugin, &sixSpeakers, kWrap, S_OK, 6,
         6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each row, so the count at the end belongs to this case alone.
        prompt.shown.clear();
        CDxPlugIn* raw = nullptr;
        ASSERT_EQ(CDxPlugIn::Create(&raw, nullptr, c.clsid, GUID_NULL, 0, GUID_NULL,
                                    c.flags, &fiveOne),
                  S_OK);
        std::unique_ptr<CDxPlugIn> instance(raw);
        // Set before the format changes, because the pool size checked below follows from the
        // block size.
        ASSERT_EQ(instance->SetBlockSizes(kTplFrames, kTplFrames), S_OK);
        std::uint32_t channels = 0;
        ASSERT_EQ(instance->GetInputChannels(0, &channels), S_OK);
        ASSERT_EQ(channels, c.before);

        EXPECT_EQ(instance->SetSurroundConfig(c.next), c.result);
        ASSERT_EQ(instance->GetInputChannels(0, &channels), S_OK);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(instance->GetOutputChannels(0, &channels), S_OK);
        EXPECT_EQ(channels, c.channels);
        // A widened plug-in's pool holds a whole block of the bus.
        if (c.before > 2) {
            // Four bytes per float: 64 * 4 * 6 = 1,536 bytes for six channels and 1,024 for four.
            // A larger buffer is accepted as well.
            EXPECT_GE(TplPoolBuffer(instance.get()),
                      kTplFrames * 4 * static_cast<LONG>(c.channels));
        }
        EXPECT_EQ(prompt.shown.size(), c.told ? 1u : 0u);
    }
    SetAudUserPrompt(nullptr);
    platform::com::RevokeClassFactory(CDxPlugIn::kSixSpeakerRefusedClsid);
    surroundLib.Unregister();
}

// A 5.1 block as three pair samples of the engine's pool; pair channel c carries 100 (c + 1)
// + frame.
ComPtr<IMediaSample> TplFiveOneChain(IMemAllocator* pool) {
    ComPtr<IMediaSample> head;
    for (int e = 0; e < 3; ++e) {
        ComPtr<IMediaSample> s;
        // The function returns a value, so it cannot use fatal assertions; a failed step is
        // recorded and a null chain returned.
        EXPECT_EQ(pool->GetBuffer(s.GetAddressOf(), nullptr, nullptr, 0), S_OK);
        if (!s)
            return nullptr;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        for (LONG f = 0; f < kTplFrames; ++f) {
            for (int k = 0; k < 2; ++k) {
                // For the second pair (e = 1), first channel (k = 0), frame 5 this gives 100 * 3 +
                // 5 = 305. No value is below 100, so the later division is always defined, and a
                // channel delivered in another's place shows up as a wrong ratio.
                const float v = static_cast<float>(100 * (2 * e + k + 1) + f);
                std::memcpy(p + (f * 2 + k) * 4, &v, 4);
            }
        }
        // 64 frames of two 4-byte floats, 512 bytes, are marked as filled.
        s->SetActualDataLength(kTplFrames * 8);
        if (!head) {
            head = s;
        } else {
            ComPtr<IPolyMediaSample> poly;
            head->QueryInterface(platform::com::uuidof<IPolyMediaSample>(),
                                 platform::com::ppvArg(poly.GetAddressOf()));
            // Later pairs are appended to the first, so the order of the loop is the channel order
            // of the bus.
            EXPECT_EQ(poly->AppendToChain(s.Get()), S_OK);
        }
    }
    return head;
}

// One 5.1 block through an instance: per channel, output frame f divided by input frame f.
std::vector<std::vector<float>> TplFiveOneRatios(CDxPlugIn* instance, IMemAllocator* pool) {
    auto chain = TplFiveOneChain(pool);
    if (!chain)
        return {};
    EXPECT_EQ(instance->PutInput(0, chain.Get()), S_OK);
    IMediaSample* out = nullptr;
    EXPECT_EQ(instance->GetOutput(0, &out), S_OK);
    if (!out)
        return {};
    // Slot 0 takes the head and the other three take the links, which matches the capacity passed
    // in count.
    std::vector<IMediaSample*> pairs(4, nullptr);
    std::uint32_t count = 3;  // room for the links after the head
    ComPtr<IPolyMediaSample> poly;
    out->QueryInterface(platform::com::uuidof<IPolyMediaSample>(), platform::com::ppvArg(poly.GetAddressOf()));
    pairs[0] = out;
    // With no links obtained, the count must be 0, because the loop at the end releases as many
    // entries as it says.
    if (!poly || FAILED(poly->GetChain(pairs.data() + 1, &count)))
        count = 0;
    std::vector<std::vector<float>> ratios(6);
    for (int e = 0; e < 3; ++e) {
        BYTE* p = nullptr;
        // A missing pair leaves its two channels empty; the caller notices this by their size.
        if (pairs[e] == nullptr || FAILED(pairs[e]->GetPointer(&p)) || !p)
            continue;
        for (int k = 0; k < 2; ++k) {
            for (LONG f = 0; f < kTplFrames; ++f) {
                float v = 0;
                std::memcpy(&v, p + (f * 2 + k) * 4, 4);
                ratios[2 * e + k].push_back(v / static_cast<float>(100 * (2 * e + k + 1) + f));
            }
        }
    }
    // The links come with references of their own, given back once the samples have been read; the
    // head is released separately.
    for (std::uint32_t i = 0; i < count; ++i)
        pairs[i + 1]->Release();
    out->Release();
    return ratios;
}

TEST_F(PlugInLibrariesTest, AStereoPlugInOnAFiveOneBusRunsAsLinkedInstancesEachChannelOnce) {
    CSurroundConfig fiveOne;  // front pair, centre, LFE, back pair
    CDxPlugIn* raw = nullptr;
    ASSERT_EQ(CDxPlugIn::Create(&raw, env.doc.Get(), CLSID_TestGainPlugin, GUID_NULL, 0, GUID_NULL,
                                CDxPlugIn::kBindParams | CDxPlugIn::kWrapSurround, &fiveOne),
              S_OK);
    std::unique_ptr<CDxPlugIn> instance(raw);
    IPluginLinker* linker = nullptr;
    ASSERT_EQ(instance->GetLinker(&linker), S_OK);
    std::uint32_t instances = 0;
    linker->GetInstanceCount(&instances);
    // The stereo pairs take one instance each, and centre and LFE one each: four instances for six
    // channels.
    ASSERT_EQ(instances, 4u);
    // The instance now reports the linker's class; the plug-in that was asked for is known to the
    // linker.
    EXPECT_EQ(instance->PlugInClsid(), CDxPlugIn::kLinkerClsid);
    CLSID linked{};
    linker->GetPlugInClass(&linked);
    EXPECT_EQ(linked, CLSID_TestGainPlugin);

    // Rate, block sizes and channel count are settled first, since they describe the format the
    // plug-in is connected with; pausing and running follow once it is connected.
    ASSERT_EQ(instance->SetSampleRate(kTplRate), S_OK);
    ASSERT_EQ(instance->SetBlockSizes(kTplFrames, kTplFrames), S_OK);
    ASSERT_EQ(instance->SetInputChannels(0, 6), S_OK);
    ASSERT_TRUE(instance->IsConnected());
    ASSERT_EQ(instance->Pause(), S_OK);
    ASSERT_EQ(instance->Run(), S_OK);

    // Every channel passes exactly one instance: scaled once by the plug-in's gain.
    auto ratios = TplFiveOneRatios(instance.get(), env.engine.Get());
    ASSERT_EQ(ratios.size(), 6u);
    for (std::size_t c = 0; c < 6; ++c) {
        ASSERT_EQ(ratios[c].size(), static_cast<std::size_t>(kTplFrames)) << c;
        // A channel that went through two instances would show the gain squared, and one that was
        // left out would show 1.
        for (float r : ratios[c])
            EXPECT_FLOAT_EQ(r, kTestGainPluginGain) << "channel " << c;
    }

    // A bypassed instance (the back pair's) lets its channels through as they came.
    ComPtr<ILinkerProperties> props;
    ASSERT_EQ(linker->QueryInterface(platform::com::uuidof<ILinkerProperties>(),
                                     platform::com::ppvArg(props.GetAddressOf())),
              S_OK);
    // Starts outside the valid instances 0..3, so an index the search failed to fill in would not
    // point at a real one.
    std::uint32_t backPair = 9;
    std::int32_t second = 0;
    ASSERT_EQ(linker->FindChannelInstance(0x10, &backPair, &second), S_OK);
    ASSERT_EQ(props->SetInstanceBypass(backPair, 1), S_OK);
    ratios = TplFiveOneRatios(instance.get(), env.engine.Get());
    ASSERT_EQ(ratios.size(), 6u);
    std::uint32_t backLeft = 0;
    std::uint32_t backRight = 0;
    // The channel positions are asked of the configuration, so the expectation follows its channel
    // order instead of assuming one.
    fiveOne.GetSpeakerChannel(kSpeakerBackLeft, &backLeft);
    fiveOne.GetSpeakerChannel(kSpeakerBackRight, &backRight);
    for (std::uint32_t c = 0; c < 6; ++c) {
        const float want = c == backLeft || c == backRight ? 1.0f : kTestGainPluginGain;
        ASSERT_EQ(ratios[c].size(), static_cast<std::size_t>(kTplFrames)) << c;
        // One frame per channel is enough here, as the first pass already compared whole blocks.
        EXPECT_FLOAT_EQ(ratios[c][5], want) << "channel " << c;
    }
    instance->Stop();
}

TEST_F(PlugInLibrariesTest, ASurroundAwarePlugInOnAFiveOneBusIsNotWrapped) {
    TplLibrary surroundLib;
    ASSERT_TRUE(surroundLib.Load(VEXIL_SURROUND_GAIN_PLUGIN_LIBRARY)) << surroundLib.lib.error();
    CSurroundConfig fiveOne;
    CDxPlugIn* raw = nullptr;
    ASSERT_EQ(CDxPlugIn::Create(&raw, nullptr, CLSID_TestSurroundGainPlugin, GUID_NULL, 0, GUID_NULL,
                                CDxPlugIn::kWrapSurround, &fiveOne),
              S_OK);
    std::unique_ptr<CDxPlugIn> instance(raw);
    IPluginLinker* linker = nullptr;
    // S_FALSE means there is no linker: the plug-in takes the six channels itself, so wrapping is
    // skipped although the flag asks for it, and the instance keeps the plug-in's own class.
    EXPECT_EQ(instance->GetLinker(&linker), S_FALSE);
    EXPECT_EQ(instance->PlugInClsid(), CLSID_TestSurroundGainPlugin);
    // The instance goes first, so that no object of the library is left when it is unregistered.
    instance.reset();
    surroundLib.Unregister();
}

}  // namespace
