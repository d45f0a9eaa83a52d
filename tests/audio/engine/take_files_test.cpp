// Take files: the recorder's files are created in the audio folder, the
// cycle's input buffers are converted to the document's word size and
// written behind it, and finishing turns each take into one event per
// window. Faults (size limit, a disk that does not keep up, files that
// cannot be made) keep every frame that reached a file.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "audio/data/aud_event.h"
#include "audio/data/aud_track.h"
#include "audio/data/aud_wave_import.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/samples/dither.h"
#include "audio/engine/input_capture.h"
#include "audio/engine/take_recorder.h"
#include "interfaces/wave_import_converter.h"
#include "tests/support/in_place_import_converter.h"
#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"

namespace {

// Stands in for the application around the recorder. A test sets the public fields to choose the
// input format, document format and folder, and the recorder's callbacks leave their traces in
// `named`, `wakes`, `failed` and `reports`. The recorder keeps a pointer to this object, so it has
// to outlive the recorder.
class TakeFileContext final : public CTakeRecorder::Context {
public:
    bool IsScrubbing() override { return false; }
    void GetLoopRange(std::int32_t* start, std::int32_t* end) override {
        *start = -1;
        *end = -1;
    }
    std::int32_t PlayPosition() override { return play; }
    bool IsTransportActive() override { return true; }
    std::int32_t InputChoiceCount() override { return 6; }
    std::int32_t BufferFrames() override { return bufferFrames; }
    HRESULT DocumentStatus() override { return S_OK; }
    HRESULT FreeDiskBytes(std::uint64_t* bytes) override {
        *bytes = 1u << 30;
        return S_OK;
    }
    void ReportError(std::uint32_t code) override { reports.push_back(code); }
    void SetRecordingFailed(bool f) override { failed = f; }
    void InputShape(std::int32_t input, std::int32_t* c, std::int32_t* wp) override {
        (void)input;
        *c = channels;
        *wp = widePacking;
    }
    std::int32_t EngineBits() override { return engineBits; }
    // Each input owns three consecutive choices: left side, right side and stereo pair. Rounding
    // down gives the first of the group, so 3, 4 and 5 all yield 3.
    std::int32_t FirstChoiceOf(std::int32_t choice) override { return choice - choice % 3; }
    HRESULT DocumentFormat(std::int32_t* rate, std::int32_t* bits) override {
        *rate = 48000;
        *bits = docBits;
        return S_OK;
    }
    // The counter is raised before use and no test resets it, so the first path is "take1.wav" and
    // a recorder reused within one test gets a new file for every take. The test with the child
    // process relies on that first name.
    HRESULT CreateTakePath(std::u16string* path) override {
        *path = platform::text::fromUtf8(
            (folder / ("take" + std::to_string(++named) + ".wav")).string());
        return S_OK;
    }
    bool ImportTake(const std::u16string& path, CAudEvent* event) override {
        return ImportAudioFileDefault(nullptr, path.c_str(), event, nullptr) != 0;
    }
    // Only counts the request. No writer thread exists here, so a filled half of the write buffer
    // stays waiting until the test itself flushes it.
    void WakeWriter() override { ++wakes; }
    // Hands back what SetRecordingFailed stored, so a test that reuses the recorder after a
    // failure has to clear `failed` first.
    bool IsRecordingFailed() override { return failed; }

