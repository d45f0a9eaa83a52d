// The media-file filters in the system filter graph: the file source as a
// demultiplexer (a pin per audio and video stream with the codec's
// parameters), the graph's intelligent connect through the registered
// decoder, rendering a file to "Default DirectSound Device", seeking and
// the media detector, and damaged or hostile files failing cleanly.
#include "platform/media/media_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/task_mem.h"
#include "platform/media/base_renderer.h"
#include "platform/media/media_det.h"
#include "platform/media/system_filter_graph.h"
#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/media_test_files.h"

namespace {

using platform::com::ComPtr;
using platform::com::uuidof;

// A renderer that sums the float frames reaching it.
class MfCountingRenderer final : public CBaseRenderer {
public:
    explicit MfCountingRenderer(HRESULT* status)
        : CBaseRenderer(GUID_NULL, "MfCountingRenderer", status) {}
    HRESULT CheckMediaType(const CMediaType* type) override {
        const WAVEFORMATEX* f = type->WaveFormat();
        return type->majortype == MEDIATYPE_Audio && f && f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        bytes += sample->GetActualDataLength();
        return S_OK;
    }
    LONG bytes = 0;
};

struct MfFiles {
    vexil_test::ScopedConfigFolder folder;
    std::map<std::string, std::string> paths;
};

MfFiles* gMfFiles = nullptr;

class MediaFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gMfFiles = new MfFiles();
        const struct {
            const char* name;
            media_test::MediaSpec spec;
        } files[] = {
            {"tone.mp3", {"mp3", true, {"libmp3lame", 44100, 2, 0}, false, 2.0}},
            {"tone.flac", {"flac", true, {"flac", 48000, 6, AV_CH_LAYOUT_5POINT1_BACK}, false, 1.0}},
            {"tone.m4a", {"mp4", true, {"aac", 44100, 2, 0}, false, 1.0}},
            {"clip.avi", {"avi", true, {"pcm_s16le", 44100, 2, 0}, true, 2.0}},
            {"silent.avi", {"avi", false, {}, true, 1.0}},
        };
        for (const auto& f : files) {
            const std::string path = (gMfFiles->folder.path() / f.name).string();
            ASSERT_EQ(media_test::WriteMedia(path, f.spec), "") << f.name;
            gMfFiles->paths[f.name] = path;
        }
    }
    static void TearDownTestSuite() {
        delete gMfFiles;
        gMfFiles = nullptr;
    }
    static std::u16string File(const std::string& name) {
        return platform::text::fromUtf8(gMfFiles->paths.at(name));
    }
    void SetUp() override {
        ASSERT_EQ(platform::media::CreateSystemFilterGraphObject(
                      uuidof<IGraphBuilder>(), platform::com::ppvArg(graph.GetAddressOf())),
                  S_OK);
    }
    void TearDown() override {
        if (graph) {
            ComPtr<IMediaControl> control;
            if (SUCCEEDED(graph.As(&control)))
                control->Stop();
        }
        graph.Reset();
    }
    // The source's output pins with their major types.
    static std::vector<std::pair<ComPtr<IPin>, GUID>> Outputs(IBaseFilter* filter) {
        std::vector<std::pair<ComPtr<IPin>, GUID>> out;
        ComPtr<IEnumPins> pins;
        filter->EnumPins(pins.GetAddressOf());
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            ComPtr<IPin> held;
            held.Attach(pin);
            ComPtr<IEnumMediaTypes> types;
            pin->EnumMediaTypes(types.GetAddressOf());
            AM_MEDIA_TYPE* type = nullptr;
            GUID major{};
            if (types->Next(1, &type, nullptr) == S_OK) {
                major = type->majortype;
                FreeMediaType(*type);
                CoTaskMemFree(type);
            }
            out.emplace_back(held, major);
        }
        return out;
    }
    std::vector<std::u16string> FilterNames() {
        std::vector<std::u16string> names;
        ComPtr<IEnumFilters> filters;
        graph->EnumFilters(filters.GetAddressOf());
        IBaseFilter* f = nullptr;
        while (filters->Next(1, &f, nullptr) == S_OK) {
            FILTER_INFO info{};
            f->QueryFilterInfo(&info);
            if (info.pGraph)
                info.pGraph->Release();
            names.emplace_back(info.achName);
            f->Release();
        }
        return names;
    }
    // Runs the graph without a clock until its stream ends; the event code.
    LONG RunToEnd() {
        ComPtr<IMediaFilter> asFilter;
        EXPECT_EQ(graph.As(&asFilter), S_OK);
        asFilter->SetSyncSource(nullptr);
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        graph.As(&control);
        graph.As(&events);
        EXPECT_EQ(control->Run(), S_OK);
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (events->GetEvent(&code, &p1, &p2, 100) == S_OK &&
                (code == EC_COMPLETE || code == EC_ERRORABORT))
                break;
            code = 0;
        }
        control->Stop();
        return code;
    }

    ComPtr<IGraphBuilder> graph;
};

