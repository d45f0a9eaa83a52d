// The ASIO driver core over simulated drivers: pairs as devices, opening, buffer creation, the
// buffer switch (completions, cycle or silence, overloads) and the driver's messages.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "audio/engine/aud_extension.h"
#include "audio/engine/core_asio.h"
#include "audio/engine/wave_device_table.h"
#include "platform/audio/asio.h"
#include "platform/system/clock.h"
#include "tests/audio/engine/aud_ini_fixture.h"

namespace {

using platform::audio::SimulatedAsioOptions;

// The engine as the switch sees it: counts what the core asks of it.
class FakeAsioHost final : public IAsioEngineHost {
public:
    bool HasRenderEngine() override { return engine; }
    bool IsSound() override { return sound.load(); }
    // Nothing else in these tests advances the clock, so a switch that runs no cycle, or runs one
    // with cycleMs at 0, lasts no time at all on it.
    void RunCycle() override {
        ++cycles;
        if (clock != nullptr && cycleMs != 0) {
            clock->advance(cycleMs);  // the cycle takes this long
        }
    }
    void ReportStreamFailure() override { ++failures; }
    void ResetDevices() override { ++deviceResets; }
    void StartTransport() override { ++transports; }
    std::int32_t BufferFrames() override { return frames; }
    std::int32_t SampleRate() override { return rate; }
    std::vector<std::int32_t> SampleRates() override { return rates; }
    std::int32_t FirstEnabledDevice(bool* input) override {
        *input = firstInput;
        return firstDevice;
    }

    bool engine = true;
    std::atomic<bool> sound{true};
    // The counters are atomic because a simulated driver can make switches on its own thread while
    // the test reads them.
    std::atomic<int> cycles{0};
    std::atomic<int> failures{0};
    std::atomic<int> deviceResets{0};
    std::atomic<int> transports{0};
    // Must stay equal to the bufferFrames that AddDriver gives its drivers, since Block sizes its
    // buffers and frame counts from this value.
    std::int32_t frames = 64;
    std::int32_t rate = 48000;
    std::vector<std::int32_t> rates{44100, 48000};
    // Holds no device until LoadFor stores one; the core asks for it through FirstEnabledDevice
    // when it picks the driver to load.
    std::int32_t firstDevice = -1;
    bool firstInput = false;
    platform::ManualClock* clock = nullptr;
    std::uint64_t cycleMs = 0;
};

// The block align is passed apart from the bits because a sample may sit in a wider slot: 24 bits
// with align 6 is packed, 24 bits with align 8 uses two 4-byte slots. At 48000 and align 8 the
// byte rate comes to 384000.
WAVEFORMATEX Format(std::uint32_t rate, std::uint16_t bits, std::uint16_t align) {
    WAVEFORMATEX f{};
    f.wFormatTag = 1;
    f.nChannels = 2;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = align;
    f.nAvgBytesPerSec = rate * align;
    f.wBitsPerSample = bits;
    return f;
}

class AsioCoreTest : public ::testing::Test {
protected:
    // The core is a single instance shared by every test in the process, so whatever an earlier
    // test left is shut down first, before the drivers it may be using are removed. The format
    // test also calls this directly, once for each case, so it has to work when repeated.
    void SetUp() override {
        core.Shutdown();
        platform::audio::RemoveSimulatedAsioDrivers();
        core.SetEngineHost(&host);
        host.clock = &clock;
    }
    // The list does not record the direction a block was opened in, so each block is closed both
    // ways; closing one that is not open does nothing. The close has to come before the free,
    // because a switch may walk a block for as long as it is open.
    void TearDown() override {
        for (DeviceBlock* b : blocks) {
            core.OutClose(b);
            core.InClose(b);
            core.FreeDeviceBlock(b);
        }
        // Emptying the lists lets this run twice without freeing a block again: the format test
        // calls it for each case and the framework calls it once more at the end.
        blocks.clear();
        in.clear();
        out.clear();
        core.Shutdown();
        platform::audio::RemoveSimulatedAsioDrivers();
    }

    // otherRate decides what the driver does when asked for a rate other than its own 48000. With
    // 0.0 a request for 44100 ends in ASE_NoClock, while with -1.0 the core's SetRate still
    // succeeds.
    void AddDriver(const std::string& name, std::int32_t ins, std::int32_t outs,
                   ASIOSampleType type = ASIOSTInt32LSB, double otherRate = 0.0) {
        SimulatedAsioOptions o;
        o.name = name;
        o.inputs = ins;
        o.outputs = outs;
        o.bufferFrames = 64;
        o.rate = 48000.0;
        o.sampleType = type;
        o.otherRate = otherRate;
        platform::audio::AddSimulatedAsioDriver(o);
    }