    std::filesystem::path folder;
    std::int32_t play = 0;
    std::int32_t bufferFrames = 256;
    std::int32_t channels = 1;
    // The cases below use 0 for samples without padding, 1 and 3 for 24-bit samples in the low
    // bits of a 32-bit word, and 2 and 4 for those in the upper bits.
    std::int32_t widePacking = 0;
    std::int32_t engineBits = 16;
    std::int32_t docBits = 16;
    std::int32_t named = 0;
    std::int32_t wakes = 0;
    bool failed = false;
    std::vector<std::uint32_t> reports;
};

// The sample bytes of a finished (or discarded) take file.
std::vector<unsigned char> TakeFileBytes(const std::u16string& path, std::int32_t* frames = nullptr) {
    CRiffWaveFile file;
    // A file that cannot be opened gives an empty vector and leaves `*frames` untouched, so
    // callers initialise their frame count before the call.
    if (FAILED(file.Open(path.c_str(), kWaveRead, 2, 0))) {
        return {};
    }
    const std::int32_t n = file.GetLength();
    const std::int32_t align = file.GetFormat()->nBlockAlign;
    // GetLength counts frames and nBlockAlign is the bytes of one frame over all channels: three
    // 16-bit stereo frames need 3 * 4 = 12 bytes.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(n) * align);
    const std::int32_t read = n > 0 ? file.Read(0, 0, bytes.data(), n) : 0;
    // Read may deliver fewer frames than asked, or a negative result on failure. Trimming to what
    // arrived keeps filler zeros from passing as samples, and the clamp keeps a negative count
    // from becoming a huge size.
    bytes.resize(static_cast<std::size_t>(std::max(read, 0)) * align);
    if (frames != nullptr) {
        *frames = read;
    }
    return bytes;
}

// Little-endian samples of `bytes` bytes each.
std::vector<unsigned char> TakeFilePacked(const std::vector<std::int64_t>& values, int bytes) {
    std::vector<unsigned char> out;
    for (std::int64_t v : values) {
        for (int b = 0; b < bytes; ++b) {
            // The cast to unsigned makes the shift of a negative value well defined and keeps its
            // two's complement bits. -2 in two bytes becomes FE FF, and -512 in three bytes
            // becomes 00 FE FF.
            out.push_back(static_cast<unsigned char>((static_cast<std::uint64_t>(v) >> (8 * b)) & 0xFF));
        }
    }
    return out;
}

class TakeFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.folder = home.path();
        // The converter is registered outside the fixture but is a member of it, so TearDown has
        // to take the registration back before the member is destroyed.
        SetWaveImportConverter(&converter);
        recorder.SetContext(&context);
        ASSERT_EQ(recorder.AllocateSlots(context.InputChoiceCount()), S_OK);
        TakeLastAudioError();
    }
    void TearDown() override { SetWaveImportConverter(nullptr); }

    // Arms the choices and opens their take files; running, recording from 0.
    void StartRecording(std::initializer_list<std::int32_t> choices) {
        // Choices are armed before OpenTakeFiles because files are made for armed choices. A
        // failed ASSERT in this helper leaves only the helper and not the calling test, so a
        // caller that must not go on has to check HasFailure itself.
        for (std::int32_t choice : choices) {
            ASSERT_EQ(recorder.SetArmed(choice, true), S_OK);
        }
        ASSERT_EQ(recorder.OpenTakeFiles(), S_OK);
        // Recording begins at position 0, so the first frame written belongs to document frame 0
        // unless the test replaces the punch points afterwards.
        recorder.Seek(0);
        ASSERT_EQ(recorder.BeginRecord(), S_OK);
        ASSERT_EQ(recorder.Arm(), S_OK);
        recorder.Start();
    }

    std::vector<std::int32_t> EventStarts(std::int32_t choice) {
        std::vector<std::int32_t> starts;
        CAudTrack* track = recorder.TakeTrack(choice);
        // A choice without a take track gives an empty list, the same result as a track without
        // events.
        for (std::int32_t i = 0; track != nullptr && i < track->GetEventCount(); ++i) {
            std::int32_t start = 0;
            CAudEvent* event = nullptr;
            track->GetEventAt(i, &start, &event);
            starts.push_back(start);
        }
        return starts;
    }
    // Unlike EventStarts this needs an existing take track and a valid index, so tests look at the
    // event starts first.
    CAudEvent* EventAt(std::int32_t choice, std::int32_t index) {
        std::int32_t start = 0;
        CAudEvent* event = nullptr;
        recorder.TakeTrack(choice)->GetEventAt(index, &start, &event);
        return event;
    }

    // Members are destroyed in reverse order. The recorder is declared last and therefore goes
    // first, while the context it calls, the converter and the folder holding its open files still
    // exist.
    vexil_test::ScopedConfigFolder home;
    vexil_test::InPlaceImportConverter converter;
    TakeFileContext context;
    CTakeRecorder recorder;
};

TEST_F(TakeFilesTest, SamplesReachTheDocumentsWordSize) {
    // Mono input, two samples each, against the bytes the file must hold.
    struct Case {
        const char* name;
        // `engineBits` is the sample's precision and `dataBits` the width of the word that carries
        // it: packing 1 to 4 puts 24-bit samples into 32-bit words.
        std::int32_t engineBits, docBits, widePacking, dataBits;
        std::vector<unsigned char> input;
        std::vector<unsigned char> expected;
    };
    // Widening multiplies by 256, so 1000 becomes 256000. Narrowing without dither shifts right
    // and so rounds towards minus infinity: 0x123456 gives 0x1234, but -0x123456 gives -0x1235.
    // The negative sample in each case tells this apart from rounding towards zero.
    const std::vector<Case> cases = {
        {"16 to 16", 16, 16, 0, 16, TakeFilePacked({1000, -2}, 2), TakeFilePacked({1000, -2}, 2)},
        {"16 to 24", 16, 24, 0, 16, TakeFilePacked({1000, -2}, 2),
         TakeFilePacked({256000, -512}, 3)},
        {"packed 24 to 16", 24, 16, 0, 24, TakeFilePacked({0x123456, -0x123456}, 3),
         TakeFilePacked({0x1234, -0x1235}, 2)},
        {"packing 1, low bits, to 24", 24, 24, 1, 32, TakeFilePacked({0x123456, -0x123456}, 4),
         TakeFilePacked({0x123456, -0x123456}, 3)},
        {"packing 2, upper bits, to 24", 24, 24, 2, 32,
         TakeFilePacked({0x12345600, -0x12345600}, 4), TakeFilePacked({0x123456, -0x123456}, 3)},
        {"packing 3, low bits, to 16", 24, 16, 3, 32, TakeFilePacked({0x123456, -0x123456}, 4),
         TakeFilePacked({0x1234, -0x1235}, 2)},
        {"packing 4, upper bits, to 16", 24, 16, 4, 32,
         TakeFilePacked({0x12345600, -0x12345600}, 4), TakeFilePacked({0x1234, -0x1235}, 2)},
        {"32-bit words to 24", 32, 24, 0, 32, TakeFilePacked({0x12345678, -0x12345678}, 4),
         TakeFilePacked({0x123456, -0x123457}, 3)},
    };
    std::int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context.engineBits = c.engineBits;
        context.docBits = c.docBits;
        context.widePacking = c.widePacking;
        // Alternates between choices 0 and 3, the first choices of the two inputs, so both groups
        // of slots take part in the conversions.
        const std::int32_t choice = 3 * (index++ % 2);
        // Slots from the previous case go away with the reset, so they have to be allocated again
        // before StartRecording can arm a choice.
        recorder.Reset();
        ASSERT_EQ(recorder.AllocateSlots(context.InputChoiceCount()), S_OK);
        StartRecording({choice});
        // Two frames, no clock stretch and no dither state, so the bytes in the file are exactly
        // predictable.
        ASSERT_EQ(recorder.WriteTakes(0, choice, c.input.data(), 2, 0, c.dataBits, nullptr), S_OK);
        // Discarding closes the files and deletes only those without frames. This take holds two,
        // so it stays and can be opened for reading.
        ASSERT_EQ(recorder.DiscardTakes(), S_OK);
        EXPECT_EQ(TakeFileBytes(recorder.TakePath(choice)), c.expected);
        // The count is in bytes of the document's format, not of the input: the packed 24 to 16
        // case reads 6 bytes and counts 4. It is still available after the take is closed.
        EXPECT_EQ(recorder.BytesWritten(choice), c.expected.size());
    }
}

