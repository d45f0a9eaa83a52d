// The render filter in the system filter graph behind a test source: the
// types it offers and takes, multichannel input split into pair samples and
// written by a splitting WAVE renderer, the end of the stream reported once
// per run, and what it refuses (samples after the end, disconnecting while
// running, types without channels).
#include <gtest/gtest.h>

#include <memory>

#include "audio/media/graph/media_graph.h"
#include "audio/media/graph/system_graph.h"
#include "audio/media/render/audio_file_render_filter.h"
#include "platform/media/media_event.h"
#include "platform/media/pos_pass_thru.h"
#include "platform/media/system_filter_graph.h"
#include "tests/audio/media/render_test_support.h"
#include "tests/support/audio_source_filter.h"

namespace {

using platform::com::ComPtr;
using platform::com::uuidof;
using render_test::PlainFormat;

class RenderFilterTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        ASSERT_EQ(platform::media::CreateSystemFilterGraphObject(uuidof<IGraphBuilder>(),
                                                                 platform::com::ppvArg(graph.GetAddressOf())),
                  S_OK);
        ASSERT_EQ(graph.As(&control), S_OK);
        ASSERT_EQ(graph.As(&events), S_OK);
        HRESULT status = S_OK;
        source.Attach(new vexil_test::AudioSourceFilter(&status));
        ComPtr<IBaseFilter> made;
        ASSERT_EQ(CAudioFileRenderer::CreateInstance(2, made.GetAddressOf()), S_OK);
        filter = static_cast<CAudioFileRenderer*>(made.Get());
        rendererFilter = made;
        ASSERT_EQ(graph->AddFilter(source.Get(), u"source"), S_OK);
        ASSERT_EQ(graph->AddFilter(filter, u"render"), S_OK);
        ASSERT_EQ(filter->SetOutputTarget(&surround), S_OK);
    }
    void TearDown() override {
        if (control)
            control->Stop();
        if (graph)
            TearDownGraph(graph.Get());
        rendererFilter.Reset();
        source.Reset();
        events.Reset();
        control.Reset();
        graph.Reset();
        RenderFixture::TearDown();
    }
    // Offers PCM of `channels` and `bits` at 44,100 Hz.
    void Offer(std::uint16_t channels, std::uint16_t bits) {
        source->pin.offered = CMediaType();
        ASSERT_EQ(BuildAudioMediaType(&source->pin.offered, nullptr, WAVE_FORMAT_PCM, channels, 44100, bits), S_OK);
    }
    HRESULT Connect() { return graph->ConnectDirect(&source->pin, filter->InputPin(), nullptr); }
    // Delivers frames whose channel c of frame f holds value(c, f) at `bytes` a sample.
    HRESULT Deliver(std::uint16_t channels, int bytes, int frames, std::int32_t (*value)(int, int)) {
        IMediaSample* sample = nullptr;
        if (source->pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0) != S_OK)
            return E_FAIL;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                for (int b = 0; b < bytes; ++b)
                    *p++ = static_cast<BYTE>(value(c, f) >> (8 * b));
        sample->SetActualDataLength(frames * channels * bytes);
        const HRESULT hr = source->pin.Deliver(sample);
        sample->Release();
        return hr;
    }
    int CompleteEvents() {
        int count = 0;
        LONG code = 0;
        LONG_PTR p1 = 0;
        LONG_PTR p2 = 0;
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK)
            count += code == EC_COMPLETE ? 1 : 0;
        return count;
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<vexil_test::AudioSourceFilter> source;
    ComPtr<IBaseFilter> rendererFilter;
    CAudioFileRenderer* filter = nullptr;
};

std::int32_t FiltChannelValue(int channel, int frame) {
    return (channel + 1) * 100000 + frame;
}

TEST_F(RenderFilterTest, OffersSixTypesInTheFileLayout) {
    const WAVEFORMATEX file = PlainFormat(WAVE_FORMAT_PCM, 6, 48000, 24);
    ASSERT_EQ(filter->SetFileFormat(&file, FALSE), S_OK);
    const std::uint16_t tags[] = {3, 1, 1, 0xFFFE, 0xFFFE, 0xFFFE};
    const std::uint16_t bits[] = {32, 16, 24, 16, 24, 32};
    for (int i = 0; i < 6; ++i) {
        CMediaType type;
        ASSERT_EQ(filter->InputPin()->GetMediaType(i, &type), S_OK);
        const WAVEFORMATEX* f = type.WaveFormat();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->wFormatTag, tags[i]) << i;
        EXPECT_EQ(f->wBitsPerSample, bits[i]) << i;
        EXPECT_EQ(f->nChannels, 6);
        EXPECT_EQ(f->nSamplesPerSec, 48000u);
    }
    CMediaType type;
    EXPECT_EQ(filter->InputPin()->GetMediaType(6, &type), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(filter->InputPin()->GetMediaType(-1, &type), E_INVALIDARG);
    IBaseFilter* none = nullptr;
    EXPECT_EQ(CAudioFileRenderer::CreateInstance(5, &none), E_NOTIMPL);
    EXPECT_EQ(none, nullptr);
    // The Windows Media kind needs the media runtime, which no test here loads.
    EXPECT_EQ(CAudioFileRenderer::CreateInstance(4, &none), E_ACCESSDENIED);
    EXPECT_EQ(none, nullptr);
}

