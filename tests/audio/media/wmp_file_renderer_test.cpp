// The Windows Media audio mixdown renderer over the real media runtime:
// files read back by libavformat (container, codec, rate, bit rate,
// duration, header texts), the formats its settings object lists, the
// attributes it queues and the profile it builds, and the failures that
// must leave no file behind.
extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/media/graph/wm_runtime_loader.h"
#include "audio/media/render/wmp_file_renderer.h"
#include "tests/audio/media/render_test_support.h"
#include "tests/audio/media/wma_test_support.h"

namespace {

using platform::com::ComPtr;
using render_test::PlainFormat;

struct WmaProbe {
    std::string container;
    std::string codec;
    int rate = 0;
    int channels = 0;
    std::int64_t bitRate = 0;
    double seconds = 0.0;
    std::map<std::string, std::string> tags;
};

WmaProbe ProbeWma(const std::u16string& path) {
    av_log_set_level(AV_LOG_ERROR);
    WmaProbe out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, platform::text::toUtf8(path).c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(format, nullptr);
    out.container = format->iformat->name;
    if (format->nb_streams == 1) {
        const AVCodecParameters* p = format->streams[0]->codecpar;
        out.codec = avcodec_get_name(p->codec_id);
        out.rate = p->sample_rate;
        out.channels = p->ch_layout.nb_channels;
        out.bitRate = p->bit_rate;
    }
    out.seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(format->metadata, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr)
        out.tags[e->key] = e->value;
    avformat_close_input(&format);
    return out;
}

class WmpRendererTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        SetWindowsMediaRuntimePath(VEXIL_WMVCORE_LIBRARY);
        ASSERT_EQ(LoadWindowsMediaRuntime(), S_OK);
    }
    void TearDown() override {
        EXPECT_EQ(UnloadWindowsMediaRuntime(), S_OK);
        SetWindowsMediaRuntimePath({});
        RenderFixture::TearDown();
    }
    std::unique_ptr<CWMPFileRenderer> Make() {
        CWMPFileRenderer* r = nullptr;
        EXPECT_EQ(CreateWMPFileRenderer(&r), S_OK);
        return std::unique_ptr<CWMPFileRenderer>(r);
    }
    // The settings object as the export dialog reaches it.
    static IWMPFileRenderProps* Props(CWMPFileRenderer* r) {
        IUnknown* unknown = nullptr;
        EXPECT_EQ(r->GetProperties(&unknown), S_OK);
        IWMPFileRenderProps* props = nullptr;
        EXPECT_EQ(unknown->QueryInterface(platform::com::uuidof<IWMPFileRenderProps>(),
                                          reinterpret_cast<void**>(&props)),
                  S_OK);
        unknown->Release();
        props->Release();  // the renderer keeps it alive
        return props;
    }
    // The first listed format of the wanted rate and bit rate.
    static DWORD FindFormat(IWMPFileRenderProps* props, DWORD rate, DWORD bitsPerSecond) {
        DWORD codec = 0;
        DWORD format = 0;
        EXPECT_EQ(wma_test::FindListedFormat(props, rate, bitsPerSecond, &codec, &format), S_OK)
            << "no format of " << rate << " Hz at " << bitsPerSecond;
        EXPECT_EQ(codec, 0u);
        return format;
    }
    static WAVEFORMATEX Wave(IWMCodecInfo3* info, DWORD codec, DWORD format) {
        WAVEFORMATEX w{};
        EXPECT_EQ(wma_test::CodecWave(info, codec, format, &w), S_OK);
        return w;
    }
};