TEST_F(TakeFilesTest, AStereoInputFeedsItsSidesAndThePair) {
    context.channels = 2;
    for (std::int32_t docBits : {16, 24}) {
        SCOPED_TRACE(docBits);
        context.docBits = docBits;
        recorder.Reset();
        ASSERT_EQ(recorder.AllocateSlots(context.InputChoiceCount()), S_OK);
        StartRecording({3, 4, 5});
        // Interleaved frames with opposite signs, left 1, 2, 3 and right -1, -2, -3, so a swapped
        // or mixed side shows at once.
        const std::vector<std::int16_t> frames = {1, -1, 2, -2, 3, -3};
        // One call with the input's first choice serves all three armed choices of the group. The
        // frame count is 3, although the buffer holds 6 samples.
        ASSERT_EQ(recorder.WriteTakes(1, 3, frames.data(), 3, 0, 16, nullptr), S_OK);
        ASSERT_EQ(recorder.DiscardTakes(), S_OK);
        const int bytes = docBits / 8;
        // A 16-bit sample widened to 24 bits moves up by 8 bits, so 2 is expected as 512 and -3 as
        // -768.
        const std::int64_t scale = docBits == 16 ? 1 : 256;
        EXPECT_EQ(TakeFileBytes(recorder.TakePath(3)), TakeFilePacked({scale, 2 * scale, 3 * scale}, bytes));
        EXPECT_EQ(TakeFileBytes(recorder.TakePath(4)),
                  TakeFilePacked({-scale, -2 * scale, -3 * scale}, bytes));
        EXPECT_EQ(TakeFileBytes(recorder.TakePath(5)),
                  TakeFilePacked({scale, -scale, 2 * scale, -2 * scale, 3 * scale, -3 * scale}, bytes));
    }
}

