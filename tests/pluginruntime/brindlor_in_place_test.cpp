// The in-place wrapper filter around a scripted processing object: frames cut from samples,
// positions from start times, the saved state, the tail at the end of the stream, failures
// reported as error-abort events, flushes, timing, and the plug-in's own interfaces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/com/memory_stream.h"
#include "pluginruntime/plugin_interfaces.h"
#include "tests/pluginruntime/brindlor_test_rig.h"

namespace {

using namespace brindlor_test;
using platform::com::ComPtr;

// Tests the wrapper from both ends: a static script decides how the wrapped object answers and
// records how it was called, while the rig's sink records what arrives downstream. SetUp resets
// the script and adds the factory again; a test then adjusts the script and either calls Run, for
// a connected and paused graph, or rig.Build alone when no streaming is needed. Data goes in
// through the rig's source or by direct calls on the wrapper's input pin. The script outlives each
// test, so a new script setting also has to be put back in ResetScript.
constexpr std::uint16_t kBipPcm = WAVE_FORMAT_PCM;

class BrindlorInPlaceTest : public ::testing::Test {
protected:
    // The script as a test starts: earlier tests' rigs are gone by now.
    static void ResetScript() {
        // Some tests end with altered answers: the input type test leaves acceptFormats FALSE and
        // the last one leaves noProcessor set. Without this reset the outcome of a test would
        // depend on which one ran before it.
        std::lock_guard hold(script.lock);
        script.positional = false;
        script.noProcessor = false;
        script.processAnswer = script.startAnswer = script.stopAnswer = script.acceptFormats = TRUE;
        script.stateSize = 4;
        script.state = {1, 2, 3, 4};
        script.setStateCalls = 0;
        script.tail.clear();
        script.tailCapacities.clear();
        script.busy = std::chrono::microseconds(0);
        script.processFrames.clear();
        script.positions.clear();
        script.starts = 0;
        script.stops = 0;
        factory.creates = true;
    }

    void SetUp() override {
        ResetScript();
        // Added again by every test: the class takes its own entry back.
        ASSERT_EQ(CActiveMovieManager::AddFactory(static_cast<IInPlaceFactory*>(&factory)), S_OK);
    }

    // Connected with stereo 16-bit at 44100 and paused (streaming started).
    void Run() {
        // Two channels of 16 bits make a frame of 4 bytes, the figure behind the byte and frame
        // counts in the tests. Script settings that affect building or starting must be in place
        // before this call.
        ASSERT_TRUE(rig.Build(kClass, BtAudioType(kBipPcm, 2, 44100, 16)));
        ASSERT_EQ(rig.control->Pause(), S_OK);
    }

    static inline const CLSID kClass = BtClsid(0xB1F0);
    static inline BtScript script;
    // Keeps the address of the shared script, so both are static and the script is declared first.
    // The rig, in contrast, is new for each test.
    static inline BtFactory<IInPlaceFactory> factory{kClass, &script};
    BtRig rig;

};

// 4410 bytes at 4 bytes a frame are 1102 whole frames with 2 bytes over. The plug-in is given only
// the whole frames, but the sample goes downstream at its full length.
TEST_F(BrindlorInPlaceTest, SamplesAreCutIntoWholeFramesAndPassedOnInPlace) {
    Run();
    ASSERT_EQ(rig.source->Send(4410), S_OK);
    ASSERT_EQ(script.processFrames, std::vector<std::int32_t>{1102});
    std::lock_guard hold(rig.sink->Pin().seenLock);
    EXPECT_EQ(rig.sink->Pin().lengths, std::vector<LONG>{4410});
}

TEST_F(BrindlorInPlaceTest, APositionalPlugInIsToldTheFrameOfEachTimedSample) {
    script.positional = true;
    Run();
    // Start times count units of 100 ns, so this is frame 44100 at 44100 Hz. The next value, 226
    // units, comes to 0.997 of a frame and must give 1; cutting off the fraction would give 0. A
    // call without a position is recorded as -1.
    const REFERENCE_TIME oneSecond = 10'000'000;
    const REFERENCE_TIME nearlyOneFrame = 226;
    ASSERT_EQ(rig.source->Send(400, &oneSecond), S_OK);
    ASSERT_EQ(rig.source->Send(400, &nearlyOneFrame), S_OK);
    ASSERT_EQ(rig.source->Send(400), S_OK);  // no start time: plain Process
    EXPECT_EQ(script.positions, (std::vector<std::int64_t>{44100, 1, -1}));
}

// The script is left non-positional by the reset, so even a sample with a start time is recorded
// as -1.
TEST_F(BrindlorInPlaceTest, APlugInWithoutThePositionalFaceIsCalledWithoutPositions) {
    Run();
    const REFERENCE_TIME oneSecond = 10'000'000;
    ASSERT_EQ(rig.source->Send(400, &oneSecond), S_OK);
    EXPECT_EQ(script.positions, std::vector<std::int64_t>{-1});
}

// The refusal has to show in three places: the result of Send, exactly one abort event carrying
// the same code, and a sink that received nothing. The answer is changed after Run, so starting is
// not affected.
TEST_F(BrindlorInPlaceTest, ARefusedBufferFailsTheSampleAndAbortsTheGraph) {
    Run();
    script.processAnswer = FALSE;
    EXPECT_EQ(rig.source->Send(400), E_FAIL);
    const auto events = rig.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, EC_ERRORABORT);
    EXPECT_EQ(static_cast<HRESULT>(events[0].second), E_FAIL);
    std::lock_guard hold(rig.sink->Pin().seenLock);
    EXPECT_TRUE(rig.sink->Pin().lengths.empty());
}