TEST_F(MediaFileTest, SourceOffersAPinPerStreamWithTheCodecParameters) {
    const struct {
        const char* file;
        std::vector<GUID> majors;
        int channels;
        int rate;
        std::uint64_t mask;
    } cases[] = {
        {"tone.mp3", {MEDIATYPE_Audio}, 2, 44100, AV_CH_LAYOUT_STEREO},
        {"tone.flac", {MEDIATYPE_Audio}, 6, 48000, AV_CH_LAYOUT_5POINT1_BACK},
        {"tone.m4a", {MEDIATYPE_Audio}, 2, 44100, AV_CH_LAYOUT_STEREO},
        {"clip.avi", {MEDIATYPE_Video, MEDIATYPE_Audio}, 2, 44100, 0},
        {"silent.avi", {MEDIATYPE_Video}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ComPtr<IBaseFilter> source;
        ASSERT_EQ(graph->AddSourceFilter(File(c.file).c_str(), nullptr, source.GetAddressOf()), S_OK)
            << c.file;
        // Named after the path.
        ComPtr<IBaseFilter> found;
        EXPECT_EQ(graph->FindFilterByName(File(c.file).c_str(), found.GetAddressOf()), S_OK);
        EXPECT_EQ(found.Get(), source.Get());
        const auto outputs = Outputs(source.Get());
        ASSERT_EQ(outputs.size(), c.majors.size()) << c.file;
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            EXPECT_EQ(outputs[i].second, c.majors[i]) << c.file << " pin " << i;
            if (outputs[i].second != MEDIATYPE_Audio)
                continue;
            AM_MEDIA_TYPE* type = nullptr;
            ComPtr<IEnumMediaTypes> types;
            outputs[i].first->EnumMediaTypes(types.GetAddressOf());
            ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
            ASSERT_EQ(type->formattype, FORMAT_MediaCodec);
            ASSERT_GE(type->cbFormat, sizeof(MEDIA_CODEC_FORMAT));
            MEDIA_CODEC_FORMAT f{};
            std::memcpy(&f, type->pbFormat, sizeof f);
            EXPECT_EQ(f.channels, c.channels) << c.file;
            EXPECT_EQ(f.sampleRate, c.rate) << c.file;
            EXPECT_EQ(f.channelMask, c.mask) << c.file;
            EXPECT_EQ(type->cbFormat, sizeof f + f.extraBytes);
            FreeMediaType(*type);
            CoTaskMemFree(type);
        }
        ASSERT_EQ(graph->RemoveFilter(source.Get()), S_OK);
    }
}

TEST_F(MediaFileTest, IntelligentConnectPutsTheDecoderBetweenSourceAndRenderer) {
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(graph->AddSourceFilter(File("tone.mp3").c_str(), nullptr, source.GetAddressOf()), S_OK);
    HRESULT status = S_OK;
    ComPtr<MfCountingRenderer> sink;
    sink.Attach(new MfCountingRenderer(&status));
    ASSERT_EQ(graph->AddFilter(sink.Get(), u"sink"), S_OK);
    const auto outputs = Outputs(source.Get());
    ASSERT_EQ(outputs.size(), 1u);
    // The compressed type goes nowhere directly.
    EXPECT_TRUE(FAILED(graph->ConnectDirect(outputs[0].first.Get(), sink->InputPin(), nullptr)));
    ASSERT_EQ(graph->Connect(outputs[0].first.Get(), sink->InputPin()), S_OK);
    EXPECT_EQ(FilterNames().size(), 3u);
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(sink->InputPin()->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_IEEE_FLOAT);
    FreeMediaType(type);

    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(graph.As(&seeking), S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_NEAR(static_cast<double>(duration), 2e7, 0.1e7);
    EXPECT_EQ(RunToEnd(), EC_COMPLETE);
    media_test::Decoded reference;
    ASSERT_TRUE(media_test::DecodeReference(gMfFiles->paths.at("tone.mp3"), &reference));
    EXPECT_EQ(sink->bytes, reference.samples.size() * sizeof(float));

    // A stop position ends the stream there, at the sample.
    LONGLONG start = 0;
    LONGLONG stop = 5'000'000;  // half a second
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                    AM_SEEKING_AbsolutePositioning),
              S_OK);
    sink->bytes = 0;
    EXPECT_EQ(RunToEnd(), EC_COMPLETE);
    EXPECT_EQ(sink->bytes, 22050 * 2 * 4);
}