    // The device numbers of one driver's pairs.
    std::vector<std::uint32_t> Devices(bool input, const std::string& driver) {
        std::vector<std::uint32_t> found;
        // Device numbers run through the pairs of all drivers, so one driver's pairs have to be
        // picked out by name. The position in the result is the pair's index within its driver:
        // index 3 is the pair that starts at channel 6.
        const std::uint32_t n = input ? core.InGetNumDevs() : core.OutGetNumDevs();
        for (std::uint32_t d = 0; d < n; ++d) {
            const CCoreAsio::ChannelPair* p = input ? core.InputPair(d) : core.OutputPair(d);
            if (driver == p->driverName) {
                found.push_back(d);
            }
        }
        return found;
    }

    // The fixture keeps the block and TearDown frees it, so a test must not free it itself. With
    // 64 frames of 8 bytes, each buffer has 512 bytes.
    DeviceBlock* Block(const WAVEFORMATEX& format, std::int32_t headers = 2) {
        DeviceBlock* b = core.AllocDeviceBlock(headers, headers, host.frames * format.nBlockAlign);
        b->SetFormat(format);
        for (std::int32_t i = 0; i < headers; ++i) {
            b->frameCounts[i] = host.frames;
        }
        blocks.push_back(b);
        return b;
    }

    // Loads the driver that the first enabled output belongs to, as the device table does.
    void LoadFor(const std::string& driver) {
        // The device must be stored before the call below, which asks the host for it. A driver
        // without an output pair makes at(0) throw, so even a test of inputs needs a driver with
        // outputs.
        host.firstDevice = static_cast<std::int32_t>(Devices(false, driver).at(0));
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // and fails later at its own checks.
        ASSERT_EQ(core.EnsureDriverForFirstDevice(), S_OK);
    }

    // Opens inputs then outputs of `driver`, creates the buffers and starts the driver; its
    // own switches are held back, so that the test makes every switch itself.
    void Run(const std::string& driver, int inputs, int outputs) {
        // The order matters. The driver is loaded before its pairs can open, and all pairs are
        // opened before OutPause, because the buffers are created once, for the pairs open at that
        // moment. Cycles are enabled last, when the driver is already running.
        LoadFor(driver);
        const WAVEFORMATEX f = Format(48000, 32, 8);
        for (int i = 0; i < inputs; ++i) {
            DeviceBlock* b = Block(f);
            ASSERT_EQ(core.InOpen(b, Devices(true, driver).at(i), 0), 0u);
            in.push_back(b);
        }
        for (int i = 0; i < outputs; ++i) {
            DeviceBlock* b = Block(f);
            ASSERT_EQ(core.OutOpen(b, Devices(false, driver).at(i), 0), 0u);
            out.push_back(b);
        }
        // Pausing and restarting act on the driver as a whole, so any open block will do, even an
        // input passed to the output calls. With no inputs and no outputs at(0) throws.
        DeviceBlock* any = out.empty() ? in.at(0) : out.at(0);
        ASSERT_EQ(core.OutPause(any), 0u);
        // This has to precede OutRestart: a started driver switches on its own thread, and a
        // single extra switch would upset the exact cycle and header counts the tests check.
        platform::audio::InjectAsioSlowSwitches(driver, 1, 0xFFFF0000u);
        ASSERT_EQ(core.OutRestart(any), 0u);
        ASSERT_TRUE(core.Started());
        core.SetCyclesEnabled(true);
    }

    // Entries follow the buffer table, one channel each with inputs first: with one input and one
    // output pair open, 0 and 1 are the input's left and right, 2 and 3 the output's. The half is
    // the index given to OnBufferSwitch. The cast fits 32-bit sample types only, and the pointer
    // is null until the buffers exist.
    std::int32_t* Plane(std::int32_t entry, int half) {
        return static_cast<std::int32_t*>(core.BufferInfo(entry).buffers[half]);
    }