// What the take files receive is pictured as it arrives: one peak per channel for every ten
// milliseconds of frames (480 at 48 kHz), the largest magnitude of its frames, from where the
// take starts; the stereo pair has two channels. A new take gets a new picture, and a choice
// without a take file has none.
TEST_F(TakeFilesTest, TheRecordSourcePicturesThePeaksOfWhatReachedTheFiles) {
    context.channels = 2;
    // An arbitrary non-null value that is not dereferenced. It lets the next check show that the
    // call clears the pointer when there is no source.
    IAudioRecordSource* none = reinterpret_cast<IAudioRecordSource*>(&context);
    EXPECT_EQ(recorder.GetRecordSource(5, &none), S_FALSE);
    EXPECT_EQ(none, nullptr);
    // SlotCount is one past the last valid choice, the smallest index that has to be refused.
    EXPECT_EQ(recorder.GetRecordSource(recorder.SlotCount(), &none), E_INVALIDARG);
    EXPECT_EQ(recorder.GetRecordSource(5, nullptr), E_POINTER);
    StartRecording({3, 5});
    platform::com::ComPtr<IAudioRecordSource> pair;
    ASSERT_EQ(recorder.GetRecordSource(5, pair.GetAddressOf()), S_OK);
    platform::com::ComPtr<IAudioRecordSource> left;
    ASSERT_EQ(recorder.GetRecordSource(3, left.GetAddressOf()), S_OK);
    EXPECT_TRUE(pair->HasNoData());
    std::int32_t channels = 0;
    ASSERT_EQ(pair->GetChannelCount(&channels), S_OK);
    EXPECT_EQ(channels, 2);
    ASSERT_EQ(left->GetChannelCount(&channels), S_OK);
    EXPECT_EQ(channels, 1);
    // In units of 100 ns, 100'000 is 10 ms, which is 480 frames at the context's 48000 Hz.
    EXPECT_EQ(pair->GetPeakPeriod(), 100'000);

    // Two and a half peaks' worth: left at a quarter then half scale, right at an eighth.
    std::vector<std::int16_t> frames;
    for (std::int32_t f = 0; f < 1200; ++f) {
        const std::int16_t l = f < 480 ? 8192 : 16384;
        // The sign alternates, so a peak taken from the signed maximum or from an average would
        // not match in every window. 8192 / 32768 is 0.25 and 16384 / 32768 is 0.5.
        frames.push_back(static_cast<std::int16_t>(f % 2 ? -l : l));
        // The single -4096 at frame 700 lies in the second window, frames 480 to 959, and must
        // give 4096 / 32768 = 0.125 there. The first window keeps the level of 1000.
        frames.push_back(static_cast<std::int16_t>(f == 700 ? -4096 : 1000));
    }
    // In buffers of the engine's size at most.
    for (std::int32_t at = 0; at < 1200; at += 200)
        ASSERT_EQ(recorder.WriteTakes(1, 3, frames.data() + 2 * at, 200, 0, 16, nullptr), S_OK) << at;
    EXPECT_FALSE(pair->HasNoData());
    std::int64_t first = -1;
    ASSERT_EQ(pair->GetFirstSample(&first), S_OK);
    EXPECT_EQ(first, 0) << "the take starts where recording began";
    float peaks[8] = {};
    std::int32_t delivered = -1;
    // Asks for four peaks of two channels, which is why the array holds eight floats. 1200 frames
    // complete two windows and leave 240 frames over, so two peaks arrive, interleaved as left
    // then right.
    ASSERT_EQ(pair->ReadPeaks(first, 4, peaks, &delivered), S_OK);
    ASSERT_EQ(delivered, 2) << "the half peak still gathers";
    EXPECT_FLOAT_EQ(peaks[0], 0.25f);
    EXPECT_FLOAT_EQ(peaks[1], 1000.0f / 32768.0f);
    EXPECT_FLOAT_EQ(peaks[2], 0.5f);
    EXPECT_FLOAT_EQ(peaks[3], 0.125f);
    // Positions count peaks, not frames: `first + 1` is the second window, and only that one
    // complete peak is left to deliver. The left choice has one channel, so its value is in
    // `peaks[0]`.
    ASSERT_EQ(left->ReadPeaks(first + 1, 4, peaks, &delivered), S_OK);
    ASSERT_EQ(delivered, 1);
    EXPECT_FLOAT_EQ(peaks[0], 0.5f);
    // A position before the take's first peak is an error and not a short read.
    EXPECT_EQ(pair->ReadPeaks(first - 1, 4, peaks, &delivered), E_INVALIDARG);

    ASSERT_EQ(recorder.DiscardTakes(), S_OK);
    // Discarding does not disarm the choices, so the files can be opened again without another
    // SetArmed.
    ASSERT_EQ(recorder.OpenTakeFiles(), S_OK);
    platform::com::ComPtr<IAudioRecordSource> next;
    ASSERT_EQ(recorder.GetRecordSource(5, next.GetAddressOf()), S_OK);
    // `pair` still holds its reference, so the old object's address cannot have been reused and
    // different pointers really mean different objects.
    EXPECT_NE(next.Get(), pair.Get());
    EXPECT_TRUE(next->HasNoData());
    EXPECT_FALSE(pair->HasNoData()) << "the old picture keeps what it showed";
}

TEST_F(TakeFilesTest, TheClockStretchChangesTheFrameCount) {
    struct Case {
        std::int32_t engineBits, docBits, dataBits, extra, scale;
    };
    // A rising ramp stays a rising ramp between its ends, at the new length,
    // also when the stretched 24-bit samples are then cut to 16 bits.
    for (const Case& c : {Case{16, 16, 16, 2, 1}, Case{16, 16, 16, -1, 1}, Case{24, 24, 24, 3, 1},
                          Case{24, 16, 24, 2, 256}}) {
        SCOPED_TRACE(testing::Message() << c.engineBits << " to " << c.docBits << ", " << c.extra);
        context.engineBits = c.engineBits;
        context.docBits = c.docBits;
        recorder.Reset();
        ASSERT_EQ(recorder.AllocateSlots(context.InputChoiceCount()), S_OK);
        StartRecording({0});
        std::vector<std::int64_t> values;
        // Eight values from 0 to 700 in steps of 100. With an `extra` of 2 the file must hold 10
        // frames, with -1 it must hold 7.
        for (std::int64_t v = 0; v <= 700; v += 100) {
            values.push_back(v * c.scale);
        }
        const std::vector<unsigned char> ramp = TakeFilePacked(values, c.dataBits / 8);
        ASSERT_EQ(recorder.WriteTakes(0, 0, ramp.data(), 8, c.extra, c.dataBits, nullptr), S_OK);
        ASSERT_EQ(recorder.DiscardTakes(), S_OK);
        std::int32_t frames = 0;
        const std::vector<unsigned char> file = TakeFileBytes(recorder.TakePath(0), &frames);
        ASSERT_EQ(frames, 8 + c.extra);
        const int bytes = c.docBits / 8;
        std::int32_t previous = -1;
        for (std::int32_t i = 0; i < frames; ++i) {
            std::int32_t v = 0;
            std::memcpy(&v, file.data() + i * bytes, bytes);
            // The copy fills only the low 2 or 3 bytes. Shifting up and back extends the sign: for
            // 3 bytes by 8 bits, so FF FF FF reads as -1 and not as 16777215.
            v = (v << (32 - 8 * bytes)) >> (32 - 8 * bytes);
            EXPECT_GE(v, previous) << i;
            EXPECT_LE(v, 700) << i;
            previous = v;
        }
        // The last frame has to lie in the ramp's final step, so a stretch that merely repeats or
        // drops frames in the wrong place and ends early is noticed.
        EXPECT_GE(previous, 600);
        EXPECT_EQ(file[0], 0);
    }
}

TEST_F(TakeFilesTest, DitheredNarrowingStaysWithinOneStep) {
    context.engineBits = 24;
    context.docBits = 16;
    StartRecording({0});
    // A fixed seed makes the noise drawn on this thread repeatable, so the statistical checks
    // below give the same result on every run.
    SeedNoiseForThisThread(7);
    CDitherState dither;
    std::vector<std::int64_t> values;
    for (int i = 0; i < 64; ++i) {
        // The step of 977 is 3 * 256 + 209, so the low 8 bits that narrowing removes change from
        // sample to sample. The largest value is about 4901 in 16-bit steps, far from clipping.
        values.push_back(0x123456 + i * 977);
    }
    const std::vector<unsigned char> input = TakeFilePacked(values, 3);
    ASSERT_EQ(recorder.WriteTakes(0, 0, input.data(), 64, 0, 24, &dither), S_OK);
    ASSERT_EQ(recorder.DiscardTakes(), S_OK);
    const std::vector<unsigned char> file = TakeFileBytes(recorder.TakePath(0));
    ASSERT_EQ(file.size(), 128u);
    // Noise at the scale of the 16-bit step: the samples leave the plain
    // cut, stay near the input and do not drift on average.
    int differing = 0;
    double sum = 0.0;
    for (int i = 0; i < 64; ++i) {
        std::int16_t v = 0;
        std::memcpy(&v, file.data() + 2 * i, 2);
        // The unrounded target in 16-bit steps: the first input, 1193046, gives about 4660.34,
        // while the plain cut gives 4660.
        const double exact = static_cast<double>(values[i]) / 256.0;
        EXPECT_NEAR(v, exact, 16.0) << i;
        differing += v != static_cast<std::int16_t>(values[i] >> 8) ? 1 : 0;
        sum += v - exact;
    }
    EXPECT_GT(differing, 0);
    // Each sample may be up to 16 steps off, but the mean error over all 64 must stay below 2, so
    // a constant offset from the noise would fail here.
    EXPECT_LT(std::abs(sum / 64.0), 2.0);
}

// Captured input is narrowed with the dither state of its input: the same
// samples through a sink that knows the state leave the plain cut, through
// one that does not they are cut.
TEST_F(TakeFilesTest, CapturedInputIsDitheredWithItsInputsState) {
    context.engineBits = 24;
    context.docBits = 16;
    std::vector<std::int64_t> values;
    for (int i = 0; i < 64; ++i) {
        values.push_back(0x123456 + i * 977);
    }
    const std::vector<unsigned char> input = TakeFilePacked(values, 3);
    for (const bool withState : {true, false}) {
        SCOPED_TRACE(withState);
        StartRecording({0});
        SeedNoiseForThisThread(7);
        CDitherState dither;
        // The sink stands between capture and WriteTakes. It is told the input's layout and dither
        // state once, and Capture then passes only the data and the frame range.
        CTakeCaptureSink sink(recorder);
        sink.SetInput(0, 0, 24, 3, withState ? &dither : nullptr);
        std::int32_t stop = 0;
        ASSERT_EQ(sink.Capture(0, input.data(), 0, 64, &stop), S_OK);
        // Capture reports the frame it got to; 64 means the whole buffer was consumed.
        EXPECT_EQ(stop, 64);
        ASSERT_EQ(recorder.DiscardTakes(), S_OK);
        const std::vector<unsigned char> file = TakeFileBytes(recorder.TakePath(0));
        ASSERT_EQ(file.size(), 128u);
        int differing = 0;
        for (int i = 0; i < 64; ++i) {
            std::int16_t v = 0;
            std::memcpy(&v, file.data() + 2 * i, 2);
            EXPECT_NEAR(v, static_cast<double>(values[i]) / 256.0, 16.0) << i;
            differing += v != static_cast<std::int16_t>(values[i] >> 8) ? 1 : 0;
        }
        // With the state at least one sample must differ from the plain shift, and without it none
        // may.
        EXPECT_EQ(differing > 0, withState);
        // The same slots are used for the second round, so the choice is disarmed and the punch
        // points cleared before StartRecording sets both up again.
        recorder.DisarmAll();
        recorder.ClearPunchPoints();
    }
}

TEST_F(TakeFilesTest, TheSizeLimitStopsEveryTakeAndKeepsWhatWasWritten) {
    context.channels = 2;
    StartRecording({0, 1});
    const std::vector<std::int16_t> frames(2 * 100, 7);
    ASSERT_EQ(recorder.WriteTakes(0, 0, frames.data(), 100, 0, 16, nullptr), S_OK);
    // The left take is about to pass the limit.
    recorder.SetBytesWritten(0, CTakeRecorder::TakeSizeLimit() - 100);
    // 100 frames of one side are 200 bytes, but the left take's counter has only 100 left before
    // the limit. The call must fail before anything of this buffer is written to either take.
    EXPECT_EQ(recorder.WriteTakes(0, 0, frames.data(), 100, 0, 16, nullptr),
              CTakeRecorder::kRecordingFailed);
    EXPECT_EQ(context.reports, std::vector<std::uint32_t>{CTakeRecorder::kReportSizeLimit});
    EXPECT_TRUE(context.failed);
    EXPECT_EQ(recorder.BytesWritten(1), 200u);  // the right side stopped with it
    ASSERT_EQ(recorder.DiscardTakes(), S_OK);
    std::int32_t left = 0;
    std::int32_t right = 0;
    TakeFileBytes(recorder.TakePath(0), &left);
    TakeFileBytes(recorder.TakePath(1), &right);
    // The counter was moved by hand, yet the file holds the 100 frames really written: its length
    // does not come from that counter.
    EXPECT_EQ(left, 100);
    EXPECT_EQ(right, 100);
}

TEST_F(TakeFilesTest, ADiskThatFallsBehindEndsTheTakeButKeepsItsFrames) {
    context.bufferFrames = 4096;
    StartRecording({0});
    std::vector<std::int16_t> buffer(4096);
    std::int32_t offered = 0;
    HRESULT hr = S_OK;
    // Nobody writes the waiting halves: the write buffer fills up.
    for (int round = 0; round < 200 && hr == S_OK; ++round) {
        for (std::int32_t i = 0; i < 4096; ++i) {
            // The sample value is the frame number modulo 32768, so frame 40000 holds 7232. A lost
            // or repeated buffer would shift the values and show in the check below.
            buffer[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((offered + i) & 0x7FFF);
        }
        hr = recorder.WriteTakes(0, 0, buffer.data(), 4096, 0, 16, nullptr);
        offered += 4096;
    }
    EXPECT_EQ(hr, CTakeRecorder::kRecordingFailed);
    EXPECT_TRUE(context.failed);
    // The recorder did ask for its writer, but WakeWriter only counts, so the waiting halves stay
    // full.
    EXPECT_GT(context.wakes, 0);
    // This failure sets the failed flag without a report, unlike the size limit and a refused
    // write.
    EXPECT_TRUE(context.reports.empty());
    // Two bytes per mono 16-bit frame. The figure is taken before the take is closed and then has
    // to match the length read back from the file.
    const std::uint32_t kept = recorder.BytesWritten(0) / 2;
    ASSERT_GT(kept, 0u);
    ASSERT_EQ(recorder.DiscardTakes(), S_OK);
    std::int32_t frames = 0;
    const std::vector<unsigned char> file = TakeFileBytes(recorder.TakePath(0), &frames);
    ASSERT_EQ(static_cast<std::uint32_t>(frames), kept);
    // A stride of 997 does not divide the 4096-frame buffers, so the samples looked at fall at
    // changing places within them.
    for (std::int32_t i = 0; i < frames; i += 997) {
        std::int16_t v = 0;
        std::memcpy(&v, file.data() + 2 * i, 2);
        EXPECT_EQ(v, static_cast<std::int16_t>(i & 0x7FFF)) << i;
    }
}

// The volume refuses to grow the take past a chosen byte (the file size
// limit of a child process): the writer's failure ends the recording and is
// reported, and every frame written before it stays in a valid take.
TEST_F(TakeFilesTest, AWriteRefusedAtAChosenByteKeepsEverythingBeforeIt) {
    const std::int64_t half = GetRecordBufferBytes() / 2;
    // A file size limit applies to a whole process, so it is set in a child and the test process
    // keeps its own limits.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit code bits: 1 the writer never failed, 2 the recording was not
        // marked failed, 4 not reported once as a write failure, 8 the takes
        // could not be closed.
        StartRecording({0});
        // An ASSERT failure inside StartRecording only returned from that helper. The child has to
        // notice it here, since its test results do not reach the parent other than through the
        // exit code.
        if (HasFailure()) {
            _exit(65);
        }
        // The limit counts from the start of the file, so the bytes before the sample data have to
        // be added to the wanted amount of audio.
        const std::int64_t dataOffset = recorder.TakeFile(0)->GetDataOffset();
        // Two halves fit; the third is cut off in its middle.
        const rlimit small{static_cast<rlim_t>(dataOffset + 2 * half + half / 2), RLIM_INFINITY};
        // Going past the limit raises SIGXFSZ, which by default ends the process. With the signal
        // ignored the write returns an error that the recorder can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) {
            _exit(64);
        }
        // Starts with the "never failed" bit set; only a flush that returns kRecordingFailed
        // clears it.
        int code = 1;
        std::vector<std::int16_t> buffer(256);
        // `offered` counts frames of two bytes, so the bound allows 16 halves, far more than the
        // two and a half that fit. The loop is meant to end through `context.failed`.
        for (std::int32_t offered = 0; offered < 8 * half && !context.failed; offered += 256) {
            for (std::int32_t i = 0; i < 256; ++i) {
                buffer[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((offered + i) & 0x7FFF);
            }
            // Leaving here keeps bit 1 set: the failure is expected from the writer's flush, not
            // from WriteTakes running out of buffer space.
            if (FAILED(recorder.WriteTakes(0, 0, buffer.data(), 256, 0, 16, nullptr))) {
                break;
            }
            // Does the writer's work after every buffer, so that halves reach the disk as soon as
            // they fill and the write buffer does not run full first.
            if (recorder.FlushTakeWrites() == CTakeRecorder::kRecordingFailed) {
                code &= ~1;
            }
        }
        if (!context.failed) {
            code |= 2;
        }
        if (context.reports != std::vector<std::uint32_t>{CTakeRecorder::kReportWriteFailed}) {
            code |= 4;
        }
        // Closing has to succeed while the limit is still in force, because the take must end up
        // as a readable file.
        if (FAILED(recorder.DiscardTakes())) {
            code |= 8;
        }
        // _exit skips destructors and exit handlers, so the child does not tear down the fixture
        // or the test program that it shares with its parent.
        _exit(code);
    }
    int status = 0;
    // The file may be read only after the child has ended, and a child killed by a signal fails
    // the next check instead of giving a misleading exit code.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The child named its only take "take1.wav" in the shared folder.
    const std::u16string path = platform::text::fromUtf8((context.folder / "take1.wav").string());
    std::int32_t frames = 0;
    const std::vector<unsigned char> file = TakeFileBytes(path, &frames);
    CRiffWaveFile probe;
    ASSERT_EQ(probe.Open(path.c_str(), kWaveRead, 2, 0), S_OK);
    const std::int64_t limit = probe.GetDataOffset() + 2 * half + half / 2;
    // At least the two halves that reached the disk, nothing past the limit.
    EXPECT_GE(frames, half);
    // The samples read back must end at or before the limit, so the length in the header cannot
    // claim audio that was refused.
    EXPECT_LE(probe.GetDataOffset() + 2 * static_cast<std::int64_t>(frames), limit);
    for (std::int32_t i = 0; i < frames; ++i) {
        std::int16_t v = 0;
        std::memcpy(&v, file.data() + 2 * static_cast<std::size_t>(i), 2);
        // Every frame is compared, not a selection, because the cut may fall anywhere inside the
        // third half.
        ASSERT_EQ(v, static_cast<std::int16_t>(i & 0x7FFF)) << i;
    }
}

TEST_F(TakeFilesTest, WaitingHalvesWrittenBehindTheCycleKeepTheTakeGoing) {
    context.bufferFrames = 4096;
    StartRecording({0});
    std::vector<std::int16_t> buffer(4096, 3);
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(recorder.WriteTakes(0, 0, buffer.data(), 4096, 0, 16, nullptr), S_OK) << round;
        // The counterpart of the disk that falls behind: emptying the waiting halves after each
        // buffer lets all 100 rounds succeed, 409600 frames or 819200 bytes in total.
        if (GetPendingHalves() > 0) {
            ASSERT_EQ(FlushPending(), S_OK);
        }
    }
    recorder.EndRecord();
    ASSERT_EQ(recorder.FinishTakes(), S_OK);
    // An ASSERT, because EventAt below relies on the event being there.
    ASSERT_EQ(EventStarts(0).size(), 1u);
    EXPECT_EQ(EventAt(0, 0)->GetLength(), 100 * 4096);
}