TEST_F(MediaFileTest, RenderFileEndsAudioAtTheDefaultDeviceAndLeavesVideoUnrendered) {
    EXPECT_EQ(graph->RenderFile(File("tone.m4a").c_str(), nullptr), S_OK);
    auto names = FilterNames();
    EXPECT_NE(std::find(names.begin(), names.end(), u"Default DirectSound Device"), names.end());
    EXPECT_EQ(names.size(), 3u);  // source, decoder, device

    ComPtr<IGraphBuilder> second;
    ASSERT_EQ(platform::media::CreateSystemFilterGraphObject(
                  uuidof<IGraphBuilder>(), platform::com::ppvArg(second.GetAddressOf())),
              S_OK);
    EXPECT_EQ(second->RenderFile(File("clip.avi").c_str(), nullptr), VFW_S_VIDEO_NOT_RENDERED);
    ComPtr<IGraphBuilder> third;
    ASSERT_EQ(platform::media::CreateSystemFilterGraphObject(
                  uuidof<IGraphBuilder>(), platform::com::ppvArg(third.GetAddressOf())),
              S_OK);
    EXPECT_EQ(third->RenderFile(File("silent.avi").c_str(), nullptr), VFW_S_VIDEO_NOT_RENDERED);
    // A path that names no file.
    EXPECT_TRUE(FAILED(third->RenderFile(u"/nonexistent/none.mp3", nullptr)));
}

// With the graph's clock the default device plays in time: two seconds of
// audio cannot end sooner (only the lower bound is checked).
TEST_F(MediaFileTest, DefaultDeviceIsPacedByTheGraphsClock) {
    ASSERT_EQ(graph->RenderFile(File("tone.mp3").c_str(), nullptr), S_OK);
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(graph.As(&control), S_OK);
    ASSERT_EQ(graph.As(&events), S_OK);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(30000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
    control->Stop();
}

TEST_F(MediaFileTest, DetectorTellsStreamsLengthsAndFrameRates) {
    ASSERT_EQ(platform::media::RegisterMediaDet(), S_OK);
    ComPtr<IMediaDet> det;
    ASSERT_EQ(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, uuidof<IMediaDet>(),
                               platform::com::ppvArg(det.GetAddressOf())),
              S_OK);
    std::u16string avi = File("clip.avi");
    ASSERT_EQ(det->put_Filename(avi.data()), S_OK);
    LONG streams = 0;
    ASSERT_EQ(det->get_OutputStreams(&streams), S_OK);
    ASSERT_EQ(streams, 2);
    GUID major{};
    double rate = 0;
    double seconds = 0;
    ASSERT_EQ(det->put_CurrentStream(0), S_OK);
    ASSERT_EQ(det->get_StreamType(&major), S_OK);
    EXPECT_EQ(major, MEDIATYPE_Video);
    ASSERT_EQ(det->get_FrameRate(&rate), S_OK);
    EXPECT_DOUBLE_EQ(rate, 25.0);
    ASSERT_EQ(det->get_StreamLength(&seconds), S_OK);
    EXPECT_NEAR(seconds, 2.0, 0.05);
    ASSERT_EQ(det->put_CurrentStream(1), S_OK);
    ASSERT_EQ(det->get_StreamType(&major), S_OK);
    EXPECT_EQ(major, MEDIATYPE_Audio);
    ASSERT_EQ(det->get_StreamLength(&seconds), S_OK);
    EXPECT_NEAR(seconds, 2.0, 0.05);
    EXPECT_EQ(det->put_CurrentStream(2), E_INVALIDARG);
}

// Bytes of a file, cut or overwritten, must fail cleanly: refused at load,
// or decoded as far as they go, never a crash or a hang.
TEST_F(MediaFileTest, DamagedFilesFailCleanly) {
    std::vector<std::vector<std::uint8_t>> inputs;
    for (const char* name : {"tone.mp3", "tone.flac", "tone.m4a", "clip.avi"}) {
        std::ifstream in(gMfFiles->paths.at(name), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        for (const double keep : {0.02, 0.3, 0.7})
            inputs.emplace_back(bytes.begin(),
                                bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * keep));
        std::vector<std::uint8_t> scrambled = bytes;
        for (std::size_t i = 64; i < scrambled.size(); i += 97)
            scrambled[i] ^= 0x5A;
        inputs.push_back(std::move(scrambled));
    }
    inputs.push_back(std::vector<std::uint8_t>(4096, 0xFF));
    inputs.push_back({});
    int refused = 0;
    int played = 0;
    for (const auto& bytes : inputs) {
        ComPtr<IBaseFilter> source;
        if (FAILED(platform::media::CreateMediaMemorySource(bytes, u"damaged", source.GetAddressOf()))) {
            ++refused;
            continue;
        }
        ComPtr<IGraphBuilder> g;
        ASSERT_EQ(platform::media::CreateSystemFilterGraphObject(
                      uuidof<IGraphBuilder>(), platform::com::ppvArg(g.GetAddressOf())),
                  S_OK);
        graph = g;
        ASSERT_EQ(graph->AddFilter(source.Get(), u"damaged"), S_OK);
        bool rendered = false;
        for (const auto& [pin, major] : Outputs(source.Get()))
            if (major == MEDIATYPE_Audio && SUCCEEDED(graph->Render(pin.Get())))
                rendered = true;
        if (rendered) {
            const LONG code = RunToEnd();
            EXPECT_TRUE(code == EC_COMPLETE || code == EC_ERRORABORT) << code;
            ++played;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(played, 0);
}

}  // namespace
