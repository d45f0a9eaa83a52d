// Streaming clip frames to the mixer: ordinary clips through the disk-read
// buffers, groove clips from memory fitted to their target length (equal,
// shortened with a crossfade into the tail, lengthened by overlapping
// copies), transposed, with gain and pan applied.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/aud_event.h"
#include "audio/data/disk_buffer_pool.h"
#include "tests/audio/data/file_ref_fixtures.h"

namespace {

// Clips are made by CAudEvent::Create, so they go back through CAudEvent::Delete and not through a
// plain delete.
struct StreamClipDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};
using StreamClipPtr = std::unique_ptr<CAudEvent, StreamClipDeleter>;

// Everything the callback saw: each record, and the delivered floats placed
// at their frame in the call.
struct StreamLog {
    // Copies of the records. Pointers inside them still refer to the caller's request and sample
    // memory, so the floats themselves are saved in frames and pieces.
    std::vector<StreamDeliveryRecord> records;
    std::vector<float> frames;  // outputChannels floats a frame
    // One entry for each float piece in order of arrival, whatever its framesBefore, so that a
    // test can look at a piece by itself.
    std::vector<std::vector<float>> pieces;
    std::int32_t channels = 2;
    // Request sets this back to 0, so a test has to change it after calling Request.
    std::int32_t answer = 0;  // 0: take every frame; else this answer
};

// The callback handed to StreamSamples. It finds the log through the request's context, stores the
// record and returns the number of frames taken. A nonzero answer in the log replaces that number,
// which is how a test stops a delivery with -1.
std::int32_t StreamCollect(StreamDeliveryRecord* record) {
    auto* log =
        static_cast<StreamLog*>(record->request != nullptr ? record->request->context : nullptr);
    if (log == nullptr)
        return 0;
    log->records.push_back(*record);
    // Floats come with a null stream. When a stream is set, the piece is 16-bit data in a pool
    // slot or has no data at all, so its record is kept but nothing is copied.
    if (record->stream == nullptr && record->pieceData != nullptr) {
        const auto* data = static_cast<const float*>(record->pieceData);
        // framesBefore counts frames while the vector counts floats: with two channels a piece
        // with framesBefore 100 starts at float 200.
        const std::size_t at = static_cast<std::size_t>(record->framesBefore) * log->channels;
        const std::size_t count = static_cast<std::size_t>(record->framesInPiece) * log->channels;
        // The vector only grows, so a later piece never cuts off an earlier one, and a gap between
        // pieces would read as 0.0.
        if (log->frames.size() < at + count)
            log->frames.resize(at + count);
        std::copy(data, data + count, log->frames.begin() + static_cast<std::ptrdiff_t>(at));
        log->pieces.emplace_back(data, data + count);
    }
    return log->answer != 0 ? log->answer : record->framesInPiece;
}

// Clip sample values: an irregular pattern, so that a wrong frame shows.
std::int16_t StreamValue(std::int64_t frame) {
    // The remainder is 0..30010, so values run from -15005 to 15005 and fit 16 bits: frames 0, 1
    // and 2 give -15005, -7086 and 833. No value repeats within 30011 frames. The peak is about
    // 0.458 of full scale, so a crossfade whose weights add up to 1.5 still stays below 1.0.
    return static_cast<std::int16_t>(((frame * 7919) % 30011) - 15005);
}

