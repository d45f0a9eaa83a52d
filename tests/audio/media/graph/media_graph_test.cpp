// The media graph helpers over real files in the system filter graph:
// finding the demultiplexer, cutting a rendered file down to its audio pin,
// stripping and removing downstream chains, tearing a graph down, and the
// file-kind routes with the media detector (the QuickTime reader's fall-back
// included).
#include "audio/media/graph/media_graph.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/media/graph/media_sources.h"
#include "audio/media/graph/system_graph.h"
#include "platform/com/class_registry.h"
#include "platform/com/task_mem.h"
#include "platform/media/base_renderer.h"
#include "platform/media/media_file.h"
#include "platform/system/format.h"
#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_log_server.h"
#include "tests/support/media_test_files.h"

namespace {

using platform::com::ComPtr;
using platform::com::uuidof;

// Takes any type, video included; or, made `decodedOnly`, only wave formats.
class MgAnySink final : public CBaseRenderer {
public:
    // The filter is made with new and not through a class factory, so it gets GUID_NULL as its
    // class id. The base renderer receives the status pointer, and the choice of accepted types
    // stays fixed for the sink's life.
    MgAnySink(HRESULT* status, bool decodedOnly)
        : CBaseRenderer(GUID_NULL, "MgAnySink", status), m_decodedOnly(decodedOnly) {}
    // The conditional binds more loosely than ||, so S_OK goes with either half of the test. A
    // decoded-only sink looks at the format type alone: a stream described by another format block
    // is turned away, whatever its major type.
    HRESULT CheckMediaType(const CMediaType* type) override {
        return !m_decodedOnly || type->formattype == FORMAT_WaveFormatEx ? S_OK
                                                                         : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Samples are dropped. The graphs of this suite are connected and taken apart but not run, so
    // only the choice of type matters here.
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }

private:
    bool m_decodedOnly;
};

// Shared by the whole suite: made in SetUpTestSuite, deleted in TearDownTestSuite. File()
// dereferences it unchecked, so it may be called only between the two.
vexil_test::ScopedConfigFolder* gMgFolder = nullptr;

class MediaGraphTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gMgFolder = new vexil_test::ScopedConfigFolder();
        // Later tests depend on these entries. The detector checks the 2.0 seconds of tone.mp3 and
        // the 1.0 second of tone.mov, silent.avi has to come without audio, and clip.avi has to
        // hold video before audio, which makes its audio stream number 1.
        const struct {
            const char* leaf;
            media_test::MediaSpec spec;
        } files[] = {
            {"tone.mp3", {"mp3", true, {"libmp3lame"}, false, 2.0}},
            {"clip.avi", {"avi", true, {"pcm_s16le"}, true, 1.0}},
            {"silent.avi", {"avi", false, {}, true, 1.0}},
            {"tone.mov", {"mov", true, {"aac"}, false, 1.0}},
            {"tone.wma", {"asf", true, {"wmav2"}, false, 1.0}},
        };
        for (const auto& f : files)
            ASSERT_EQ(media_test::WriteMedia((gMgFolder->path() / f.leaf).string(), f.spec), "");
    }
    static void TearDownTestSuite() {
        delete gMgFolder;
        gMgFolder = nullptr;
    }
    // The string is returned by value, so a File(...).c_str() passed straight into a call is valid
    // until that call's statement ends. Keep the string in a variable when the path is needed
    // longer.
    static std::u16string File(const char* leaf) {
        return platform::text::fromUtf8((gMgFolder->path() / leaf).string());
    }
    void SetUp() override {
        // Runs before each test in one process, so the registration has to answer S_OK even when
        // the filters are registered already.
        ASSERT_EQ(platform::media::RegisterMediaFileFilters(), S_OK);
        ASSERT_EQ(CreateSystemFilterGraph(graph.GetAddressOf()), S_OK);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when an ASSERT in SetUp failed, and then there may be no
        // graph to take apart.
        if (graph)
            TearDownGraph(graph.Get());
    }
    ComPtr<IBaseFilter> Source(const char* leaf) {
        ComPtr<IBaseFilter> source;
        // EXPECT is used because ASSERT returns without a value and so compiles only in void
        // functions. On failure the caller gets an empty pointer.
        EXPECT_EQ(graph->AddSourceFilter(File(leaf).c_str(), nullptr, source.GetAddressOf()), S_OK);
        return source;
    }
    // A sink; `decodedOnly` makes the graph's connect put the decoder before it.
    ComPtr<MgAnySink> Sink(const char16_t* name, bool decodedOnly = false) {
        HRESULT status = S_OK;
        ComPtr<MgAnySink> sink;
        // Attach adopts the new object without another AddRef, so the ComPtr owns the reference it
        // starts with and the graph adds its own in AddFilter.
        sink.Attach(new MgAnySink(&status, decodedOnly));
        EXPECT_EQ(graph->AddFilter(sink.Get(), name), S_OK);
        return sink;
    }
    // Looks among the output pins only. Callers use Pin(...).Get() inside a larger call, where the
    // temporary ComPtr holds the pin until the statement ends.
    ComPtr<IPin> Pin(IBaseFilter* filter, const GUID& major) {
        ComPtr<IPin> pin;
        EXPECT_EQ(FindPinByMajorType(filter, PINDIR_OUTPUT, major, pin.GetAddressOf()), S_OK);
        return pin;
    }
    // Counts what is in the graph whether it is connected or not, so a filter that was merely
    // disconnected still shows up.
    int FilterCount() {
        ComPtr<IEnumFilters> filters;
        graph->EnumFilters(filters.GetAddressOf());
        int n = 0;
        IBaseFilter* f = nullptr;
        // Next hands out one filter at a time with a reference of its own, which is released at
        // once. Anything but S_OK, such as the S_FALSE at the end, stops the loop.
        while (filters->Next(1, &f, nullptr) == S_OK) {
            ++n;
            f->Release();
        }
        return n;
    }
    static bool Connected(IPin* pin) {
        ComPtr<IPin> peer;
        // Both conditions are needed: an unconnected pin normally answers with a failure code, and
        // a success without a peer must not pass for a connection either.
        return SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && peer;
    }

    // GoogleTest builds a new fixture object for each test, so no test sees the filters of
    // another.
    ComPtr<IGraphBuilder> graph;
};

