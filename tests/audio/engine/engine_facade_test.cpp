// The engine facade over a render engine, scripted devices and a ramp graph:
// format selection, its faces, punch and scrub guards, stopping with and
// without flushing, the repeated slots and the effect list records.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "audio/engine/config.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/engine_facade.h"
#include "audio/engine/render_engine.h"
#include "audio/engine/wave_device_table.h"
#include "interfaces/plugin_inventory.h"
#include "platform/media/wave_format.h"
#include "platform/system/text.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/scripted_wave_core.h"
#include "tests/support/test_audio_graph.h"

namespace {

using vexil_test::FakeWaveCore;
using vexil_test::GraphDocument;
using vexil_test::RampRootSource;
using vexil_test::ScriptedCore;
using vexil_test::ScriptedTopology;

// Stands for the engine root: counts what the facade forwards.
class FacadeTestRoot final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Returns the new count, starting from 1, so a forwarded AddRef shows up as 2. Release only
    // counts down, because the fixture owns the object.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

class ListedPlugIns final : public IPlugInInventory {
public:
    HRESULT AddPlugIn(const GUID& classId, const WCHAR* name) override {
        entries.emplace_back(classId, name);
        return S_OK;
    }
    std::int32_t GetPlugInCount() override { return static_cast<std::int32_t>(entries.size()); }
    // The index is used unchecked, so the facade must refuse a bad one before it calls this.
    HRESULT GetPlugIn(std::int32_t index, GUID* classId, std::u16string* name) override {
        *classId = entries[index].first;
        *name = entries[index].second;
        return S_OK;
    }
    std::vector<std::pair<GUID, std::u16string>> entries;
};

class EngineFacadeTest : public vexil_test::AudIniTest {
protected:
    // Brings the whole chain up in the order it depends on: the core, the device tables, the open
    // devices, then the render engine and its document. The given lines extend the [Wave] section,
    // which is why that section comes last in the text.
    void Start(const std::string& wave) {
        previous_ = GetCurrentWaveCore();
        SetCurrentWaveCore(&core);
        core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card"),
                        FakeWaveCore::Caps(kCoreKindWave, u"Second")};
        core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
        Write("[Wave]\nProfiledMME=1\nWaveOutBuffersMME=4\nWaveOutExtraBuffers=0\n" + wave);
        ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
        config.LoadOrSave(false);
        table.Attach(&config);
        ASSERT_EQ(facade.OpenDevices(), S_OK);
        table.GetOutputDevice(0)->SetActive(1);
        topology.root = &source;
        CRenderEngine* raw = nullptr;
        ASSERT_EQ(CRenderEngine::Create(table, &config, &raw), S_OK);
        render.reset(raw);
        facade.SetRenderEngine(raw);
        ASSERT_EQ(render->Open(), S_OK);
        ASSERT_EQ(render->SetDocument(&document), S_OK);
        // Drops any code left by the setup, so that a test sees only its own errors.
        TakeLastAudioError();
    }
    // Undoes Start from the top down: the facade forgets the engine, the engine goes, and only
    // then do the devices shut down.
    void TearDown() override {
        facade.SetRenderEngine(nullptr);
        render.reset();
        table.Shutdown();
        // A null previous core has two possible meanings: there was none, or Start never ran. Null
        // is put back only when the scripted core is the one installed.
        if (previous_ != nullptr || GetCurrentWaveCore() == &core) {
            SetCurrentWaveCore(previous_);
        }
    }
    std::int32_t State() {
        // Not a value a test expects, so a failed state query shows up as a mismatch.
        std::int32_t state = -1;
        render->GetState(&state);
        return state;
    }

    // The order of these members matters. Each one refers only to those declared before it, and
    // destruction runs backwards, so the engine goes first and the core last.
    ScriptedCore core;
    CConfig config;
    CWaveDeviceTable table;
    RampRootSource source{table};
    ScriptedTopology topology;
    GraphDocument document{&topology};
    FacadeTestRoot root;
    CEngine facade{root, table, &config};
    std::unique_ptr<CRenderEngine> render;

private:
    CWaveCore* previous_ = nullptr;
};

// The configured 16 bits win over the 24 asked for, both in the table and in the format of the
// device's block, while the rate is taken as requested.
TEST_F(EngineFacadeTest, SelectFormatTakesTheRateButTheConfiguredDepth) {
    Start("BitsPerSample=16\n");
    ASSERT_EQ(facade.SelectFormat(48000, 24), S_OK);
    EXPECT_EQ(table.SampleRate(), 48000);
    EXPECT_EQ(table.BitsPerSample(), 16);
    EXPECT_EQ(table.GetOutputDevice(0)->block->Format().Format.wBitsPerSample, 16);
    // Validity is a wide range check rather than a list of usual rates: 99 is refused, but 500000
    // passes.
    EXPECT_EQ(facade.IsValidSampleRate(99), 0);
    EXPECT_EQ(facade.IsValidSampleRate(500000), 1);
    EXPECT_EQ(facade.IsValidBitDepth(24), 1);
    EXPECT_EQ(facade.IsValidBitDepth(33), 0);
}