TEST_F(TakeFilesTest, TakesThatCannotBeMadeAreReportedAndNothingIsLeft) {
    struct Case {
        const char* name;
        bool folderBlocked;
        std::int32_t docBits;
        std::uint32_t report;
    };
    for (const Case& c : {Case{"folder blocked", true, 16, CTakeRecorder::kReportCannotCreate},
                          Case{"format refused", false, 0, CTakeRecorder::kReportCannotFormat}}) {
        SCOPED_TRACE(c.name);
        // Both cases share one context, so the reports and the failed flag of the first must not
        // count for the second.
        context.reports.clear();
        context.failed = false;
        // A plain file where the folder should be.
        const std::filesystem::path blocked = home.path() / "blocked";
        { std::ofstream(blocked) << "x"; }
        // In the first case the parent of the take path is a regular file, so no file can be
        // created below it. The second uses the real folder with a document word size of 0.
        context.folder = c.folderBlocked ? blocked : home.path();
        context.docBits = c.docBits;
        ASSERT_EQ(recorder.SetArmed(0, true), S_OK);
        // Opened directly and not through StartRecording, which asserts that opening succeeds.
        EXPECT_EQ(recorder.OpenTakeFiles(), CTakeRecorder::kRecordingFailed);
        EXPECT_EQ(context.reports, std::vector<std::uint32_t>{c.report});
        EXPECT_TRUE(context.failed);
        EXPECT_FALSE(recorder.TakeFile(0)->IsOpen());
        // Nothing may remain at the path the recorder had chosen, not even an empty or half-made
        // file.
        EXPECT_FALSE(std::filesystem::exists(platform::text::toUtf8(recorder.TakePath(0))));
    }
}