// Six 24-bit channels with multichannel input off: refused by a one-file
// renderer, taken by one that splits into six mono files, which then hold
// each channel.
TEST_F(RenderFilterTest, SixChannelsSplitIntoPairSamplesAndMonoFiles) {
    ASSERT_EQ(filter->SetAcceptMultichannel(FALSE), S_OK);
    EXPECT_TRUE(filter->IsStereoOnly());
    Offer(6, 24);
    const WAVEFORMATEX one = PlainFormat(WAVE_FORMAT_PCM, 6, 44100, 24);
    ASSERT_EQ(filter->SetFileFormat(&one, FALSE), S_OK);
    EXPECT_NE(Connect(), S_OK) << "one file cannot take six channels";
    EXPECT_FALSE(filter->InputPin()->IsConnected());

    ASSERT_EQ(filter->SetFileFormat(&one, TRUE), S_OK);
    std::vector<std::u16string> paths;
    for (int c = 0; c < 6; ++c) {
        paths.push_back(Out("stem" + std::to_string(c) + ".wav"));
        ASSERT_EQ(filter->SetFileName(c, paths.back().c_str()), S_OK);
    }
    ASSERT_EQ(Connect(), S_OK);
    EXPECT_EQ(filter->PairSampleCount(), 3u);
    WAVEFORMATEX input{};
    ASSERT_EQ(filter->GetInputFormat(&input), S_OK);
    EXPECT_EQ(input.nChannels, 6);
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_EQ(Deliver(6, 3, 50, &FiltChannelValue), S_OK);
    ASSERT_EQ(Deliver(6, 3, 50, [](int c, int f) { return FiltChannelValue(c, f + 50); }), S_OK);
    // A sample that ends inside a frame gives only its whole frames.
    IMediaSample* odd = nullptr;
    ASSERT_EQ(source->pin.GetDeliveryBuffer(&odd, nullptr, nullptr, 0), S_OK);
    BYTE* bytes = nullptr;
    odd->GetPointer(&bytes);
    std::memset(bytes, 0, 6 * 3);
    odd->SetActualDataLength(6 * 3 + 5);
    EXPECT_EQ(source->pin.Deliver(odd), S_OK);
    odd->Release();
    ASSERT_EQ(source->pin.DeliverEndOfStream(), S_OK);
    ASSERT_EQ(control->Stop(), S_OK);
    std::uint32_t count = 0;
    ASSERT_EQ(filter->GetFileCount(&count), S_OK);
    EXPECT_EQ(count, 6u);
    for (int c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        std::vector<std::int32_t> expected;
        for (int f = 0; f < 100; ++f)
            expected.push_back(FiltChannelValue(c, f));
        expected.push_back(0);
        EXPECT_EQ(render_test::Samples(render_test::DataChunk(render_test::FileBytes(paths[c])), 3), expected);
    }
}

// Five channels give three pairs; the last holds channel 4 in its first slot
// and silence, never stale audio, in the second.
TEST_F(RenderFilterTest, FiveChannelsLeaveTheLastPairHalfEmpty) {
    Offer(5, 16);
    const WAVEFORMATEX file = PlainFormat(WAVE_FORMAT_PCM, 5, 44100, 16);
    ASSERT_EQ(filter->SetFileFormat(&file, TRUE), S_OK);
    for (int c = 0; c < 5; ++c)
        ASSERT_EQ(filter->SetFileName(c, Out("five" + std::to_string(c) + ".wav").c_str()), S_OK);
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(filter->PairSampleCount(), 3u);
    ASSERT_EQ(control->Run(), S_OK);
    // Stale bytes in the last pair's buffer before the first sample arrives.
    ASSERT_EQ(Deliver(5, 2, 8, [](int c, int f) { return c * 1000 + f; }), S_OK);
    IMediaSample* last = filter->PairSample(2);
    ASSERT_NE(last, nullptr);
    BYTE* p = nullptr;
    last->GetPointer(&p);
    std::memset(p, 0x5A, static_cast<std::size_t>(last->GetSize()));
    ASSERT_EQ(Deliver(5, 2, 8, [](int c, int f) { return c * 1000 + f; }), S_OK);
    last->GetPointer(&p);
    const std::vector<std::int32_t> pair =
        render_test::Samples(std::vector<unsigned char>(p, p + last->GetActualDataLength()), 2);
    ASSERT_EQ(pair.size(), 16u);
    for (int f = 0; f < 8; ++f) {
        EXPECT_EQ(pair[2 * f], 4000 + f) << "channel 4 first";
        EXPECT_EQ(pair[2 * f + 1], 0) << "nothing stale in the unused slot";
    }
    ASSERT_EQ(control->Stop(), S_OK);
}