// The answer must be set before the graph pauses, since pausing is what starts the plug-in. Only
// the first event is checked here; further ones are allowed.
TEST_F(BrindlorInPlaceTest, ARefusedStartFailsThePauseAndAbortsTheGraph) {
    script.startAnswer = FALSE;
    ASSERT_TRUE(rig.Build(kClass, BtAudioType(kBipPcm, 2, 44100, 16)));
    EXPECT_TRUE(FAILED(rig.control->Pause()));
    const auto events = rig.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].first, EC_ERRORABORT);
}

TEST_F(BrindlorInPlaceTest, InputTypesOutsideWhatThePlugInTakesAreRefused) {
    ComPtr<IBaseFilter> filter;
    ASSERT_TRUE(rig.Build(kClass, BtAudioType(kBipPcm, 2, 44100, 16)));
    // FindPin hands back a counted reference in a plain pointer, which is why the test releases it
    // at the end.
    IPin* in = nullptr;
    ASSERT_EQ(rig.wrapper->FindPin(u"XForm In", &in), S_OK);
    struct Case {
        const char* what;
        CMediaType type;
        BOOL plugInAccepts;
        HRESULT want;
    };
    CMediaType video = BtAudioType(kBipPcm, 2, 44100, 16);
    // Each refused type differs from the accepted one in a single respect. Here the format block
    // is still valid audio, so only the major type can cause the refusal.
    video.majortype = platform::com::guidOf("73646976-0000-0010-8000-00AA00389B71");
    CMediaType compressed = BtAudioType(kBipPcm, 2, 44100, 16);
    compressed.bTemporalCompression = TRUE;
    CMediaType shortFormat = BtAudioType(kBipPcm, 2, 44100, 16);
    // The bytes are copied out first because AllocFormatBuffer may free the block that pbFormat
    // points to. Fourteen bytes end just before the bits-per-sample field.
    const std::vector<BYTE> head(shortFormat.pbFormat, shortFormat.pbFormat + 14);
    std::memcpy(shortFormat.AllocFormatBuffer(14), head.data(), head.size());
    // The 16 bytes of a format without its extra-size field are enough.
    CMediaType bare = BtAudioType(kBipPcm, 2, 44100, 16);
    const std::vector<BYTE> base(bare.pbFormat, bare.pbFormat + 16);
    std::memcpy(bare.AllocFormatBuffer(16), base.data(), base.size());
    CMediaType noFrames = BtAudioType(kBipPcm, 0, 44100, 16);  // block align 0
    const Case cases[] = {
        {"audio the plug-in takes", BtAudioType(kBipPcm, 2, 44100, 16), TRUE, S_OK},
        {"not audio", video, TRUE, S_FALSE},
        {"temporally compressed", compressed, TRUE, S_FALSE},
        {"format under 16 bytes", shortFormat, TRUE, S_FALSE},
        {"format of 16 bytes", bare, TRUE, S_OK},
        {"block align 0", noFrames, TRUE, S_FALSE},
        {"refused by the plug-in", BtAudioType(kBipPcm, 2, 44100, 16), FALSE, S_FALSE},
    };
    for (const Case& c : cases) {
        // The first and last cases use the same format and differ only in this answer, which shows
        // that the plug-in is asked as well as the wrapper's own checks.
        script.acceptFormats = c.plugInAccepts;
        EXPECT_EQ(in->QueryAccept(&c.type), c.want) << c.what;
    }
    in->Release();
}

