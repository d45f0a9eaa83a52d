// How the project data model reaches the audio clip that a WAVE event owns
// without knowing the audio layer: IAudioEventPayload is the clip object
// (implemented by the audio layer's audio event), IAudioEventLayer creates
// clips and reads them back from a project stream. Both are used on the
// user-interface thread, which owns project data.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"

struct IStream;

class IAudioEventPayload {
public:
    // A copy with its own data (null when memory is exhausted).
    virtual IAudioEventPayload* CloneEvent() const = 0;
    // Destroys this clip; the pointer is dead afterwards.
    virtual void DeleteEvent() = 0;
    // Length in sample frames.
    virtual std::int32_t GetLength() const = 0;
    // Whether the clip follows the project tempo, and its factor from sample
    // frames to UTicks.
    virtual bool IsGrooveClip() const = 0;
    virtual double GetGrooveTimeScale() const = 0;
    // Removes the frames [start, end); 1 on success, 0 on failure (the clip
    // keeps its audio).
    virtual int DeleteRange(std::int32_t start, std::int32_t end) = 0;
    // Writes the clip's record into the project stream at its position.
    virtual HRESULT WriteRecord(IStream* stream) const = 0;
    // Takes the other clip's fields, name and data reference; 1, or 0 when
    // the other is not a clip of the same layer or memory is exhausted.
    virtual int CopyFrom(const IAudioEventPayload& other) = 0;

protected:
    ~IAudioEventPayload() = default;
};

class IAudioEventLayer {
public:
    // A new empty clip, or null when one cannot be made.
    virtual IAudioEventPayload* CreateEvent() = 0;
    // Clears the audio layer's last error before a clip is read.
    virtual void ClearLastError() = 0;
    // Reads one clip record at the stream's position. S_OK: *event is a new
    // clip and *velocity the velocity its record gives. S_FALSE: the record
    // was read but names no clip (the caller drops the event). A failure
    // code: the stream could not be read.
    virtual HRESULT ReadRecord(IStream* stream, IAudioEventPayload** event,
                               std::uint8_t* velocity) = 0;
    // Takes and clears the audio layer's last error: S_OK when nothing failed,
    // else the failure code to report for the project load.
    virtual HRESULT TakeLastErrorResult() = 0;

protected:
    ~IAudioEventLayer() = default;
};
