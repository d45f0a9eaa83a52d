// The buffer-to-buffer and async wrappers: the output formats a plug-in accepts, buffer
// sizing, processing into output buffers, and delivery by the plug-in itself; with scripted
// objects and with the test module's mono-to-stereo and async gain.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "platform/system/dynlib.h"
#include "tests/pluginruntime/brindlor_test_rig.h"
#include "tests/support/plugins/brindlor_test_plugins.h"

namespace {

using namespace brindlor_test;
using platform::com::ComPtr;

// What the scripted buffer-to-buffer object answers.
struct BxScript {
    std::set<int> acceptedRates;     // sample rates of output candidates taken
    std::set<int> acceptedChannels;  // channel counts of output candidates taken
    std::uint16_t acceptedTag = WAVE_FORMAT_PCM;
    std::int32_t outputFramesFactor = 2;
    std::int32_t produce = -1;  // frames Process reports; -1: the input's
    BOOL answer = TRUE;
    std::vector<std::int32_t> capacities;
};

class BxProcessor final : public test_plugin_kit::PlainProcessor<BxProcessor, IBufToBufProcessor> {
public:
    explicit BxProcessor(BxScript* script) : m_script(script) {}

    BOOL IsInputFormatSupported(const WAVEFORMATEX*) override { return TRUE; }
    BOOL SetInputFormat(const WAVEFORMATEX*) override { return TRUE; }
    BOOL IsOutputFormatSupported(const WAVEFORMATEX* f) override {
        return f->wFormatTag == m_script->acceptedTag &&
               m_script->acceptedRates.count(static_cast<int>(f->nSamplesPerSec)) &&
               m_script->acceptedChannels.count(f->nChannels);
    }
    BOOL IsTransformSupported(const WAVEFORMATEX*, const WAVEFORMATEX* out) override {
        return IsOutputFormatSupported(out);
    }
    BOOL SetOutputFormat(const WAVEFORMATEX* f) override { return IsOutputFormatSupported(f); }
    BOOL GetOutputFrames(std::int32_t in, std::int32_t* out) override {
        *out = in * m_script->outputFramesFactor;
        return TRUE;
    }
    BOOL Process(const void*, std::int32_t frames, void*, std::int32_t capacity,
                 std::int32_t* produced) override {
        m_script->capacities.push_back(capacity);
        EXPECT_EQ(*produced, capacity);
        *produced = m_script->produce < 0 ? frames : m_script->produce;
        return m_script->answer;
    }

private:
    BxScript* m_script;
};

template <class Kind>
class BxFactory final : public Kind {
public:
    BxFactory(const CLSID& clsid, BxScript* script) : m_clsid(clsid), m_script(script) {}
    const CLSID* GetClsid() override { return &m_clsid; }
    const WCHAR* GetName() override { return u"Scripted output formats"; }
    IUnknown* CreateObject() override {
        return static_cast<IBufToBufProcessor*>(new BxProcessor(m_script));
    }
    const char* GetDescription() override { return nullptr; }
    const char* GetHelpFilePath() override { return nullptr; }
    std::uint32_t GetHelpTopic() override { return 0; }

private:
    CLSID m_clsid;
    BxScript* m_script;
};

class BrindlorTransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        script = BxScript{};
        ASSERT_EQ(CActiveMovieManager::AddFactory(&bufToBuf), S_OK);
    }
    // The wrapper's output pin's types, in enumeration order.
    static std::vector<WAVEFORMATEX> OutputTypes(IBaseFilter* wrapper) {
        std::vector<WAVEFORMATEX> formats;
        IPin* out = nullptr;
        if (wrapper->FindPin(u"XForm Out", &out) != S_OK)
            return formats;
        auto* pin = static_cast<CBasePin*>(out);
        for (int p = 0;; ++p) {
            CMediaType type;
            if (pin->GetMediaType(p, &type) != S_OK)
                break;
            formats.push_back(*type.WaveFormat());
        }
        out->Release();
        return formats;
    }

    static inline BxScript script;
    static inline BxFactory<IBufToBufFactory> bufToBuf{BtClsid(0xB2B, 11), &script};
    static inline BxFactory<IAsyncFactory> async{BtClsid(0xA5C, 11), &script};
    BtRig rig;
};

