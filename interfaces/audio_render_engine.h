// IAudioRenderEngine: the audio engine's renderer as the rest of the program
// drives it: its run state (stopped, paused with the devices prepared,
// running), the current audio document, auditions and the offline render of
// a mixdown into a sink. IRenderSink is where an offline render goes. The
// engine root makes the one renderer; the user-interface thread, the
// sequencer's play thread and the renderer's own worker call it.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class IAudioDocument;
struct IMemAllocator;

// What an offline render writes into (begin, end, advance, should-stop).
class IRenderSink {
public:
    virtual HRESULT Begin() = 0;
    virtual HRESULT End() = 0;
    // The render has moved on by this many frames.
    virtual HRESULT Advance(std::int64_t frames) = 0;
    // Non-zero stops the render.
    virtual BOOL ShouldStop(std::int64_t done, std::int64_t total) = 0;

protected:
    ~IRenderSink() = default;
};

class IAudioRenderEngine {
public:
    // Run states.
    static constexpr std::int32_t kStopped = 0;
    static constexpr std::int32_t kPaused = 1;
    static constexpr std::int32_t kRunning = 2;

    virtual HRESULT Open() = 0;
    virtual HRESULT Close() = 0;
    // Code 3: the audio stream failed.
    virtual HRESULT OnEngineEvent(std::int32_t code, HRESULT status, std::int32_t value) = 0;
    virtual HRESULT IsRunning() = 0;
    virtual HRESULT IsStreaming() = 0;
    virtual HRESULT IsMonitoringInput() = 0;
    // 1 while nothing records, 0 while a take records.
    virtual std::int32_t IsNotRecording() = 0;
    virtual std::int32_t IsInputUnarmed(std::int32_t choice) = 0;
    // 1 while no render failure is recorded.
    virtual std::int32_t IsSound() = 0;
    // 1 when the engine had not stopped for a graph rebuild; clears that flag.
    virtual std::int32_t TakeRebuildStop() = 0;
    virtual std::int32_t IsNotScrubbing() = 0;
    virtual HRESULT GetState(std::int32_t* state) = 0;
    virtual HRESULT SetState(std::int32_t state) = 0;
    virtual HRESULT GetDocument(IAudioDocument** document) = 0;
    virtual HRESULT SetDocument(IAudioDocument* document) = 0;
    // The sample allocator with a reference; null and S_OK while not open.
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    virtual HRESULT ClearRecordOffset() = 0;
    virtual HRESULT BeginAudition() = 0;
    virtual HRESULT EndAudition() = 0;
    virtual HRESULT IsAuditioning() = 0;
    // Renders `frames` frames offline; duration in 100-ns units.
    virtual HRESULT RenderToSink(std::int64_t frames, IRenderSink* sink, std::int64_t duration,
                                 std::int32_t reserved, BOOL fullSpeed) = 0;

protected:
    ~IAudioRenderEngine() = default;
};