TEST_F(TakeFilesTest, DiscardingKeepsTakesThatHoldFrames) {
    context.channels = 2;
    StartRecording({0, 1, 2});
    const std::vector<std::int16_t> frames = {5, 6, 7, 8};
    // Only the pair is written to: its sides are disarmed before the write.
    ASSERT_EQ(recorder.SetArmed(0, false), S_OK);
    ASSERT_EQ(recorder.SetArmed(1, false), S_OK);
    ASSERT_EQ(recorder.WriteTakes(0, 0, frames.data(), 2, 0, 16, nullptr), S_OK);
    ASSERT_EQ(recorder.DiscardTakes(), S_OK);
    EXPECT_FALSE(std::filesystem::exists(platform::text::toUtf8(recorder.TakePath(0))));
    EXPECT_FALSE(std::filesystem::exists(platform::text::toUtf8(recorder.TakePath(1))));
    EXPECT_EQ(TakeFileBytes(recorder.TakePath(2)), TakeFilePacked({5, 6, 7, 8}, 2));
}

TEST_F(TakeFilesTest, ARecorderGoingAwayKeepsItsTakes) {
    std::u16string written;
    std::u16string empty;
    {
        CTakeRecorder gone;
        gone.SetContext(&context);
        ASSERT_EQ(gone.AllocateSlots(6), S_OK);
        ASSERT_EQ(gone.SetArmed(0, true), S_OK);
        // Choice 3 gets a file but no frames, to be compared with choice 0 when the recorder is
        // destroyed.
        ASSERT_EQ(gone.SetArmed(3, true), S_OK);
        ASSERT_EQ(gone.OpenTakeFiles(), S_OK);
        gone.Seek(0);
        ASSERT_EQ(gone.BeginRecord(), S_OK);
        ASSERT_EQ(gone.Arm(), S_OK);
        const std::vector<std::int16_t> frames = {9, 10, 11};
        // No call finishes or discards this take, so closing it is left entirely to the destructor
        // at the end of the block.
        ASSERT_EQ(gone.WriteTakes(0, 0, frames.data(), 3, 0, 16, nullptr), S_OK);
        // The paths are copied to strings outside the block because the recorder cannot be asked
        // once it is gone.
        written = gone.TakePath(0);
        empty = gone.TakePath(3);
    }
    EXPECT_EQ(TakeFileBytes(written), TakeFilePacked({9, 10, 11}, 2));
    EXPECT_FALSE(std::filesystem::exists(platform::text::toUtf8(empty)));
}

