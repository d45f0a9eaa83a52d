// Start-up and shut-down of the audio layer against a fake engine root.
#include "audio/data/aud_layer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/file_sys.h"
#include "audio/data/file_sys_shortcuts.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/virtual_pages.h"
#include "platform/system/locked_memory.h"
#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_aud_engine.h"

namespace {

// Starts and stops the audio layer with a factory whose root, configuration and engine are fakes,
// then checks result codes, reference counts and the layer's global getters. The fixture registers
// the factory and a clock hook; a first start creates the root through the factory and asks it for
// its interfaces in a fixed order. Tests set statuses in the fakes before a start and read their
// counters afterwards. The layer's state is shared by the whole process, so TearDown stops it
// until the start count is zero.
struct LayerFakeFx final : IFxFactory {
    std::int32_t GetCount() override { return 7; }
    HRESULT GetInfo(std::int32_t, PlugInRef*) override { return E_NOTIMPL; }
};

struct LayerFakeScrub final : IScrub {
    HRESULT SetScrub(std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT ScrubTo(std::int32_t) override { return S_OK; }
};

class LayerFakeConfig final : public vexil_test::FakeAudConfigBase {
public:
    using FakeAudConfigBase::FakeAudConfigBase;
    HRESULT SetDiskBufferSize(std::int32_t kilobytes) override {
        diskBufSize = kilobytes;
        return S_OK;
    }
    // Stays -1 until the layer passes a size, so a missing call cannot be mistaken for a size of
    // 0.
    std::int32_t diskBufSize = -1;
};

class LayerFakeWaveDev final : public vexil_test::FakeWaveDevBase {
public:
    using FakeWaveDevBase::FakeWaveDevBase;
    // The status a test sets here decides whether the start succeeds, goes on without the engine
    // or fails.
    HRESULT OpenDevices() override { return openStatus; }
    // No reference is added for these two, so they do not show in the root's count.
    HRESULT GetSubInterface(REFIID riid, void** face) override {
        if (riid == platform::com::uuidof<IScrub>()) {
            *face = static_cast<IScrub*>(&scrub);
            return S_OK;
        }
        if (riid == platform::com::uuidof<IFxFactory>()) {
            *face = static_cast<IFxFactory*>(&fx);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT openStatus = S_OK;
    LayerFakeScrub scrub;
    LayerFakeFx fx;
};

// The engine root: counts references and logs the interfaces asked for.
class LayerFakeRoot final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        if (riid == platform::com::uuidof<IAudConfig>()) {
            asked.push_back("IAudConfig");
            *out = static_cast<IAudConfig*>(&config);
        } else if (riid == platform::com::uuidof<IFileSys>()) {
            asked.push_back("IFileSys");
            *out = static_cast<IFileSys*>(&fileSys);
        } else if (riid == platform::com::uuidof<IWaveDev>()) {
            // Logged before hasEngine is looked at, so a refused request is recorded as well.
            asked.push_back("IWaveDev");
            if (!hasEngine) {
                return E_NOINTERFACE;
            }
            *out = static_cast<IWaveDev*>(&engine);
        } else if (riid == IID_IUnknown) {
            *out = this;
        } else {
            return E_NOINTERFACE;
        }
        // Reached only after a match; refused requests return earlier and leave the count alone.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }

    ULONG refs = 0;
    bool hasEngine = true;
    std::vector<std::string> asked;
    LayerFakeConfig config{this};
    CDosFileSys fileSys{this};
    LayerFakeWaveDev engine{this};
};

class LayerFakeFactory final : public IAudExtensionFactory {
public:
    HRESULT CreateAudioExtension(std::int32_t driverModel, IUnknown** root) override {
        // Counted before the status is tested, so failed attempts are included.
        ++creates;
        model = driverModel;
        if (FAILED(createStatus)) {
            return createStatus;
        }
        // The layer takes over this reference; it is one of the four the start test expects.
        root_.AddRef();
        *root = &root_;
        return S_OK;
    }
    HRESULT OpenRenderEngine() override {
        // Counts attempts, whatever renderStatus answers.
        ++opens;
        return renderStatus;
    }
    void CloseRenderEngine() override { ++closes; }
    bool IsKernelStreamingAvailable() override { return kernelStreaming; }

