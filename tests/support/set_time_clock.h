// A reference clock for tests that reads whatever time the test sets and
// counts its references; it never advises. Meters and nodes that only need
// "a clock" take it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/media/reference_clock.h"

namespace vexil_test {

class SetTimeClock final : public IReferenceClock {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetTime(REFERENCE_TIME* time) override {
        *time = now.load();
        return S_OK;
    }
    HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, std::uintptr_t, std::uintptr_t*) override {
        return E_NOTIMPL;
    }
    HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, std::uintptr_t,
                           std::uintptr_t*) override {
        return E_NOTIMPL;
    }
    HRESULT Unadvise(std::uintptr_t) override { return E_NOTIMPL; }

    std::atomic<ULONG> refs{1};
    std::atomic<REFERENCE_TIME> now{0};
};

}  // namespace vexil_test