class AudEventStream : public file_ref_test::FileRefFixture {
protected:
    void SetUp() override {
        FileRefFixture::SetUp();
        doc_ = NewDocument();
        // Room for 88200 floats. The equal-length test fills it exactly, with 44100 stereo frames
        // in one piece.
        scratch_.assign(2 * 44100, 0.0f);
    }
    void TearDown() override {
        // The clip's block is bound to a file through doc_, so the clip is dropped first and the
        // document deleted last.
        clip_.reset();
        FileRefFixture::TearDown();
        doc_->Delete();
    }
    // A 16-bit clip at 44,100 Hz whose every channel holds StreamValue.
    void MakeClip(std::int32_t frames, std::uint16_t channels, bool groove, bool held) {
        const std::u16string path = Path("clip.wav");
        // The generator is asked for single samples, not frames, so the index is divided by the
        // channel count: in a stereo file samples 6 and 7 both hold StreamValue(3).
        file_ref_test::WriteWave(path, file_ref_test::PcmFormat(channels, 44100, 16), frames,
                                 [channels](std::int64_t i) { return StreamValue(i / channels); });
        clip_.reset(CAudEvent::Create());
        CRegion block;
        ASSERT_EQ(block.BindToFile(doc_, path.c_str()), 1);
        clip_->GetImp()->SetBlocks({block});
        clip_->GetImp()->grooveFlag = groove ? 1 : 0;
        if (held) {
            ASSERT_EQ(clip_->GetImp()->GetBlock(0).file->LoadRegion(0, frames), 1);
        }
    }
    // Makes a fresh request and clears the log. Call it before each Stream call whose format
    // matters, because streaming rewrites sourceChannels and sampleBits in the request it is
    // given.
    StreamReadRequest Request(std::int32_t sourceChannels, std::int32_t outputChannels) {
        StreamReadRequest r;
        r.sampleBits = 16;
        r.sourceChannels = sourceChannels;
        r.outputChannels = outputChannels;
        r.context = &log_;
        log_ = {};
        log_.channels = outputChannels;
        return r;
    }
    // Streams clip frames [start, end) with target length T. Mode 0 delivers samples; mode 1 only
    // describes what would be read. The result is 1 on success and 0 when the delivery was cut
    // short.
    int Stream(std::int32_t start, std::int32_t end, StreamReadRequest& request, std::int32_t T,
               std::int32_t mode = 0, void* destination = nullptr) {
        return clip_->GetImp()->StreamSamples(start, end, destination, scratch_.data(), mode,
                                              StreamCollect, &request, 0, T, -1);
    }
    // The float a 16-bit clip frame becomes at unit gain: StreamValue(0) = -15005 gives about
    // -0.458.
    static float V(std::int64_t k) { return static_cast<float>(StreamValue(k)) / 32768.0f; }
    // Piece boundaries (first frame of each delivered piece).
    std::vector<std::int32_t> PieceStarts() const {
        std::vector<std::int32_t> out;
        for (const StreamDeliveryRecord& r : log_.records)
            out.push_back(r.framesBefore);
        return out;
    }

    CAudDocument* doc_ = nullptr;
    StreamClipPtr clip_;
    std::vector<float> scratch_;
    StreamLog log_;
};

TEST_F(AudEventStream, GrooveClipNotHeldReadsSilenceWithoutCallback) {
    MakeClip(1000, 1, true, false);
    StreamReadRequest request = Request(1, 2);
    // Filled with a pattern that is neither silence nor a clip value in every frame, so the zeros
    // checked below must have been written by the call: 300 frames of two output channels.
    std::vector<std::int16_t> destination(2 * 300, 0x5A5A);
    EXPECT_EQ(Stream(100, 400, request, 1000, 0, destination.data()), 1);
    EXPECT_EQ(destination, std::vector<std::int16_t>(2 * 300, 0));
    EXPECT_TRUE(log_.records.empty());
    // The read-ahead description writes nothing either.
    std::vector<std::int16_t> untouched(2 * 300, 0x5A5A);
    EXPECT_EQ(Stream(100, 400, request, 1000, 1, untouched.data()), 1);
    EXPECT_EQ(untouched, std::vector<std::int16_t>(2 * 300, 0x5A5A));
    EXPECT_TRUE(log_.records.empty());
}

TEST_F(AudEventStream, HeldGrooveClipDescribedOnceWithNullStream) {
    MakeClip(1000, 1, true, true);
    StreamReadRequest request = Request(1, 2);
    EXPECT_EQ(Stream(0, 1000, request, 1000, 1), 1);
    ASSERT_EQ(log_.records.size(), 1u);
    // A null stream tells the callback that the frames come from memory, so there is no file to
    // read ahead.
    EXPECT_EQ(log_.records[0].stream, nullptr);
    EXPECT_EQ(log_.records[0].request, &request);
}

