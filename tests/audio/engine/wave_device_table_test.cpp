// The device table on scripted devices: opening (no device, first-run
// profiling, devices switched off by the user), pairing, the format checks
// with their fall-backs, buffer sizing, format changes and the transitions.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "audio/data/aud_document.h"
#include "audio/engine/config.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/hw_device_ops.h"
#include "audio/engine/wave_device_table.h"
#include "audio/data/last_audio_error.h"
#include "foundation/text/string_helpers.h"
#include "model/seq/active_seq.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/clock.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_wave_core.h"
#include "tests/support/scripted_wave_core.h"
#include "tests/support/test_audio_graph.h"

namespace {

using vexil_test::FakeWaveCore;
using vexil_test::ScriptedCore;

// Runs a real CWaveDeviceTable and CConfig against a scripted core whose fields decide which
// devices exist and what their opens answer. A test fills the core's lists, then builds the
// configuration from them and attaches it to the table, usually through Setup; from there the
// order is Open, activate, Prepare, Start, Stop. The prompts, audio thread and profiler are
// doubles that record what the table asks of them. Results are read from these, from the table and
// from the settings file, while a background thread moves the manual clock so that retry waits
// cost no real time.
class RecordingPrompts : public IDeviceTablePrompts {
public:
    // 1 has the refused devices switched off in the settings; 2 leaves them on.
    std::int32_t answer = 2;
    std::vector<std::vector<std::u16string>> asked;
    std::vector<std::uint32_t> shown;
    // Filled together with shown, so texts[i] is the text of message shown[i].
    std::vector<std::u16string> texts;
    std::int32_t AskAboutRefusedDevices(const std::vector<std::u16string>& names) override {
        asked.push_back(names);
        return answer;
    }
    void ShowMessage(std::uint32_t id, const std::u16string& text) override {
        shown.push_back(id);
        texts.push_back(text);
    }
};

// Counts the table's requests and runs no worker, so a test can tell how often the table stopped
// and restarted its thread while nothing else touches the devices.
class CountingThread : public IAudioThreadControl {
public:
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    HRESULT Start() override {
        ++starts;
        return S_OK;
    }
    HRESULT Stop() override {
        ++stops;
        return S_OK;
    }
};

// Answers true without measuring anything. Setup marks its settings as profiled, so runs matters
// to the test that writes an unmarked file.
class CountingProfiler : public IAutomaticProfiler {
public:
    int runs = 0;
    bool RunAutomatic() override {
        ++runs;
        return true;
    }
};

class DeviceTableTest : public vexil_test::AudIniTest {
protected:
    void SetUp() override {
        // Waits between busy answers pass on the manual clock as soon as they begin.
        ticker_ = std::thread([this] {
            // Polls instead of blocking: as soon as a thread is in a timed wait on the clock, time
            // jumps by 250 ms, the same gap the table leaves between tries of a busy output.
            while (!stop_) {
                if (clock.timedWaiters() > 0) {
                    clock.advance(250);
                } else {
                    std::this_thread::yield();
                }
            }
        });
        // No call hands the core to the table itself, so it is installed as the current core
        // before the table is used, and the former one is put back in TearDown.
        previous_ = GetCurrentWaveCore();
        SetCurrentWaveCore(&core);
        table.SetPrompts(&prompts);
        table.SetAudioThread(&thread);
        table.SetProfiler(&profiler);
    }
    void TearDown() override {
        // Shutdown comes first because the blocks must all be back before they are counted. The
        // ticker is joined last, so that a wait on the clock during Shutdown would still end, and
        // before the members it uses are destroyed.
        table.Shutdown();
        EXPECT_EQ(core.liveBlocks, 0);
        SetCurrentWaveCore(previous_);
        stop_ = true;
        ticker_.join();
    }
    // One card with a stereo output and input, the settings file as given
    // after a [Wave] section marked as profiled.
    void Setup(const std::string& wave, const std::string& rest = "") {
        // The core's device lists have to be filled before this point, because the configuration's
        // tables are built from them here. The profiled mark keeps Open from running the profiler.
        // A test may call Setup again to go on with other devices or settings.
        Write("[Wave]\nProfiledMME=1\n" + wave + "\n" + rest);
        ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
        config.LoadOrSave(false);
        table.Attach(&config);
    }
    // The audio graph's renderers mark the records they use.
    void ActivateAll() {
        for (std::int32_t i = 0; i < table.OutputCount(); ++i) {
            table.GetOutputDevice(i)->SetActive(1);
        }
        for (std::int32_t i = 0; i < table.InputCount(); ++i) {
            table.GetInputDevice(i)->SetActive(1);
        }
    }
    // To be called before Setup. The output and input of a card share the word before the first
    // space, which is what pairs them.
    void TwoCards() {
        core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Alpha Out"),
                        FakeWaveCore::Caps(kCoreKindWave, u"Beta Out")};
        core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Alpha In"),
                       FakeWaveCore::Caps(kCoreKindWave, u"Beta In")};
    }

    ScriptedCore core;
    CConfig config;
    CWaveDeviceTable table;
    RecordingPrompts prompts;
    CountingThread thread;
    CountingProfiler profiler;

    platform::ManualClock clock;

