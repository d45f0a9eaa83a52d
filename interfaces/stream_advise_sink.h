// IStreamAdviseSink: an observer that must hear when an event stream is about
// to be destroyed (views and editors that hold the stream). Called
// synchronously on the thread that edits the project; an observer may not
// register or unregister itself from inside the call.
#pragma once

#include "platform/com/hresult.h"

class CStream;

class IStreamAdviseSink {
public:
    // The stream is about to go; the result is not read.
    virtual HRESULT OnStreamDestroyed(CStream* stream) = 0;

protected:
    ~IStreamAdviseSink() = default;
};
