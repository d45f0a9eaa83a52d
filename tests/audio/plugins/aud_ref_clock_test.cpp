#include "audio/plugins/host/aud_ref_clock.h"

#include <gtest/gtest.h>

#include "platform/system/sync_handles.h"
#include "tests/support/fake_aud_engine.h"

namespace {

class ClockEngine final : public vexil_test::FakeWaveDevBase {
public:
    ClockEngine() : FakeWaveDevBase(nullptr) {}
    HRESULT GetPosition(std::int32_t* position) override {
        *position = samples;
        return S_OK;
    }
    std::int32_t samples = 0;
};

class ClockSources final : public CAudRefClock::Sources {
public:
    bool PositionSourceMs(std::uint32_t* ms) override {
        if (sourceInstalled && transportActive) {
            *ms = sourceMs;
            return true;
        }
        return false;
    }
    std::int32_t ActiveSampleRate() override { return rate; }
    IWaveDev* Engine() override { return withEngine ? &engine : nullptr; }

    bool sourceInstalled = false;
    bool transportActive = false;
    std::uint32_t sourceMs = 0;
    std::int32_t rate = 0;
    bool withEngine = false;
    ClockEngine engine;
};

class AudRefClockTest : public ::testing::Test {
protected:
    void SetUp() override { SetAudRefClockSources(&sources); }
    void TearDown() override { SetAudRefClockSources(nullptr); }

    REFERENCE_TIME Read() {
        IReferenceClock* clock = nullptr;
        EXPECT_EQ(GetAudRefClock(&clock), S_OK);
        REFERENCE_TIME t = -1;
        EXPECT_EQ(clock->GetTime(&t), S_OK);
        clock->Release();
        return t;
    }

    ClockSources sources;
};

}  // namespace

TEST_F(AudRefClockTest, TimeFollowsTheEngineOrThePositionSource) {
    // Nothing to read: 0.
    EXPECT_EQ(Read(), 0);
    // An engine without an active document (no rate) still reads 0.
    sources.withEngine = true;
    sources.engine.samples = 48000;
    EXPECT_EQ(Read(), 0);
    // 48,000 samples at 48 kHz are one second.
    sources.rate = 48000;
    EXPECT_EQ(Read(), 10'000'000);
    sources.engine.samples = 44100 * 3 + 44;  // 3000.997... ms truncates
    sources.rate = 44100;
    EXPECT_EQ(Read(), 3000LL * 10'000);
    // A long position needs the wide product: 2^31 - 1 samples at 48 kHz.
    sources.engine.samples = 0x7FFFFFFF;
    sources.rate = 48000;
    EXPECT_EQ(Read(), 44739242LL * 10'000);
    // An installed source rules only while the transport is active.
    sources.sourceInstalled = true;
    sources.sourceMs = 1234;
    EXPECT_EQ(Read(), 44739242LL * 10'000);
    sources.transportActive = true;
    EXPECT_EQ(Read(), 1234LL * 10'000);
    // Milliseconds are unsigned 32-bit: the top of the range does not wrap.
    sources.sourceMs = 0xFFFFFFFFu;
    EXPECT_EQ(Read(), 0xFFFFFFFFLL * 10'000);
}

TEST_F(AudRefClockTest, NullArgumentsAreRefused) {
    EXPECT_EQ(GetAudRefClock(nullptr), E_INVALIDARG);
    IReferenceClock* clock = nullptr;
    ASSERT_EQ(GetAudRefClock(&clock), S_OK);
    EXPECT_EQ(clock->GetTime(nullptr), E_POINTER);
    void* face = nullptr;
    EXPECT_EQ(clock->QueryInterface(platform::com::uuidof<IReferenceClock>(), &face), S_OK);
    EXPECT_EQ(face, static_cast<void*>(clock));
    static_cast<IReferenceClock*>(face)->Release();
    clock->Release();
}

TEST_F(AudRefClockTest, OneClockWhileHeldAndANewOneAfterTheLastRelease) {
    CAudRefClockHook hook;
    hook.EnsureAudRefClock();
    hook.EnsureAudRefClock();  // held once
    ASSERT_TRUE(hook.IsHeld());
    IReferenceClock* first = nullptr;
    IReferenceClock* second = nullptr;
    ASSERT_EQ(GetAudRefClock(&first), S_OK);
    ASSERT_EQ(hook.GetAudRefClock(&second), S_OK);
    EXPECT_EQ(first, second);
    // The hook's reference, the two requests and one more for the check.
    EXPECT_EQ(first->AddRef(), 4u);
    first->Release();
    first->Release();
    second->Release();
    hook.ReleaseAudRefClock();
    EXPECT_FALSE(hook.IsHeld());

    // The clock is gone with its last reference: a new request makes a clock
    // that reads the sources installed now.
    ClockSources later;
    later.sourceInstalled = later.transportActive = true;
    later.sourceMs = 7;
    SetAudRefClockSources(&later);
    IReferenceClock* fresh = nullptr;
    ASSERT_EQ(GetAudRefClock(&fresh), S_OK);
    REFERENCE_TIME t = 0;
    ASSERT_EQ(fresh->GetTime(&t), S_OK);
    EXPECT_EQ(t, 70'000);
    EXPECT_EQ(fresh->Release(), 0u);
}

TEST_F(AudRefClockTest, AdvisesAreTimedOnTheEnginePosition) {
    // The engine already played two seconds: an advise for one second fires at once, one for
    // three seconds waits for the engine and is cancelled when the clock goes.
    sources.withEngine = true;
    sources.rate = 48000;
    sources.engine.samples = 96000;
    IReferenceClock* clock = nullptr;
    ASSERT_EQ(GetAudRefClock(&clock), S_OK);
    const platform::HANDLE due = platform::CreateEventHandle(false, false);
    const platform::HANDLE later = platform::CreateEventHandle(false, false);
    std::uintptr_t cookie = 0;
    ASSERT_EQ(clock->AdviseTime(0, 10'000'000, due, &cookie), S_OK);
    std::uintptr_t laterCookie = 0;
    ASSERT_EQ(clock->AdviseTime(10'000'000, 20'000'000, later, &laterCookie), S_OK);
    EXPECT_EQ(platform::WaitForSingleObject(due, 60'000), WAIT_OBJECT_0);
    EXPECT_EQ(platform::WaitForSingleObject(later, 0), WAIT_TIMEOUT);
    EXPECT_EQ(static_cast<CAudRefClock*>(clock)->PendingAdvises(), 1u);
    EXPECT_EQ(clock->Release(), 0u);
    platform::CloseHandle(due);
    platform::CloseHandle(later);
}