private:
    CWaveCore* previous_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread ticker_;
};

TEST_F(DeviceTableTest, OpenWithoutAPlaybackDeviceFails) {
    TwoCards();
    // The map's keys count from 1 while the core counts devices from 0, so these two switch off
    // outputs 0 and 1.
    Setup("", "[DriverMap.NT]\nUseWaveOut1=0\nUseWaveOut2=0\n");
    EXPECT_EQ(table.Open(), kNoUsableDevice);
    EXPECT_EQ(table.OutputCount(), 0);
    // Both inputs are still switched on in the settings, yet none is listed when there is no
    // output to play through.
    EXPECT_EQ(table.InputCount(), 0);

    // The outputs are enabled again here; this time the refusal comes from a timing output of -1,
    // which names no device.
    Setup("DriverID=-1\n");
    EXPECT_EQ(table.Open(), kNoUsableDevice);
}

TEST_F(DeviceTableTest, FirstRunProfilesOnceThenOpens) {
    TwoCards();
    // Written directly instead of through Setup, because an empty file lacks the profiled mark and
    // so counts as a first run.
    Write("");
    ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
    config.LoadOrSave(false);
    table.Attach(&config);
    ASSERT_EQ(table.Open(), S_OK);
    EXPECT_EQ(profiler.runs, 1);
    // Open itself puts the mark into the file, which is what keeps later runs from profiling
    // again.
    EXPECT_NE(Read().find("ProfiledMME=1"), std::string::npos);
    EXPECT_EQ(table.OutputCount(), 2);
    EXPECT_EQ(table.InputCount(), 2);
    EXPECT_NE(table.GetOutputDevice(0)->block, nullptr);
}

TEST_F(DeviceTableTest, DevicesSwitchedOffByTheUserAreLeftOutOnTheNextPass) {
    TwoCards();
    core.outScript[1].refuseAll = true;
    core.outScript[1].busyAnswers = 0;
    Setup("");
    // With this answer Open switches the refused output off and makes another pass over the
    // remaining devices. That pass refuses nothing, so the user is asked only once and Open
    // succeeds.
    prompts.answer = 1;
    ASSERT_EQ(table.Open(), S_OK);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0], (std::vector<std::u16string>{u"Beta Out"}));
    EXPECT_EQ(table.OutputCount(), 1);
    EXPECT_EQ(table.GetOutputDevice(0)->device, 0);
    // Core output 1 is number 2 in the settings.
    EXPECT_NE(Read().find("UseWaveOut2=0"), std::string::npos);
}

