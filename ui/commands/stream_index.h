// CStreamIndex and CStreamIndexReverse: a walk's position in one stream that
// stays on the same event while the walk's visitor inserts or removes events.
// The object observes the stream's event notices for its lifetime.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "interfaces/stream_events_advise_sink.h"

class CStream;

class CStreamIndex : public IStreamEventsAdviseSink {
public:
    // Registers with the stream's event observers; IsRegistered says whether
    // the stream took it.
    CStreamIndex(CStream* stream, std::int32_t index);
    virtual ~CStreamIndex();
    CStreamIndex(const CStreamIndex&) = delete;
    CStreamIndex& operator=(const CStreamIndex&) = delete;

    HRESULT OnEventsSwapped(CStream* stream, std::int32_t a, std::int32_t b) override;
    HRESULT OnEventsReset(CStream* stream, std::int32_t keep) override;

    bool IsRegistered() const { return m_registered; }
    CStream* GetStream() const { return m_stream; }
    // Whether an insertion or removal moved the position.
    bool WasChanged() const { return m_changed != 0; }

    std::int32_t index;

protected:
    CStream* m_stream;
    std::int32_t m_changed = 0;

private:
    bool m_registered = false;
};

// The position of a walk from the last event down: an insertion at or below
// it moves it up, a removal below it moves it down.
class CStreamIndexReverse final : public CStreamIndex {
public:
    using CStreamIndex::CStreamIndex;

    HRESULT OnEventsInserted(CStream* stream, std::int32_t at, std::int32_t count) override;
    HRESULT OnEventsRemoved(CStream* stream, std::int32_t at, std::int32_t count) override;
};

// The position of a walk from the first event up: an insertion below it moves it up; a removal
// below it moves it down, and a removal at it leaves it one below, so that the walk's next step
// lands on the event that followed.
class CStreamIndexForward final : public CStreamIndex {
public:
    using CStreamIndex::CStreamIndex;

    HRESULT OnEventsInserted(CStream* stream, std::int32_t at, std::int32_t count) override;
    HRESULT OnEventsRemoved(CStream* stream, std::int32_t at, std::int32_t count) override;
};