    platform::ManualClock clock;
    FakeAsioHost host;
    CCoreAsio& core = CCoreAsio::Instance();
    // Holds every block made by Block, for TearDown to free; in and out only point at those that
    // Run opened.
    std::vector<DeviceBlock*> blocks;
    std::vector<DeviceBlock*> in;
    std::vector<DeviceBlock*> out;
};

TEST_F(AsioCoreTest, EveryStereoPairOfAWorkingDriverIsADevice) {
    AddDriver("Mono In", 1, 8);
    AddDriver("Mono Out", 8, 1);
    AddDriver("Eight", 8, 8);
    AddDriver("Odd", 3, 5);
    ASSERT_EQ(core.Init(), S_OK);

    // A driver needs at least two channels in both directions to count as working. "Mono In" has
    // eight outputs, but its single input keeps all of them out of the list.
    EXPECT_TRUE(Devices(false, "Mono In").empty());
    EXPECT_TRUE(Devices(true, "Mono Out").empty());
    ASSERT_EQ(Devices(false, "Eight").size(), 4u);
    ASSERT_EQ(Devices(true, "Eight").size(), 4u);
    // An unpaired last channel is left out.
    EXPECT_EQ(Devices(false, "Odd").size(), 2u);
    EXPECT_EQ(Devices(true, "Odd").size(), 1u);

    struct Case {
        bool input;
        int index;
        const char16_t* name;
        std::int32_t first;
        std::uint32_t support;
    };
    // The number in a name is the pair's first channel counted from 1, so output pair 3 starts at
    // channel 6 and is called "Out 7".
    for (const Case c : {Case{false, 0, u"Eight Out 1", 0, 32}, Case{false, 3, u"Eight Out 7", 6, 32},
                         Case{true, 1, u"Eight In 3", 2, 0}}) {
        const std::uint32_t d = Devices(c.input, "Eight").at(static_cast<std::size_t>(c.index));
        CoreDeviceCaps caps;
        ASSERT_EQ(c.input ? core.InGetDevCaps(d, &caps) : core.OutGetDevCaps(d, &caps), 0u);
        EXPECT_EQ(caps.kind, kCoreKindAsio);
        EXPECT_EQ(caps.name, CString(c.name));
        EXPECT_EQ(caps.driverText, CString(u"Eight"));
        EXPECT_EQ(caps.support, c.support);
        const CCoreAsio::ChannelPair* p = c.input ? core.InputPair(d) : core.OutputPair(d);
        EXPECT_EQ(p->firstChannel, c.first);
        // This is the driver's channel count for the direction, not the two channels of the pair.
        EXPECT_EQ(p->channelCount, 8);
    }
    CoreDeviceCaps caps;
    // Device numbers start at 0, so the count itself is the first number out of range.
    EXPECT_EQ(core.OutGetDevCaps(core.OutGetNumDevs(), &caps), 2u);
}

TEST_F(AsioCoreTest, OnlyTheFirstOpenChecksTheFormatAndOpenRefusalsAreNumbered) {
    AddDriver("Card", 4, 4);
    ASSERT_EQ(core.Init(), S_OK);
    LoadFor("Card");
    const auto outs = Devices(false, "Card");

    // The driver runs at 48000 only: a first open at 44100 is refused and leaves nothing open.
    DeviceBlock* refused = Block(Format(44100, 32, 8));
    // The refusal equals the low part of the 0x8CA00020 that CheckFormat returns for a wrong rate,
    // 0x20 being 32.
    EXPECT_EQ(core.OutOpen(refused, outs[0], 0), 32u);
    // A refused open must not leave the block tied to a pair, or a later attempt with the same
    // block would be turned away as already in use.
    EXPECT_EQ(CCoreAsio::BlockPair(refused), nullptr);
    EXPECT_EQ(core.OpenOutputCount(), 0);

    DeviceBlock* first = Block(Format(48000, 32, 8));
    ASSERT_EQ(core.OutOpen(first, outs[0], 0), 0u);
    EXPECT_TRUE(core.Prepared());
    // Not checked: the first open decided the format.
    DeviceBlock* second = Block(Format(44100, 16, 4));
    EXPECT_EQ(core.OutOpen(second, outs[1], 0), 0u);
    EXPECT_EQ(core.OpenOutputCount(), 2);

    DeviceBlock* spare = Block(Format(48000, 32, 8));
    // The card has two output pairs, so 99 is out of range.
    EXPECT_EQ(core.OutOpen(spare, 99, 0), 2u);
    EXPECT_EQ(core.OutOpen(nullptr, outs[0], 0), 1u);
    EXPECT_EQ(core.OutOpen(first, outs[0], 0), 4u);  // the block has a pair
    EXPECT_EQ(core.OutOpen(spare, outs[1], 0), 4u);  // the pair is open

    // Closing the last device forgets the preparation.
    EXPECT_EQ(core.OutClose(first), 0u);
    EXPECT_EQ(core.OutClose(second), 0u);
    EXPECT_EQ(core.OutClose(second), 0u);  // not open: nothing
    EXPECT_FALSE(core.Prepared());
}

TEST_F(AsioCoreTest, BufferCreationPutsInputsFirstAndHappensOnce) {
    AddDriver("Card", 4, 4);
    ASSERT_EQ(core.Init(), S_OK);
    LoadFor("Card");
    const WAVEFORMATEX f = Format(48000, 32, 8);
    // The output is opened before both inputs on purpose: the table order checked below must come
    // from the direction and not from the order of opening.
    DeviceBlock* o = Block(f);
    DeviceBlock* i1 = Block(f);
    DeviceBlock* i2 = Block(f);
    ASSERT_EQ(core.OutOpen(o, Devices(false, "Card")[1], 0), 0u);
    ASSERT_EQ(core.InOpen(i1, Devices(true, "Card")[0], 0), 0u);
    ASSERT_EQ(core.InOpen(i2, Devices(true, "Card")[1], 0), 0u);

    EXPECT_EQ(core.OutPause(nullptr), 11u);
    ASSERT_EQ(core.OutPause(o), 0u);
    ASSERT_TRUE(core.BuffersCreated());
    struct Entry {
        ASIOBool input;
        std::int32_t channel;
    };
    // Two input pairs fill entries 0 to 3. The output is pair 1, channels 2 and 3, and follows at
    // entries 4 and 5, which is why its bufferIndex is 4 below.
    const Entry expected[] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {0, 2}, {0, 3}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(core.BufferInfo(k).isInput, expected[k].input) << k;
        EXPECT_EQ(core.BufferInfo(k).channelNum, expected[k].channel) << k;
        EXPECT_NE(core.BufferInfo(k).buffers[0], nullptr) << k;
        EXPECT_NE(core.BufferInfo(k).buffers[1], nullptr) << k;
    }
    EXPECT_EQ(core.BufferInfo(6).buffers[0], nullptr);
    EXPECT_EQ(CCoreAsio::BlockPair(o)->bufferIndex, 4);

