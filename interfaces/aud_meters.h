// The two load figures the audio engine offers the status display: the disk
// load and the processor load, 1.0 meaning that the work took as long as the
// audio it serves plays. Registered with the audio layer by the engine; read
// from the user-interface thread.
#pragma once

#include "platform/com/hresult.h"

class IAudDiskMeter {
public:
    // E_POINTER for a null out.
    virtual HRESULT GetLoad(float* value) = 0;

protected:
    ~IAudDiskMeter() = default;
};

class IAudProcessorMeter {
public:
    // E_POINTER for a null out.
    virtual HRESULT GetLoad(float* value) = 0;

protected:
    ~IAudProcessorMeter() = default;
};