// A stereo mix written as WMA: an ASF file of wmav2 at the chosen rate and
// bit rate, as long as the mix within one encoder frame, with the queued
// title and author in its header.
TEST_F(WmpRendererTest, AStereoMixReadsBackAsWmaWithItsHeaderTexts) {
    auto r = Make();
    ASSERT_NO_FATAL_FAILURE(Prepare(r.get(), 2));
    const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
    ASSERT_EQ(r->SetFormat(&format, 0, 0), S_OK);
    IWMPFileRenderProps* props = Props(r.get());
    const DWORD chosen = FindFormat(props, 44100, 128000);
    ASSERT_EQ(props->SetCodecFormat(0, chosen, FALSE), S_OK);
    EXPECT_EQ(props->AddAttribute(u"Title", u"Evening Mix", WMT_TYPE_STRING), S_OK);
    EXPECT_EQ(props->AddAttribute(u"Author", u"The Band", WMT_TYPE_STRING), S_OK);
    const std::u16string path = Out("mix.wma");
    ASSERT_EQ(r->SetFileName(0, path.c_str()), S_OK);
    ASSERT_EQ(r->Pause(), S_OK);
    EXPECT_EQ(r->IsStreamClosed(0), 0);
    constexpr std::int32_t kFrames = 3 * 44100;
    ASSERT_NO_FATAL_FAILURE(PutSine(r.get(), 2, kFrames));
    ASSERT_EQ(r->Stop(), S_OK);
    EXPECT_EQ(r->IsStreamClosed(0), 1);
    WmaProbe probe = ProbeWma(path);
    EXPECT_EQ(probe.container, "asf");
    EXPECT_EQ(probe.codec, "wmav2");
    EXPECT_EQ(probe.rate, 44100);
    EXPECT_EQ(probe.channels, 2);
    EXPECT_EQ(probe.bitRate, 128000);
    EXPECT_NEAR(probe.seconds, 3.0, 2048.0 / 44100.0 + 0.01) << "within one encoder frame";
    EXPECT_EQ(probe.tags["title"], "Evening Mix");
    // The header's author field, which libavformat reads as the artist.
    EXPECT_EQ(probe.tags["artist"], "The Band") << ::testing::PrintToString(probe.tags);
    // The name is still there once the writers are gone.
    WCHAR* name = nullptr;
    ASSERT_EQ(r->GetFileName(0, &name), S_OK);
    EXPECT_EQ(std::u16string(name), path);
    CoTaskMemFree(name);
    EXPECT_EQ(render_test::Leaves(Out("")), std::vector<std::string>{"mix.wma"});
}

// A split stereo mix: two mono files from two writers with one profile and
// the same attributes.
TEST_F(WmpRendererTest, ASplitMixOpensTwoWritersWithTheSameProfileAndAttributes) {
    auto r = Make();
    ASSERT_NO_FATAL_FAILURE(Prepare(r.get(), 2));
    const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
    ASSERT_EQ(r->SetFormat(&format, 1, 0), S_OK);
    IWMPFileRenderProps* props = Props(r.get());
    ASSERT_EQ(props->SetCodecFormat(0, FindFormat(props, 44100, 96000), FALSE), S_OK);
    EXPECT_EQ(props->AddAttribute(u"Title", u"Stems", WMT_TYPE_STRING), S_OK);
    EXPECT_EQ(props->AddAttribute(u"Year", u"2024", WMT_TYPE_DWORD), S_OK);
    ASSERT_EQ(r->SetFileName(0, Out("left.wma").c_str()), S_OK);
    ASSERT_EQ(r->SetFileName(1, Out("right.wma").c_str()), S_OK);
    ASSERT_EQ(r->Pause(), S_OK);
    EXPECT_EQ(r->IsStreamClosed(0), 0);
    EXPECT_EQ(r->IsStreamClosed(1), 0);
    ASSERT_NO_FATAL_FAILURE(PutSine(r.get(), 2, 44100));
    ASSERT_EQ(r->Stop(), S_OK);
    for (const char* leaf : {"left.wma", "right.wma"}) {
        SCOPED_TRACE(leaf);
        WmaProbe probe = ProbeWma(Out(leaf));
        EXPECT_EQ(probe.codec, "wmav2");
        EXPECT_EQ(probe.channels, 2) << "the profile's two channels";
        EXPECT_EQ(probe.bitRate, 96000);
        EXPECT_NEAR(probe.seconds, 1.0, 2048.0 / 44100.0 + 0.01);
        EXPECT_EQ(probe.tags["title"], "Stems");
        EXPECT_EQ(probe.tags["Year"], "2024");
    }
}