TEST_F(EngineFacadeTest, SubInterfacesComeWithoutAReferenceAndOthersAreRefused) {
    Start("");
    void* face = nullptr;
    ASSERT_EQ(facade.GetSubInterface(platform::com::uuidof<IScrub>(), &face), S_OK);
    // Each interface is a separate base of the facade and may have its own address, hence the cast
    // before comparing.
    EXPECT_EQ(face, static_cast<IScrub*>(&facade));
    ASSERT_EQ(facade.GetSubInterface(platform::com::uuidof<IFxFactory>(), &face), S_OK);
    EXPECT_EQ(face, static_cast<IFxFactory*>(&facade));
    // Handing out the two faces added no reference, so a caller has none to release.
    EXPECT_EQ(root.refs, 1u);

    // The facade implements IWaveDev as well, but does not offer it through this call. The pointer
    // still holds the previous face and must come back as null.
    EXPECT_EQ(facade.GetSubInterface(platform::com::uuidof<IWaveDev>(), &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(TakeLastAudioError(), E_NOINTERFACE);

    // References to the facade are counted by the root: the numbers returned here are the root's.
    EXPECT_EQ(facade.AddRef(), 2u);
    EXPECT_EQ(facade.Release(), 1u);
    GUID id{};
    // Fills the caller's identifier and also returns the pointer it was given.
    EXPECT_EQ(facade.GetSampleFormatId(&id), &id);
    EXPECT_EQ(id, platform::com::guidOf("6EA60C80-2930-11D1-9A6F-00A0C90DA1EF"));
}

TEST_F(EngineFacadeTest, ThePunchRangeCannotChangeWhileTheTransportStreams) {
    Start("");
    ASSERT_EQ(facade.SetPunchRange(1000, 5000), S_OK);
    ASSERT_EQ(facade.PrepareAt(0, 0), S_OK);
    ASSERT_EQ(facade.StartTransport(), S_OK);
    // The answer is a status code: S_OK while streaming and S_FALSE otherwise. Both count as
    // success, so the SUCCEEDED macro cannot tell them apart.
    ASSERT_EQ(render->IsStreaming(), S_OK);

    EXPECT_EQ(facade.SetPunchRange(2000, 3000), E_FAIL);
    EXPECT_EQ(facade.ClearPunchRange(), E_FAIL);
    EXPECT_EQ(TakeLastAudioError(), E_FAIL);
    // The refused calls must leave the earlier range untouched, not half changed or cleared.
    EXPECT_EQ(render->Recorder()->PunchIn(), 1000);
    EXPECT_EQ(render->Recorder()->PunchOut(), 5000);

    ASSERT_EQ(facade.StopEngine(0), S_OK);  // "FlushOnStop" off: transport only
    EXPECT_EQ(facade.SetPunchRange(2000, 3000), S_OK);
    EXPECT_EQ(render->Recorder()->PunchIn(), 2000);
}

// The argument of StopEngine decides what stays open: 0 leaves the devices and the engine running,
// 1 closes the devices and stops the engine. The flush setting matters only with 0. The transport
// stops in all four cases.
TEST_F(EngineFacadeTest, StoppingKeepsClosesOrFlushesTheDevices) {
    struct Case {
        const char* flush;
        std::int32_t keep;
        std::int32_t devices;  // the device table's state afterwards
        std::int32_t engine;
    };
    Start("");
    for (const Case c : {Case{"0", 0, CWaveDeviceTable::kRunning, IAudioRenderEngine::kRunning},
                         Case{"1", 0, CWaveDeviceTable::kRunning, IAudioRenderEngine::kRunning},
                         Case{"1", 1, CWaveDeviceTable::kClosed, IAudioRenderEngine::kStopped},
                         Case{"0", 1, CWaveDeviceTable::kClosed, IAudioRenderEngine::kStopped}}) {
        // Turns the digit into a number: '1' - '0' = 1.
        ASSERT_EQ(config.SetFlushOnStop(c.flush[0] - '0'), S_OK);
        ASSERT_EQ(facade.PrepareAt(0, 1), S_OK);
        ASSERT_EQ(facade.StartTransport(), S_OK);
        // Taken after the start, so the difference below counts only the priming done by the stop
        // itself.
        const int primes = source.primes.load();
        EXPECT_EQ(facade.StopEngine(c.keep), S_OK);
        EXPECT_EQ(table.GetState(), c.devices) << c.flush << "/" << c.keep;
        EXPECT_EQ(State(), c.engine) << c.flush << "/" << c.keep;
        EXPECT_FALSE(source.transport.load());
        // A flush starts again from freshly primed buffers.
        EXPECT_EQ(source.primes.load() - primes, c.flush[0] == '1' && c.keep == 0 ? 1 : 0);
        EXPECT_EQ(render->IsStreaming(), S_FALSE);
    }
}

TEST_F(EngineFacadeTest, ScrubbingSwitchesOnRestartsAndMovesTheTarget) {
    Start("");
    // Without scrubbing switched on there is no target to move, so the call fails and records its
    // code.
    EXPECT_EQ(facade.ScrubTo(500), E_FAIL);
    EXPECT_EQ(TakeLastAudioError(), E_FAIL);

    // Switching on also starts the engine and its transport at the given position, with no
    // separate PrepareAt or StartTransport.
    ASSERT_EQ(facade.SetScrub(1, 2000), S_OK);
    EXPECT_TRUE(table.IsScrubbing());
    EXPECT_EQ(render->IsNotScrubbing(), 0);
    EXPECT_EQ(State(), IAudioRenderEngine::kRunning);
    EXPECT_TRUE(source.transport.load());
    EXPECT_EQ(table.StoredPosition(), 2000);

    ASSERT_EQ(facade.ScrubTo(3000), S_OK);  // running: only the target moves
    // The stored position is still that of the start at 2000, which shows that the engine was not
    // restarted.
    EXPECT_EQ(table.StoredPosition(), 2000);

    render->ThreadFace().MarkFailed();  // a failed engine restarts at the target
    ASSERT_EQ(facade.ScrubTo(4000), S_OK);
    EXPECT_EQ(table.StoredPosition(), 4000);
    EXPECT_EQ(render->IsSound(), 1);

    ASSERT_EQ(facade.SetScrub(0, 0), S_OK);
    EXPECT_FALSE(table.IsScrubbing());
    EXPECT_FALSE(source.transport.load());
    EXPECT_EQ(State(), IAudioRenderEngine::kStopped);
    // Leaving the scrub moves the source to the position passed along, here 0.
    EXPECT_EQ(source.lastSeek.load(), 0);
}

TEST_F(EngineFacadeTest, TheRepeatedSlotsAnswerAsTheirFirsts) {
    Start("");
    IWaveDev& dev = facade;
    EXPECT_EQ(dev.GetOutputCountAgain(), dev.GetOutputCount());
    EXPECT_EQ(dev.GetOutputCount(), 2);
    // Only outputs 0 and 1 exist. The other values check that the repeated slots also agree on
    // indexes out of range.
    for (std::int32_t output : {-1, 0, 1, 2, 7}) {
        EXPECT_EQ(dev.GetOutputChannelsAgain(output), dev.GetOutputChannels(output)) << output;
        // Both buffers start zeroed, so one that a call leaves alone compares as an empty string.
        WCHAR first[64] = {};
        WCHAR again[64] = {};
        EXPECT_EQ(dev.GetOutputNameAgain(output, again, 64), dev.GetOutputName(output, first, 64));
        EXPECT_EQ(std::u16string(again), std::u16string(first)) << output;
    }
    EXPECT_EQ(dev.UnusedChoiceQuery(1), 0);
    EXPECT_EQ(dev.UnusedTransportCall(), S_OK);
}

// The input channels over the enabled inputs: two for the two-channel input, not the three
// choices (left, right and the pair) it offers.
TEST_F(EngineFacadeTest, TheEnabledInputChannelsCountTwoForATwoChannelInput) {
    Start("");
    IWaveDev& dev = facade;
    ASSERT_EQ(table.InputCount(), 1);
    EXPECT_EQ(dev.GetInputChoiceCount(), 3);
    EXPECT_EQ(dev.GetEnabledInputChannelCount(), 2);
}

TEST_F(EngineFacadeTest, EffectRecordsCarryTheIdentifierAndATerminatedAnsiName) {
    Start("");
    // The configuration receives only the address of this local object, which is why the test
    // detaches it again before returning.
    ListedPlugIns inventory;
    config.SetPlugInInventory(&inventory);
    const GUID id = platform::com::guidOf("11112222-3333-4444-5555-666677778888");
    inventory.entries.emplace_back(id, u"Caf\u00e9 Verb");
    // Longer than the record's name field: 127 characters and the terminator are what remains of
    // the 200.
    inventory.entries.emplace_back(id, std::u16string(200, u'x'));

    IFxFactory& fx = facade;
    ASSERT_EQ(fx.GetCount(), 2);
    PlugInRef info;
    // The filler exposes what the call leaves alone. It also contains no zero byte, so the end of
    // the name must have been written by the call.
    std::memset(&info, 0x7f, sizeof info);
    // Set by the caller before the lookup and expected to come back unchanged.
    info.version = 4;
    ASSERT_EQ(fx.GetInfo(0, &info), S_OK);
    EXPECT_EQ(info.version, 4u);
    EXPECT_EQ(info.clsid, id);
    // The accented letter takes one byte, 0xE9, in the ANSI name.
    EXPECT_STREQ(info.name, "Caf\xe9 Verb");
    EXPECT_EQ(info.words[0], 1u);
    EXPECT_EQ(info.words[1], 1u);
    EXPECT_EQ(info.bypassed, 0x7f7f7f7fu);  // a lookup fills no slot fields
    ASSERT_EQ(fx.GetInfo(1, &info), S_OK);
    EXPECT_EQ(std::strlen(info.name), 127u);
    // An index equal to the count is already out of range.
    EXPECT_EQ(fx.GetInfo(2, &info), E_INVALIDARG);
    EXPECT_EQ(fx.GetInfo(-1, &info), E_INVALIDARG);
    config.SetPlugInInventory(nullptr);
    EXPECT_EQ(fx.GetCount(), 0);
}

TEST_F(EngineFacadeTest, PositionAndAdviseRefuseNullPlaces) {
    Start("");
    // The null checks do not share one code: position and advise answer E_INVALIDARG, the notify
    // value E_POINTER.
    EXPECT_EQ(facade.GetPosition(nullptr), E_INVALIDARG);
    EXPECT_EQ(facade.GetAdvise(nullptr), E_INVALIDARG);
    EXPECT_EQ(facade.GetNotifyValue(nullptr), E_POINTER);
    void* advise = nullptr;
    ASSERT_EQ(facade.GetAdvise(&advise), S_OK);
    EXPECT_EQ(advise, core.GetAdvise());
    ASSERT_EQ(facade.SetPosition(1234, 0), S_OK);
    std::int32_t position = -1;
    ASSERT_EQ(facade.GetPosition(&position), S_OK);
    EXPECT_EQ(position, 1234);
    // The end must lie beyond the start, so an empty range is refused.
    EXPECT_EQ(facade.SetLoopRange(10, 10), E_INVALIDARG);
    EXPECT_EQ(facade.SetLoopRange(10, 20), S_OK);
    EXPECT_EQ(facade.ClearLoopRange(), S_OK);
}

}  // namespace

// The transport's preparation reads the project's audio files: one closed
// since the last play is opened again first, and one gone from the disk
// keeps the engine from starting, with its code.
TEST_F(EngineFacadeTest, PreparingOpensTheProjectsClosedAudioFilesFirst) {
    Start("");
    const std::u16string path = platform::text::fromUtf8((home.path() / "clip.wav").string());
    CFileRef* ref = CFileRef::CreateNew(path.c_str(), 2, 10, false);
    ASSERT_NE(ref, nullptr);
    // Gives the reference back on every way out, including the early return of a failed ASSERT.
    struct Released {
        CFileRef* ref;
        ~Released() { ref->Release(); }
    } released{ref};
    WAVEFORMATEX mono{};
    mono.wFormatTag = WAVE_FORMAT_PCM;
    mono.nChannels = 1;
    mono.nSamplesPerSec = 44100;
    mono.wBitsPerSample = 16;
    // One 16-bit channel makes 2 bytes a frame, and 44100 * 2 = 88200 bytes a second.
    mono.nBlockAlign = 2;
    mono.nAvgBytesPerSec = 88200;
    ASSERT_EQ(ref->GetFile()->SetFormat(&mono), S_OK);
    const std::int16_t frames[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(ref->GetFile()->Write(frames, 10), 10);
    // Closes the file underneath but leaves the reference object usable, which is the state that
    // preparing has to repair.
    CFileRef::CloseAllFiles();
    ASSERT_FALSE(ref->GetFile()->IsOpen());
    ASSERT_EQ(facade.PrepareAt(0, 1), S_OK);
    EXPECT_TRUE(ref->GetFile()->IsOpen());
    ASSERT_EQ(facade.StopEngine(0), S_OK);

    // Closed before it is removed, since Windows normally refuses to delete a file that is open.
    CFileRef::CloseAllFiles();
    std::filesystem::remove(platform::text::toUtf8(path));
    const std::int32_t stateBefore = State();
    const HRESULT hr = facade.PrepareAt(0, 1);
    // The test does not fix a particular code; it only requires a failure that is recorded as the
    // last error as well.
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(TakeLastAudioError(), hr);
    EXPECT_EQ(State(), stateBefore);  // nothing started
}