TEST_F(BrindlorTransformTest, TheOutputOffersTheCandidateFormatsThePlugInTakes) {
    struct Case {
        std::set<int> rates;
        std::set<int> channels;
        std::uint16_t tag;
        std::vector<std::pair<int, int>> want;  // rate, channels in order
    };
    const Case cases[] = {
        {{44100}, {2}, WAVE_FORMAT_PCM, {{44100, 2}}},              // position 2 only
        {{22050}, {1}, WAVE_FORMAT_PCM, {{22050, 1}}},              // position 5 only
        {{}, {}, WAVE_FORMAT_PCM, {}},                              // nothing
        {{11025, 48000}, {1, 2}, WAVE_FORMAT_IEEE_FLOAT,
         {{11025, 2}, {48000, 2}, {11025, 1}, {48000, 1}}},         // float at 8-15
    };
    for (const Case& c : cases) {
        script.acceptedRates = c.rates;
        script.acceptedChannels = c.channels;
        script.acceptedTag = c.tag;
        BtRig fresh;
        ASSERT_TRUE(fresh.Build(BtClsid(0xB2B, 11), BtAudioType(WAVE_FORMAT_PCM, 2, 44100, 16)) ||
                    c.want.empty());
        const auto formats = OutputTypes(fresh.wrapper.Get());
        ASSERT_EQ(formats.size(), c.want.size());
        for (std::size_t i = 0; i < formats.size(); ++i) {
            const WAVEFORMATEX& f = formats[i];
            EXPECT_EQ(static_cast<int>(f.nSamplesPerSec), c.want[i].first);
            EXPECT_EQ(f.nChannels, c.want[i].second);
            EXPECT_EQ(f.wFormatTag, c.tag);
            EXPECT_EQ(f.wBitsPerSample, c.tag == WAVE_FORMAT_PCM ? 16 : 32);
            EXPECT_EQ(f.nBlockAlign, f.wBitsPerSample / 8 * f.nChannels);
            EXPECT_EQ(f.nAvgBytesPerSec, f.nBlockAlign * f.nSamplesPerSec);
            EXPECT_EQ(f.cbSize, 0);
        }
    }
    // Position 5 in full: mono, 22050 frames a second, 16-bit PCM, 2 bytes a frame.
    script.acceptedRates = {22050};
    script.acceptedChannels = {1};
    script.acceptedTag = WAVE_FORMAT_PCM;
    BtRig five;
    five.Build(BtClsid(0xB2B, 11), BtAudioType(WAVE_FORMAT_PCM, 2, 44100, 16));
    const auto formats = OutputTypes(five.wrapper.Get());
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].nBlockAlign, 2);
    EXPECT_EQ(formats[0].nAvgBytesPerSec, 44100u);
}

TEST_F(BrindlorTransformTest, BuffersAreSizedForTheOutputFramesOfAnInputBuffer) {
    script.acceptedRates = {44100};
    script.acceptedChannels = {2};
    ASSERT_EQ(CActiveMovieManager::AddFactory(&async), S_OK);
    // 8192-byte stereo 16-bit input buffers are 2048 frames; the plug-in makes 4096 of them.
    struct Case {
        CLSID clsid;
        LONG buffers;
    };
    for (const Case& c : {Case{BtClsid(0xB2B, 11), 1}, Case{BtClsid(0xA5C, 11), 2}}) {
        BtRig sized;
        ASSERT_TRUE(sized.Build(c.clsid, BtAudioType(WAVE_FORMAT_PCM, 2, 44100, 16), 8192));
        const ALLOCATOR_PROPERTIES pool = sized.sink->Pin().Pool();
        EXPECT_EQ(pool.cbBuffer, 16384);
        EXPECT_EQ(pool.cBuffers, c.buffers);
    }
    // Output buffers past what a 32-bit size holds are refused, not cut short.
    script.outputFramesFactor = 524290;  // 2^32 + 16384 bytes: 16384 once cut to 32 bits
    BtRig huge;
    EXPECT_FALSE(huge.Build(BtClsid(0xB2B, 11), BtAudioType(WAVE_FORMAT_PCM, 2, 44100, 16), 8192));
}

