// Test double of a stream as its event list sees it: relays the list's
// notifications to the observers it was given, as a stream does, and counts
// the cache and track calls. It stands in for a stream object, so the
// pointer it hands out as "the stream" is an identity only and is never
// dereferenced. Used on the test's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "interfaces/seq_aud_bridge.h"
#include "interfaces/stream_events_advise_sink.h"
#include "model/streams/stream_imp.h"

namespace vexil_test {

class FakeStreamOwner final : public IStreamDataOwner {
public:
    explicit FakeStreamOwner(std::int32_t kind = 0, ISeqAudBridge* bridge = nullptr)
        : kind(kind), bridge(bridge) {}

    CStream* Self() { return reinterpret_cast<CStream*>(this); }

    CStream* GetOwnerStream() override { return Self(); }
    std::int32_t GetStreamKind() const override { return kind; }
    ISeqAudBridge* GetSeqAudBridge() override { return bridge; }
    void InvalidateTrackEventTotal() override { ++trackTotalInvalidations; }
    void NotifyEventsInserted(std::int32_t index, std::int32_t count) override {
        for (IStreamEventsAdviseSink* sink : sinks)
            sink->OnEventsInserted(Self(), index, count);
        if (onInserted)
            onInserted();
    }
    void NotifyEventsRemoved(std::int32_t index, std::int32_t count) override {
        for (IStreamEventsAdviseSink* sink : sinks)
            sink->OnEventsRemoved(Self(), index, count);
    }
    void NotifyEventsSwapped(std::int32_t i, std::int32_t j) override {
        for (IStreamEventsAdviseSink* sink : sinks)
            sink->OnEventsSwapped(Self(), i, j);
    }
    void NotifyEventsReset(std::int32_t flag) override {
        for (IStreamEventsAdviseSink* sink : sinks)
            sink->OnEventsReset(Self(), flag);
    }
    void NotifyEventStored(std::int32_t index) override { stored.push_back(index); }
    void MarkEventsChanged() override { ++changedMarks; }

    std::int32_t kind;
    ISeqAudBridge* bridge;
    std::vector<IStreamEventsAdviseSink*> sinks;
    int trackTotalInvalidations = 0;
    int changedMarks = 0;
    std::vector<std::int32_t> stored;
    // Run after each insertion is relayed, as an observer reacting to it.
    std::function<void()> onInserted;
};

}  // namespace vexil_test
