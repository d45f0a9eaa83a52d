// IStreamPeek: a stream that keeps read bytes in memory lends them out, so
// that a reader of many small records can decode them where they lie instead
// of copying them into a block of its own first. Asked for through
// QueryInterface; streams without a buffer do not answer it. Called by the
// one thread that reads the stream.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

struct IStreamPeek : IUnknown {
    VEXIL_INTERFACE_ID(IStreamPeek, "A486C795-A50D-47D7-B633-7CC4B1683902");
    using InterfaceBase = IUnknown;
    // The bytes from the current position held in memory, at least `atLeast`
    // of them unless the stream ends first (none at its end). The position
    // does not move: the reader seeks past what it used. `*data` is valid
    // until the next call on the stream.
    virtual HRESULT PeekRead(ULONG atLeast, const std::uint8_t** data, ULONG* available) = 0;

protected:
    ~IStreamPeek() = default;
};
