// The audio source's streams: adding and refusing streams, the special
// track's disabled output, end times without archived tracks, pausing once,
// creation and document errors, the render engine's end test and the start
// of streaming with and without pre-roll.
#include <gtest/gtest.h>

#include "audio/graph/vu_meter_server.h"
#include "tests/audio/graph/stream_test_support.h"

namespace {

// Each test calls MakeGraph first, since the source, topology and document it works on are set up
// through the fixture rather than in the test body.
class AudioSourceStreamsTest : public stream_test::StreamFixture {};

TEST_F(AudioSourceStreamsTest, StreamKindsAndTheSpecialTrack) {
    MakeGraph();
    std::int32_t id = -1;
    EXPECT_EQ(source->AddStream(2, 1, &id), E_INVALIDARG);
    EXPECT_EQ(source->GetStreamCount(), 0);
    // Starting from 9 shows that the count of 0 is really written by the call, so the refused
    // stream left no output behind.
    std::uint32_t outputs = 9;
    source->GetOutputCount(&outputs);
    EXPECT_EQ(outputs, 0u);

    ASSERT_EQ(source->AddStream(0, 1, &id), S_OK);
    std::int32_t special = -1;
    // Track 2047 gets a stream like any other, but its output and the stream itself start switched
    // off, while the ordinary track at index 0 stays on.
    ASSERT_EQ(source->AddStream(0, 2047, &special), S_OK);
    EXPECT_EQ(source->IsOutputDisabled(0), FALSE);
    EXPECT_EQ(source->IsOutputDisabled(1), TRUE);
    EXPECT_FALSE(source->GetStream(1)->IsEnabled());

    std::int32_t found = -1;
    EXPECT_EQ(source->GetOutputIdForTrack(2047, &found), S_OK);
    EXPECT_EQ(found, special);
    EXPECT_EQ(source->GetOutputIdForTrack(5, &found), E_INVALIDARG);
    EXPECT_EQ(source->GetOutputIdForTrack(1, nullptr), E_INVALIDARG);
    std::int32_t bus = 0;
    EXPECT_EQ(source->GetTargetBusId(id, nullptr), E_INVALIDARG);
    EXPECT_TRUE(FAILED(source->GetTargetBusId(id, &bus)));  // the track has no bus

    // Inputs and pulls are refused; removing an output removes its stream.
    EXPECT_EQ(source->AddInputStream(&found), E_NOTIMPL);
    EXPECT_EQ(source->AddOutputStream(&found), E_NOTIMPL);
    IMediaSample* pulled = nullptr;
    EXPECT_EQ(source->GetOutput(0, &pulled), E_NOTIMPL);
    // Removal goes by the stream id, not the index. The stream of track 2047 then moves from index
    // 1 down to index 0.
    ASSERT_EQ(source->RemoveOutputStream(id), S_OK);
    ASSERT_EQ(source->GetStreamCount(), 1);
    EXPECT_EQ(source->GetStream(0)->GetTrackId(), 2047);
}

TEST_F(AudioSourceStreamsTest, ArchivedTracksDoNotExtendTheEndTime) {
    MakeGraph();
    const WAVEFORMATEX mono = file_ref_test::PcmFormat(1, 44100, 16);
    AddClip(AddTrack(1), 0, Wave("short.wav", mono, 1000, stream_test::WaveValue));
    CAudTrack* longer = AddTrack(2);
    AddClip(longer, 4000, Wave("long.wav", mono, 1000, stream_test::WaveValue));
    AddStream(1);
    AddStream(2);
    // The end is the furthest clip end over the streamed tracks: 0 + 1000 for track 1 and 4000 +
    // 1000 for track 2. Archiving track 2 leaves only the 1000.
    EXPECT_EQ(source->ComputeEndTime(), 5000);
    longer->SetArchived(true);
    EXPECT_EQ(source->ComputeEndTime(), 1000);
}

TEST_F(AudioSourceStreamsTest, PauseGivesMetersTheStreamFormatOnce) {
    MakeGraph();
    AddTrack(1);
    AddTrack(2)->SetNoMeters(true);
    CTrackStream* mono = AddStream(1);
    CTrackStream* silent = AddStream(2);
    // The channel count has to be set before Pause, because the meter takes its format from the
    // stream when the source is prepared.
    ASSERT_EQ(source->SetOutputChannels(0, 1), S_OK);
    EXPECT_EQ(mono->GetChannels(), 1);
    ASSERT_EQ(source->Pause(), S_OK);
    ASSERT_NE(mono->GetMeter(), nullptr);
    EXPECT_EQ(mono->GetMeter()->Channels(), 1);
    EXPECT_EQ(silent->GetMeter(), nullptr);  // the track asks for no meters
    // The stream's format is changed to two channels on purpose: had the second Pause prepared
    // again, the meter would report 2 instead of 1.
    ASSERT_EQ(source->SetOutputChannels(0, 2), S_OK);
    ASSERT_EQ(source->Pause(), S_OK);  // already paused: nothing is prepared again
    EXPECT_EQ(source->GetPreparedCount(), 1);
    EXPECT_EQ(mono->GetMeter()->Channels(), 1);
}

TEST_F(AudioSourceStreamsTest, MeterPointThreeIsTheTrackStreamsMeter) {
    MakeGraph();
    AddTrack(1);
    AddTrack(2);
    AddStream(1);
    CTrackStream* second = AddStream(2);
    IAudioBus* bus = nullptr;
    if (topology->GetBus(2, &bus) != S_OK) {
        ASSERT_EQ(topology->CreateBus(IAudioBus::kTrackBus, 2, 0, &bus), S_OK);
    }
    CVUMeterServer* server = nullptr;
    ASSERT_EQ(topology->GetMeterSource(2, 3, &server), S_OK);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server, second->GetMeter());
    // Track 1's meter is the one a lookup ignoring the node id could return, so the two must
    // differ.
    EXPECT_NE(server, source->GetTrackMeter(1));
    EXPECT_EQ(source->GetTrackMeter(3), nullptr);  // no stream for that track
    EXPECT_EQ(source->ResetMeterAccumulators(), S_OK);
}