// Without SetCodecFormat, without the runtime's writer, or with a name too
// long to pass whole, opening fails and no file is left; a file the run was
// to replace survives.
TEST_F(WmpRendererTest, FailedOpensLeaveNoFileAndKeepAnOlderOne) {
    const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
    {
        auto noProfile = Make();
        ASSERT_NO_FATAL_FAILURE(Prepare(noProfile.get(), 2));
        ASSERT_EQ(noProfile->SetFormat(&format, 0, 0), S_OK);
        ASSERT_EQ(noProfile->SetFileName(0, Out("none.wma").c_str()), S_OK);
        EXPECT_TRUE(FAILED(noProfile->Pause()));
        EXPECT_TRUE(noProfile->HasFailed());
    }
    EXPECT_TRUE(render_test::Leaves(Out("")).empty());

    // An older file of the name stays as it was.
    const std::u16string older = Out("older.wma");
    { std::ofstream(platform::text::toUtf8(older)) << "older"; }
    // A runtime without its writer entry.
    ASSERT_EQ(UnloadWindowsMediaRuntime(), S_OK);
    SetWindowsMediaRuntimePath(VEXIL_TEST_WM_PROFILE_ONLY);
    ASSERT_EQ(LoadWindowsMediaRuntime(), E_ACCESSDENIED);
    {
        auto r = Make();
        ASSERT_NO_FATAL_FAILURE(Prepare(r.get(), 2));
        ASSERT_EQ(r->SetFormat(&format, 0, 0), S_OK);
        IWMPFileRenderProps* props = Props(r.get());
        ASSERT_EQ(props->SetCodecFormat(0, FindFormat(props, 44100, 128000), FALSE), S_OK);
        ASSERT_EQ(r->SetFileName(0, older.c_str()), S_OK);
        EXPECT_EQ(r->Pause(), E_ACCESSDENIED);
        r->Cleanup(true);
    }
    EXPECT_EQ(render_test::Leaves(Out("")), std::vector<std::string>{"older.wma"});
    EXPECT_EQ(render_test::FileBytes(older).size(), 5u);
    ASSERT_EQ(UnloadWindowsMediaRuntime(), S_OK);
    SetWindowsMediaRuntimePath(VEXIL_WMVCORE_LIBRARY);
    ASSERT_EQ(LoadWindowsMediaRuntime(), S_OK);

    // 1,500 characters: refused rather than cut to another path.
    auto r = Make();
    ASSERT_NO_FATAL_FAILURE(Prepare(r.get(), 2));
    ASSERT_EQ(r->SetFormat(&format, 0, 0), S_OK);
    IWMPFileRenderProps* props = Props(r.get());
    ASSERT_EQ(props->SetCodecFormat(0, FindFormat(props, 44100, 128000), FALSE), S_OK);
    std::u16string longName = Out("");
    longName += std::u16string(1500 - longName.size() - 4, u'n') + u".wma";
    ASSERT_EQ(r->SetFileName(0, longName.c_str()), S_OK);
    EXPECT_EQ(r->Pause(), E_INVALIDARG);
    EXPECT_EQ(render_test::Leaves(Out("")), std::vector<std::string>{"older.wma"});
}

// Without the runtime no renderer is made at all.
TEST_F(WmpRendererTest, WithoutTheRuntimeNoRendererIsMade) {
    ASSERT_EQ(UnloadWindowsMediaRuntime(), S_OK);
    CWMPFileRenderer* r = nullptr;
    EXPECT_EQ(CreateWMPFileRenderer(&r), E_ACCESSDENIED);
    EXPECT_EQ(r, nullptr);
    ASSERT_EQ(LoadWindowsMediaRuntime(), S_OK);
}