TEST_F(BrindlorTransformTest, TheOutputLengthIsWhatThePlugInProduced) {
    script.acceptedRates = {44100};
    script.acceptedChannels = {2};
    ASSERT_TRUE(rig.Build(BtClsid(0xB2B, 11), BtAudioType(WAVE_FORMAT_PCM, 2, 44100, 16)));
    ASSERT_EQ(rig.control->Pause(), S_OK);
    script.produce = 1000;
    ASSERT_EQ(rig.source->Send(8192), S_OK);
    // A 16384-byte output buffer at 4 bytes a frame holds 4096 frames.
    EXPECT_EQ(script.capacities, std::vector<std::int32_t>{4096});
    {
        std::lock_guard hold(rig.sink->Pin().seenLock);
        EXPECT_EQ(rig.sink->Pin().lengths, std::vector<LONG>{4000});
    }
    // More than the buffer holds, or a refusal: the sample fails and the graph is told.
    script.produce = 4097;
    EXPECT_EQ(rig.source->Send(8192), E_FAIL);
    script.produce = 10;
    script.answer = FALSE;
    EXPECT_EQ(rig.source->Send(8192), E_FAIL);
    const auto events = rig.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, EC_ERRORABORT);
    std::lock_guard hold(rig.sink->Pin().seenLock);
    EXPECT_EQ(rig.sink->Pin().lengths.size(), 1u);
}

// The test module's classes: mono in, stereo out; and a gain delivering from its own thread.
class BrindlorTransformModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module.load(std::filesystem::absolute(VEXIL_BRINDLOR_PLUGINS_LIBRARY)))
            << module.error();
    }
    platform::DynamicLibrary module;
};

TEST_F(BrindlorTransformModuleTest, MonoBecomesStereoBufferByBuffer) {
    BtRig rig;
    ASSERT_TRUE(rig.Build(CLSID_BrindlorTestMonoToStereo,
                          BtAudioType(WAVE_FORMAT_IEEE_FLOAT, 1, 48000, 32), 1024));
    ASSERT_EQ(rig.control->Pause(), S_OK);
    ASSERT_EQ(rig.source->Send(64), S_OK);  // 16 mono frames, bytes 0..63
    std::lock_guard hold(rig.sink->Pin().seenLock);
    ASSERT_EQ(rig.sink->Pin().lengths, std::vector<LONG>{128});
    const auto& out = rig.sink->Pin().floats;
    for (int f = 0; f < 16; ++f) {
        float in = 0.0f;
        const BYTE bytes[4] = {static_cast<BYTE>(4 * f), static_cast<BYTE>(4 * f + 1),
                               static_cast<BYTE>(4 * f + 2), static_cast<BYTE>(4 * f + 3)};
        std::memcpy(&in, bytes, 4);
        EXPECT_EQ(out[2 * f], in);
        EXPECT_EQ(out[2 * f + 1], in * 0.5f);
    }
}

TEST_F(BrindlorTransformModuleTest, TheAsyncGainDeliversFromItsOwnThreadAndEndsTheStream) {
    BtRig rig;
    ASSERT_TRUE(rig.Build(CLSID_BrindlorTestAsyncGain,
                          BtAudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32), 1024));
    ASSERT_EQ(rig.control->Pause(), S_OK);
    ASSERT_EQ(rig.source->Send(256), S_OK);
    ASSERT_TRUE(rig.sink->Pin().WaitFor(1));
    IPin* in = nullptr;
    ASSERT_EQ(rig.wrapper->FindPin(u"XForm In", &in), S_OK);
    EXPECT_EQ(in->EndOfStream(), S_OK);
    in->Release();
    ASSERT_TRUE(rig.sink->Pin().WaitFor(1000));
    EXPECT_EQ(rig.sink->Pin().endOfStreams.load(), 1);
    std::lock_guard hold(rig.sink->Pin().seenLock);
    ASSERT_EQ(rig.sink->Pin().lengths, std::vector<LONG>{256});
    float first = 0.0f;
    const BYTE bytes[4] = {0, 1, 2, 3};
    std::memcpy(&first, bytes, 4);
    EXPECT_EQ(rig.sink->Pin().floats[0], first * kBrindlorTestGain);
}

}  // namespace