    // An unchanged pointer after the second pause shows that the existing buffers were kept and
    // not created anew.
    void* before = core.BufferInfo(0).buffers[0];
    EXPECT_EQ(core.OutPause(o), 0u);
    EXPECT_EQ(core.BufferInfo(0).buffers[0], before);
}

TEST_F(AsioCoreTest, NoMorePairsOpenThanTheBufferTableHolds) {
    // The driver offers one pair more than may be open at once, so the last open below can fail
    // only because of the limit, not for want of a device.
    AddDriver("Wide", 2, 2 * (CCoreAsio::kMaxOpenPairs + 1));
    ASSERT_EQ(core.Init(), S_OK);
    LoadFor("Wide");
    const auto outs = Devices(false, "Wide");
    ASSERT_EQ(outs.size(), static_cast<std::size_t>(CCoreAsio::kMaxOpenPairs + 1));
    const WAVEFORMATEX f = Format(48000, 32, 8);
    for (int k = 0; k < CCoreAsio::kMaxOpenPairs; ++k) {
        ASSERT_EQ(core.OutOpen(Block(f, 1), outs[static_cast<std::size_t>(k)], 0), 0u) << k;
    }
    DeviceBlock* beyond = Block(f, 1);
    EXPECT_EQ(core.OutOpen(beyond, outs.back(), 0), 4u);
    ASSERT_EQ(core.OutPause(blocks.front()), 0u);
    // No input is open, so the outputs fill the table to its last entry, which belongs to the
    // right channel of the last pair opened.
    EXPECT_EQ(core.BufferInfo(CCoreAsio::kBufferInfoEntries - 1).channelNum,
              2 * CCoreAsio::kMaxOpenPairs - 1);
    EXPECT_NE(core.BufferInfo(CCoreAsio::kBufferInfoEntries - 1).buffers[1], nullptr);
}

TEST_F(AsioCoreTest, SwitchCompletesInputsRunsOneCycleAndCarriesTheWrites) {
    AddDriver("Card", 2, 2);
    ASSERT_EQ(core.Init(), S_OK);
    Run("Card", 1, 1);
    DeviceBlock* i = in[0];
    DeviceBlock* o = out[0];
    // Two input buffers are queued and one switch takes one of them, which leaves the outstanding
    // count of 1 checked below.
    ASSERT_EQ(core.InAddBuffer(i, 0), 0u);
    ASSERT_EQ(core.InAddBuffer(i, 1), 0u);
    // What the driver recorded into half 0: left k, right -k.
    for (std::int32_t k = 0; k < host.frames; ++k) {
        Plane(0, 0)[k] = k + 1;
        Plane(1, 0)[k] = -(k + 1);
    }

    // The switch is called on the test's own thread, so all its effects are in place when it
    // returns and can be checked without waiting.
    CCoreAsio::OnBufferSwitch(0, ASIOTrue);
    EXPECT_EQ(host.cycles.load(), 1);
    EXPECT_EQ(host.failures.load(), 0);
    EXPECT_NE(i->Headers()[0].dwFlags & WHDR_DONE, 0u);
    EXPECT_NE(o->Headers()[0].dwFlags & WHDR_DONE, 0u);
    EXPECT_EQ(i->Headers()[0].dwBytesRecorded, static_cast<std::uint32_t>(8 * host.frames));
    EXPECT_EQ(i->ringIndex, 1);
    EXPECT_EQ(i->basePosition, host.frames);
    EXPECT_EQ(i->outstanding.load(), 1);
    const auto* recorded = reinterpret_cast<const std::int32_t*>(i->bufferPointers[0]);
    EXPECT_EQ(recorded[0], 1);
    EXPECT_EQ(recorded[1], -1);
    // The planes are interleaved into the block: frame 63 has its left sample at index 126, and
    // the driver recorded 63 + 1 there.
    EXPECT_EQ(recorded[2 * 63], 64);

    // A write during the cycle lands, split into planes, in the half just handed over.
    auto* frames = reinterpret_cast<std::int32_t*>(o->bufferPointers[1]);
    for (std::int32_t k = 0; k < host.frames; ++k) {
        frames[2 * k] = 100 + k;
        frames[2 * k + 1] = 200 + k;
    }
    ASSERT_EQ(core.OutWrite(o, 1), 0u);
    EXPECT_EQ(Plane(2, 0)[5], 105);
    EXPECT_EQ(Plane(3, 0)[5], 205);
    EXPECT_EQ(o->outstanding.load(), 1);
}

