// Where a track's live input comes from when the graph monitors it: the
// document's input service (a track fed by another part of the program) or
// the engine's input device buffers. Both are asked on the thread that fills
// the track's stream and must answer without blocking.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"

struct IMediaSample;

// The two words by which the input service knows a track.
struct TrackServiceHandle {
    std::int32_t first = -1;
    std::int32_t second = -1;
};

class IAudInputService {
public:
    // S_OK when the service feeds the input id.
    virtual HRESULT TestInputId(std::int32_t inputId) = 0;
    // S_OK when the service serves the handle.
    virtual HRESULT TestHandle(const TrackServiceHandle& handle) = 0;
    // The service's sample for the handle this round (counted) and its
    // channel count; a failure when it has none.
    virtual HRESULT GetSample(const TrackServiceHandle& handle, IMediaSample** sample,
                              std::int32_t* channels) = 0;

protected:
    ~IAudInputService() = default;
};

// The frames of the device channel pair that holds a track's input.
struct InputDeviceFrames {
    const void* data = nullptr;      // interleaved device frames
    std::int32_t frames = 0;         // frames available from `data`
    std::int32_t deviceChannels = 2;  // channels of a device frame
    std::int32_t pairChannel = 0;    // first channel of the pair
    std::int32_t bytesPerSample = 2;  // 2, 3 or 4
    std::int32_t bits = 16;          // valid bits of a sample
    std::int32_t formatKind = 0;     // the engine's format kind of the channel
    // The part of the pair the track takes: 0 both (stereo), 1 left, 2 right.
    std::int32_t selection = 0;
};

class IInputDeviceBuffers {
public:
    // The current frames of the track's input port; false when its device
    // is not open.
    virtual bool GetTrackInput(std::int32_t inputPort, InputDeviceFrames* frames) = 0;

protected:
    ~IInputDeviceBuffers() = default;
};

// The document's host object: a value per song sample time that the clips
// playing there are rendered with (groove clips take it as the key they are
// transposed to). Asked on the threads that fill track streams.
class IAudHostObject {
public:
    // S_OK with the value at the time; anything else means none (-1).
    virtual HRESULT GetValueAt(std::int32_t sampleTime, std::int32_t* value) = 0;

protected:
    ~IAudHostObject() = default;
};