// One EC_COMPLETE per run, again after a flush; samples after the end and a
// disconnect while running are refused; a type without channels is refused.
TEST_F(RenderFilterTest, TheEndOfTheStreamIsReportedOncePerRunAndAfterAFlush) {
    Offer(2, 16);
    const WAVEFORMATEX file = PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
    ASSERT_EQ(filter->SetFileFormat(&file, FALSE), S_OK);
    ASSERT_EQ(filter->SetFileName(0, Out("stereo.wav").c_str()), S_OK);
    ASSERT_EQ(Connect(), S_OK);
    EXPECT_EQ(filter->PairSampleCount(), 0u);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_NE(filter->FileRenderer()->GetFlags() & CAudioFileRenderer::kRunning, 0u);
    ASSERT_EQ(Deliver(2, 2, 16, &FiltChannelValue), S_OK);
    EXPECT_EQ(filter->InputPin()->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(source->pin.DeliverEndOfStream(), S_OK);
    ASSERT_EQ(filter->InputPin()->EndOfStream(), S_OK);
    EXPECT_EQ(CompleteEvents(), 1) << "once per run";
    EXPECT_EQ(Deliver(2, 2, 16, &FiltChannelValue), E_UNEXPECTED) << "after the end of the stream";
    ASSERT_EQ(filter->InputPin()->BeginFlush(), S_OK);
    ASSERT_EQ(filter->InputPin()->EndFlush(), S_OK);
    ASSERT_EQ(filter->InputPin()->EndOfStream(), S_OK);
    EXPECT_EQ(CompleteEvents(), 1) << "again after a flush";
    EXPECT_EQ(filter->InputPin()->Receive(nullptr), E_POINTER);
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(filter->FileRenderer()->GetFlags() & 0xE0u, 0u) << "the stream bits are cleared";
    EXPECT_EQ(render_test::Samples(render_test::DataChunk(render_test::FileBytes(Out("stereo.wav"))), 2).size(),
              32u);
    ASSERT_EQ(filter->InputPin()->Disconnect(), S_OK);

    // A type that names no channels cannot be taken apart.
    Offer(0, 16);
    EXPECT_NE(Connect(), S_OK);
    EXPECT_FALSE(filter->InputPin()->IsConnected());
}

// The seeking faces come from one pass-through: upstream's answers (the test
// source does not seek), the current position from the samples received, the
// end of the stream, and back to upstream's after a flush or a stop.
TEST_F(RenderFilterTest, SeekingFollowsTheSamplesReceivedThroughThePassThrough) {
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(rendererFilter.As(&seeking), S_OK);
    ComPtr<IMediaPosition> position;
    ASSERT_EQ(rendererFilter.As(&position), S_OK);
    ComPtr<IMediaSeeking> again;
    ASSERT_EQ(position.As(&again), S_OK);
    EXPECT_EQ(again.Get(), seeking.Get()) << "one pass-through";
    ComPtr<IBaseFilter> owner;
    ASSERT_EQ(seeking.As(&owner), S_OK);
    EXPECT_EQ(owner.Get(), rendererFilter.Get());
    LONGLONG value = 0;
    EXPECT_EQ(seeking->GetDuration(&value), VFW_E_NOT_CONNECTED);

    Offer(2, 16);
    const WAVEFORMATEX file = PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
    ASSERT_EQ(filter->SetFileFormat(&file, FALSE), S_OK);
    ASSERT_EQ(filter->SetFileName(0, Out("seek.wav").c_str()), S_OK);
    ASSERT_EQ(Connect(), S_OK);
    EXPECT_EQ(seeking->GetDuration(&value), E_NOTIMPL) << "the source does not seek";
    EXPECT_EQ(seeking->GetCurrentPosition(&value), E_NOTIMPL);
    ASSERT_EQ(control->Run(), S_OK);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(source->pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = 10000000;
    REFERENCE_TIME stop = 10000000 + 10000000 * 16 / 44100;
    ASSERT_EQ(sample->SetTime(&start, &stop), S_OK);
    sample->SetActualDataLength(16 * 4);
    ASSERT_EQ(source->pin.Deliver(sample), S_OK);
    sample->Release();
    ASSERT_EQ(seeking->GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, start);
    REFTIME seconds = 0;
    ASSERT_EQ(position->get_CurrentPosition(&seconds), S_OK);
    EXPECT_DOUBLE_EQ(seconds, 1.0);
    ASSERT_EQ(filter->InputPin()->EndOfStream(), S_OK);
    ASSERT_EQ(seeking->GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, stop) << "the end of the last sample";
    ASSERT_EQ(filter->InputPin()->BeginFlush(), S_OK);
    ASSERT_EQ(filter->InputPin()->EndFlush(), S_OK);
    EXPECT_EQ(seeking->GetCurrentPosition(&value), E_NOTIMPL) << "reset by the flush";
    ASSERT_EQ(Deliver(2, 2, 16, &FiltChannelValue), S_OK);
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(seeking->GetCurrentPosition(&value), E_NOTIMPL) << "reset by the stop";
}

}  // namespace