// The engine primes two rounds between buffer creation and the start: they go out at the first
// two switches, in the order written, before any cycle runs or any output buffer completes (the
// inputs are taken as at every switch); then the switches run cycles whose writes land in the
// current half.
TEST_F(AsioCoreTest, BlocksPrimedBeforeTheStartGoOutFirstInTheOrderWritten) {
    AddDriver("Card", 2, 2);
    ASSERT_EQ(core.Init(), S_OK);
    // Run cannot be used here, because it goes from OutPause to OutRestart without a gap and the
    // priming has to happen between the two.
    LoadFor("Card");
    const WAVEFORMATEX f = Format(48000, 32, 8);
    // Four headers, all queued before the start, give each of the four switches below an input to
    // take. A switch without one would silence the outputs instead of running a cycle.
    DeviceBlock* i = Block(f, 4);
    DeviceBlock* o = Block(f);
    ASSERT_EQ(core.InOpen(i, Devices(true, "Card").at(0), 0), 0u);
    ASSERT_EQ(core.OutOpen(o, Devices(false, "Card").at(0), 0), 0u);
    ASSERT_EQ(core.OutPause(o), 0u);
    for (std::int32_t h = 0; h < 4; ++h) {
        ASSERT_EQ(core.InAddBuffer(i, h), 0u);
    }
    // Round r: left 1000 r + k, right -(1000 r + k).
    auto write = [&](std::int32_t header, std::int32_t round) {
        auto* frames = reinterpret_cast<std::int32_t*>(o->bufferPointers[header]);
        for (std::int32_t k = 0; k < host.frames; ++k) {
            frames[2 * k] = 1000 * round + k;
            frames[2 * k + 1] = -(1000 * round + k);
        }
        ASSERT_EQ(core.OutWrite(o, header), 0u);
    };
    // Header 0 carries round 1 and header 1 round 2, so frame 7 on the left holds 1007 and 2007; a
    // swapped order would show in the planes.
    write(0, 1);
    write(1, 2);
    EXPECT_EQ(o->outstanding.load(), 2);
    platform::audio::InjectAsioSlowSwitches("Card", 1, 0xFFFF0000u);
    ASSERT_EQ(core.OutRestart(o), 0u);
    core.SetCyclesEnabled(true);

    // Input planes 0 and 1, output planes 2 and 3.
    for (const auto& [index, round] : {std::pair{0, 1}, std::pair{1, 2}}) {
        CCoreAsio::OnBufferSwitch(index, ASIOTrue);
        EXPECT_EQ(Plane(2, index)[7], 1000 * round + 7) << "round " << round;
        EXPECT_EQ(Plane(3, index)[host.frames - 1], -(1000 * round + host.frames - 1));
        EXPECT_EQ(host.cycles.load(), 0);
        EXPECT_EQ(o->Headers()[0].dwFlags & WHDR_DONE, 0u);
        EXPECT_EQ(o->ringIndex, 0);
        EXPECT_EQ(i->ringIndex, round) << "the input of every period is taken";
    }
    EXPECT_EQ(host.failures.load(), 0);

    // Both primed rounds are out, so this is the first switch to complete an output header and run
    // a cycle.
    CCoreAsio::OnBufferSwitch(0, ASIOTrue);
    EXPECT_EQ(host.cycles.load(), 1);
    EXPECT_NE(o->Headers()[0].dwFlags & WHDR_DONE, 0u);
    EXPECT_EQ(i->ringIndex, 3);
    write(0, 3);  // the cycle's write goes straight to the half of this switch
    EXPECT_EQ(Plane(2, 0)[7], 3007);
    // The other half still holds round 2, so the write touched only the half of the current
    // switch.
    EXPECT_EQ(Plane(2, 1)[7], 2007);

    // A stop forgets what was primed for the run that ended: the next start plays cycles.
    ASSERT_EQ(core.OutReset(o), 0u);
    platform::audio::InjectAsioSlowSwitches("Card", 1, 0xFFFF0000u);
    ASSERT_EQ(core.OutRestart(o), 0u);
    // Without the reset forgetting the primed count, this first switch after the start might be
    // held back; instead the cycle count goes from 1 to 2 at once.
    CCoreAsio::OnBufferSwitch(1, ASIOTrue);
    EXPECT_EQ(host.cycles.load(), 2);
}

