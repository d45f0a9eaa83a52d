// The ASF and QuickTime writer filters in real graphs: a WAVE file decoded
// into each writer and the written file read back by libavformat, header
// attributes on the ASF file, a graph that refuses a writer and a writer
// whose class is missing.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "audio/data/status/last_audio_error.h"
#include "audio/media/graph/media_graph.h"
#include "audio/media/graph/media_writers.h"
#include "audio/media/graph/system_graph.h"
#include "audio/media/graph/wm_profiles.h"
#include "audio/media/graph/wm_runtime_loader.h"
#include "platform/com/class_registry.h"
#include "platform/com/task_mem.h"
#include "platform/media/media_event.h"
#include "platform/media/media_file.h"
#include "platform/system/text.h"
#include "tests/support/audio_source_filter.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_log_server.h"
#include "tests/support/media_test_files.h"

namespace {

using platform::com::ComPtr;
using platform::com::uuidof;

// The defaults stand for a file that could not be read. A failed probe therefore shows up as wrong
// values in the test's checks, not as an error of its own.
struct MwProbe {
    std::string container;
    std::string codec;
    int channels = 0;
    int rate = 0;
    double seconds = 0.0;
    std::map<std::string, std::string> tags;
};

MwProbe ProbeWritten(const std::filesystem::path& file) {
    av_log_set_level(AV_LOG_ERROR);
    MwProbe out;
    AVFormatContext* format = nullptr;
    // On failure libavformat frees the context itself and leaves the pointer null, so returning
    // here leaks nothing.
    if (avformat_open_input(&format, file.string().c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(format, nullptr);
    out.container = format->iformat->name;
    // The codec, channels and rate are filled only for a file with exactly one stream. With two
    // streams they would keep their defaults, which is why the tests with pictures read their
    // files directly.
    if (format->nb_streams == 1) {
        out.codec = avcodec_get_name(format->streams[0]->codecpar->codec_id);
        out.channels = format->streams[0]->codecpar->ch_layout.nb_channels;
        out.rate = format->streams[0]->codecpar->sample_rate;
    }
    // The duration counts in units of 1/AV_TIME_BASE second: 2,000,000 gives 2.0.
    out.seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    const AVDictionaryEntry* e = nullptr;
    // Passing the previous entry back in makes the search go on from there, so the loop walks the
    // whole dictionary. Keys and values are copied into strings, because closing the file frees
    // the entries.
    while ((e = av_dict_get(format->metadata, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr)
        out.tags[e->key] = e->value;
    avformat_close_input(&format);
    return out;
}

// A graph whose AddFilter refuses; nothing else is asked of it.
class MwRefusingGraph final : public platform::com::ComObject<MwRefusingGraph, IGraphBuilder> {
public:
    // This code is what the add functions must pass on to their caller. It appears as 0x8007000e
    // in the trace lines of the last test.
    HRESULT AddFilter(IBaseFilter*, LPCWSTR) override { return E_OUTOFMEMORY; }
    HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }
    HRESULT Connect(IPin*, IPin*) override { return E_NOTIMPL; }
    HRESULT Render(IPin*) override { return E_NOTIMPL; }
    HRESULT RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT SetLogFile(std::uintptr_t) override { return E_NOTIMPL; }
    HRESULT Abort() override { return E_NOTIMPL; }
    HRESULT ShouldOperationContinue() override { return E_NOTIMPL; }
};

// Shared by the suite: the input tone and the files the tests write lie in this folder and
// disappear with it.
vexil_test::ScopedConfigFolder* gMwFolder = nullptr;

class MediaWritersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gMwFolder = new vexil_test::ScopedConfigFolder();
        ASSERT_EQ(media_test::WriteMedia((gMwFolder->path() / "tone.wav").string(),
                                         {"wav", true, {"pcm_s16le"}, false, 2.0}),
                  "");
    }
    static void TearDownTestSuite() {
        delete gMwFolder;
        gMwFolder = nullptr;
    }
    // Two forms of the same path: At for the standard library and libavformat, Name in UTF-16 for
    // the filters.
    static std::filesystem::path At(const char* leaf) { return gMwFolder->path() / leaf; }
    static std::u16string Name(const char* leaf) { return platform::text::fromUtf8(At(leaf).string()); }
    void SetUp() override {
        ASSERT_EQ(platform::media::RegisterMediaFileFilters(), S_OK);
        ASSERT_EQ(CreateSystemFilterGraph(graph.GetAddressOf()), S_OK);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there may be no graph.
        if (graph)
            TearDownGraph(graph.Get());
    }
    // The tone decoded into the writer's first input.
    void ConnectTone(IBaseFilter* writer) {
        ComPtr<IBaseFilter> source;
        ASSERT_EQ(graph->AddSourceFilter(Name("tone.wav").c_str(), nullptr, source.GetAddressOf()), S_OK);
        ComPtr<IPin> out;
        ASSERT_EQ(FindPinByMajorType(source.Get(), PINDIR_OUTPUT, MEDIATYPE_Audio, out.GetAddressOf()), S_OK);
        ComPtr<IPin> in;
        // The search goes by direction alone and so returns the first input. In both writers that
        // is the audio pin, even when a video pin exists and is connected already.
        ASSERT_EQ(FindPinByDirection(writer, PINDIR_INPUT, in.GetAddressOf()), S_OK);
        // Connect, unlike ConnectDirect, may insert a decoder between source and writer. The
        // writer therefore sees decoded audio, and its exact sample format depends on what the two
        // sides agree on.
        ASSERT_EQ(graph->Connect(out.Get(), in.Get()), S_OK);
    }
    // Runs the graph without a clock.
    void Run() {
        ComPtr<IMediaFilter> timing;
        ASSERT_EQ(graph.As(&timing), S_OK);
        // Without a reference clock nothing waits for presentation times, so two seconds of tone
        // are written as fast as the filters can work.
        ASSERT_EQ(timing->SetSyncSource(nullptr), S_OK);
        // Both interfaces are kept as members because WaitAndStop needs them after this method has
        // returned. Run must therefore come before WaitAndStop.
        ASSERT_EQ(graph.As(&control), S_OK);
        ASSERT_EQ(graph.As(&events), S_OK);
        ASSERT_EQ(control->Run(), S_OK);
    }
    // Waits for the run's end and stops the graph.
    void WaitAndStop() {
        LONG code = 0;
        // The limit is 60 seconds, so a graph that never completes fails the test instead of
        // hanging it. The event code is compared as well, because a run that ends through an error
        // also ends the wait.
        ASSERT_EQ(events->WaitForCompletion(60000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        // Completion does not stop a graph: its filters stay in the running state until Stop is
        // called.
        ASSERT_EQ(control->Stop(), S_OK);
    }
    // The tone decoded into the writer, run to its end.
    void RunInto(IBaseFilter* writer) {
        // An ASSERT inside a helper returns only from that helper. The wrapper checks for a fatal
        // failure and leaves this function too, so that a graph without a connection is not run.
        ASSERT_NO_FATAL_FAILURE(ConnectTone(writer));
        ASSERT_NO_FATAL_FAILURE(Run());
        ASSERT_NO_FATAL_FAILURE(WaitAndStop());
    }

    // Interfaces of the graph object below, empty until Run has fetched them.
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<IGraphBuilder> graph;
};

TEST_F(MediaWritersTest, TheAsfWriterWritesWmaWithItsHeaderAttributes) {
    ComPtr<IBaseFilter> writer;
    ASSERT_EQ(AddWindowsMediaWriterFilter(Name("out.wma").c_str(), graph.Get(), writer.GetAddressOf()), S_OK);
    ComPtr<IBaseFilter> named;
    ASSERT_EQ(graph->FindFilterByName(u"WM ASF Writer Filter", named.GetAddressOf()), S_OK);
    // The filter found by its fixed name is the same object the add function returned.
    EXPECT_EQ(named.Get(), writer.Get());
    EXPECT_EQ(AddWriterHeaderAttribute(writer.Get(), u"Title", u"", WMT_TYPE_STRING), S_FALSE);
    EXPECT_EQ(AddWriterHeaderAttribute(nullptr, u"Title", u"x", WMT_TYPE_STRING), E_INVALIDARG);
    EXPECT_EQ(AddWriterHeaderAttribute(writer.Get(), u"Title", u"Graph Title", WMT_TYPE_STRING), S_OK);
    EXPECT_EQ(AddWriterHeaderAttribute(writer.Get(), u"Author", u"Somebody", WMT_TYPE_STRING), S_OK);
    // 5,000 characters, of which the first 4,095 reach the file. The remaining 905 are dropped and
    // the call still answers S_OK, so a caller does not learn of the cut.
    const std::u16string longText(5000, u'd');
    EXPECT_EQ(AddWriterHeaderAttribute(writer.Get(), u"Description", longText.c_str(), WMT_TYPE_STRING), S_OK);
    // The value is passed as text even for a number type. Its leading digits are converted and the
    // rest is ignored: 12th becomes 12.
    EXPECT_EQ(AddWriterHeaderAttribute(writer.Get(), u"TrackNumber", u"12th", WMT_TYPE_DWORD), S_OK);
    ASSERT_NO_FATAL_FAILURE(RunInto(writer.Get()));
    MwProbe probe = ProbeWritten(At("out.wma"));
    EXPECT_EQ(probe.container, "asf");
    EXPECT_EQ(probe.codec, "wmav2");
    EXPECT_EQ(probe.channels, 2);
    EXPECT_EQ(probe.rate, 44100);
    EXPECT_NEAR(probe.seconds, 2.0, 0.1);
    EXPECT_EQ(probe.tags["title"], "Graph Title");
    // libavformat reports some attributes under its own keys: Author comes back as artist and
    // Description as comment, while TrackNumber keeps its name. A key that is missing gives an
    // empty string from the map, so the check fails cleanly.
    EXPECT_EQ(probe.tags["artist"], "Somebody");
    EXPECT_EQ(probe.tags["comment"], std::string(4095, 'd')) << "the first 4,095 characters";
    EXPECT_EQ(probe.tags["TrackNumber"], "12");
    // The writer's file is the one it was given.
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(writer.As(&sink), S_OK);
    LPOLESTR name = nullptr;
    ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(std::u16string(name), Name("out.wma"));
    // GetCurFile allocates the name with the task allocator and leaves it to the caller to free.
    CoTaskMemFree(name);
}

// Whether the file holds a simple index object.
bool MwHasSimpleIndex(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration. The whole file is read into memory, which suits the small files of
    // these tests.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const unsigned char id[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                  0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
    // The identifier contains zero bytes, so its length of 16 is given explicitly. Built from the
    // pointer alone, the string would end at the first zero, after two bytes, and match far too
    // easily.
    return bytes.find(std::string(reinterpret_cast<const char*>(id), 16)) != std::string::npos;
}

// A profile handed to the ASF writer decides what it writes; with indexing
// off the file gets no index; more than one pass is refused.
TEST_F(MediaWritersTest, TheAsfWriterTakesAProfileAndItsIndexMode) {
    // The path has to be set before the load. Both are undone at the end of the test, since they
    // are process-wide.
    SetWindowsMediaRuntimePath(VEXIL_WMVCORE_LIBRARY);
    ASSERT_EQ(LoadWindowsMediaRuntime(), S_OK);
    {
        ComPtr<IWMProfileManager> manager;
        ASSERT_EQ(CallWMCreateProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IWMCodecInfo3> info;
        ASSERT_EQ(manager.As(&info), S_OK);
        // The codec's mono format of 44,100 Hz at 48 kbit/s.
        DWORD count = 0;
        ASSERT_EQ(info->GetCodecFormatCount(MEDIATYPE_Audio, 0, &count), S_OK);
        ComPtr<IWMStreamConfig> mono;
        // Looks at the formats of codec 0 and stops at the first match. If none matches, mono
        // stays empty and the assertion behind the loop ends the test.
        for (DWORD f = 0; f < count && !mono; ++f) {
            ComPtr<IWMStreamConfig> config;
            ASSERT_EQ(info->GetCodecFormat(MEDIATYPE_Audio, 0, f, config.ReleaseAndGetAddressOf()), S_OK);
            ComPtr<IWMMediaProps> props;
            ASSERT_EQ(config.As(&props), S_OK);
            DWORD size = 0;
            // The type has a variable length, so it is read in two calls: the first, with a null
            // pointer, asks for the size, the second fills a buffer of that size.
            ASSERT_EQ(props->GetMediaType(nullptr, &size), S_OK);
            std::vector<BYTE> bytes(size);
            auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(bytes.data());
            ASSERT_EQ(props->GetMediaType(type, &size), S_OK);
            // The wave format is reached through a pointer in the buffer's type, so it is used
            // only while the byte vector is in scope.
            const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
            // The rate in the format counts bytes: 6,000 bytes a second times 8 are the 48,000
            // bits a second looked for.
            if (wave->nChannels == 1 && wave->nSamplesPerSec == 44100 && wave->nAvgBytesPerSec == 6000)
                mono = config;
        }
        ASSERT_TRUE(mono);
        ComPtr<IWMProfile> profile;
        ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile.ReleaseAndGetAddressOf()), S_OK);
        // The stream gets its number before it joins the profile.
        ASSERT_EQ(mono->SetStreamNumber(1), S_OK);
        ASSERT_EQ(profile->AddStream(mono.Get()), S_OK);

        ComPtr<IBaseFilter> writer;
        ASSERT_EQ(AddWindowsMediaWriterFilter(Name("mono.wma").c_str(), graph.Get(), writer.GetAddressOf()), S_OK);
        ComPtr<IConfigAsfWriter2> config;
        ASSERT_EQ(writer->QueryInterface(uuidof<IConfigAsfWriter2>(), platform::com::ppvArg(config.GetAddressOf())),
                  S_OK);
        EXPECT_EQ(config->SetParam(AM_CONFIGASFWRITER_PARAM_MULTIPASS, TRUE, 0), E_NOTIMPL);
        EXPECT_EQ(config->SetParam(AM_CONFIGASFWRITER_PARAM_MULTIPASS, FALSE, 0), S_OK);
        // The profile is set while nothing is connected to the writer. The video test shows that a
        // connected pin can make the writer refuse a new profile.
        ASSERT_EQ(config->ConfigureFilterUsingProfile(profile.Get()), S_OK);
        ASSERT_EQ(config->SetIndexMode(FALSE), S_OK);
        ASSERT_NO_FATAL_FAILURE(RunInto(writer.Get()));
    }
    MwProbe probe = ProbeWritten(At("mono.wma"));
    EXPECT_EQ(probe.codec, "wmav2");
    // The tone is the one that gives two channels with the default profile in the first test, so a
    // single channel here shows that the given profile decided the output.
    EXPECT_EQ(probe.channels, 1);
    EXPECT_NEAR(probe.seconds, 2.0, 0.1);
    EXPECT_FALSE(MwHasSimpleIndex(At("mono.wma")));
    // The default writes the index.
    TearDownGraph(graph.Get());
    ComPtr<IBaseFilter> indexed;
    ASSERT_EQ(AddWindowsMediaWriterFilter(Name("indexed.wma").c_str(), graph.Get(), indexed.GetAddressOf()), S_OK);
    ASSERT_NO_FATAL_FAILURE(RunInto(indexed.Get()));
    EXPECT_TRUE(MwHasSimpleIndex(At("indexed.wma")));
    // The writer is released and the graph emptied before the runtime is unloaded, and the unload
    // is expected to report S_OK.
    indexed.Reset();
    TearDownGraph(graph.Get());
    EXPECT_EQ(UnloadWindowsMediaRuntime(), S_OK);
    SetWindowsMediaRuntimePath({});
}

// The number of pins a filter shows.
int MwPinCount(IBaseFilter* filter) {
    ComPtr<IEnumPins> pins;
    // -1 tells a failed enumeration from a filter with no pins.
    if (FAILED(filter->EnumPins(pins.GetAddressOf())))
        return -1;
    int count = 0;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        // Each pin arrives with a reference. Only the number is wanted, so it is given back at
        // once.
        pin->Release();
        ++count;
    }
    return count;
}

// A profile with a video stream gives the ASF writer its video pin, which
// takes RGB pictures: written from a source through the graph, a video-only
// profile and one of audio and video hold every picture at its time (and
// the tone beside them), and the end is reported only once the pictures,
// too, have ended.
TEST_F(MediaWritersTest, TheAsfWritersVideoPinWritesThePicturesOfAVideoProfile) {
    SetWindowsMediaRuntimePath(VEXIL_WMVCORE_LIBRARY);
    ASSERT_EQ(LoadWindowsMediaRuntime(), S_OK);
    // The manager and the codec information serve both passes of the loop and so live outside its
    // block. For that reason they are reset by hand before the runtime is unloaded.
    ComPtr<IWMProfileManager> manager;
    ASSERT_EQ(CallWMCreateProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IWMCodecInfo3> info;
    ASSERT_EQ(manager.As(&info), S_OK);
    // The codec's first format of each kind, as stream `number`.
    const auto addStream = [&](IWMProfile* profile, const GUID& major, WORD number) {
        ComPtr<IWMStreamConfig> stream;
        // Codec 0 and format 0 of the kind asked for, so the test depends on each kind having at
        // least one format.
        EXPECT_EQ(info->GetCodecFormat(major, 0, 0, stream.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(stream->SetStreamNumber(number), S_OK);
        EXPECT_EQ(profile->AddStream(stream.Get()), S_OK);
    };
    for (const bool withAudio : {false, true}) {
        SCOPED_TRACE(withAudio ? "audio and video" : "video");
        const char* leaf = withAudio ? "both.wmv" : "pictures.wmv";
        {
            ComPtr<IWMProfile> profile;
            ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile.ReleaseAndGetAddressOf()),
                      S_OK);
            // Audio, when present, takes stream number 1 and moves video to 2. Without audio the
            // video stream is number 1. The same order is assumed when the file is read back,
            // where the index starts at zero.
            if (withAudio)
                addStream(profile.Get(), MEDIATYPE_Audio, 1);
            addStream(profile.Get(), WMMEDIATYPE_Video, withAudio ? 2 : 1);
            // The size has to agree with the 64 x 48 pictures the source offers below.
            ASSERT_EQ(SetProfileVideoSize(profile.Get(), 64, 48), S_OK);
            ComPtr<IBaseFilter> writer;
            ASSERT_EQ(
                AddWindowsMediaWriterFilter(Name(leaf).c_str(), graph.Get(), writer.GetAddressOf()),
                S_OK);
            ComPtr<IConfigAsfWriter2> config;
            ASSERT_EQ(writer->QueryInterface(uuidof<IConfigAsfWriter2>(),
                                             platform::com::ppvArg(config.GetAddressOf())),
                      S_OK);
            // Counted before the profile is applied, so that the second count shows what the
            // profile changed.
            EXPECT_EQ(MwPinCount(writer.Get()), 1) << "the default profile has no video";
            ASSERT_EQ(config->ConfigureFilterUsingProfile(profile.Get()), S_OK);
            // Two pins also in the pass whose profile has no audio: the audio pin stays and is
            // simply left unconnected. That run must still complete, so the writer may not wait
            // for the end of a pin that nobody feeds.
            EXPECT_EQ(MwPinCount(writer.Get()), 2);
            ComPtr<IPin> pictures;
            ASSERT_EQ(writer->FindPin(u"Video Input 01", pictures.GetAddressOf()), S_OK);

            HRESULT status = S_OK;
            ComPtr<vexil_test::AudioSourceFilter> source;
            source.Attach(new vexil_test::AudioSourceFilter(&status));
            ASSERT_EQ(graph->AddFilter(source.Get(), u"pictures"), S_OK);
            // A compressed picture is refused; 24-bit RGB of 64 x 48 taken.
            WMVIDEOINFOHEADER form{};
            // Times count in units of 100 nanoseconds, so 333,333 is about a thirtieth of a
            // second. Thirty pictures make 9,999,990 units, just under one second.
            form.AvgTimePerFrame = 333333;
            form.bmiHeader.biWidth = 64;
            form.bmiHeader.biHeight = 48;
            form.bmiHeader.biBitCount = 24;
            form.bmiHeader.biCompression = 0x32564D57;  // "WMV2"
            // A reference to the type inside the source's pin: what is written here is what the
            // pin offers at its next connection.
            CMediaType& offered = source->pin.offered;
            offered.majortype = MEDIATYPE_Video;
            offered.formattype = WMFORMAT_VideoInfo;
            // The header is copied into the type's own buffer. Changing form later has no effect
            // on the offer until it is copied again, as is done after the compression is cleared.
            std::memcpy(offered.AllocFormatBuffer(sizeof(form)), &form, sizeof(form));
            // The refusal must leave both pins free, since the next attempt uses the same pair.
            EXPECT_NE(graph->ConnectDirect(&source->pin, pictures.Get(), nullptr), S_OK);
            form.bmiHeader.biCompression = 0;
            std::memcpy(offered.AllocFormatBuffer(sizeof(form)), &form, sizeof(form));
            ASSERT_EQ(graph->ConnectDirect(&source->pin, pictures.Get(), nullptr), S_OK);
            // While it is connected, a profile without video is refused.
            ComPtr<IWMProfile> audioOnly;
            ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, audioOnly.ReleaseAndGetAddressOf()),
                      S_OK);
            addStream(audioOnly.Get(), MEDIATYPE_Audio, 1);
            // The refused call must leave the writer as it was: the run below still writes the
            // pictures of the first profile.
            EXPECT_EQ(config->ConfigureFilterUsingProfile(audioOnly.Get()),
                      VFW_E_ALREADY_CONNECTED);
            if (withAudio) {
                ASSERT_NO_FATAL_FAILURE(ConnectTone(writer.Get()));
            }
            // The graph has to be active before the first buffer is asked for, because a pin's
            // allocator hands out buffers only while it is committed.
            ASSERT_NO_FATAL_FAILURE(Run());
            // One second: 30 pictures, a bar moving right.
            for (int frame = 0; frame < 30; ++frame) {
                IMediaSample* sample = nullptr;
                // Waits when all buffers are in use, so each sample has to be released after it
                // has been delivered.
                ASSERT_EQ(source->pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
                BYTE* px = nullptr;
                sample->GetPointer(&px);
                // A white bar four pixels wide on dark grey. The column divided by 4 gives a block
                // from 0 to 15, compared with the picture number modulo 16: picture 0 lights
                // columns 0 to 3, picture 17 columns 4 to 7. Consecutive pictures therefore always
                // differ.
                for (int i = 0; i < 64 * 48; ++i)
                    for (int c = 0; c < 3; ++c)
                        px[i * 3 + c] = (i % 64) / 4 == frame % 16 ? 255 : 32;
                // A row of 64 pixels takes 192 bytes, a multiple of four, so there is no padding
                // and the picture is exactly 9,216 bytes long.
                sample->SetActualDataLength(64 * 48 * 3);
                // Each picture starts where the one before stops. The last runs from 9,666,657 to
                // 9,999,990.
                REFERENCE_TIME start = frame * form.AvgTimePerFrame;
                REFERENCE_TIME stop = start + form.AvgTimePerFrame;
                sample->SetTime(&start, &stop);
                EXPECT_EQ(source->pin.Deliver(sample), S_OK) << frame;
                sample->Release();
            }
            LONG code = 0;
            // E_ABORT is the timeout of the wait, here after 300 milliseconds. The end of the
            // stream has not been sent, so a completion now would mean that the writer had not
            // waited for the pictures.
            EXPECT_EQ(events->WaitForCompletion(300, &code), E_ABORT)
                << "the pictures have not ended";
            // The test plays the source itself, so it also has to announce the end. Without this
            // call the wait below would run into its limit.
            ASSERT_EQ(source->pin.DeliverEndOfStream(), S_OK);
            ASSERT_NO_FATAL_FAILURE(WaitAndStop());
            // The graph is taken apart and the writer released at the end of the block, before the
            // file is opened for reading.
            TearDownGraph(graph.Get());
        }
        AVFormatContext* in = nullptr;
        ASSERT_EQ(avformat_open_input(&in, At(leaf).string().c_str(), nullptr, nullptr), 0);
        ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
        ASSERT_EQ(in->nb_streams, withAudio ? 2u : 1u);
        // Follows the order in which the streams were added to the profile: index 1 is stream
        // number 2.
        const AVStream* video = in->streams[withAudio ? 1 : 0];
        EXPECT_EQ(video->codecpar->codec_id, AV_CODEC_ID_WMV2);
        EXPECT_EQ(video->codecpar->width, 64);
        EXPECT_EQ(video->codecpar->height, 48);
        if (withAudio) {
            EXPECT_EQ(in->streams[0]->codecpar->codec_id, AV_CODEC_ID_WMAV2);
        }
        AVPacket* packet = av_packet_alloc();
        int pictures = 0;
        while (av_read_frame(in, packet) >= 0) {
            // Each picture is one packet, so counting packets of the video stream counts pictures
            // without decoding them.
            pictures += packet->stream_index == video->index ? 1 : 0;
            // The packet is reused for each read, so its data is released on every pass, whichever
            // stream it belongs to.
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        EXPECT_EQ(pictures, 30);
        // The tone lasts two seconds, the pictures one.
        EXPECT_NEAR(static_cast<double>(in->duration) / AV_TIME_BASE, withAudio ? 2.0 : 1.0, 0.1);
        avformat_close_input(&in);
    }
    // The last objects from the runtime still held by the test are let go before the unload.
    manager.Reset();
    info.Reset();
    EXPECT_EQ(UnloadWindowsMediaRuntime(), S_OK);
    SetWindowsMediaRuntimePath({});
}

TEST_F(MediaWritersTest, TheQuickTimeWriterWritesTheAudioAsItComes) {
    ComPtr<IBaseFilter> writer;
    ASSERT_EQ(AddQuickTimeWriterFilter(Name("out.mov").c_str(), graph.Get(), writer.GetAddressOf()), S_OK);
    ComPtr<IBaseFilter> named;
    ASSERT_EQ(graph->FindFilterByName(u"QuickTime Writer Filter", named.GetAddressOf()), S_OK);
    ASSERT_NO_FATAL_FAILURE(RunInto(writer.Get()));
    MwProbe probe = ProbeWritten(At("out.mov"));
    // libavformat names this container with a list of related formats, so the test looks for mov
    // within the name instead of comparing all of it.
    EXPECT_NE(probe.container.find("mov"), std::string::npos) << probe.container;
    EXPECT_EQ(probe.channels, 2);
    EXPECT_EQ(probe.rate, 44100);
    EXPECT_NEAR(probe.seconds, 2.0, 0.05);
}

// A picture type of the test source: RGB of 64 x |height| at 30 per second.
void MwSetPictureType(CMediaType& type, const GUID& format, WORD bits, LONG height, DWORD compression = 0) {
    WMVIDEOINFOHEADER form{};
    form.AvgTimePerFrame = 333333;
    form.bmiHeader.biWidth = 64;
    form.bmiHeader.biHeight = height;
    form.bmiHeader.biBitCount = bits;
    form.bmiHeader.biCompression = compression;
    type.majortype = MEDIATYPE_Video;
    type.formattype = format;
    std::memcpy(type.AllocFormatBuffer(sizeof(form)), &form, sizeof(form));
}

std::u16string MwPinName(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info)))
        return {};
    // QueryPinInfo returns the owning filter with a reference added. It has to be released
    // although only the name is wanted.
    if (info.pFilter)
        info.pFilter->Release();
    return info.achName;
}