TEST_F(AudEventStream, EqualLengthCopiesTimesGainAndPanLaw) {
    MakeClip(44100, 1, true, true);
    struct Case {
        float pan;
        double left;
        double right;
    };
    // The side the pan leans to keeps full level and the other falls linearly: left is min(1, 2 *
    // (1 - pan)) and right is min(1, 2 * pan). Pan 0.25 gives 1.0 and 0.5, which the gain of 0.5
    // turns into 0.5 and 0.25.
    for (const Case c : {Case{0.5f, 1.0, 1.0}, Case{0.0f, 1.0, 0.0}, Case{1.0f, 0.0, 1.0},
                         Case{0.25f, 1.0, 0.5}}) {
        SCOPED_TRACE(c.pan);
        clip_->GetImp()->pan = c.pan;
        clip_->GetImp()->gain = 0.5f;
        // Made again for each case, since the previous call has already changed the request to two
        // 32-bit channels.
        StreamReadRequest request = Request(1, 2);
        ASSERT_EQ(Stream(0, 44100, request, 44100), 1);
        // A mono clip delivered to two outputs arrives as stereo floats.
        EXPECT_EQ(request.sourceChannels, 2);
        EXPECT_EQ(request.sampleBits, 32);
        ASSERT_EQ(log_.records.size(), 1u);
        EXPECT_EQ(log_.records[0].framesInPiece, 44100);
        ASSERT_EQ(log_.frames.size(), 2u * 44100);
        for (std::int64_t t = 0; t < 44100; t += 97) {
            ASSERT_NEAR(log_.frames[2 * t], 0.5 * c.left * V(t), 1e-6) << t;
            ASSERT_NEAR(log_.frames[2 * t + 1], 0.5 * c.right * V(t), 1e-6) << t;
        }
    }
}

TEST_F(AudEventStream, ShorterTargetCrossfadesIntoTheClipsTail) {
    MakeClip(44100, 1, true, true);
    StreamReadRequest request = Request(1, 1);
    ASSERT_EQ(Stream(0, 40000, request, 40000), 1);
    // F = min(32000, 11025): the fade covers the last 11025 frames.
    EXPECT_EQ(PieceStarts(), (std::vector<std::int32_t>{0, 28975}));
    ASSERT_EQ(log_.frames.size(), 40000u);
    for (std::int64_t t = 0; t < 40000; t += 13) {
        float expected = V(t);
        if (t >= 28975) {
            // x runs from 0 to just under 1 over the fade. The weights 1 - x² and 1 - (1 - x)² are
            // 1 and 0 at its start and 0.75 each halfway. The incoming copy is read 44100 - 40000
            // = 4100 frames ahead, which lines its end up with the target's end.
            const double x = static_cast<double>(t - 28975) / 11025.0;
            expected =
                static_cast<float>(V(t) * (1 - x * x) + V(t + 4100) * (1 - (1 - x) * (1 - x)));
        }
        ASSERT_NEAR(log_.frames[t], expected, 2e-4) << t;
    }
    // It ends as the clip ends: clip frames 33075..44099 fade in.
    EXPECT_NEAR(log_.frames[28975], V(28975), 1e-5);
    // At the last frame x is 11024 / 11025, so the outgoing copy still has a weight of about
    // 0.00018. The wider tolerance leaves room for it.
    EXPECT_NEAR(log_.frames[39999], V(44099), 5e-4);
}

TEST_F(AudEventStream, ShortFadeWhenTheLengthBarelyChanges) {
    MakeClip(44100, 1, true, true);
    // S / T = 1.0376: the fade is at most R / 40 = 1102 frames.
    StreamReadRequest request = Request(1, 1);
    ASSERT_EQ(Stream(0, 42500, request, 42500), 1);
    // The fade starts at 42500 - 1102 = 41398; everything before it is a plain copy.
    EXPECT_EQ(PieceStarts(), (std::vector<std::int32_t>{0, 42500 - 1102}));
}