TEST_F(AsioCoreTest, StarvedInputSilencesOutputsWithoutACycleAndReportsADropout) {
    AddDriver("Card", 2, 2);
    ASSERT_EQ(core.Init(), S_OK);
    Run("Card", 1, 1);
    // The planes are filled with a value other than zero, so that the zeros found afterwards can
    // only come from the switch silencing them.
    std::fill(Plane(2, 1), Plane(2, 1) + host.frames, 7);
    std::fill(Plane(3, 1), Plane(3, 1) + host.frames, 7);

    CCoreAsio::OnBufferSwitch(1, ASIOTrue);  // no input buffer queued
    EXPECT_EQ(host.cycles.load(), 0);
    EXPECT_EQ(host.failures.load(), 1);
    EXPECT_EQ(Plane(2, 1)[0], 0);
    EXPECT_EQ(Plane(3, 1)[host.frames - 1], 0);

    // A recorded failure only silences: no cycle, no second report.
    ASSERT_EQ(core.InAddBuffer(in[0], 1), 0u);
    host.sound = false;
    CCoreAsio::OnBufferSwitch(0, ASIOTrue);
    EXPECT_EQ(host.cycles.load(), 0);
    EXPECT_EQ(host.failures.load(), 1);
}

TEST_F(AsioCoreTest, SwitchesRunNoCycleWhileSuspendedOrDisabled) {
    AddDriver("Card", 2, 2);
    ASSERT_EQ(core.Init(), S_OK);
    Run("Card", 0, 1);
    // Suspending and disabling are separate states and either one alone holds the cycle back, so
    // each is tried with the other out of the way. Neither counts as a stream failure.
    core.SetSuspended(true);
    CCoreAsio::OnBufferSwitch(0, ASIOTrue);
    core.SetSuspended(false);
    core.SetCyclesEnabled(false);
    CCoreAsio::OnBufferSwitch(1, ASIOTrue);
    EXPECT_EQ(host.cycles.load(), 0);
    EXPECT_EQ(host.failures.load(), 0);
    core.SetCyclesEnabled(true);
    CCoreAsio::OnBufferSwitch(0, ASIOTrue);
    EXPECT_EQ(host.cycles.load(), 1);
}

TEST_F(AsioCoreTest, FiveSlowSwitchesInARowReportADropout) {
    AddDriver("Card", 2, 2);
    ASSERT_EQ(core.Init(), S_OK);
    host.frames = 64;
    Run("Card", 0, 1);
    // 64 frames at 48 kHz last 1.33 ms: a 2 ms cycle is slow, a 0 ms one fast.
    const char* pattern = "SSSSFSSSS";
    // Four slow switches bring the count to 4, the fast one sets it back to 0, and four more bring
    // it to 4 again, still short of a report. Were the count not set back, the sixth switch would
    // already report a failure.
    for (const char* p = pattern; *p != '\0'; ++p) {
        host.cycleMs = *p == 'S' ? 2 : 0;
        CCoreAsio::OnBufferSwitch(0, ASIOTrue);
    }
    EXPECT_EQ(host.failures.load(), 0);
    EXPECT_EQ(core.OverloadCount(), 4);
    host.cycleMs = 2;
    // The fifth slow switch in a row is the one that reports. It uses the other half, which makes
    // no difference to the count.
    CCoreAsio::OnBufferSwitch(1, ASIOTrue);
    EXPECT_EQ(host.failures.load(), 1);
}

TEST_F(AsioCoreTest, DriverMessagesAreAnswered) {
    struct Case {
        std::int32_t selector;
        std::int32_t answer;
        int failures;
        bool reset;
    };
    // Only the reset and resync requests are acknowledged with 1 and reported as a failure, and
    // only the reset request leaves a reset pending. An unknown selector such as 99 is answered
    // with 0.
    for (const Case c : {Case{kAsioSelectorSupported, 0, 0, false}, Case{kAsioEngineVersion, 2, 0, false},
                         Case{kAsioResetRequest, 1, 1, true}, Case{kAsioBufferSizeChange, 0, 0, false},
                         Case{kAsioResyncRequest, 1, 1, false}, Case{kAsioLatenciesChanged, 0, 0, false},
                         Case{kAsioSupportsTimeInfo, 0, 0, false}, Case{99, 0, 0, false}}) {
        host.failures = 0;
        EXPECT_EQ(CCoreAsio::OnMessage(c.selector, 0, nullptr, nullptr), c.answer) << c.selector;
        EXPECT_EQ(host.failures.load(), c.failures) << c.selector;
        EXPECT_EQ(core.ResetRequested(), c.reset) << c.selector;
        // Clears the pending reset, which would otherwise still be set when the next case checks
        // for false.
        core.HandlePendingReset(false);
    }
    // No engine, or one that failed already: nothing is reported.
    host.engine = false;
    CCoreAsio::OnMessage(kAsioResyncRequest, 0, nullptr, nullptr);
    EXPECT_EQ(host.failures.load(), 0);
}