// The result code tells how the filter was found. S_OK goes with the source whose two outputs are
// both connected, while the two single-output chains give S_FALSE and still hand back a filter.
// S_FALSE must therefore not be read as nothing found.
TEST_F(MediaGraphTest, FindDemultiplexerFollowsTheLastConnectedOutput) {
    {
        // [video, audio], both connected: the source splits the file.
        auto source = Source("clip.avi");
        auto video = Sink(u"video");
        auto audio = Sink(u"audio");
        ASSERT_EQ(graph->Connect(Pin(source.Get(), MEDIATYPE_Video).Get(), video->InputPin()), S_OK);
        ASSERT_EQ(graph->Connect(Pin(source.Get(), MEDIATYPE_Audio).Get(), audio->InputPin()), S_OK);
        ComPtr<IBaseFilter> found;
        EXPECT_EQ(FindDemultiplexer(source.Get(), found.GetAddressOf()), S_OK);
        EXPECT_EQ(found.Get(), source.Get());
        // Emptying the graph here lets the next block start afresh with the same fixture. The
        // count of 0 shows that the teardown removes the filters and does not only disconnect
        // them, although the ComPtrs of this block still hold the objects.
        ASSERT_EQ(TearDownGraph(graph.Get()), S_OK);
        EXPECT_EQ(FilterCount(), 0);
    }
    {
        // One output a filter: the first filter behind the source.
        auto source = Source("tone.mp3");
        ComPtr<IBaseFilter> decoder;
        // The decoder is made by hand instead of being left to the graph, so that the test has its
        // pointer to compare with the filter that is found.
        ASSERT_EQ(CoCreateInstance(CLSID_MediaAudioDecoder, nullptr, CLSCTX_INPROC_SERVER,
                                   uuidof<IBaseFilter>(), platform::com::ppvArg(decoder.GetAddressOf())),
                  S_OK);
        ASSERT_EQ(graph->AddFilter(decoder.Get(), u"decoder"), S_OK);
        auto sink = Sink(u"sink");
        ComPtr<IPin> decoderIn;
        ASSERT_EQ(FindPinByDirection(decoder.Get(), PINDIR_INPUT, decoderIn.GetAddressOf()), S_OK);
        // ConnectDirect puts nothing in between, so the chain is exactly source, decoder, sink.
        ASSERT_EQ(graph->ConnectDirect(Pin(source.Get(), MEDIATYPE_Audio).Get(), decoderIn.Get(), nullptr), S_OK);
        ComPtr<IPin> decoderOut;
        ASSERT_EQ(FindPinByDirection(decoder.Get(), PINDIR_OUTPUT, decoderOut.GetAddressOf()), S_OK);
        ASSERT_EQ(graph->ConnectDirect(decoderOut.Get(), sink->InputPin(), nullptr), S_OK);
        ComPtr<IBaseFilter> found;
        EXPECT_EQ(FindDemultiplexer(source.Get(), found.GetAddressOf()), S_FALSE);
        EXPECT_EQ(found.Get(), decoder.Get());
        ASSERT_EQ(TearDownGraph(graph.Get()), S_OK);
    }
    {
        // A video stream met on the way is preferred.
        auto source = Source("silent.avi");
        auto video = Sink(u"video");
        ASSERT_EQ(graph->Connect(Pin(source.Get(), MEDIATYPE_Video).Get(), video->InputPin()), S_OK);
        ComPtr<IBaseFilter> found;
        // By the rule of the block before, the answer would be the video sink, the first filter
        // behind the source. The video pin makes it the source, but with one output the code
        // remains S_FALSE.
        EXPECT_EQ(FindDemultiplexer(source.Get(), found.GetAddressOf()), S_FALSE);
        EXPECT_EQ(found.Get(), source.Get());
    }
    EXPECT_EQ(FindDemultiplexer(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(MediaGraphTest, RenderFileToAudioPinKeepsOnlyTheUnconnectedAudioPin) {
    ComPtr<IPin> pin;
    ASSERT_EQ(RenderFileToAudioPin(File("tone.mp3").c_str(), graph.Get(), pin.GetAddressOf()), S_OK);
    ASSERT_TRUE(pin);
    // The pin comes back free, ready for the caller to connect a chain of its own to it.
    EXPECT_FALSE(Connected(pin.Get()));
    ComPtr<IBaseFilter> device;
    // Rendering a file normally ends in an audio renderer. It must be gone from the graph, not
    // just disconnected.
    EXPECT_EQ(graph->FindFilterByName(u"Default DirectSound Device", device.GetAddressOf()),
              VFW_E_NOT_FOUND);
    EXPECT_EQ(FilterCount(), 2);  // the source and its decoder

    // The fixture's graph still holds the filters of tone.mp3, so the failing file gets a graph of
    // its own. TearDown knows only the fixture's graph, hence the explicit teardown at the end.
    ComPtr<IGraphBuilder> other;
    ASSERT_EQ(CreateSystemFilterGraph(other.GetAddressOf()), S_OK);
    ComPtr<IPin> none;
    // The file has a video stream and can be opened, yet without audio there is no pin to return:
    // the code is kNoReadableMedia and the out pointer stays null.
    EXPECT_EQ(RenderFileToAudioPin(File("silent.avi").c_str(), other.Get(), none.GetAddressOf()),
              kNoReadableMedia);
    EXPECT_FALSE(none);
    TearDownGraph(other.Get());
}

TEST_F(MediaGraphTest, StripFilterOutputsKeepsOrCutsTheMatchingChains) {
    // The last argument selects the mode. With null the matching chain stays connected and only
    // the others go. With an address the matching chain is cut as well, and its now free output
    // pin is returned.
    for (const bool wantPin : {false, true}) {
        auto source = Source("clip.avi");
        auto video = Sink(u"video");
        // Taking only decoded audio forces a decoder in between, so the audio chain is two filters
        // long and the test can tell whether all of it is removed. The graph starts with four
        // filters: source, decoder and two sinks.
        auto audio = Sink(u"audio", true);
        ComPtr<IPin> audioOut = Pin(source.Get(), MEDIATYPE_Audio);
        ComPtr<IPin> videoOut = Pin(source.Get(), MEDIATYPE_Video);
        ASSERT_EQ(graph->Connect(videoOut.Get(), video->InputPin()), S_OK);
        ASSERT_EQ(graph->Connect(audioOut.Get(), audio->InputPin()), S_OK);
        ComPtr<IPin> kept;
        ASSERT_EQ(StripFilterOutputs(graph.Get(), MEDIATYPE_Audio, source.Get(),
                                     wantPin ? kept.GetAddressOf() : nullptr),
                  S_OK);
        EXPECT_FALSE(Connected(videoOut.Get()));
        EXPECT_EQ(Connected(audioOut.Get()), !wantPin);
        if (wantPin) {
            EXPECT_EQ(kept.Get(), audioOut.Get());
            // Four filters less the video sink, the decoder and the audio sink leave the source
            // alone.
            EXPECT_EQ(FilterCount(), 1);
        } else {
            EXPECT_EQ(FilterCount(), 3);  // the source, the decoder, the audio sink
        }
        ASSERT_EQ(TearDownGraph(graph.Get()), S_OK);
    }
}

TEST_F(MediaGraphTest, RemoveDownstreamRefusesWhatIsNotAnOutputChain) {
    auto source = Source("tone.mp3");
    auto sink = Sink(u"sink", true);
    ComPtr<IPin> out = Pin(source.Get(), MEDIATYPE_Audio);
    // An output pin that is not connected has nothing behind it: S_FALSE, not an error.
    EXPECT_EQ(RemoveDownstream(graph.Get(), out.Get()), S_FALSE);
    EXPECT_EQ(RemoveDownstream(nullptr, out.Get()), E_INVALIDARG);
    ASSERT_EQ(graph->Connect(out.Get(), sink->InputPin()), S_OK);
    // From an input pin the peer is an output: both are disconnected, the call refused.
    ComPtr<IPin> sinkIn;
    ASSERT_EQ(FindPinByDirection(sink.Get(), PINDIR_INPUT, sinkIn.GetAddressOf()), S_OK);
    ComPtr<IPin> decoderOut;
    // The decoder's pin is fetched now, because the next call breaks the connection that leads to
    // it.
    ASSERT_EQ(sinkIn->ConnectedTo(decoderOut.GetAddressOf()), S_OK);
    EXPECT_EQ(RemoveDownstream(graph.Get(), sinkIn.Get()), E_INVALIDARG);
    EXPECT_FALSE(Connected(sinkIn.Get()));
    EXPECT_FALSE(Connected(decoderOut.Get()));
    // From the source, the decoder goes with everything behind it.
    ASSERT_EQ(graph->Connect(decoderOut.Get(), sink->InputPin()), S_OK);
    // Still source, decoder and sink: the refused call broke a connection but removed no filter,
    // so the chain could be joined again.
    EXPECT_EQ(FilterCount(), 3);
    EXPECT_EQ(RemoveDownstream(graph.Get(), out.Get()), S_OK);
    EXPECT_EQ(FilterCount(), 1);  // the source
    // Only the source is left in the graph at this point, and the call answers S_FALSE instead of
    // failing.
    EXPECT_EQ(EnableHighResolutionDecoding(graph.Get()), S_FALSE);
}

TEST_F(MediaGraphTest, FileKindsLookAtTheFirst259Characters) {
    EXPECT_TRUE(IsQuickTimeFile(u"/songs/set.mov.d/take.wav"));  // a folder counts
    // The comparison ignores case.
    EXPECT_TRUE(IsQuickTimeFile(u"/songs/TAKE.MOV"));
    EXPECT_TRUE(IsWindowsMediaFile(u"/songs/take.wma"));
    EXPECT_TRUE(IsWindowsMediaFile(u"/songs/take.asf"));
    EXPECT_FALSE(IsWindowsMediaFile(u"/songs/take.mp3"));
    EXPECT_FALSE(IsQuickTimeFile(u"/songs/take.mp3"));
    // One slash, 260 letters and the extension make 265 characters. The extension begins at index
    // 261, behind the last index looked at, 258, so the file does not count as a QuickTime file.
    const std::u16string deep = u"/" + std::u16string(260, u'a') + u".mov";
    EXPECT_FALSE(IsQuickTimeFile(deep.c_str()));
}

TEST_F(MediaGraphTest, QuickTimeReadsFallBackToTheDefaultSource) {
    const std::u16string mov = File("tone.mov");
    ComPtr<IBaseFilter> reader;
    ASSERT_EQ(AddQuickTimeSourceFilter(mov.c_str(), graph.Get(), reader.GetAddressOf()), S_OK);
    ComPtr<IBaseFilter> named;
    EXPECT_EQ(graph->FindFilterByName(u"Quorvane QuickTime Source", named.GetAddressOf()), S_OK);
    ASSERT_EQ(TearDownGraph(graph.Get()), S_OK);

    // Without the QuickTime class the graph's own source, named after the path.
    ReleaseQuickTimeReader();
    ASSERT_EQ(platform::com::RevokeClassFactory(CLSID_QuickTimeReader), S_OK);
    ComPtr<IBaseFilter> fallback;
    EXPECT_EQ(AddQuickTimeSourceFilter(mov.c_str(), graph.Get(), fallback.GetAddressOf()), S_OK);
    ComPtr<IBaseFilter> byPath;
    // The name of the filter tells which route was taken: the default source carries the path as
    // its name.
    EXPECT_EQ(graph->FindFilterByName(mov.c_str(), byPath.GetAddressOf()), S_OK);
    EXPECT_EQ(byPath.Get(), fallback.Get());
    double seconds = 0;
    // Asked while the class is still revoked, so the length, too, has to come by a route that does
    // without it.
    EXPECT_EQ(GetMediaStreamLength(mov.c_str(), MEDIATYPE_Audio, &seconds), S_OK);
    EXPECT_NEAR(seconds, 1.0, 0.05);
    // The registry is shared by the whole process, so the class is put back for later tests. The
    // checks since the revocation are EXPECTs, which carry on after a failure and so cannot skip
    // this line.
    EXPECT_EQ(platform::media::RegisterQuickTimeReaderClass(), S_OK);
}

// The lines the media trace log received, in order.
std::vector<std::u16string> MgTraceText(const vexil_test::FakeLogServer& log) {
    std::vector<std::u16string> text;
    for (const auto& line : log.lines) {
        // The level is checked here for each line, so the callers compare texts only.
        EXPECT_EQ(line.level, 4);
        text.push_back(line.text);
    }
    return text;
}

TEST_F(MediaGraphTest, TheSourcesWriteTheirTraceLinesToAnAttachedLogOnly) {
    vexil_test::FakeLogServer log;
    SetMediaTraceLog(&log);
    // One reference is the log's own from the start, the other belongs to the trace log setting.
    // It drops back to 1 when the log is detached.
    EXPECT_EQ(log.refs, 2u) << "the media trace log holds a reference";
    const std::u16string mov = File("tone.mov"), wma = File("tone.wma");

    ComPtr<IBaseFilter> reader;
    ASSERT_EQ(AddQuickTimeSourceFilter(mov.c_str(), graph.Get(), reader.GetAddressOf()), S_OK);
    ComPtr<IBaseFilter> asf;
    ASSERT_EQ(AddWindowsMediaSourceFilter(wma.c_str(), graph.Get(), asf.GetAddressOf()), S_OK);
    // The texts are compared to the last space. The Windows Media route writes two lines for a
    // load, its result and its return code, the QuickTime route one.
    EXPECT_EQ(MgTraceText(log), (std::vector<std::u16string>{
                                    u"QuickTime File Loaded Successfully! hr=0x0 \n",
                                    u"WM File Loaded Successfully!  hr=0x0 \n",
                                    u"Returning From AddWindowsMediaSourceFilter with code hr=0x0 \n",
                                }));
    ASSERT_EQ(TearDownGraph(graph.Get()), S_OK);

    // A damaged Windows Media file: the load fails, the reader stays in the graph.
    log.lines.clear();
    const std::u16string damaged = platform::text::fromUtf8((gMgFolder->path() / "damaged.wma").string());
    {
        FILE* f = std::fopen((gMgFolder->path() / "damaged.wma").string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a media file at all", f);
        std::fclose(f);
    }
    ComPtr<IBaseFilter> none;
    const HRESULT failed = AddWindowsMediaSourceFilter(damaged.c_str(), graph.Get(), none.GetAddressOf());
    ASSERT_TRUE(FAILED(failed));
    EXPECT_EQ(none, nullptr);
    // The expected text is built from the code that came back, so the test does not fix which
    // failure it is. The cast makes the negative HRESULT an unsigned value for %x.
    const std::u16string hex = platform::text::formatW(u"%x", static_cast<std::uint32_t>(failed));
    EXPECT_EQ(MgTraceText(log), (std::vector<std::u16string>{
                                    u"Failed to Load WM file!  hr=0x" + hex + u" \n",
                                    u"Returning From AddWindowsMediaSourceFilter with code hr=0x" + hex + u" \n",
                                }));
    ASSERT_EQ(TearDownGraph(graph.Get()), S_OK);

    // Without the QuickTime class: the keep-alive reader cannot be made, the default source is used.
    log.lines.clear();
    ReleaseQuickTimeReader();
    ASSERT_EQ(platform::com::RevokeClassFactory(CLSID_QuickTimeReader), S_OK);
    ComPtr<IBaseFilter> fallback;
    EXPECT_EQ(AddQuickTimeSourceFilter(mov.c_str(), graph.Get(), fallback.GetAddressOf()), S_OK);
    // Registered again before the lines are compared, so a failed comparison leaves the class in
    // place.
    EXPECT_EQ(platform::media::RegisterQuickTimeReaderClass(), S_OK);
    // 0x80040154 is REGDB_E_CLASSNOTREG. The one missing class gives two lines, first for the kept
    // reader and then for the source filter, though the call itself succeeds with the default
    // source.
    EXPECT_EQ(MgTraceText(log), (std::vector<std::u16string>{
                                    u"Failed to create Quorvane QtReader filter. QuickTime will not initialize! hr=0x80040154\n",
                                    u"Couldn't create Quorvane QuickTime Source filter, trying default!  hr=0x80040154\n",
                                }));
    ASSERT_EQ(TearDownGraph(graph.Get()), S_OK);

    // A log that does not want trace lines gets none; with no log nothing is written anywhere.
    log.lines.clear();
    // 4 is the level the trace lines carry, as MgTraceText checks. The load below succeeds and
    // would otherwise write its two lines.
    log.unwantedLevel = 4;
    ComPtr<IBaseFilter> quiet;
    ASSERT_EQ(AddWindowsMediaSourceFilter(wma.c_str(), graph.Get(), quiet.GetAddressOf()), S_OK);
    EXPECT_TRUE(log.lines.empty());
    // Made willing again before it is detached, so that the silence after the last write can only
    // come from there being no log.
    log.unwantedLevel = 0;
    // The log is a local object, so the setting must let go of it before the test returns.
    SetMediaTraceLog(nullptr);
    EXPECT_EQ(log.refs, 1u);
    EXPECT_EQ(GetMediaTraceLog(), nullptr);
    WriteMediaTrace("Failed to Load WM file!  hr=0x%x \n", E_FAIL);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(MediaGraphTest, DetectorSelectsTheFirstStreamOfTheKind) {
    ComPtr<IMediaDet> det;
    LONG index = 0;
    // A missing kind of stream still hands out the opened detector, but leaves the index at -1.
    // The index must not be used before the result is checked.
    EXPECT_EQ(OpenMediaDetStream(File("silent.avi").c_str(), MEDIATYPE_Audio, det.GetAddressOf(), &index),
              VFW_E_INVALIDMEDIATYPE);
    EXPECT_TRUE(det);
    EXPECT_EQ(index, -1);
    // Emptied first, so that the earlier detector is released before its pointer is written over.
    det.Reset();
    EXPECT_EQ(OpenMediaDetStream(File("clip.avi").c_str(), MEDIATYPE_Audio, det.GetAddressOf(), &index), S_OK);
    // Streams count from zero in file order: video is 0, audio is 1.
    EXPECT_EQ(index, 1);
    double seconds = 0;
    EXPECT_EQ(GetMediaStreamLength(File("tone.mp3").c_str(), MEDIATYPE_Audio, &seconds), S_OK);
    // MP3 audio comes in whole frames, so the length may differ a little from 2.0.
    EXPECT_NEAR(seconds, 2.0, 0.06);
    double fps = 0;
    EXPECT_EQ(GetVideoFrameRate(File("clip.avi").c_str(), &fps), S_OK);
    EXPECT_DOUBLE_EQ(fps, 25.0);
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(GetMediaStreamType(File("tone.mp3").c_str(), MEDIATYPE_Audio, &type), S_OK);
    EXPECT_EQ(type.majortype, MEDIATYPE_Audio);
    // The type describes the stream as stored, before decoding. A decoded stream would carry
    // FORMAT_WaveFormatEx, the format the decoded-only sink insists on.
    EXPECT_EQ(type.formattype, FORMAT_MediaCodec);
    // The format block inside the type belongs to the caller.
    FreeMediaType(type);
}

TEST(MediaGraphCategories, FiltersAreListedByFriendlyName) {
    // A category used by this test alone, so the list below can be compared entry by entry.
    const CLSID category = platform::com::guidOf("6C1F7E20-3A4B-4C5D-8E9F-0A1B2C3D4E5F");
    const CLSID named = platform::com::guidOf("6C1F7E21-3A4B-4C5D-8E9F-0A1B2C3D4E5F");
    const CLSID unnamed = platform::com::guidOf("6C1F7E22-3A4B-4C5D-8E9F-0A1B2C3D4E5F");
    std::vector<CategoryFilter> filters;
    // Nothing offers compressors yet.
    EXPECT_EQ(EnumerateCategoryFilters(CLSID_VideoCompressorCategory, &filters), S_FALSE);
    EXPECT_EQ(EnumerateCategoryFilters(CLSID_AudioCompressorCategory, &filters), S_FALSE);
    EXPECT_TRUE(filters.empty());

    ASSERT_EQ(platform::media::RegisterCategoryFilter(category, named, u"Tape Saturation"), S_OK);
    ASSERT_EQ(platform::media::RegisterCategoryFilter(category, unnamed, u""), S_OK);
    // S_FALSE comes with two entries here and with none above, so the number of filters has to be
    // read from the vector and not from the code.
    EXPECT_EQ(EnumerateCategoryFilters(category, &filters), S_FALSE);  // walked to its end
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].friendlyName, u"Tape Saturation");
    EXPECT_EQ(filters[1].friendlyName, u"Name not found");
    CLSID id{};
    // The moniker leads back to the class id the filter was registered under.
    ASSERT_EQ(filters[1].moniker->GetClassID(&id), S_OK);
    EXPECT_EQ(id, unnamed);
    // The registrations outlive the test unless they are undone. Removing the same one a second
    // time is harmless and answers S_FALSE.
    EXPECT_EQ(platform::media::UnregisterCategoryFilter(category, named), S_OK);
    EXPECT_EQ(platform::media::UnregisterCategoryFilter(category, unnamed), S_OK);
    EXPECT_EQ(platform::media::UnregisterCategoryFilter(category, unnamed), S_FALSE);
}

// Names two pages.
class MgPaged final : public platform::com::ComObject<MgPaged, ISpecifyPropertyPages> {
public:
    HRESULT GetPages(CAUUID* pages) override {
        pages->cElems = 2;
        // By the COM convention the array passes to the caller, who frees it with CoTaskMemFree,
        // so it must come from the task allocator.
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));
        pages->pElems[0] = platform::com::guidOf("6C1F7E30-3A4B-4C5D-8E9F-0A1B2C3D4E5F");
        pages->pElems[1] = platform::com::guidOf("6C1F7E31-3A4B-4C5D-8E9F-0A1B2C3D4E5F");
        return S_OK;
    }
};

// The hook is a plain function pointer without a context argument, so what it sees has to be kept
// in a global.
struct MgFrameCall {
    int calls = 0;
    std::u16string caption;
    int x = 0, y = 0;
    ULONG pages = 0;
    // Kept for comparison only, without a reference, so it must not be called through.
    IUnknown* object = nullptr;
} gMgFrame;

HRESULT MgRecordFrame(std::uintptr_t, int x, int y, const WCHAR* caption, ULONG count,
                      IUnknown** objects, ULONG pages, const CLSID*) {
    ++gMgFrame.calls;
    // The text is copied, since the caller's pointer need not outlive the call.
    gMgFrame.caption = caption;
    gMgFrame.x = x;
    gMgFrame.y = y;
    gMgFrame.pages = pages;
    // Recorded only when exactly one object is passed. With another count the comparison in the
    // test fails.
    gMgFrame.object = count == 1 ? objects[0] : nullptr;
    return S_OK;
}

TEST(MediaGraphPropertyPages, ShowsTheObjectsPagesInTheInstalledFrame) {
    ComPtr<MgPaged> paged = platform::com::MakeComObject<MgPaged>();
    HRESULT status = S_OK;
    ComPtr<MgAnySink> plain;
    plain.Attach(new MgAnySink(&status, false));
    EXPECT_EQ(ShowFilterPropertyPages(nullptr, 0, u"x", 0, 0, false), E_POINTER);
    EXPECT_EQ(ShowFilterPropertyPages(plain.Get(), 0, u"x", 0, 0, true), E_NOINTERFACE);
    // With the last argument true the call only answers whether there are pages: S_OK for this
    // object, E_NOINTERFACE for the sink, and in neither case is the frame called.
    EXPECT_EQ(ShowFilterPropertyPages(paged.Get(), 0, u"x", 0, 0, true), S_OK);
    EXPECT_EQ(gMgFrame.calls, 0);
    // No frame installed: nothing is shown, and the page list is freed all the same.
    EXPECT_EQ(ShowFilterPropertyPages(paged.Get(), 0, u"x", 0, 0, false), E_NOTIMPL);
    SetPropertyFrameHook(&MgRecordFrame);
    EXPECT_EQ(ShowFilterPropertyPages(paged.Get(), 0, u"Decoder", 40, 60, false), S_OK);
    // The hook is global, so it is taken out again before the results are checked.
    SetPropertyFrameHook(nullptr);
    EXPECT_EQ(gMgFrame.calls, 1);
    EXPECT_EQ(gMgFrame.caption, u"Decoder");
    EXPECT_EQ(gMgFrame.x, 40);
    EXPECT_EQ(gMgFrame.y, 60);
    EXPECT_EQ(gMgFrame.pages, 2u);
    EXPECT_EQ(gMgFrame.object, static_cast<IUnknown*>(paged.Get()));
}

}  // namespace