// A mono 44,100 Hz 16-bit mix lists the stereo formats of its rate; one at
// a rate no format has lists the stereo formats of higher rates; with
// variable bit rate asked for, the codec lists none.
TEST_F(WmpRendererTest, CompatibleFormatsFollowTheMixRateAndChannels) {
    struct Case {
        std::uint32_t rate;
        std::uint16_t bits;
        bool vbr;
        std::vector<DWORD> wantRates;  // the rates listed, in order
    };
    const Case cases[] = {
        {44100, 16, false, {44100, 44100, 44100, 44100, 44100}},
        {11025, 16, false, {48000, 48000, 48000, 44100, 44100, 44100, 44100, 44100, 32000, 32000, 22050, 22050}},
        {44100, 24, false, {}},
        {44100, 16, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        auto r = Make();
        ASSERT_NO_FATAL_FAILURE(Prepare(r.get(), 1, c.rate));
        const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, 1, c.rate, c.bits);
        ASSERT_EQ(r->SetFormat(&format, 0, 0), S_OK);
        IWMPFileRenderProps* props = Props(r.get());
        std::vector<WM_CODEC_FORMATS> list;
        ASSERT_EQ(props->GetCompatibleFormats(&list, c.vbr ? TRUE : FALSE), S_OK);
        ComPtr<IWMProfileManager> manager;
        ASSERT_EQ(props->GetProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IWMCodecInfo3> info;
        ASSERT_EQ(manager.As(&info), S_OK);
        std::vector<DWORD> rates;
        for (const auto& codec : list) {
            for (DWORD f : codec.formats) {
                const WAVEFORMATEX w = Wave(info.Get(), codec.codec, f);
                EXPECT_EQ(w.nChannels, 2);
                EXPECT_GE(w.wBitsPerSample, c.bits);
                rates.push_back(w.nSamplesPerSec);
            }
        }
        EXPECT_EQ(rates, c.wantRates);
        if (c.vbr) {
            // Back to constant bit rate for the renderer's later lists.
            ASSERT_EQ(props->GetCompatibleFormats(&list, FALSE), S_OK);
        }
    }
}

// Attribute records: a double word from decimal text, a string cut to 4095
// characters, nothing for an empty value, and a name cut at 127.
TEST_F(WmpRendererTest, AttributesQueueAsRecords) {
    auto r = Make();
    IWMPFileRenderProps* props = Props(r.get());
    EXPECT_EQ(props->AddAttribute(u"BitRate", u"128", WMT_TYPE_DWORD), S_OK);
    EXPECT_EQ(props->AddAttribute(u"Title", u"", WMT_TYPE_STRING), S_FALSE);
    const std::u16string longText(5000, u'x');
    EXPECT_EQ(props->AddAttribute(u"Comment", longText.c_str(), WMT_TYPE_STRING), S_OK);
    const std::u16string longName(200, u'a');
    EXPECT_EQ(props->AddAttribute(longName.c_str(), u"-7z", WMT_TYPE_DWORD), S_OK);
    const auto& queue = r->Props().Attributes();
    ASSERT_EQ(queue.size(), 3u);
    std::uint32_t dword = 0;
    std::memcpy(&dword, queue[0].value, 4);
    EXPECT_EQ(dword, 128u);
    EXPECT_EQ(queue[0].length, 4);
    EXPECT_EQ(queue[0].type, 0u);
    EXPECT_EQ(queue[1].length, (4095 + 1) * 2);
    EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(queue[1].value)).size(), 4095u);
    EXPECT_EQ(std::u16string(queue[2].name), std::u16string(127, u'a'));
    std::int32_t negative = 0;
    std::memcpy(&negative, queue[2].value, 4);
    EXPECT_EQ(negative, -7);
}

// SetCodecFormat builds a profile of one stream whose names the profile
// manager's text carries.
TEST_F(WmpRendererTest, SetCodecFormatBuildsAProfileWithNamedStream) {
    auto r = Make();
    ASSERT_NO_FATAL_FAILURE(Prepare(r.get(), 2));
    const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
    ASSERT_EQ(r->SetFormat(&format, 0, 0), S_OK);
    IWMPFileRenderProps* props = Props(r.get());
    EXPECT_TRUE(FAILED(props->SetCodecFormat(0, 9999, FALSE)));
    ASSERT_EQ(props->SetCodecFormat(0, FindFormat(props, 44100, 160000), FALSE), S_OK);
    IWMProfile* profile = r->Props().Profile();
    ASSERT_NE(profile, nullptr);
    DWORD count = 0;
    ASSERT_EQ(profile->GetStreamCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<IWMProfileManager> manager;
    ASSERT_EQ(props->GetProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
    DWORD length = 0;
    ASSERT_EQ(manager->SaveProfile(profile, nullptr, &length), S_OK);
    std::u16string text(length, u'\0');
    ASSERT_EQ(manager->SaveProfile(profile, text.data(), &length), S_OK);
    const std::string xml = platform::text::toUtf8(text);
    EXPECT_NE(xml.find("streamname=\"Audio Stream\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("inputname=\"CWMPFileRendererProps1\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("bitrate=\"160000\""), std::string::npos) << xml;
}

}  // namespace