TEST_F(AudEventStream, LongerTargetOverlapsThreeCopies) {
    MakeClip(44100, 1, true, true);
    StreamReadRequest request = Request(1, 1);
    ASSERT_EQ(Stream(0, 100000, request, 100000), 1);
    // Overlap 16150, hop 27950, fade 10766: copies start at 0, 27950 and
    // 55900; copy 0 fades out over [33334, 44100), copy 1 over [61284, 72050).
    EXPECT_EQ(PieceStarts(), (std::vector<std::int32_t>{0, 33334, 44100, 61284, 72050}));
    ASSERT_EQ(log_.frames.size(), 100000u);
    // Works out each frame from the target's end backwards, independently of how the pieces were
    // cut.
    const auto expected = [](std::int64_t t) -> double {
        const std::int64_t h = 27950;
        // The number of copies still to start after the one playing. The -1 puts the change at the
        // right frame: t = 44099 gives 55900 / 27950 = 2, while t = 44100 gives 55899 / 27950 = 1.
        // The limit of 2 covers the start, where the quotient is 3.
        const std::int64_t c = std::min<std::int64_t>((100000 - t - 1) / h, 2);
        const std::int64_t k = t - (2 - c) * h;
        // The end of the current copy in target frames: 44100, 72050 and 100000 for c = 2, 1 and
        // 0.
        const std::int64_t e = 100000 - c * h;
        // The last copy has none to fade into, so c = 0 plays on to the end.
        if (c >= 1 && t >= e - 10766) {
            const double x = static_cast<double>(t - (e - 10766)) / 10766.0;
            // The next copy started one hop later, so it is read at k - h. At t = 33334 it comes
            // in at its frame 5384; its earlier frames are not heard.
            return V(k) * (1 - x * x) + V(k - h) * (1 - (1 - x) * (1 - x));
        }
        return V(k);
    };
    for (std::int64_t t = 0; t < 100000; t += 11)
        ASSERT_NEAR(log_.frames[t], expected(t), 2e-4) << t;
    // Each copy begins with the clip's first frame once the one before ended.
    EXPECT_NEAR(log_.frames[44100], V(16150), 1e-6);
    // Copy 2 started at 55900, so it is already 72050 - 55900 = 16150 frames in when copy 1 ends.
    EXPECT_NEAR(log_.frames[72050], V(16150), 1e-6);
}

TEST_F(AudEventStream, PitchedPlaybackInterpolatesTheTimeline) {
    MakeClip(44100, 2, true, true);
    // Stereo in, mono out: the pitched path reads the first channel.
    struct Case {
        double ratio;
        std::int32_t T;
    };
    // The timeline in clip frames is T * ratio: 88200 * 0.5 = 44100 equals the clip and needs no
    // fade. 20000 * 1.5 = 30000 is shorter, but its fade starts at 18975, far beyond the 2998.5
    // reached here.
    for (const Case c : {Case{0.5, 88200}, Case{1.5, 20000}}) {
        SCOPED_TRACE(c.ratio);
        clip_->GetImp()->pitchRatio = c.ratio;
        StreamReadRequest request = Request(2, 1);
        ASSERT_EQ(Stream(0, 2000, request, c.T), 1);
        ASSERT_EQ(log_.records.size(), 1u);
        EXPECT_EQ(log_.records[0].framesInPiece, 2000);
        EXPECT_EQ(request.sampleBits, 32);
        for (std::int64_t t = 0; t < 2000; ++t) {
            // Output frame t reads clip position t * ratio. With ratio 0.5, t = 3 falls at 1.5,
            // halfway between frames 1 and 2, so the expected value is (-7086 + 833) / 2 = -3126.5
            // in 16-bit steps.
            const double p = t * c.ratio;
            const std::int64_t i = static_cast<std::int64_t>(p);
            const float phi = static_cast<float>(p - static_cast<double>(i));
            // Both cases stay before any fade over these frames.
            const double expected = (1 - phi) * V(i) + phi * V(i + 1);
            ASSERT_NEAR(log_.frames[t], expected, 1e-5) << t;
        }
    }
    // A shortened timeline (L = 30000 < S) crossfades near its end.
    clip_->GetImp()->pitchRatio = 1.5;
    StreamReadRequest request = Request(2, 1);
    ASSERT_EQ(Stream(19990, 20000, request, 20000), 1);
    for (std::int64_t t = 19990; t < 20000; ++t) {
        const double p = t * 1.5;
        const std::int64_t i = static_cast<std::int64_t>(p);
        const float phi = static_cast<float>(p - static_cast<double>(i));
        // The fade weight follows the whole frame i, not the fraction: t = 19990 gives i = 29985
        // and x = 11010 / 11025.
        const double x = static_cast<double>(i - (30000 - 11025)) / 11025.0;
        const auto lerp = [phi](std::int64_t k) { return (1 - phi) * V(k) + phi * V(k + 1); };
        // The incoming copy is 44100 - 30000 = 14100 frames ahead. For the last output frame i is
        // 29998, so the interpolation reads up to 44099, the clip's final frame.
        const double expected = lerp(i) * (1 - x * x) + lerp(i + 14100) * (1 - (1 - x) * (1 - x));
        // The log counts frames from the start of the call, so timeline frame 19990 is at index 0.
        ASSERT_NEAR(log_.frames[t - 19990], expected, 1e-4) << t;
    }
}

