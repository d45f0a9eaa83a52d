#include "audio/plugins/host/aud_ref_clock.h"

#include <mutex>
#include <new>

#include "audio/data/aud_document.h"
#include "audio/data/aud_layer.h"
#include "audio/data/aud_transport.h"
#include "foundation/containers/memory_utils.h"

namespace {

class ProgramClockSources final : public CAudRefClock::Sources {};

ProgramClockSources gProgramSources;
std::atomic<CAudRefClock::Sources*> gSources{nullptr};

// Guards the process-wide pointer against a request racing the last release.
std::mutex gClockLock;
CAudRefClock* gClock = nullptr;

constexpr REFERENCE_TIME kUnitsPerMs = 10000;

}  // namespace

bool CAudRefClock::Sources::PositionSourceMs(std::uint32_t* ms) {
    // The program's transport installs no position source that tells time
    // yet; the engine's sample position is used.
    (void)ms;
    return false;
}

std::int32_t CAudRefClock::Sources::ActiveSampleRate() {
    CAudDocument* doc = GetActiveAudioDocument();
    return doc != nullptr ? doc->GetSampleRate() : 0;
}

IWaveDev* CAudRefClock::Sources::Engine() { return GetAudWaveDev(); }

CAudRefClock::~CAudRefClock() {
    // The advise thread reads GetPrivateTime: it ends before this object does.
    StopAdviseThread();
}

REFERENCE_TIME CAudRefClock::GetPrivateTime() {
    std::uint32_t ms = 0;
    if (!sources_.PositionSourceMs(&ms)) {
        ms = 0;
        const std::int32_t rate = sources_.ActiveSampleRate();
        IWaveDev* engine = sources_.Engine();
        // A document without a rate would divide by zero: it reads as none.
        if (rate > 0 && engine != nullptr) {
            std::int32_t position = 0;
            if (SUCCEEDED(engine->GetPosition(&position))) {
                ms = static_cast<std::uint32_t>(MulDivInt(position, 1000, rate));
            }
        }
    }
    return static_cast<REFERENCE_TIME>(ms) * kUnitsPerMs;
}

HRESULT CAudRefClock::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (riid == platform::com::uuidof<IUnknown>() ||
        riid == platform::com::uuidof<IReferenceClock>()) {
        *out = static_cast<IReferenceClock*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CAudRefClock::AddRef() { return refs_.fetch_add(1) + 1; }

ULONG CAudRefClock::Release() {
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) {
        {
            std::lock_guard<std::mutex> guard(gClockLock);
            if (gClock == this) {
                gClock = nullptr;
            }
        }
        delete this;
    }
    return left;
}

HRESULT CAudRefClock::GetTime(REFERENCE_TIME* time) {
    if (time == nullptr) {
        return E_POINTER;
    }
    *time = GetPrivateTime();
    return S_OK;
}

HRESULT GetAudRefClock(IReferenceClock** clock) {
    if (clock == nullptr) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> guard(gClockLock);
    if (gClock != nullptr) {
        // A clock whose count already reached 0 is on its way out: take a
        // reference only while one is still held.
        ULONG refs = gClock->refs_.load();
        while (refs != 0 && !gClock->refs_.compare_exchange_weak(refs, refs + 1)) {
        }
        if (refs != 0) {
            *clock = gClock;
            return S_OK;
        }
        gClock = nullptr;
    }
    CAudRefClock::Sources* sources = gSources.load();
    auto* made = new (std::nothrow)
        CAudRefClock(sources != nullptr ? *sources : static_cast<CAudRefClock::Sources&>(gProgramSources));
    if (made == nullptr) {
        *clock = nullptr;
        return E_OUTOFMEMORY;
    }
    made->refs_.store(1);
    gClock = made;
    *clock = made;
    return S_OK;
}

void SetAudRefClockSources(CAudRefClock::Sources* sources) { gSources.store(sources); }

void CAudRefClockHook::EnsureAudRefClock() {
    std::lock_guard hold(mutex_);
    if (held_.load() != nullptr) {
        return;
    }
    IReferenceClock* clock = nullptr;
    if (SUCCEEDED(::GetAudRefClock(&clock))) {
        held_.store(clock);
    }
}

void CAudRefClockHook::ReleaseAudRefClock() {
    IReferenceClock* clock = nullptr;
    {
        std::lock_guard hold(mutex_);
        clock = held_.exchange(nullptr);
    }
    // A borrower holds its own reference by now; this may not be the last.
    if (clock) {
        clock->Release();
    }
}

HRESULT CAudRefClockHook::TakeHeldClock(IReferenceClock** clock) {
    if (!clock) {
        return E_POINTER;
    }
    std::lock_guard hold(mutex_);
    *clock = held_.load();
    if (!*clock) {
        return E_FAIL;
    }
    (*clock)->AddRef();
    return S_OK;
}

HRESULT CAudRefClockHook::GetAudRefClock(IReferenceClock** clock) { return ::GetAudRefClock(clock); }

CAudRefClockHook& ProgramAudRefClockHook() {
    static CAudRefClockHook hook;
    return hook;
}
