/*
 * Adjusts a walk's position as its stream reports edits: the base class handles registration, and
 * the two derived classes shift the index to suit a downward or an upward walk. Notices about
 * another stream or with an empty count are ignored.
 */
#include "ui/commands/stream_index.h"

#include "model/streams/stream.h"

CStreamIndex::CStreamIndex(CStream* stream, std::int32_t at) : index(at), m_stream(stream) {
    m_registered = stream && stream->AddEventsAdviseSink(this) != 0;
}

// Only a successful registration is undone; the stream must then still exist, because it is called
// here.
CStreamIndex::~CStreamIndex() {
    if (m_registered)
        m_stream->RemoveEventsAdviseSink(this);
}

HRESULT CStreamIndex::OnEventsSwapped(CStream*, std::int32_t, std::int32_t) { return S_OK; }

HRESULT CStreamIndex::OnEventsReset(CStream*, std::int32_t) { return S_OK; }

HRESULT CStreamIndexReverse::OnEventsInserted(CStream* stream, std::int32_t at,
                                              std::int32_t count) {
    // An insertion exactly at the index pushes the current event up, so it counts too.
    if (stream != m_stream || count <= 0 || at > index)
        return S_OK;
    index += count;
    m_changed = 1;
    return S_OK;
}

HRESULT CStreamIndexReverse::OnEventsRemoved(CStream* stream, std::int32_t at,
                                             std::int32_t count) {
    if (stream != m_stream || count <= 0 || at >= index)
        return S_OK;
    // A removal that takes the current event with it leaves the position
    // just above the events below the removed run, so that none of them is
    // passed over.
    index = at + count <= index ? index - count : at;
    m_changed = 1;
    return S_OK;
}

HRESULT CStreamIndexForward::OnEventsInserted(CStream* stream, std::int32_t at, std::int32_t count) {
    if (stream != m_stream || count <= 0 || at >= index)
        return S_OK;
    index += count;
    m_changed = 1;
    return S_OK;
}

HRESULT CStreamIndexForward::OnEventsRemoved(CStream* stream, std::int32_t at, std::int32_t count) {
    if (stream != m_stream || count <= 0)
        return S_OK;
    if (at < index)
        index -= count;
    else if (at == index)
        index -= 1;
    m_changed = 1;
    return S_OK;
}