TEST_F(AudEventStream, PitchedWidthsItCannotRenderDeliverSilence) {
    MakeClip(1000, 1, true, true);
    std::int32_t length = 0;
    std::int32_t start = 0;
    const void* data = clip_->GetImp()->GetBlock(0).file->GetLoadedRegion(0, &length, &start);
    ASSERT_NE(data, nullptr);
    StreamReadRequest request = Request(1, 1);
    // Preset to 7 so that the zeros below show the silence was really written.
    std::fill(scratch_.begin(), scratch_.end(), 7.0f);
    // Held 8-bit data is one byte a sample.
    const WAVEFORMATEX format = file_ref_test::PcmFormat(1, 44100, 8);
    // Called directly, with a format that says 8 bits, to reach the width it does not render. The
    // silent frames still count as taken, hence the result of 100.
    EXPECT_EQ(
        clip_->GetImp()->MixGrooveFromMemoryPitched(0, 0, 0, 100, data, nullptr, scratch_.data(),
                                                    StreamCollect, &request, format, 1000, 1.25),
        100);
    ASSERT_EQ(log_.records.size(), 1u);
    EXPECT_EQ(std::vector<float>(scratch_.begin(), scratch_.begin() + 100),
              std::vector<float>(100, 0.0f));
}

TEST_F(AudEventStream, RangePastTheTargetContinuesFromTheClipStart) {
    MakeClip(1000, 1, true, true);
    StreamReadRequest request = Request(1, 1);
    request.basePosition = 5000;
    ASSERT_EQ(Stream(900, 1100, request, 1000), 1);
    ASSERT_EQ(log_.records.size(), 2u);
    // Positions are basePosition plus the frame in the requested range and do not wrap: 5000 +
    // 900, then 6000, although the clip itself starts over at frame 0.
    EXPECT_EQ(log_.records[0].position, 5900);
    EXPECT_EQ(log_.records[1].position, 6000);
    // The wrapped piece renders the clip's 16-bit data again, although the
    // first delivery set the request's width to 32.
    EXPECT_EQ(log_.records[1].framesInPiece, 100);
    ASSERT_EQ(log_.pieces.size(), 2u);
    EXPECT_NEAR(log_.pieces[0][0], V(900), 1e-6);
    EXPECT_NEAR(log_.pieces[0][99], V(999), 1e-6);
    EXPECT_NEAR(log_.pieces[1][0], V(0), 1e-6);
    EXPECT_NEAR(log_.pieces[1][99], V(99), 1e-6);
}