    LayerFakeRoot root_;
    HRESULT createStatus = S_OK;
    HRESULT renderStatus = S_OK;
    int creates = 0;
    int opens = 0;
    int closes = 0;
    std::int32_t model = 0;
    bool kernelStreaming = false;
};

struct LayerFakeClock final : IAudRefClockHook {
    void EnsureAudRefClock() override { ++held; }
    void ReleaseAudRefClock() override { --held; }
    // The balance of the two calls: 1 while the layer holds the clock, and 0 again after the last
    // stop.
    int held = 0;
};

class AudLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetAudioExtensionFactory(&factory);
        SetAudRefClockHook(&clock);
        // Drops an error left by earlier code, so a test starts without one.
        TakeLastAudioError();
    }
    void TearDown() override {
        // A test that ends early through ASSERT may leave starts open. They are stopped while the
        // factory and the clock are still registered, because stopping calls back into both.
        while (GetAudioStartCount() > 0) {
            StopAudioEngine();
        }
        SetAudioExtensionFactory(nullptr);
        SetAudRefClockHook(nullptr);
        FreeDiskBufferPool();
    }

    vexil_test::ScopedConfigFolder home;
    LayerFakeFactory factory;
    LayerFakeClock clock;
};

TEST_F(AudLayerTest, StartQueriesTheRootInOrderAndOnlyTheLastStopTearsDown) {
    ASSERT_EQ(StartAudioEngine(666), 0);
    EXPECT_EQ(factory.model, 666);
    // The order matters as well as the set, since the vectors are compared element by element.
    EXPECT_EQ(factory.root_.asked,
              (std::vector<std::string>{"IAudConfig", "IFileSys", "IWaveDev"}));
    EXPECT_EQ(factory.root_.config.diskBufSize, 128);  // "DiskBufSize" of a fresh file
    EXPECT_TRUE(IsAudioEngineOpen());
    EXPECT_EQ(GetAudFileSys(), &factory.root_.fileSys);
    EXPECT_EQ(GetAudScrub(), &factory.root_.engine.scrub);
    ASSERT_NE(GetAudHeaderBuffer(), nullptr);
    EXPECT_EQ(GetAudHeaderBuffer()->Size(), 4 * platform::PageSize());
    EXPECT_EQ(GetDiskSlotCount(), 3);
    EXPECT_EQ(clock.held, 1);
    // Kept to show later that the first of two stops gives nothing back.
    const ULONG heldRefs = factory.root_.refs;
    EXPECT_EQ(heldRefs, 4u);  // the root and its three faces

    // A second start only re-opens the render engine and clears the error.
    SetLastAudioError(E_FAIL);
    EXPECT_EQ(StartAudioEngine(32), 0);
    // No new root is made, so the 32 passed to the second start does not replace the driver model
    // of the first.
    EXPECT_EQ(factory.creates, 1);
    // Two opens for two starts, yet closes reaches only 1 at the end: the render engine is closed
    // once, by the last stop.
    EXPECT_EQ(factory.opens, 2);
    EXPECT_EQ(PeekLastAudioError(), S_OK);

    StopAudioEngine();
    EXPECT_TRUE(IsAudioEngineOpen());
    EXPECT_EQ(factory.root_.refs, heldRefs);
    EXPECT_EQ(factory.closes, 0);

    StopAudioEngine();
    EXPECT_FALSE(IsAudioEngineOpen());
    EXPECT_EQ(GetAudFileSys(), nullptr);
    EXPECT_EQ(GetAudHeaderBuffer(), nullptr);
    // The last stop returns the root's own reference and those of its three faces.
    EXPECT_EQ(factory.root_.refs, 0u);
    EXPECT_EQ(factory.closes, 1);
    EXPECT_EQ(clock.held, 0);
    IFxFactory* fx = nullptr;
    EXPECT_FALSE(GetFxFactory(&fx));
}

TEST_F(AudLayerTest, NoUsableDeviceStartsWithoutTheEngine) {
    factory.root_.engine.openStatus = AUD_E_NO_DEVICE;
    // Result 3 still counts as a start: the file system, configuration and effects remain usable
    // although the engine is not open.
    ASSERT_EQ(StartAudioEngine(32), 3);
    EXPECT_FALSE(IsAudioEngineOpen());
    IFxFactory* fx = nullptr;
    ASSERT_TRUE(GetFxFactory(&fx));
    // The 7 comes from LayerFakeFx, so the factory was reached through the engine even though its
    // devices did not open.
    EXPECT_EQ(fx->GetCount(), 7);
    EXPECT_NE(GetAudFileSys(), nullptr);
    IAudConfig* config = GetEngineConfig();
    ASSERT_EQ(config, &factory.root_.config);
    // GetEngineConfig adds a reference for the caller; without this release the count below would
    // be 4 instead of 3.
    config->Release();
    EXPECT_EQ(factory.root_.refs, 3u);  // the engine face was given back
}

TEST_F(AudLayerTest, StartResultsFollowTheFailingStatus) {
    struct Case {
        HRESULT createStatus;
        bool registered;
        bool hasEngine;
        HRESULT openStatus;
        std::int32_t result;
    };
    // Result 10 covers no registered factory, E_POINTER and a library that was not found; 11 is a
    // root without an engine, 13 is lack of memory and 12 takes the other failures. S_FALSE from
    // the devices is a success and gives 0.
    const Case cases[] = {
        {S_OK, true, true, S_OK, 0},
        {S_OK, true, true, S_FALSE, 0},
        {S_OK, true, true, AUD_E_NO_DEVICE, 3},
        {S_OK, false, true, S_OK, 10},
        {E_POINTER, true, true, S_OK, 10},
        {CO_E_DLLNOTFOUND, true, true, S_OK, 10},
        {S_OK, true, false, S_OK, 11},
        {E_FAIL, true, true, S_OK, 12},
        {S_OK, true, true, E_UNEXPECTED, 12},
        {E_OUTOFMEMORY, true, true, S_OK, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.createStatus << " " << c.openStatus);
        factory.createStatus = c.createStatus;
        factory.root_.hasEngine = c.hasEngine;
        factory.root_.engine.openStatus = c.openStatus;
        // Set anew in each round, because the case without a factory leaves none registered for
        // the next one.
        SetAudioExtensionFactory(c.registered ? &factory : nullptr);
        EXPECT_EQ(StartAudioEngine(32), c.result);
        // Results 0 and 3 are both counted starts and need a stop; after the others there is
        // nothing to stop.
        if (c.result == 0 || c.result == 3) {
            EXPECT_EQ(GetAudioStartCount(), 1);
            StopAudioEngine();
        } else {
            // A failed start leaves nothing held and may be tried again.
            EXPECT_EQ(GetAudioStartCount(), 0);
        }
        // In the case with result 11 the configuration and file system were obtained before the
        // engine was refused, so zero shows that they were given back.
        EXPECT_EQ(factory.root_.refs, 0u);
        EXPECT_EQ(GetAudFileSys(), nullptr);
    }
}

TEST_F(AudLayerTest, FailedRenderOpenOfALaterStartIsNotCounted) {
    ASSERT_EQ(StartAudioEngine(32), 0);
    // Set after the first start, so that only the second one meets the failure.
    factory.renderStatus = E_FAIL;
    EXPECT_EQ(StartAudioEngine(32), 12);
    EXPECT_EQ(GetAudioStartCount(), 1);
    EXPECT_TRUE(IsAudioEngineOpen());  // the first start still holds the layer
    // One stop is enough to close the layer, which confirms that the failed start added nothing to
    // the count.
    StopAudioEngine();
    EXPECT_FALSE(IsAudioEngineOpen());
}

TEST_F(AudLayerTest, StopWithoutStartDoesNotBlockTheNextStart) {
    // Surplus stops must leave the count at zero. If it went below, the next start would not be
    // recognised as the first one.
    StopAudioEngine();
    StopAudioEngine();
    EXPECT_EQ(GetAudioStartCount(), 0);
    ASSERT_EQ(StartAudioEngine(32), 0);
    // One creation shows that the start after the surplus stops built the layer from the
    // beginning.
    EXPECT_EQ(factory.creates, 1);
    StopAudioEngine();
    EXPECT_EQ(factory.root_.refs, 0u);
}

TEST_F(AudLayerTest, TransportInterfaceDrivesTheLayer) {
    IAudioTransportFacade& transport = GetAudioLayerTransport();
    // Reaches the same layer as the free functions, with the driver model passed on to the
    // factory.
    EXPECT_EQ(transport.StartAudioEngine(2000), 0);
    EXPECT_EQ(factory.model, 2000);
    transport.StopAudioEngine();
    EXPECT_FALSE(IsAudioEngineOpen());
}

TEST_F(AudLayerTest, TransportAsksTheEngineFactoryForKernelStreaming) {
    IAudioTransportFacade& transport = GetAudioLayerTransport();
    // The layer is not started here: the question goes to whichever factory is registered at that
    // moment.
    EXPECT_FALSE(transport.IsKernelStreamingAvailable());
    factory.kernelStreaming = true;
    EXPECT_TRUE(transport.IsKernelStreamingAvailable());
    SetAudioExtensionFactory(nullptr);
    // Without a factory the answer is false rather than an error.
    EXPECT_FALSE(transport.IsKernelStreamingAvailable());
}

TEST_F(AudLayerTest, ShortcutsReachTheFileSystemOfAStartedLayer) {
    ASSERT_EQ(StartAudioEngine(32), 0);
    const std::filesystem::path dir = home.path() / "Clean Me";
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // folder is listed.
    std::ofstream(dir / "old.wav") << "x";
    const std::u16string folder = platform::text::fromUtf8(dir.string());
    // A folder that does not exist is refused, so the valid one is set in a separate call.
    EXPECT_FALSE(FileSysSetCurrentFolder((folder + u"/missing").c_str()));
    ASSERT_TRUE(FileSysSetCurrentFolder(folder.c_str()));
    WCHAR buffer[PATH_MAX] = {};
    ASSERT_TRUE(FileSysGetCurrentFolder(buffer, PATH_MAX));
    // The folder comes back with a slash at its end, although it was set without one.
    EXPECT_EQ(std::u16string(buffer), folder + u"/");
    CAudEnumFiles* files = nullptr;
    // No folder is passed, so the listing covers the current folder set above.
    ASSERT_TRUE(FileSysEnumFiles(&files));
    ASSERT_TRUE(files->First());
    EXPECT_EQ(std::u16string(files->name), u"old.wav");
    EXPECT_TRUE(files->isWave);
    // The enumerator belongs to the caller and is handed back through this call once its fields
    // have been read.
    EXPECT_TRUE(FileSysFreeEnum(files));
    EXPECT_TRUE(FileSysRemove((folder + u"/old.wav").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir / "old.wav"));
    std::uint64_t total = 0, free = 0;
    EXPECT_TRUE(FileSysGetFreeSpace(u"", &total, &free));  // the data folder's volume
    EXPECT_GT(total, 0u);
    StopAudioEngine();
    // Fails although the folder still exists, because the stop took away the file system behind
    // the shortcuts.
    EXPECT_FALSE(FileSysSetCurrentFolder(folder.c_str()));
}

}  // namespace
