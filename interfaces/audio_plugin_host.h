// IAudioPlugInHost: a plug-in host of the audio graph as the render engine
// sees it when the graph builds one: the host gets ready to run its plug-in
// and keeps the reference clock its private graph follows. Implemented by
// the graph; user-interface thread.
#pragma once

#include "platform/com/hresult.h"

struct IReferenceClock;

class IAudioPlugInHost {
public:
    virtual HRESULT Prepare() = 0;
    // Borrowed; null while the host has no clock.
    virtual IReferenceClock* ReferenceClock() = 0;
    // The host takes its own reference.
    virtual void SetReferenceClock(IReferenceClock* clock) = 0;

protected:
    ~IAudioPlugInHost() = default;
};