TEST_F(AsioCoreTest, ResetRequestStopsTheCyclesUntilHandled) {
    AddDriver("Card", 2, 2);
    ASSERT_EQ(core.Init(), S_OK);
    Run("Card", 0, 1);
    CCoreAsio::OnMessage(kAsioResetRequest, 0, nullptr, nullptr);
    // The switch finds the reset pending and runs no cycle, and it adds no failure of its own to
    // the one already reported.
    CCoreAsio::OnBufferSwitch(0, ASIOTrue);
    EXPECT_EQ(host.cycles.load(), 0);
    EXPECT_EQ(host.failures.load(), 1);  // the request itself
    // Passing true also asks the host to reset its devices, once, after which the buffers are gone
    // and the driver is stopped.
    core.HandlePendingReset(true);
    EXPECT_FALSE(core.BuffersCreated());
    EXPECT_FALSE(core.Started());
    EXPECT_EQ(host.deviceResets.load(), 1);
}

TEST_F(AsioCoreTest, ProbeRunsASecondPassAfterAResetDuringStart) {
    AddDriver("Card", 2, 2);
    ASSERT_EQ(core.Init(), S_OK);
    // Starts are compared as a difference, so that any made before this point, such as during
    // Init, do not count.
    const int before = platform::audio::SimulatedAsioStarts("Card");
    // Injected after Init, so that the probe below is what meets the reset.
    platform::audio::InjectAsioResetOnStart("Card");
    std::int32_t ins = 0;
    std::int32_t outs = 0;
    EXPECT_EQ(core.ProbeDriver("Card", &ins, &outs), ASE_OK);
    EXPECT_EQ(platform::audio::SimulatedAsioStarts("Card") - before, 2);
    EXPECT_FALSE(core.ResetRequested());
    EXPECT_EQ(host.deviceResets.load(), 0);  // the probe's own reset leaves the engine alone
    EXPECT_EQ(ins, 2);
    EXPECT_EQ(outs, 2);
    core.ReleaseDriver(true);
}

TEST_F(AsioCoreTest, RatesTheDriverCannotSetFallBackToItsExternalClock) {
    AddDriver("Locked", 2, 2, ASIOSTInt32LSB, -1.0);
    AddDriver("Fixed", 2, 2, ASIOSTInt32LSB, 0.0);
    ASSERT_EQ(core.Init(), S_OK);
    ASSERT_EQ(core.ProbeDriver("Locked", nullptr, nullptr), ASE_OK);
    // 44100 is not the driver's own rate, yet the core reports success by way of the external
    // clock. The "Fixed" driver below has no such way out and gives ASE_NoClock, but still accepts
    // its own 48000.
    EXPECT_EQ(core.SetRate(44100.0), 0);
    ASSERT_EQ(core.ProbeDriver("Fixed", nullptr, nullptr), ASE_OK);
    EXPECT_EQ(core.SetRate(44100.0), ASE_NoClock);
    EXPECT_EQ(core.SetRate(48000.0), 0);
    core.ReleaseDriver(true);
}

TEST_F(AsioCoreTest, FormatCheckAndDefaultFormatFollowTheSampleType) {
    struct Case {
        ASIOSampleType type;
        std::uint16_t bits;
        std::uint16_t align;
        bool accepted;
        // The default format's bits, block align and packing.
        std::uint16_t defaultBits;
        std::uint16_t defaultAlign;
        std::int32_t packing;
        std::uint32_t defaultRate;
    };
    // Acceptance and the default format are decided separately. The float and big-endian types
    // accept nothing here and type 21 accepts 16 bits, yet all three get the same fallback of 16
    // bits, align 4 and 44100, although the driver runs at 48000.
    const Case cases[] = {
        {ASIOSTInt16LSB, 16, 4, true, 16, 4, 0, 48000},
        {ASIOSTInt16LSB, 24, 6, false, 16, 4, 0, 48000},
        {ASIOSTInt24LSB, 24, 6, true, 24, 6, 0, 48000},
        {ASIOSTInt32LSB, 32, 8, true, 32, 8, 4, 48000},
        {ASIOSTInt32LSB16, 16, 8, true, 16, 8, 3, 48000},
        {ASIOSTInt32LSB24, 24, 8, true, 24, 8, 1, 48000},
        {ASIOSTInt32LSB24, 24, 6, false, 24, 8, 1, 48000},
        {ASIOSTInt32LSB20, 16, 8, false, 20, 8, 1, 48000},
        {ASIOSTFloat32LSB, 32, 8, false, 16, 4, 0, 44100},
        {ASIOSTInt32MSB, 32, 8, false, 16, 4, 0, 44100},
        {21, 16, 4, true, 16, 4, 0, 44100},
    };
    for (const Case& c : cases) {
        // Every case needs a fresh core with a single driver of its own type, so the fixture is
        // set up and torn down inside the loop as well as around the test.
        SetUp();
        AddDriver("Typed", 2, 2, c.type);
        ASSERT_EQ(core.Init(), S_OK);
        LoadFor("Typed");
        EXPECT_EQ(SUCCEEDED(core.CheckFormat(Format(48000, c.bits, c.align), 0, false)), c.accepted)
            << c.type << " " << c.bits;
        // The wrong rate gives the same code in every row, whether or not the row's bits and align
        // would be accepted at 48000.
        EXPECT_EQ(core.CheckFormat(Format(44100, c.bits, c.align), 0, false),
                  static_cast<HRESULT>(0x8CA00020));

        WAVEFORMATEXTENSIBLE f{};
        // No row expects -1, so a match below proves that the call wrote the value.
        std::int32_t packing = -1;
        ASSERT_EQ(core.GetDefaultFormat(&f, &packing), &f);
        EXPECT_EQ(f.Format.wBitsPerSample, c.defaultBits) << c.type;
        EXPECT_EQ(f.Format.nBlockAlign, c.defaultAlign) << c.type;
        EXPECT_EQ(f.Format.nSamplesPerSec, c.defaultRate) << c.type;
        EXPECT_EQ(f.Format.nAvgBytesPerSec, c.defaultRate * c.defaultAlign) << c.type;
        EXPECT_EQ(packing, c.packing) << c.type;
        TearDown();
    }
}