TEST_F(TakeFilesTest, FinishingGivesOneEventPerWindow) {
    // Windows [100, 150) and [400, 1000): the second is longer than what
    // the file holds after the first 50 frames.
    StartRecording({0, 3});
    // Drops the window that starting the recording opened, so that the pairs appended below are
    // the only ones.
    recorder.ClearPunchPoints();
    for (std::int32_t p : {100, 150, 400, 1000}) {
        recorder.AppendPunchPoint(p);
    }
    std::vector<std::int16_t> ramp(80);
    for (std::int32_t i = 0; i < 80; ++i) {
        ramp[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
    }
    // The windows take their frames from the file one after the other: 50 of the 80 go to [100,
    // 150), and the remaining 30 to [400, 1000), which asks for 600.
    ASSERT_EQ(recorder.WriteTakes(0, 0, ramp.data(), 80, 0, 16, nullptr), S_OK);
    // The counter is static and other recordings in the same run may have raised it, so names and
    // counts are compared relative to its value here.
    const std::int32_t before = CTakeRecorder::TakeCounter();
    ASSERT_EQ(recorder.FinishTakes(), S_OK);
    EXPECT_EQ(recorder.State(), CTakeRecorder::kIdle);
    EXPECT_EQ(recorder.PunchPointCount(), 0);

    EXPECT_EQ(EventStarts(0), (std::vector<std::int32_t>{100, 400}));
    EXPECT_EQ(EventAt(0, 0)->GetLength(), 50);
    EXPECT_EQ(EventAt(0, 1)->GetLength(), 30);
    std::int16_t first = -1;
    EXPECT_EQ(EventAt(0, 1)->ReadInt16Samples(0, 1, &first), 1);
    // The second event starts at frame 50 of the file, not at its document position 400, and the
    // ramp holds 50 there.
    EXPECT_EQ(first, 50);
    EXPECT_EQ(platform::text::toUtf8(EventAt(0, 0)->GetName().GetString()),
              "Take " + std::to_string(before + 1) + " (input 0)");
    // One count per event made, not per recording: two windows raise it by two, and the unwritten
    // choice 3 adds nothing.
    EXPECT_EQ(CTakeRecorder::TakeCounter(), before + 2);
    // The unwritten take leaves neither an event nor a file.
    EXPECT_TRUE(EventStarts(3).empty());
    EXPECT_FALSE(std::filesystem::exists(platform::text::toUtf8(recorder.TakePath(3))));

    // A second recording counts on; a window ending before it starts, or
    // left open, takes the rest of the file.
    for (std::int32_t end : {50, -1}) {
        SCOPED_TRACE(end);
        StartRecording({0});
        recorder.ClearPunchPoints();
        recorder.AppendPunchPoint(200);
        if (end >= 0) {
            recorder.AppendPunchPoint(end);
        }
        ASSERT_EQ(recorder.WriteTakes(0, 0, ramp.data(), 80, 0, 16, nullptr), S_OK);
        const std::int32_t counter = CTakeRecorder::TakeCounter();
        ASSERT_EQ(recorder.FinishTakes(), S_OK);
        // Only the new event is on the take track; those of the earlier recording are gone by the
        // time this one is finished.
        EXPECT_EQ(EventStarts(0), std::vector<std::int32_t>{200});
        EXPECT_EQ(EventAt(0, 0)->GetLength(), 80);
        EXPECT_EQ(CTakeRecorder::TakeCounter(), counter + 1);
    }
}

TEST_F(TakeFilesTest, MovedTakesLeaveTheTakeTrackEmpty) {
    StartRecording({0});
    const std::vector<std::int16_t> frames(40, 1);
    ASSERT_EQ(recorder.WriteTakes(0, 0, frames.data(), 40, 0, 16, nullptr), S_OK);
    recorder.EndRecord();
    ASSERT_EQ(recorder.FinishTakes(), S_OK);
    CAudTrack destination;
    // Choice 1 was not recorded, so there is nothing to move; the answer is S_FALSE and not an
    // error.
    EXPECT_EQ(recorder.MoveTakeEvents(1, &destination), S_FALSE);
    EXPECT_EQ(recorder.MoveTakeEvents(0, &destination), S_OK);
    EXPECT_EQ(destination.GetEventCount(), 1);
    // The events are moved and not copied, so the take track is empty afterwards.
    EXPECT_EQ(recorder.TakeTrack(0)->GetEventCount(), 0);
    destination.DeleteAllEvents();
}

}  // namespace