TEST_F(DeviceTableTest, PairingByNameAndByTheTextBeforeTheFirstSpace) {
    struct Case {
        const char16_t* out;
        const char16_t* in;
        std::int32_t paired;
    };
    const Case cases[] = {
        {u"Card", u"Card", 0},              // equal names
        {u"Delta Out", u"Delta In", 0},     // second pass: same first word
        {u"Delta", u"Delta In", -1},        // one name without a space
        {u"Delt Out", u"Delta In", -1},     // first words of other lengths
        {u"Alpha Out", u"Omega Out", -1},   // different first words
    };
    for (const Case& c : cases) {
        core.outputs = {FakeWaveCore::Caps(kCoreKindWave, c.out)};
        core.inputs = {FakeWaveCore::Caps(kCoreKindWave, c.in)};
        Setup("");
        ASSERT_EQ(table.PairDevices(), S_OK);
        EXPECT_EQ(table.PairedInput(0), c.paired) << std::u16string(c.out).size();
    }
    // An input already paired is not offered again; kinds must agree.
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card"),
                    FakeWaveCore::Caps(kCoreKindWave, u"Card"),
                    FakeWaveCore::Caps(kCoreKindWave, u"Card X")};
    // Output 0 takes the input named Card, so output 1 finds it used although the names are equal.
    // Output 2 shares its first word with Card Y, but that input is of the kernel streaming kind
    // and the output is not.
    core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card"),
                   FakeWaveCore::Caps(kCoreKindKernelStreaming, u"Card Y", u"Card Y")};
    Setup("");
    ASSERT_EQ(table.PairDevices(), S_OK);
    EXPECT_EQ(table.PairedInput(0), 0);
    EXPECT_EQ(table.PairedInput(1), -1);
    EXPECT_EQ(table.PairedInput(2), -1);
}

TEST_F(DeviceTableTest, TimingDevicesFromTheSettingsAndInputsOnly) {
    TwoCards();
    // DriverID and WaveInID choose the timing output and input, counted from 0; -1 means none.
    Setup("DriverID=1\nWaveInID=-1\n");
    ASSERT_EQ(table.Open(), S_OK);
    ActivateAll();
    ASSERT_EQ(table.Prepare(0), S_OK);
    EXPECT_EQ(table.TimingOutputIndex(), 1);
    EXPECT_EQ(table.TimingInput(), nullptr);
    // The audio thread is started by Prepare; Start has not been called yet.
    EXPECT_EQ(thread.starts, 1);
    ASSERT_EQ(table.Stop(), S_OK);

    // No output in use: the first output of the timing input's driver is
    // made active and opened.
    Setup("DriverID=0\nWaveInID=1\n");
    ASSERT_EQ(table.Open(), S_OK);
    // Only input 1 is active, so Prepare has to supply an output. It takes output 1, on the
    // input's card, although the settings name output 0 as the timing output.
    table.GetInputDevice(1)->SetActive(1);
    ASSERT_EQ(table.Prepare(1), S_OK);
    EXPECT_EQ(table.openInputCount, 1);
    EXPECT_EQ(table.openOutputCount, 1);
    EXPECT_TRUE(table.GetOutputDevice(1)->IsOpen());
    EXPECT_EQ(table.TimingInput(), table.GetInputDevice(1));
}

TEST_F(DeviceTableTest, StereoRefusedMonoTakenSavesAOneChannelProfile) {
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    core.inScript[0].refuseStereo = true;
    core.outScript[0].refuseStereo = true;
    Setup("");
    ASSERT_EQ(table.Open(), S_OK);
    EXPECT_EQ(prompts.shown, (std::vector<std::uint32_t>{kMsgProfilesLoweredToMono}));
    EXPECT_EQ(config.Tables().Profile(0).channelCount, 1);
    EXPECT_NE(Read().find("Interleave=1"), std::string::npos);
    // A one-channel input offers a single choice, where a stereo input offers three.
    EXPECT_EQ(table.GetInputChoices(0, nullptr), 1);
}

TEST_F(DeviceTableTest, BusyOutputIsRetriedForUpToEightTries) {
    // Eight busy answers use up the stereo tries; the ninth open is the mono try.
    for (const auto& [busy, refused] : {std::pair{7, false}, std::pair{9, true}}) {
        core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
        // A fresh script, so that neither leftover busy answers nor refusals of the row before
        // reach this one.
        core.outScript[0] = {};
        core.outScript[0].busyAnswers = busy;
        Setup("");
        const std::uint64_t before = clock.nowMs();
        EXPECT_EQ(table.Open(), S_OK) << busy;
        EXPECT_EQ(table.RefusedOutputs().count(0) != 0, refused) << busy;
        EXPECT_EQ(prompts.asked.size(), refused ? 1u : 0u) << busy;
        // Seven busy answers mean seven waits, 7 * 250 = 1750 ms. Nine give the same bound,
        // because eight stereo tries have seven waits between them. It is only a lower bound,
        // since the ticker decides when the clock moves.
        EXPECT_GE(clock.nowMs() - before, static_cast<std::uint64_t>(busy < 8 ? busy : 7) * 250);
        // asked and the open table outlive a row, so both are cleared to let the next one count
        // from zero.
        prompts.asked.clear();
        table.Shutdown();
    }
}

