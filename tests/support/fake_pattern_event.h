// Test doubles for the events of an event pattern: a persisted event
// (class 0x6004, version 0) of kind, time and duration that turns into a
// note, a controller or nothing, and a factory that registers itself with
// the data model for its lifetime and counts what it made. Test thread only.
#pragma once

#include <cstdint>

#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_object.h"
#include "model/events/event.h"
#include "model/project/j5_pattern.h"

namespace vexil_test {

class FakePatternEvent final : public IPatternEvent, public CZrbPersistObject {
public:
    enum Kind : std::uint8_t { kNote = 0, kControl = 1, kNoSeqEvent = 2 };

    FakePatternEvent() : CZrbPersistObject(persist_ids::kMfxEvent.tag()) {}

    IPersistStream* GetPersist() override { return static_cast<IPersistStream*>(this); }
    std::int32_t GetTime() const override { return time; }
    int ToSeqEvent(CEvent& out) const override {
        if (kind == kNoSeqEvent)
            return 1;
        out = CEvent(kind == kNote ? CEvent::NOTE : CEvent::CONTROL, CXTime(nullptr, time));
        if (kind == kNote)
            out.SetDuration(duration);
        return 0;
    }
    void Destroy() override { delete this; }

    // Body: kind (1), time (4), duration (4).
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override {
        if (persist_ids::TagVersion(tag) != 0)
            return E_PERSIST_UNKNOWNVERSION;
        HRESULT hr;
        if (FAILED(hr = ddx->ExchangeBytes(1, &kind)) || FAILED(hr = ddx->ExchangeBytes(4, &time)))
            return hr;
        return ddx->ExchangeBytes(4, &duration);
    }

    std::uint8_t kind = kNote;
    std::int32_t time = 0;
    std::int32_t duration = 0;
};

class FakePatternEventFactory final : public IPatternEventFactory {
public:
    FakePatternEventFactory() { SetPatternEventFactory(this); }
    ~FakePatternEventFactory() { SetPatternEventFactory(nullptr); }
    FakePatternEventFactory(const FakePatternEventFactory&) = delete;
    FakePatternEventFactory& operator=(const FakePatternEventFactory&) = delete;

    IPatternEvent* CreatePatternEvent() override {
        ++made;
        return new FakePatternEvent;
    }
    int made = 0;
};

}  // namespace vexil_test