// The first picture of a written stream, decoded.
struct MwPicture {
    // A width of 0 means that nothing was decoded, so the size must be checked before At is used.
    int width = 0;
    int height = 0;
    std::vector<std::array<int, 3>> rgb;  // top row first
    // Rows follow each other without gaps: (10, 5) is entry 5 * 64 + 10 = 330. The coordinates are
    // not checked against the size.
    std::array<int, 3> At(int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
};

// Reads on from the file's current position, so the caller has to seek to the start if packets
// have been read before. The size stays 0 if no picture comes out or if it has another pixel
// format than RGB24.
MwPicture MwDecodeFirst(AVFormatContext* in, const AVStream* video) {
    MwPicture out;
    const AVCodec* codec = avcodec_find_decoder(video->codecpar->codec_id);
    AVCodecContext* decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    // The conditions run in order and stop at the first failure, so a missing decoder is not used
    // by the later calls. Freeing is the same in each case, as avcodec_free_context accepts a null
    // context.
    if (decoder == nullptr || avcodec_parameters_to_context(decoder, video->codecpar) < 0 ||
        avcodec_open2(decoder, codec, nullptr) < 0) {
        avcodec_free_context(&decoder);
        return out;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool got = false;
    // Feeds packets of the video stream until the decoder gives a picture. A decoder may want more
    // than one packet first, and that only means another pass.
    while (!got && av_read_frame(in, packet) >= 0) {
        if (packet->stream_index == video->index && avcodec_send_packet(decoder, packet) >= 0)
            got = avcodec_receive_frame(decoder, frame) >= 0;
        av_packet_unref(packet);
    }
    // Both test cases go through here and expect a picture, so 24-bit and 32-bit input alike must
    // have been stored in a form that decodes to RGB24.
    if (got && frame->format == AV_PIX_FMT_RGB24) {
        out.width = frame->width;
        out.height = frame->height;
        for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x) {
                // The step between rows is the frame's line size, which may be larger than width *
                // 3.
                const std::uint8_t* px = frame->data[0] + y * frame->linesize[0] + x * 3;
                out.rgb.push_back({px[0], px[1], px[2]});
            }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    return out;
}

// The QuickTime writer's video pin, found by its major type as the audio
// pin is, refuses what is not uncompressed RGB of 24 or 32 bits in a
// video-info format; the pictures it takes (bottom-up 24-bit beside the
// tone, stamped; top-down 32-bit alone, unstamped) come back from the file
// as QuickTime Animation of their size, in their colours and orientation,
// every one a frame time long, and the end waits for both pins.
TEST_F(MediaWritersTest, TheQuickTimeWritersVideoPinWritesThePicturesBesideTheAudio) {
    struct Case {
        const char* leaf;
        bool withAudio;
        WORD bits;
        LONG height;  // negative: top-down rows
        bool stamped;
    };
    // The two cases cover opposite settings: with and without audio, 24 and 32 bits, bottom-up and
    // top-down rows, stamped and unstamped samples. Both must give the same picture when read
    // back.
    for (const Case run : {Case{"both.mov", true, 24, 48, true}, Case{"pictures.mov", false, 32, -48, false}}) {
        SCOPED_TRACE(run.leaf);
        AVCodecID audioCodec = AV_CODEC_ID_NONE;  // as the tone reaches the writer
        {
            ComPtr<IBaseFilter> writer;
            ASSERT_EQ(AddQuickTimeWriterFilter(Name(run.leaf).c_str(), graph.Get(), writer.GetAddressOf()),
                      S_OK);
            // Unlike the ASF writer, which gains its video pin from a profile, this one shows both
            // pins from the start.
            EXPECT_EQ(MwPinCount(writer.Get()), 2);
            ComPtr<IPin> pictures;
            ASSERT_EQ(FindPinByMajorType(writer.Get(), PINDIR_INPUT, MEDIATYPE_Video, pictures.GetAddressOf()),
                      S_OK);
            EXPECT_EQ(MwPinName(pictures.Get()), u"Video In");
            ComPtr<IPin> sound;
            ASSERT_EQ(FindPinByMajorType(writer.Get(), PINDIR_INPUT, MEDIATYPE_Audio, sound.GetAddressOf()), S_OK);
            EXPECT_EQ(MwPinName(sound.Get()), u"In");

            HRESULT status = S_OK;
            ComPtr<vexil_test::AudioSourceFilter> source;
            source.Attach(new vexil_test::AudioSourceFilter(&status));
            ASSERT_EQ(graph->AddFilter(source.Get(), u"pictures"), S_OK);
            CMediaType& offered = source->pin.offered;
            // The refusals are tried once, in the case with audio, and before anything is
            // connected, since a pin already in use would refuse for that reason alone.
            if (run.withAudio) {
                struct Refused {
                    const char* what;
                    GUID format;
                    WORD bits;
                    LONG height;
                    DWORD compression;
                };
                // Each entry differs in a single value from the type accepted below (video info,
                // 24 bits, height 48, no compression), so each refusal has one possible cause.
                for (const Refused& r : {Refused{"compressed", WMFORMAT_VideoInfo, 24, 48, 0x32564D57},
                                         Refused{"16 bits", WMFORMAT_VideoInfo, 16, 48, 0},
                                         Refused{"no height", WMFORMAT_VideoInfo, 24, 0, 0},
                                         Refused{"another format", FORMAT_WaveFormatEx, 24, 48, 0}}) {
                    MwSetPictureType(offered, r.format, r.bits, r.height, r.compression);
                    EXPECT_NE(graph->ConnectDirect(&source->pin, pictures.Get(), nullptr), S_OK) << r.what;
                }
                // Pictures are refused by the audio pin.
                MwSetPictureType(offered, WMFORMAT_VideoInfo, 24, 48);
                EXPECT_NE(graph->ConnectDirect(&source->pin, sound.Get(), nullptr), S_OK);
            }
            // Set again after the refusals, and for the other case for the first time. The height
            // keeps its sign, so the rows run as the case says.
            MwSetPictureType(offered, WMFORMAT_VideoInfo, run.bits, run.height);
            ASSERT_EQ(graph->ConnectDirect(&source->pin, pictures.Get(), nullptr), S_OK);
            if (run.withAudio) {
                ASSERT_NO_FATAL_FAILURE(ConnectTone(writer.Get()));
                AM_MEDIA_TYPE taken{};
                // The connected type tells which samples the tone arrives in. The writer stores
                // them as they come, so the codec expected in the file is worked out from it.
                ASSERT_EQ(sound->ConnectionMediaType(&taken), S_OK);
                const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(taken.pbFormat);
                // The format tag is asked first, then the width: float samples give the float
                // codec, 24-bit samples the 24-bit one, and what remains is taken as 16-bit. The
                // type is read before it is freed.
                audioCodec = wave->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? AV_CODEC_ID_PCM_F32LE
                             : wave->wBitsPerSample == 24             ? AV_CODEC_ID_PCM_S24LE
                                                                      : AV_CODEC_ID_PCM_S16LE;
                FreeMediaType(taken);
            }
            ASSERT_NO_FATAL_FAILURE(Run());
            // 3 or 4 bytes a pixel, which gives rows of 192 or 256 bytes.
            const int pixel = run.bits / 8;
            const int rowBytes = 64 * pixel;  // a multiple of four already
            if (run.stamped) {
                // A picture shorter than its type is refused.
                IMediaSample* sample = nullptr;
                ASSERT_EQ(source->pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
                // One row short: 192 * 47 = 9,024 bytes instead of 9,216. The refused picture must
                // leave no trace, because time 0 is used again by the first good picture and the
                // file must hold exactly 30.
                sample->SetActualDataLength(rowBytes * 47);
                REFERENCE_TIME start = 0;
                REFERENCE_TIME stop = 333333;
                sample->SetTime(&start, &stop);
                EXPECT_EQ(source->pin.Deliver(sample), E_INVALIDARG);
                sample->Release();
            }
            // One second: 30 pictures, red above blue as seen, a green bar
            // moving right.
            for (int frame = 0; frame < 30; ++frame) {
                IMediaSample* sample = nullptr;
                ASSERT_EQ(source->pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
                BYTE* px = nullptr;
                sample->GetPointer(&px);
                for (int row = 0; row < 48; ++row) {
                    // In a bottom-up picture the first row in memory is the lowest one seen:
                    // memory row 0 is row 47 from the top and row 47 is row 0. Top-down rows need
                    // no change.
                    const int seen = run.height > 0 ? 47 - row : row;  // the picture's row from the top
                    for (int x = 0; x < 64; ++x) {
                        BYTE* p = px + row * rowBytes + x * pixel;
                        // The bar is one column wide, at the column of the picture's own number,
                        // so picture 0 has it at the left edge.
                        const bool bar = x == frame;
                        // The bytes of a pixel lie in the order blue, green, red. The bar comes
                        // first in each condition and so covers both halves. Elsewhere the upper
                        // 24 rows as seen are red and the lower 24 blue.
                        p[0] = bar ? 0 : seen < 24 ? 0 : 200;  // blue
                        p[1] = bar ? 255 : 0;                 // green
                        p[2] = bar ? 0 : seen < 24 ? 200 : 0;  // red
                        // A 32-bit pixel has a fourth byte that carries no colour. It is set so
                        // that the buffer holds no leftover data.
                        if (pixel == 4)
                            p[3] = 0;
                    }
                }
                sample->SetActualDataLength(rowBytes * 48);
                // In the second case the samples carry no times at all, yet the checks below
                // expect the same spacing of a thirtieth of a second.
                if (run.stamped) {
                    REFERENCE_TIME start = frame * 333333;
                    REFERENCE_TIME stop = start + 333333;
                    sample->SetTime(&start, &stop);
                }
                EXPECT_EQ(source->pin.Deliver(sample), S_OK) << frame;
                // Gives the buffer back to the allocator. Holding on to the samples would use up
                // the buffers and block the request for the next one.
                sample->Release();
            }
            LONG code = 0;
            // The wait must time out in both cases. With audio connected it shows that the tone
            // alone cannot finish the run.
            EXPECT_EQ(events->WaitForCompletion(300, &code), E_ABORT) << "the pictures have not ended";
            ASSERT_EQ(source->pin.DeliverEndOfStream(), S_OK);
            ASSERT_NO_FATAL_FAILURE(WaitAndStop());
            TearDownGraph(graph.Get());
        }
        AVFormatContext* in = nullptr;
        ASSERT_EQ(avformat_open_input(&in, At(run.leaf).string().c_str(), nullptr, nullptr), 0);
        ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
        EXPECT_NE(std::string(in->iformat->name).find("mov"), std::string::npos);
        ASSERT_EQ(in->nb_streams, run.withAudio ? 2u : 1u);
        const AVStream* video = nullptr;
        const AVStream* audio = nullptr;
        // The conditional yields the variable itself, so the assignment goes to video or to audio
        // by the stream's kind. Unlike the ASF test, this does not depend on the order of the
        // streams in the file.
        for (unsigned i = 0; i < in->nb_streams; ++i)
            (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? video : audio) = in->streams[i];
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->codecpar->codec_id, AV_CODEC_ID_QTRLE);
        EXPECT_EQ(video->codecpar->width, 64);
        EXPECT_EQ(video->codecpar->height, 48);
        // Stream times are counted in the stream's own time base, so the count is multiplied by it
        // to give seconds.
        EXPECT_NEAR(static_cast<double>(video->duration) * av_q2d(video->time_base), 1.0, 0.01);
        if (run.withAudio) {
            ASSERT_NE(audio, nullptr);
            EXPECT_EQ(audio->codecpar->codec_id, audioCodec);
            EXPECT_EQ(audio->codecpar->sample_rate, 44100);
            EXPECT_EQ(audio->codecpar->ch_layout.nb_channels, 2);
        }
        // The tone lasts two seconds, the pictures one.
        EXPECT_NEAR(static_cast<double>(in->duration) / AV_TIME_BASE, run.withAudio ? 2.0 : 1.0, 0.05);
        AVPacket* packet = av_packet_alloc();
        int count = 0;
        std::vector<double> at;
        while (av_read_frame(in, packet) >= 0) {
            if (packet->stream_index == video->index) {
                ++count;
                EXPECT_NEAR(static_cast<double>(packet->duration) * av_q2d(video->time_base), 1.0 / 30, 0.001)
                    << count;
                // The start times are collected in file order, so the last entry belongs to the
                // last picture.
                at.push_back(static_cast<double>(packet->pts) * av_q2d(video->time_base));
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        EXPECT_EQ(count, 30);
        ASSERT_FALSE(at.empty());
        // Thirty pictures start at 0/30 to 29/30, so the last one begins near 0.967 seconds.
        EXPECT_NEAR(at.back(), 29.0 / 30, 0.001);
        // The loop above has read the file to its end, so without going back the decoder would
        // find no packet.
        ASSERT_GE(av_seek_frame(in, video->index, 0, AVSEEK_FLAG_BACKWARD), 0);
        const MwPicture first = MwDecodeFirst(in, video);
        ASSERT_EQ(first.width, 64);
        ASSERT_EQ(first.height, 48);
        // Picture 0 has its bar in column 0, so column 10 shows the plain halves: row 5 is above
        // row 24 and red, row 40 below it and blue. A picture stored upside down would swap the
        // two. The values are compared exactly, which works because the Animation codec loses
        // nothing here.
        EXPECT_EQ(first.At(10, 5), (std::array<int, 3>{200, 0, 0})) << "red at the top";
        EXPECT_EQ(first.At(10, 40), (std::array<int, 3>{0, 0, 200})) << "blue at the bottom";
        EXPECT_EQ(first.At(0, 20), (std::array<int, 3>{0, 255, 0})) << "the bar of the first picture";
        avformat_close_input(&in);
    }
}

TEST_F(MediaWritersTest, ARefusingGraphOrAMissingClassLeavesNoWriter) {
    auto refusing = platform::com::MakeComObject<MwRefusingGraph>();
    // Both add functions share one signature, so a single loop checks that they treat a refusal
    // alike.
    for (auto add : {&AddWindowsMediaWriterFilter, &AddQuickTimeWriterFilter}) {
        // A pointer that is not null and is never followed. It shows that a failing call sets the
        // result to null itself and does not merely leave the caller's value alone.
        IBaseFilter* writer = reinterpret_cast<IBaseFilter*>(0x1);
        EXPECT_EQ(add(Name("refused").c_str(), refusing.Get(), &writer), E_OUTOFMEMORY);
        EXPECT_EQ(writer, nullptr);
        EXPECT_EQ(add(Name("refused").c_str(), nullptr, &writer), E_INVALIDARG);
    }
    // Both writers were given this name, so a writer that had created its file before being
    // refused would have left it here.
    EXPECT_FALSE(std::filesystem::exists(At("refused")));

    // Registering first makes sure that there is a class to revoke, whatever tests ran before.
    ASSERT_EQ(platform::media::RegisterMediaWriterFilters(), S_OK);
    ASSERT_EQ(platform::com::RevokeClassFactory(CLSID_QuickTimeWriter), S_OK);
    // Cleared, so that the error taken below can only come from the call in between.
    SetLastAudioError(S_OK);
    IBaseFilter* writer = nullptr;
    EXPECT_EQ(AddQuickTimeWriterFilter(Name("missing.mov").c_str(), graph.Get(), &writer), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(writer, nullptr);
    // The failure is reported twice, as the result and as the last audio error.
    EXPECT_EQ(TakeLastAudioError(), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CreateQuickTimeWriter(Name("missing.mov").c_str(), &writer), REGDB_E_CLASSNOTREG);
    // The class is put back for the tests that follow, and the creation after it shows that it
    // works again. The checks since the revocation are EXPECTs, so a failure among them does not
    // skip this line.
    EXPECT_EQ(platform::media::RegisterMediaWriterClass(CLSID_QuickTimeWriter), S_OK);
    ASSERT_EQ(CreateQuickTimeWriter(Name("back.mov").c_str(), &writer), S_OK);
    // CreateQuickTimeWriter was given no graph to hold the filter, so the test has the reference
    // and must release it.
    writer->Release();
}

TEST_F(MediaWritersTest, ARefusedOrMissingWriterWritesItsTraceLine) {
    vexil_test::FakeLogServer log;
    SetMediaTraceLog(&log);
    auto refusing = platform::com::MakeComObject<MwRefusingGraph>();
    IBaseFilter* writer = nullptr;
    // The refusing graph gives the same code for both writers, so the trace lines differ only in
    // the name of the filter.
    EXPECT_EQ(AddWindowsMediaWriterFilter(Name("refused.wma").c_str(), refusing.Get(), &writer), E_OUTOFMEMORY);
    EXPECT_EQ(AddQuickTimeWriterFilter(Name("refused.mov").c_str(), refusing.Get(), &writer), E_OUTOFMEMORY);
    ASSERT_EQ(platform::media::RegisterMediaWriterFilters(), S_OK);
    ASSERT_EQ(platform::com::RevokeClassFactory(CLSID_QuickTimeWriter), S_OK);
    EXPECT_EQ(CreateQuickTimeWriter(Name("missing.mov").c_str(), &writer), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(platform::media::RegisterMediaWriterClass(CLSID_QuickTimeWriter), S_OK);
    // Detached before the log, a local object, goes out of scope. The lines it has received stay
    // in it and are compared afterwards.
    SetMediaTraceLog(nullptr);
    std::vector<std::u16string> text;
    for (const auto& line : log.lines) text.push_back(line.text);
    // The order is that of the calls. 0x8007000e is the E_OUTOFMEMORY of the refusing graph,
    // 0x80040154 the REGDB_E_CLASSNOTREG of the revoked class. Restoring the class in between adds
    // no line.
    EXPECT_EQ(text, (std::vector<std::u16string>{
                        u"Failed to add WM ASF Writer Filter to graph!  hr=0x8007000e\n",
                        u"Failed to add QuickTime Writer Filter to graph!  hr=0x8007000e\n",
                        u"Failed to create QuickTime Writer Filter!  hr=0x80040154\n",
                    }));
}

}  // namespace