TEST_F(DeviceTableTest, TheCoresDefaultFormatIsTakenWhenTheConfiguredOneIsRefused) {
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    core.outScript[0].refusedRates = {48000};
    // The core offers 44100 Hz with 32 bits as its default, and the message names both values. The
    // settings, however, receive 24 bits instead of 32, as the checks below show.
    core.defaultBits = 32;
    core.outScript[0].refusedBits = {};
    Setup("DefaultSampleRate=48000\nBitsPerSample=16\n");
    ASSERT_EQ(table.Open(), S_OK);
    ASSERT_EQ(prompts.shown, (std::vector<std::uint32_t>{kMsgDefaultFormatTaken}));
    EXPECT_NE(prompts.texts[0].find(u"44100"), std::u16string::npos);
    EXPECT_NE(prompts.texts[0].find(u"32"), std::u16string::npos);
    std::int32_t rate = 0;
    std::int32_t bits = 0;
    config.GetDefaultSampleRate(&rate);
    config.GetBitsPerSample(&bits);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(bits, 24);
    EXPECT_NE(Read().find("BitsPerSample=24"), std::string::npos);
}

TEST_F(DeviceTableTest, RefusedDevicesSwitchedOffOnTheUsersWord) {
    TwoCards();
    core.outScript[1].refuseAll = true;
    core.inScript[1].refuseAll = true;
    Setup("");
    ASSERT_EQ(table.Open(), S_OK);  // headless-style answer 2 first: devices stay
    EXPECT_EQ(table.OutputCount(), 2);
    prompts.answer = 1;
    // Reopening after Shutdown repeats the checks on settings that answer 2 left as they were.
    // This time answer 1 removes the output and the input of the second card.
    table.Shutdown();
    ASSERT_EQ(table.Open(), S_OK);
    EXPECT_EQ(table.OutputCount(), 1);
    EXPECT_EQ(table.InputCount(), 1);
    const std::string file = Read();
    EXPECT_NE(file.find("UseWaveOut2=0"), std::string::npos);
    EXPECT_NE(file.find("UseWaveIn2=0"), std::string::npos);
}

TEST_F(DeviceTableTest, SynchronousTimingDeviceIsDroppedFromTheSettings) {
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    core.outputs[0].support = 0x10;
    Setup("");
    EXPECT_EQ(table.Open(), kNoUsableDevice);
    // Open replaces the timing output with -1, the value that makes the next Open fail too until
    // another device is chosen.
    EXPECT_NE(Read().find("DriverID=-1"), std::string::npos);
}

TEST_F(DeviceTableTest, FormatFallsBackTo44100And16BitsOrFails) {
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    Setup("");
    ASSERT_EQ(table.Open(), S_OK);
    // Refused only after Open, so that Open succeeds at 44100 and VerifyTimingDevices is the first
    // to meet the refusal.
    core.outScript[0].refusedRates = {96000};
    config.SetDefaultSampleRate(96000);
    EXPECT_EQ(table.VerifyTimingDevices(), S_OK);
    EXPECT_EQ(prompts.shown, (std::vector<std::uint32_t>{kMsgFellBackTo44100}));
    EXPECT_EQ(table.SampleRate(), 44100);
    std::int32_t rate = 0;
    // The fall-back is written back to the configuration as well, not just used by the table.
    config.GetDefaultSampleRate(&rate);
    EXPECT_EQ(rate, 44100);

    prompts.shown.clear();
    // With the fall-back rate refused too there is nothing left to try, so the check fails with a
    // message of its own.
    core.outScript[0].refusedRates = {96000, 44100};
    config.SetDefaultSampleRate(96000);
    EXPECT_EQ(table.VerifyTimingDevices(), kNoUsableDevice);
    EXPECT_EQ(prompts.shown, (std::vector<std::uint32_t>{kMsgNoFormatWorks}));
}

