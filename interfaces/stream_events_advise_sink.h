// IStreamEventsAdviseSink: the observer of structural changes to a stream's
// event list (views, selections, editors). A stream calls its observers
// synchronously on the thread that edits the project; an observer may not
// register or unregister itself from inside a call.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"

class CStream;

class IStreamEventsAdviseSink {
public:
    // Every call names the stream that sends it first, so that one observer
    // can watch several streams; calls about other streams are ignored. The
    // results are not read.

    // count events were inserted at index: events at or after index moved up.
    virtual HRESULT OnEventsInserted(CStream* stream, std::int32_t index, std::int32_t count) = 0;
    // count events starting at index were removed: later events moved down.
    virtual HRESULT OnEventsRemoved(CStream* stream, std::int32_t index, std::int32_t count) = 0;
    // The events at indexes i and j exchanged places.
    virtual HRESULT OnEventsSwapped(CStream* stream, std::int32_t i, std::int32_t j) = 0;
    // The indexes held so far cannot be trusted; flag 0 means none of them
    // (an observer that tracks a selection clears it).
    virtual HRESULT OnEventsReset(CStream* stream, std::int32_t flag) = 0;

protected:
    ~IStreamEventsAdviseSink() = default;
};