TEST_F(AudEventStream, OrdinaryClipsArriveFromPoolSlots) {
    MakeClip(100000, 1, false, false);
    // The pool outlives a single test, so it is emptied before being set up with this test's sizes
    // and freed again at the end.
    FreeDiskBufferPool();
    SetDiskAlignmentUnits(4096, 4096);
    GetAudConfig().diskBufSize = 128;
    ASSERT_TRUE(ConfigureDiskBufferPool(1));
    auto* wave = dynamic_cast<CRiffWaveFile*>(clip_->GetImp()->GetBlock(0).file->GetFile());
    ASSERT_NE(wave, nullptr);
    auto* slot = static_cast<unsigned char*>(InvalidateDiskCacheSlot(1, false));
    ASSERT_NE(slot, nullptr);
    // Fills the slot with what the file holds from its first frame: 65536 mono frames of two bytes
    // are the 131072 bytes stored below.
    for (std::int32_t i = 0; i < 65536; ++i) {
        const std::int16_t v = StreamValue(i);
        std::memcpy(slot + 2 * i, &v, 2);
    }
    ASSERT_TRUE(
        StoreDiskCacheSlot(1, wave->GetDiskCacheKey(), wave->GetDataOffset(), 131072, true, false));
    SwapDiskCacheGeneration();

    StreamReadRequest request = Request(1, 1);
    request.basePosition = 1000;
    std::vector<std::int16_t> destination(70000);
    ASSERT_EQ(Stream(10, 70010, request, 100000, 0, destination.data()), 1);
    ASSERT_EQ(log_.records.size(), 2u);
    const StreamDeliveryRecord& first = log_.records[0];
    EXPECT_EQ(first.stream, static_cast<IStreamingFile*>(wave));
    EXPECT_EQ(first.framesRequested, 70000);
    // The slot ends at frame 65536 and the range starts at 10, so 65526 frames come from it and
    // 4474 are left for the second record.
    EXPECT_EQ(first.framesInPiece, 65526);
    // The callback gets a pointer into the slot itself, 10 frames of two bytes from its start.
    EXPECT_EQ(first.pieceData, slot + 20);
    EXPECT_EQ(first.position, 1010);
    EXPECT_EQ(first.destination, destination.data());
    // The rest of the range is not in a slot: the stream reads it itself.
    EXPECT_EQ(log_.records[1].framesBefore, 65526);
    EXPECT_EQ(log_.records[1].pieceData, nullptr);

    // A callback that stops the delivery makes the read short.
    request = Request(1, 1);
    log_.answer = -1;
    // Drops any error left from before, so that the check below sees the one set by this call.
    TakeLastAudioError();
    EXPECT_EQ(Stream(10, 70010, request, 100000, 0, destination.data()), 0);
    EXPECT_EQ(TakeLastAudioError(), static_cast<HRESULT>(0x8CA00105));
    FreeDiskBufferPool();
}

TEST_F(AudEventStream, DescriptionsAndSilenceOfOrdinaryBlocks) {
    MakeClip(1000, 1, false, false);
    // Blocks: file frames 200..499 at 0, 300 frames of silence, file frames
    // 0..99 at 600.
    CRegion first = clip_->GetImp()->GetBlock(0);
    first.fileOffset = 200;
    first.length = 300;
    CRegion silence;
    silence.length = 300;
    CRegion last = clip_->GetImp()->GetBlock(0);
    last.fileOffset = 0;
    last.length = 100;
    clip_->GetImp()->SetBlocks({first, silence, last});
    // The copied blocks still carry their old starts. Renumbering from block 0 makes them 0, 300
    // and 600.
    clip_->GetImp()->Renumber(0);
    ASSERT_EQ(clip_->GetImp()->GetLength(), 700);

    StreamReadRequest request = Request(1, 1);
    ASSERT_EQ(Stream(250, 650, request, 700, 1), 1);
    ASSERT_EQ(log_.records.size(), 2u);
    // The range starts 50 frames before the first block ends: file frame 200 + 250 = 450. The
    // silent block makes no record, so the second one is already clip frame 600.
    EXPECT_EQ(log_.records[0].framesBefore, 450);  // first file frame read
    EXPECT_EQ(log_.records[0].framesRequested, 50);
    EXPECT_EQ(log_.records[0].position, 250);
    EXPECT_EQ(log_.records[1].framesBefore, 0);
    EXPECT_EQ(log_.records[1].framesRequested, 50);
    EXPECT_EQ(log_.records[1].position, 600);

    // Delivering, the silent block's frames are zeroed in the destination.
    std::vector<std::int16_t> destination(400, 0x1111);
    request = Request(1, 1);
    ASSERT_EQ(Stream(250, 650, request, 700, 0, destination.data()), 1);
    // Clip frames 300..599 are silent, and the range starts at 250, so they are destination frames
    // 50..349.
    EXPECT_EQ(std::vector<std::int16_t>(destination.begin() + 50, destination.begin() + 350),
              std::vector<std::int16_t>(300, 0));
    // Frames from the file are left to the callback, and StreamCollect does not touch the
    // destination, so the preset value remains.
    EXPECT_EQ(destination[49], 0x1111);

    // A start at or past the end writes nothing.
    std::vector<std::int16_t> untouched(10, 0x2222);
    request = Request(1, 1);
    EXPECT_EQ(Stream(700, 710, request, 700, 0, untouched.data()), 1);
    EXPECT_EQ(untouched, std::vector<std::int16_t>(10, 0x2222));
    EXPECT_TRUE(log_.records.empty());
}

}  // namespace