TEST_F(DeviceTableTest, BufferSizesFromTheLatencyAndTheDriversTransferSize) {
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    Setup("LatencyMsec=100\n");
    std::string keys;
    for (std::int32_t r : config.SampleRateList()) {
        // Each rate in the list gets the same transfer size of 441 frames, so the result does not
        // depend on which entry is looked up.
        keys += "NT.DMA." + std::to_string(r) + "=441 441 441 441\n";
    }
    // The keys belong in the section of profile 0, whose name is known only once Setup has built
    // the tables, so the file is extended afterwards and before Open. The name is narrowed
    // character by character, which keeps it intact only if it is plain ASCII.
    Write(Read() + "[" + std::string(config.Tables().Profile(0).sectionName.begin(),
                                      config.Tables().Profile(0).sectionName.end()) +
          "]\n" + keys);
    ASSERT_EQ(table.Open(), S_OK);
    ActivateAll();
    ASSERT_EQ(table.Prepare(1), S_OK);
    std::int32_t mix = 0;
    std::int32_t smallest = 0;
    table.ComputeBufferSizes(&mix, &smallest);
    // 4851 is eleven transfers of 441 frames. A quarter of it, 1212 in whole numbers, is added to
    // make 6063 frames, and at 2 channels of 2 bytes that is 24252 bytes.
    EXPECT_EQ(mix, (4851 / 4 + 4851) * 2 * 2);
    EXPECT_EQ(smallest, 4);
    // 100 ms at 44100 Hz is 4410 frames, exactly ten transfers of 441, so rounding takes nothing
    // away. A quarter of it is 1102 in whole frames.
    EXPECT_EQ(table.BufferFrames(), 4410);
    EXPECT_EQ(table.QuarterBufferFrames(), 1102);
    EXPECT_EQ(table.BuffersPerCheck(), 3);
    // 24252 / 4 gives back the 6063 frames, and the scratch space holds 8 bytes for each: 48504.
    EXPECT_EQ(table.ScratchBytes(), static_cast<std::size_t>(mix / 4 * 8));

    // A rate so low that 1 ms holds no frame keeps one frame.
    table.SetFormat(400, 16);
    config.SetLatencyMsec(0, 1);
    ASSERT_EQ(table.ComputeBufferFrames(), S_OK);
    // 400 frames per second over 1 ms is 0.4 of a frame, which whole numbers would turn into an
    // empty buffer.
    EXPECT_EQ(table.BufferFrames(), 1);
    EXPECT_EQ(table.BuffersPerCheck(), 8);
}

TEST_F(DeviceTableTest, PendingGraphRebuildLeavesTheBufferFramesUnrounded) {
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    Setup("LatencyMsec=100\n");
    ASSERT_EQ(table.Open(), S_OK);
    ActivateAll();
    ASSERT_EQ(table.Prepare(0), S_OK);
    // The profile's entries (4096 frames, nothing profiled) round 4410 down to 4096.
    ASSERT_EQ(table.ComputeBufferFrames(), S_OK);
    EXPECT_EQ(table.BufferFrames(), 4096);

    // Up to here no audio document was active, and that counts as no pending rebuild: the frames
    // were rounded.
    automation_test::FakeAutomationDoc automation;
    auto topology = std::make_unique<vexil_test::ScriptedTopology>();
    vexil_test::ScriptedTopology* graph = topology.get();
    CAudDocument* doc = CAudDocument::Create(&automation, 44100, 16, 0, std::move(topology));
    ASSERT_NE(doc, nullptr);
    SetActiveAudioDocument(doc);
    // A graph that cannot be rendered stands for the pending rebuild. The table asks the active
    // document at each computation, so switching this back to TRUE brings the rounding back
    // without reopening anything.
    graph->renderable = FALSE;
    ASSERT_EQ(table.ComputeBufferFrames(), S_OK);
    EXPECT_EQ(table.BufferFrames(), 4410);
    graph->renderable = TRUE;
    ASSERT_EQ(table.ComputeBufferFrames(), S_OK);
    EXPECT_EQ(table.BufferFrames(), 4096);
    // The document has to stop being the active one before it is deleted, because the table still
    // runs through Shutdown in TearDown.
    SetActiveAudioDocument(nullptr);
    doc->Delete();
}