TEST_F(AudioSourceStreamsTest, CreationAndDocumentErrors) {
    MakeGraph();
    CAudioSource* made = nullptr;
    EXPECT_EQ(CAudioSource::Create(topology.get(), nullptr), E_POINTER);
    EXPECT_EQ(CAudioSource::Create(nullptr, &made), E_INVALIDARG);
    EXPECT_EQ(made, nullptr);

    EXPECT_EQ(source->SetDocument(nullptr), E_UNEXPECTED);
    EXPECT_EQ(source->SetDocument(doc), S_OK);
    // A document whose graph is another one is refused.
    CAudDocument* other = NewDocument();
    // The refusal must leave the current document in place, which is why the next check still
    // expects doc.
    EXPECT_EQ(source->SetDocument(other), E_UNEXPECTED);
    EXPECT_EQ(source->GetDocument(), doc);
    other->Delete();
}

TEST_F(AudioSourceStreamsTest, RenderIsPendingWhileAStreamIsBeforeTheEnd) {
    MakeGraph();
    AddClip(AddTrack(1), 0,
            Wave("end.wav", file_ref_test::PcmFormat(1, 44100, 16), 1000, stream_test::WaveValue));
    CTrackStream* stream = AddStream(1);
    source->ComputeEndTime();
    std::int32_t end = 0;
    std::int32_t limit = 0;
    EXPECT_FALSE(source->IsRenderPending(&end, &limit));  // not running
    ASSERT_EQ(source->Pause(), S_OK);
    ASSERT_EQ(source->Run(), S_OK);
    stream->SetActive(true);
    // Position 400 lies before the clip's end at 1000, so rendering is pending. The call hands
    // back 400 as the position reached and raises the limit from 0 to 1000.
    stream->SetPosition(400);
    EXPECT_TRUE(source->IsRenderPending(&end, &limit));
    EXPECT_EQ(end, 400);
    EXPECT_EQ(limit, 1000);
    // The limit is read as well as written. With 3000 passed in, a stream at 2000 is past the
    // clip's end yet still pending; at exactly 3000 it is done, so the comparison is strict.
    limit = 3000;
    stream->SetPosition(2000);
    EXPECT_TRUE(source->IsRenderPending(&end, &limit));  // the limit reaches further
    stream->SetPosition(3000);
    EXPECT_FALSE(source->IsRenderPending(&end, &limit));
    // Position 0 is far before the end, but an inactive stream is not waited for.
    stream->SetActive(false);
    stream->SetPosition(0);
    EXPECT_FALSE(source->IsRenderPending(&end, &limit));
}

TEST_F(AudioSourceStreamsTest, StartStreamingWithAndWithoutPreroll) {
    struct Case {
        bool preroll;
        std::int32_t start;
    };
    // Both cases seek to 5000. With pre-roll, streaming must begin two blocks earlier, at 5000 -
    // 512 = 4488.
    for (const Case c : {Case{false, 5000}, Case{true, 5000 - 512}}) {
        SCOPED_TRACE(c.preroll);
        MakeGraph();
        AddClip(AddTrack(1), 0,
                Wave("pre.wav", file_ref_test::PcmFormat(1, 44100, 16), 20000,
                     stream_test::WaveValue));
        CTrackStream* stream = AddStream(1);
        if (c.preroll) {
            ASSERT_EQ(source->SetPreroll(TRUE, 300), S_OK);
            // The 300 asked for is rounded up to two blocks, 512, and the surplus of 512 - 300 =
            // 212 is kept separately.
            EXPECT_EQ(source->GetPrerollLength(), 512);  // whole blocks of 256
            EXPECT_EQ(source->GetPrerollExcess(), 212);
            EXPECT_FALSE(source->IsPrerollOver());
        }
        ASSERT_EQ(source->Seek(5000), S_OK);
        ASSERT_EQ(source->StartStreaming(), S_OK);
        EXPECT_EQ(source->GetRenderPosition(), c.start);
        EXPECT_EQ(stream->GetPosition(), c.start);
        // The running total starts at the stream position, not at 0, while the count since the
        // start begins afresh.
        EXPECT_EQ(source->GetStreamedTotal(), c.start);
        EXPECT_EQ(source->GetStreamedSinceStart(), 0);
        CDiskReader& reader = source->GetDiskReader();
        EXPECT_EQ(reader.passCount.load(), 2);
        // No read may be outstanding once StartStreaming has returned, so the read position below
        // can be compared exactly.
        EXPECT_EQ(reader.pendingReads.load(), 0);
        // Two chunks are read ahead of the start, each pass reaching back by
        // one block.
        EXPECT_EQ(reader.readPosition.load(), c.start + 2 * reader.GetChunkFrames() - 256);
        // Both cases share one test, so the fixture is rebuilt by hand between them. The SetUp
        // after the last case leaves a live fixture for the framework's own TearDown.
        TearDown();
        SetUp();
    }
}

}  // namespace
