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
    // Whether the clip has audio data for which no block's file gives a wave
    // format (silence only, or every file missing or unreadable).
    virtual bool HasDataWithoutFormat() const = 0;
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

    // Loop-clip settings, pushed into every slice by the stream's loop
    // settings; the audio engine reads them when it stretches and transposes.
    virtual void SetLoopClip(bool on) = 0;
    virtual void SetLooping(bool on) = 0;
    virtual void SetFollowPitch(bool on) = 0;
    virtual void SetBeats(std::uint32_t beats) = 0;
    virtual void SetRootNote(std::uint32_t note) = 0;
    virtual void SetNativeTempo(double bpm) = 0;
    virtual void SetGrooveTimeScale(double scale) = 0;
    // The whole clip's playback ratio, a factor apart from each slice's own.
    virtual void SetClipPitchRatio(double ratio) = 0;
    // Per-slice values: linear gain, pan (0 left .. 1 right), playback ratio.
    virtual float GetGain() const = 0;
    virtual void SetGain(float gain) = 0;
    virtual float GetPan() const = 0;
    virtual void SetPan(float pan) = 0;
    virtual double GetPitchRatio() const = 0;
    virtual void SetPitchRatio(double ratio) = 0;
    // The slice's place in its loop, in 48.16 ticks from the loop start.
    virtual std::int64_t GetPosition() const = 0;
    virtual void SetPosition(std::int64_t position) = 0;
    // Whether the clip plays in the loop form (following the tempo), and the
    // two switches into and out of it.
    virtual bool IsInLoopForm() const = 0;
    virtual void EnterLoopForm() = 0;
    virtual void LeaveLoopForm() = 0;
    // Grows the clip's audio at its end by that many frames of the same
    // source; 1, or 0 when it cannot.
    virtual int ExtendRange(std::int32_t frames) = 0;
    // Whether this clip's audio starts exactly where `previous` ends, in the
    // same source (the two can be joined into one).
    virtual bool ContinuesFrom(const IAudioEventPayload& previous) const = 0;
    // Takes the audio of `next`, which continues this clip, onto its end;
    // 1, or 0 when the two do not join.
    virtual int JoinFollowing(IAudioEventPayload& next) = 0;
    // Transients of the clip's audio: frame positions from its start with
    // their strengths.
    virtual std::int32_t GetTransientCount() const = 0;
    virtual void GetTransient(std::int32_t index, std::int32_t* samplePosition,
                              float* strength) const = 0;
    // The two start offsets, in sample frames, by which the clip's audio
    // begins ahead of its event's time (older projects placed an event at
    // its sync point rather than at its first frame). Both 0 by default.
    virtual void GetStartOffsets(std::int32_t* first, std::int32_t* second) const {
        *first = 0;
        *second = 0;
    }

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