// A new configuration keeps the engine's rate while the active project holds
// audio; otherwise the default rate is taken and the project's audio
// document is told the format, even when it is locked to another one.
TEST_F(DeviceTableTest, ApplyConfigurationKeepsTheRateOfAProjectThatHoldsAudio) {
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    Setup("");
    ASSERT_EQ(table.Open(), S_OK);
    ASSERT_EQ(table.SampleRate(), 44100);
    ASSERT_EQ(config.SetDefaultSampleRate(48000), S_OK);

    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc seqAutomation;
    vexil_test::FakeAudioDocumentFactory documents{&journal};
    documents.defaultAutomationDoc = &seqAutomation;
    vexil_test::FakeSeqEngineState engine{&journal};
    vexil_test::FakeSeqAudBridgeFactory bridges;
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    CTrack* audioTrack = CTrack::CreateTrack(seq, 1, -1, 1);
    CTrack* midiTrack = CTrack::CreateTrack(seq, 2, 0, 1);
    ASSERT_TRUE(audioTrack && midiTrack);
    documents.last->topology.tracks = {1, 2};
    CStream* audioStream = CStream::CreateStream(audioTrack, 0, CStream::kTrackStream);
    CStream* midiStream = CStream::CreateStream(midiTrack, 0, CStream::kTrackStream);
    ASSERT_TRUE(audioStream && midiStream);
    CEvent wave{vexil_test::FakeAudioEvent(100)};
    // This event stays in place for all the rows. The first row shows that it does not hold the
    // rate, because it lies on the MIDI track.
    ASSERT_EQ(midiStream->InsertEvent(0, wave), 1);
    SetActiveSeq(seq);

    automation_test::FakeAutomationDoc automation;
    auto topology = std::make_unique<vexil_test::ScriptedTopology>();
    vexil_test::ScriptedTopology* graph = topology.get();
    CAudDocument* doc = CAudDocument::Create(&automation, 44100, 24, 0, std::move(topology));
    ASSERT_NE(doc, nullptr);
    SetActiveAudioDocument(doc);

    struct Case {
        const char* what;
        std::uint32_t trackBuses;
        BOOL renderable;
        bool audioEvent;
        bool keeps;
    };
    // The row that inserts an audio event has to be the last: the event is never removed and would
    // make any later row keep its rate.
    const Case cases[] = {
        {"events only on a MIDI track, an empty audio stream", 0, TRUE, false, false},
        {"the graph has track streams", 2, TRUE, false, true},
        {"a graph rebuild is pending", 0, FALSE, false, true},
        {"an audio track has an event", 0, TRUE, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the engine back to 44100 Hz and 16 bits and the document to a locked 44100 Hz and
        // 24 bits, since a row that does not keep the rate changes both. The configured default
        // stays at 48000 throughout.
        ASSERT_EQ(table.ChangeFormat(44100, 16), S_OK);
        ASSERT_TRUE(doc->SetSampleRate(44100, true));
        ASSERT_TRUE(doc->SetBitDepth(24, true));
        graph->trackBuses = c.trackBuses;
        graph->renderable = c.renderable;
        if (c.audioEvent) {
            ASSERT_EQ(audioStream->InsertEvent(0, wave), 1);
        }
        EXPECT_EQ(table.ApplyConfiguration(), S_OK);
        EXPECT_EQ(table.SampleRate(), c.keeps ? 44100 : 48000);
        EXPECT_EQ(table.GetOutputDevice(0)->block->Format().Format.nSamplesPerSec,
                  c.keeps ? 44100u : 48000u);
        EXPECT_EQ(doc->GetSampleRate(), c.keeps ? 44100 : 48000);
        // The document's 24 bits survive only where the rate is kept; otherwise it takes the
        // engine's 16 bits along with the new rate. The lock itself remains in both cases.
        EXPECT_EQ(doc->GetBitDepth(), c.keeps ? 24 : 16);
        EXPECT_TRUE(doc->IsSampleRateLocked());
    }

    // Without an active project the default rate is taken as well.
    SetActiveSeq(nullptr);
    SetActiveAudioDocument(nullptr);
    ASSERT_EQ(table.ChangeFormat(44100, 16), S_OK);
    EXPECT_EQ(table.ApplyConfiguration(), S_OK);
    EXPECT_EQ(table.SampleRate(), 48000);
    doc->Delete();
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
}

TEST_F(DeviceTableTest, ChangeFormatStopsAndRestartsOnlyForANewFormat) {
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    Setup("");
    ASSERT_EQ(table.Open(), S_OK);
    ActivateAll();
    ASSERT_EQ(table.Prepare(0), S_OK);
    ASSERT_EQ(table.Start(0), S_OK);
    // The table already has this format, so the call succeeds without stopping anything.
    EXPECT_EQ(table.ChangeFormat(44100, 16), S_OK);
    EXPECT_EQ(thread.stops, 0);
    EXPECT_EQ(table.GetState(), CWaveDeviceTable::kRunning);

    EXPECT_EQ(table.ChangeFormat(48000, 16), S_OK);
    EXPECT_EQ(thread.stops, 1);
    // One start from the first Prepare and one from the restart. The change goes back to the
    // running state by itself, so a caller need not prepare or start again.
    EXPECT_EQ(thread.starts, 2);
    EXPECT_EQ(table.GetState(), CWaveDeviceTable::kRunning);
    EXPECT_EQ(table.SampleRate(), 48000);
    EXPECT_EQ(table.GetOutputDevice(0)->block->Format().Format.nSamplesPerSec, 48000u);
    EXPECT_EQ(core.restarts, 2);
}

// A relocation keeps where the first output stood, but only while that
// output is in use; clearing the flag keeps the position.
TEST_F(DeviceTableTest, ARelocationKeepsTheFirstActiveOutputsPosition) {
    TwoCards();
    Setup("");
    ASSERT_EQ(table.Open(), S_OK);
    EXPECT_FALSE(table.Relocated());
    table.GetOutputDevice(0)->position = 1234;
    table.GetOutputDevice(1)->position = 99;
    // Output 1 is in use and stands at 99, but it is no substitute for the first output: the kept
    // position stays 0.
    table.GetOutputDevice(1)->SetActive(1);
    table.NotifyRelocated(true);
    EXPECT_TRUE(table.Relocated());
    EXPECT_EQ(table.RelocatedPosition(), 0);  // the first output is not in use

    table.GetOutputDevice(0)->SetActive(1);
    table.NotifyRelocated(true);
    EXPECT_EQ(table.RelocatedPosition(), 1234);
    table.GetOutputDevice(0)->position = 5;
    table.NotifyRelocated(false);
    EXPECT_FALSE(table.Relocated());
    EXPECT_EQ(table.RelocatedPosition(), 1234);
}

TEST_F(DeviceTableTest, TransitionsLoopRangeAndInputChoices) {
    TwoCards();
    Setup("");
    // Start is refused before the table has been opened and prepared.
    EXPECT_EQ(table.Start(0), E_UNEXPECTED);
    ASSERT_EQ(table.Open(), S_OK);
    ActivateAll();
    ASSERT_EQ(table.Prepare(0), S_OK);
    // Preparing twice is accepted as long as the table is not running; after Start the same call
    // is refused.
    EXPECT_EQ(table.Prepare(0), S_OK);
    // Starting a device starts its dither afresh.
    table.GetOutputDevice(1)->dither.channel[0].feedback = 0.25;
    table.GetInputDevice(0)->dither.channel[1].errors[3] = -0.5;
    ASSERT_EQ(table.Start(1), S_OK);
    EXPECT_EQ(table.GetOutputDevice(1)->dither.channel[0].feedback, 0.0);
    EXPECT_EQ(table.GetInputDevice(0)->dither.channel[1].errors[3], 0.0);
    // Starting a running table succeeds but does nothing to the devices: the restarts stay at 2,
    // one for each output.
    EXPECT_EQ(table.Start(1), S_OK);
    EXPECT_EQ(core.restarts, 2);
    EXPECT_EQ(table.Prepare(0), E_UNEXPECTED);
    EXPECT_EQ(config.PrepareForChange(), S_OK);  // the process table is closed
    // The configuration agreed because it asks the process's own table. This local one is running,
    // so it refuses both calls until Stop.
    EXPECT_EQ(table.PrepareForChange(), E_UNEXPECTED);
    EXPECT_EQ(table.ApplyConfiguration(), E_UNEXPECTED);
    ASSERT_EQ(table.Stop(), S_OK);
    EXPECT_EQ(table.GetState(), CWaveDeviceTable::kClosed);
    EXPECT_EQ(table.openOutputCount, 0);
    // Closed: a new latency is applied to the buffer sizes.
    const std::int32_t mix = table.MixBufferBytes();
    config.SetLatencyMsec(0, 300);
    EXPECT_EQ(table.ApplyConfiguration(), S_OK);
    EXPECT_GT(table.MixBufferBytes(), mix);

    // An empty range is refused, while a start of -1 is accepted and comes back unchanged.
    EXPECT_EQ(table.SetEngineLoopRange(100, 100), E_INVALIDARG);
    EXPECT_EQ(table.SetEngineLoopRange(-1, 100), S_OK);
    std::int32_t s = 0;
    std::int32_t e = 0;
    EXPECT_EQ(table.GetEngineLoopRange(&s, nullptr), E_POINTER);
    EXPECT_EQ(table.GetEngineLoopRange(&s, &e), S_OK);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(e, 100);

    // Two stereo inputs: three choices each.
    EXPECT_EQ(table.GetInputChoiceCount(), 6);
    std::int32_t first = -1;
    // Input 0 has choices 0 to 2 and input 1 has 3 to 5, so the first choice of input 1 is 3. An
    // index without an input, such as 5 below, has no choices.
    EXPECT_EQ(table.GetInputChoices(1, &first), 3);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(table.GetInputChoices(5, &first), 0);
    // Choice 4 lies in the range 3 to 5, which makes it the second choice of input 1.
    EXPECT_EQ(table.FindInputOfChoice(4, &first), table.GetInputDevice(1));
    EXPECT_EQ(first, 3);
    WCHAR name[64];
    ASSERT_EQ(table.GetInputChoiceName(4, name, 64), S_OK);
    EXPECT_EQ(std::u16string(name), std::u16string(LoadResString(27507)) + u"Beta In");
    ASSERT_EQ(table.GetInputChoiceName(10, name, 64), S_OK);  // modulo 6: the same
    EXPECT_EQ(std::u16string(name), std::u16string(LoadResString(27507)) + u"Beta In");
    EXPECT_EQ(table.GetInputChoiceName(0, name, 0), E_INVALIDARG);
    EXPECT_EQ(table.GetOutputName(0, name, 0), E_INVALIDARG);
    // Index 3 wraps round the two outputs to output 1, Beta Out. Room for 5 characters leaves 4
    // beside the terminator, so the name is cut instead of the call failing.
    ASSERT_EQ(table.GetOutputName(3, name, 5), S_OK);
    EXPECT_EQ(std::u16string(name), u"Beta");
}

}  // namespace