// Runs a full round trip for a 4-byte state and an empty one, with expected sizes of 28 and 24
// bytes. The version text is written even when there is no state behind it.
TEST_F(BrindlorInPlaceTest, TheSavedStateIsTheVersionTextThenTheStateBlock) {
    ASSERT_TRUE(rig.Build(kClass, BtAudioType(kBipPcm, 2, 44100, 16)));
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(rig.wrapper.As(&persist), S_OK);
    struct Case {
        std::int32_t size;
        std::vector<std::uint8_t> state;
    };
    for (const Case& c : {Case{4, {9, 8, 7, 6}}, Case{0, {}}}) {
        {
            std::lock_guard hold(script.lock);
            script.stateSize = c.size;
            script.state = c.state;
            // Cleared for each case, so the count checked after Load belongs to that load alone.
            script.setStateCalls = 0;
        }
        ULARGE_INTEGER max{};
        ASSERT_EQ(persist->GetSizeMax(&max), S_OK);
        EXPECT_EQ(max.QuadPart, 24u + c.state.size());
        ComPtr<IStream> stream;
        ASSERT_EQ(platform::com::CreateMemoryStream(stream.GetAddressOf()), S_OK);
        ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
        std::vector<std::uint8_t> bytes;
        ASSERT_EQ(platform::com::GetMemoryStreamBytes(stream.Get(), &bytes), S_OK);
        std::vector<std::uint8_t> want;
        for (char ch : std::string("00000000000 ")) {
            want.push_back(static_cast<std::uint8_t>(ch));
            want.push_back(0);
        }
        want.insert(want.end(), c.state.begin(), c.state.end());
        EXPECT_EQ(bytes, want) << "state of " << c.size;

        ComPtr<IStream> back;
        // Loads back exactly the bytes just saved, so the format written and the format read are
        // held to each other.
        ASSERT_EQ(platform::com::CreateMemoryStream(bytes, back.GetAddressOf()), S_OK);
        ASSERT_EQ(persist->Load(back.Get()), S_OK);
        // A state of no bytes is not handed to the plug-in at all.
        EXPECT_EQ(script.setStateCalls, c.size == 0 ? 0 : 1);
    }
}

TEST_F(BrindlorInPlaceTest, TheTailIsDeliveredUntilThePlugInSaysNoThenEndOfStreamGoesOn) {
    Run();
    {
        std::lock_guard hold(script.lock);
        // Each entry is the number of frames one tail call yields: 100 and 7 frames become samples
        // of 400 and 28 bytes. The third call finds the list used up and says no, which is why
        // three capacities are recorded for two deliveries.
        script.tail = {100, 7};
    }
    IPin* in = nullptr;
    ASSERT_EQ(rig.wrapper->FindPin(u"XForm In", &in), S_OK);
    EXPECT_EQ(in->EndOfStream(), S_OK);
    {
        std::lock_guard hold(rig.sink->Pin().seenLock);
        // Block align 4: the tail's frames are whole frames of the delivery buffer.
        EXPECT_EQ(rig.sink->Pin().lengths, (std::vector<LONG>{400, 28}));
    }
    // The buffers are the source's size: 8192 bytes are 2048 frames.
    EXPECT_EQ(script.tailCapacities, (std::vector<std::int32_t>{2048, 2048, 2048}));
    EXPECT_EQ(rig.sink->Pin().endOfStreams.load(), 1);

    // A tail that says no at once delivers nothing; end of stream still goes downstream.
    EXPECT_EQ(in->EndOfStream(), S_OK);
    EXPECT_EQ(rig.sink->Pin().endOfStreams.load(), 2);
    {
        std::lock_guard hold(rig.sink->Pin().seenLock);
        EXPECT_EQ(rig.sink->Pin().lengths.size(), 2u);
    }
    // A tail that claims more frames than its buffer holds is a fault: nothing is delivered.
    {
        std::lock_guard hold(script.lock);
        // One frame more than the 2048 the buffer holds. The call fails and the sink's list stays
        // at two samples, yet end of stream is still passed on, as the count of 3 below shows.
        script.tail = {2049};
    }
    EXPECT_EQ(in->EndOfStream(), E_FAIL);
    {
        std::lock_guard hold(rig.sink->Pin().seenLock);
        EXPECT_EQ(rig.sink->Pin().lengths.size(), 2u);
    }
    EXPECT_EQ(rig.sink->Pin().endOfStreams.load(), 3);
    in->Release();
}

