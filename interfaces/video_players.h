// The video engine as the clock sources reach it: a project's video player
// list (its total length) and the one process-wide video player that stops,
// cues and pauses a project's video. Nothing registered means the program
// has no video. User-interface thread and the play thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class CSeq;
class IAudioDocument;

// The unit of sample positions in CueVideo and GetVideoPosition.
inline constexpr GUID kVideoTimeFormatSample{
    0x7b785572, 0x8c82, 0x11cf, {0xbc, 0x0c, 0x00, 0xaa, 0x00, 0xac, 0x74, 0xf6}};

class IVideoPlayerList {
public:
    // A document owns its list and destroys it through this interface.
    virtual ~IVideoPlayerList() = default;
    // Total length of the list's entries, 100-ns units.
    virtual std::int64_t GetTotalLength() = 0;
    // The number of entries (blank ones too when `all`).
    virtual std::int32_t GetCount(BOOL all) = 0;
    // The current entry, -1 when none.
    virtual std::int32_t GetCurrentIndex() = 0;
    // Replaces the destination's entries with duplicates of this list's,
    // the current entry included. The first failure is returned.
    virtual HRESULT CopyTo(IVideoPlayerList* destination) { return E_NOTIMPL; }
    // Deletes every entry.
    virtual HRESULT RemoveAll() = 0;
};

// A project's video engine: whether its graph must be rebuilt (a build did
// not complete or was marked dirty) and bringing the graph up to date.
class IVideoEngine {
public:
    // A document that made its engine destroys it through this interface.
    virtual ~IVideoEngine() = default;
    virtual BOOL NeedsRebuild() = 0;
    virtual HRESULT Build(std::int32_t request) = 0;
    // Whether the video player shows this engine's video at all; a mixdown
    // copy's engine takes it over from the original's.
    virtual BOOL IsVideoEnabled() = 0;
    virtual void SetVideoEnabled(BOOL enabled) = 0;
};

// Makes a document's video player list and video engine. The media layer
// registers one at start-up; without one a document has no video.
class IVideoFactory {
public:
    // Null when the list cannot be made.
    virtual std::unique_ptr<IVideoPlayerList> CreatePlayerList() = 0;
    // An engine for the owner over its list; null, with a failure in
    // *status, when it cannot be made.
    virtual std::unique_ptr<IVideoEngine> CreateEngine(IAudioDocument* owner,
                                                       IVideoPlayerList* list,
                                                       HRESULT* status) = 0;

protected:
    ~IVideoFactory() = default;
};

inline IVideoFactory*& VideoFactorySlot() {
    static IVideoFactory* factory = nullptr;
    return factory;
}
inline void SetVideoFactory(IVideoFactory* factory) { VideoFactorySlot() = factory; }
inline IVideoFactory* GetVideoFactory() { return VideoFactorySlot(); }

class IVideoPlayer {
public:
    // The project's video player list, or null when it has none.
    virtual IVideoPlayerList* GetVideoPlayerList(CSeq* project) = 0;
    virtual HRESULT StopVideo(CSeq* project) = 0;
    // Cues at a position given in the time format (a GUID naming the unit).
    virtual HRESULT CueVideo(CSeq* project, std::int64_t position, const GUID& timeFormat) = 0;
    virtual HRESULT PauseVideo(CSeq* project) = 0;

    // The video as the audio transport facade drives it, by audio document
    // (null: the active one). The bodies answer as a program without video.
    virtual HRESULT CueVideo(IAudioDocument* doc, std::int64_t position, const GUID& timeFormat) {
        return S_OK;
    }
    virtual HRESULT GetVideoPosition(IAudioDocument* doc, std::int64_t* position,
                                     const GUID& timeFormat) {
        if (position == nullptr)
            return E_POINTER;
        *position = 0;
        return S_OK;
    }
    virtual HRESULT PrerollVideo(IAudioDocument* doc, std::int32_t samplePosition) { return S_OK; }
    virtual HRESULT RunVideo(IAudioDocument* doc) { return S_OK; }
    virtual HRESULT StopVideo(IAudioDocument* doc) { return S_OK; }
    virtual BOOL IsVideoRunning(IAudioDocument* doc) { return 0; }
    // The built flag of the active document's video graph.
    virtual BOOL IsVideoGraphBuilt() { return 0; }
    // Running and before the stop position (both out values may be null).
    virtual BOOL IsBeforeVideoEnd(std::int64_t* duration, std::int64_t* position) { return 0; }
    virtual HRESULT SetScrub(BOOL on, std::int32_t samplePosition) { return S_OK; }
    virtual HRESULT ScrubTo(std::int32_t samplePosition) { return S_OK; }
    // Loop range in 100-ns units; (-1, -1) when none. E_INVALIDARG for start > end.
    virtual HRESULT SetLoopRange(std::int64_t start, std::int64_t end) { return S_OK; }
    virtual HRESULT ClearLoopRange() { return S_OK; }
    virtual HRESULT GetLoopRange(std::int64_t* start, std::int64_t* end) {
        if (start == nullptr || end == nullptr)
            return E_POINTER;
        *start = *end = -1;
        return S_OK;
    }
    // Restarts the loop with an adjustment (100-ns units) for the drift.
    virtual HRESULT ResyncLoop(std::int32_t forced, std::int64_t adjustment) { return S_OK; }

protected:
    ~IVideoPlayer() = default;
};