namespace {

// Output names count round the enabled outputs; with none enabled nothing is
// named, whatever the index.
TEST_F(DeviceTableTest, OutputNamesCountRoundTheEnabledOutputsAndNeedOne) {
    TwoCards();
    Setup("");
    struct Case {
        std::int32_t index;
        const char16_t* name;
    };
    // 301 leaves 1 when divided by 2. -1 has to reach the last output, although the C++ remainder
    // of -1 by 2 is -1, so a negative index needs more than a plain remainder.
    for (const Case& c : {Case{0, u"Alpha Out"}, Case{1, u"Beta Out"}, Case{2, u"Alpha Out"},
                          Case{-1, u"Beta Out"}, Case{301, u"Beta Out"}}) {
        WCHAR name[64] = {u'x'};
        EXPECT_EQ(table.GetOutputName(c.index, name, 64), S_OK) << c.index;
        EXPECT_EQ(std::u16string(name), c.name) << c.index;
    }

    // With no output enabled there is no count to wrap round, and a remainder by zero is
    // undefined, so index 0 has to be refused like the others.
    Setup("", "[DriverMap.NT]\nUseWaveOut1=0\nUseWaveOut2=0\n");
    ASSERT_EQ(config.Tables().enabledOutputCount, 0);
    // Takes away an error left by earlier calls, so that the values read in the loop come from
    // GetOutputName.
    TakeLastAudioError();
    for (const std::int32_t index : {0, 1, -1, 500}) {
        WCHAR name[64] = {u'x', 0};
        EXPECT_EQ(table.GetOutputName(index, name, 64), E_INVALIDARG) << index;
        // The buffer starts with an x in it, which shows that the refused call empties it and a
        // caller who ignores the result does not read old text.
        EXPECT_EQ(name[0], 0) << index;
        EXPECT_EQ(TakeLastAudioError(), E_INVALIDARG) << index;
    }
}

}  // namespace