// Follows the start and stop counts through a flush: pausing gives 1 start, BeginFlush 1 stop,
// EndFlush a second start, and the final Stop a second stop. The plug-in therefore ends with as
// many stops as starts.
TEST_F(BrindlorInPlaceTest, AFlushStopsAndRestartsThePlugInAndIsPassedOn) {
    Run();
    ASSERT_EQ(script.starts.load(), 1);
    IPin* in = nullptr;
    ASSERT_EQ(rig.wrapper->FindPin(u"XForm In", &in), S_OK);
    EXPECT_EQ(in->BeginFlush(), S_OK);
    EXPECT_EQ(script.stops.load(), 1);
    EXPECT_EQ(rig.sink->Pin().flushes.load(), 1);
    EXPECT_EQ(in->EndFlush(), S_OK);
    EXPECT_EQ(script.starts.load(), 2);
    in->Release();
    ASSERT_EQ(rig.control->Stop(), S_OK);
    EXPECT_EQ(script.stops.load(), 2);
}

TEST_F(BrindlorInPlaceTest, TheMeterMeasuresProcessingTimePerSecondOfAudio) {
    Run();
    ComPtr<IPlugInCpuMeter> meter;
    ASSERT_EQ(rig.wrapper.As(&meter), S_OK);
    EXPECT_EQ(meter->EnableTiming(FALSE), FALSE);  // the state it has: unchanged
    // The return value is the state after the call, so switching on twice gives TRUE both times.
    EXPECT_EQ(meter->EnableTiming(TRUE), TRUE);
    EXPECT_EQ(meter->EnableTiming(TRUE), TRUE);
    script.busy = std::chrono::microseconds(2000);
    // 2048 frames at 44100 are 46 ms of audio, processed in at least 2 ms.
    ASSERT_EQ(rig.source->Send(2048 * 4), S_OK);
    // 2 ms of work for 46.4 ms of audio is a load of about 0.043, just above the lower bound. The
    // upper bound is very wide because a busy machine can stretch the measured time.
    const float load = meter->GetLoad();
    EXPECT_GE(load, 0.04f);
    EXPECT_LT(load, 20.0f);
    meter->ResetTiming();
    EXPECT_EQ(meter->GetLoad(), 0.0f);
    // Switched off, nothing more is measured.
    EXPECT_EQ(meter->EnableTiming(FALSE), FALSE);
    // The script still spends 2 ms on each buffer, so a load of 0 here means that timing is off,
    // not that there was nothing to measure.
    ASSERT_EQ(rig.source->Send(2048 * 4), S_OK);
    EXPECT_EQ(meter->GetLoad(), 0.0f);
}

// The private interface is requested from the wrapper, and the answer of 42 comes from the object
// inside. The class id reported for saving is the plug-in's registered one.
TEST_F(BrindlorInPlaceTest, InterfacesTheWrapperDoesNotKnowReachThePlugInsObject) {
    ASSERT_TRUE(rig.Build(kClass, BtAudioType(kBipPcm, 2, 44100, 16)));
    ComPtr<IBtPrivateFace> face;
    ASSERT_EQ(rig.wrapper.As(&face), S_OK);
    EXPECT_EQ(face->Answer(), 42);
    CLSID id{};
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(rig.wrapper.As(&persist), S_OK);
    ASSERT_EQ(persist->GetClassID(&id), S_OK);
    EXPECT_EQ(id, kClass);
}

// Uses the class object directly, with no graph. The two failures must stay distinct: no object at
// all gives E_OUTOFMEMORY, while an object lacking the processing interface gives E_NOINTERFACE.
// Neither may leave a filter behind.
TEST_F(BrindlorInPlaceTest, AnObjectThatCannotBeMadeOrHasNoProcessingFaceMakesNoFilter) {
    ComPtr<IClassFactory> classObject;
    ASSERT_EQ(CActiveMovieManager::GetClassObject(kClass, platform::com::uuidof<IClassFactory>(),
                                                  platform::com::ppvArg(classObject.GetAddressOf())),
              S_OK);
    ComPtr<IBaseFilter> filter;
    factory.creates = false;
    EXPECT_EQ(classObject->CreateInstance(nullptr, platform::com::uuidof<IBaseFilter>(),
                                          platform::com::ppvArg(filter.GetAddressOf())),
              E_OUTOFMEMORY);
    // Creation has to work again, or the second call would fail at the first step and never reach
    // the interface check.
    factory.creates = true;
    script.noProcessor = true;
    EXPECT_EQ(classObject->CreateInstance(nullptr, platform::com::uuidof<IBaseFilter>(),
                                          platform::com::ppvArg(filter.GetAddressOf())),
              E_NOINTERFACE);
    EXPECT_EQ(filter, nullptr);
}

}  // namespace