TEST_F(AsioCoreTest, ClosingTheLastDeviceDisposesTheBuffers) {
    AddDriver("Card", 2, 2);
    ASSERT_EQ(core.Init(), S_OK);
    Run("Card", 1, 1);
    // A reset stops the driver but leaves the devices open and the buffers in place; these go only
    // with the last close, in either direction.
    EXPECT_EQ(core.OutReset(out[0]), 0u);
    EXPECT_FALSE(core.Started());
    EXPECT_EQ(core.OutClose(out[0]), 0u);
    EXPECT_TRUE(core.BuffersCreated());  // the input still has them
    EXPECT_EQ(core.InClose(in[0]), 0u);
    EXPECT_FALSE(core.BuffersCreated());
    EXPECT_EQ(core.BufferInfo(0).buffers[0], nullptr);
    // A switch that still comes finds nothing to do.
    CCoreAsio::OnBufferSwitch(0, ASIOTrue);
    EXPECT_EQ(host.cycles.load(), 0);
}

// The engine root with the value 666 runs this core with the engine event alone.
class AsioCoreRootTest : public vexil_test::AudIniTest {};

TEST_F(AsioCoreRootTest, RootChoosesTheAsioModelWithOnlyTheEngineEvent) {
    platform::audio::RemoveSimulatedAsioDrivers();
    SimulatedAsioOptions o;
    o.name = "Root Card";
    platform::audio::AddSimulatedAsioDriver(o);
    CCoreAsio::Instance().Shutdown();
    // The current core is global to the process, so it is kept here and put back at the end.
    // Clearing it first makes sure that the later check sees what creating the root has set.
    CWaveCore* previous = GetCurrentWaveCore();
    SetCurrentWaveCore(nullptr);
    // The core and its two functions must be registered before CreateAudioExtension, which looks
    // for the model's core while it builds the root.
    RegisterDriverCore(CAudExtension::kModelAsio, &CCoreAsio::Instance(), &InitAsioCore);
    SetDriverCoreShutdown(&ShutdownAsioCore);

    IUnknown* unknown = nullptr;
    ASSERT_EQ(CreateAudioExtension(kCoreValueAsio, &unknown), S_OK);
    CAudExtension* root = GetAudExtension();
    EXPECT_EQ(root->DriverModel(), CAudExtension::kModelAsio);
    EXPECT_EQ(GetCurrentWaveCore(), &CCoreAsio::Instance());
    EXPECT_EQ(CurrentAsioCore(), &CCoreAsio::Instance());
    EXPECT_NE(root->GetEngineEvent(), nullptr);
    EXPECT_EQ(root->GetCompletionEvent(), nullptr);
    EXPECT_EQ(CCoreAsio::Instance().EngineEvent(), root->GetEngineEvent());
    EXPECT_GE(CCoreAsio::Instance().OutGetNumDevs(), 1u);
    // The only reference is given up here, which ends the root and shuts the core down with it,
    // hence no devices afterwards. The root pointer must not be used past this line.
    EXPECT_EQ(unknown->Release(), 0u);
    EXPECT_EQ(CCoreAsio::Instance().OutGetNumDevs(), 0u);

    // The registrations are global too and are undone here, so that later tests in the same
    // process do not find this core behind the model.
    SetDriverCoreShutdown(nullptr);
    RegisterDriverCore(CAudExtension::kModelAsio, nullptr);
    SetCurrentWaveCore(previous);
    platform::audio::RemoveSimulatedAsioDrivers();
}

}  // namespace
