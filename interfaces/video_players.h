// The video engine as the clock sources reach it: a project's video player
// list (its total length) and the one process-wide video player that stops,
// cues and pauses a project's video. Nothing registered means the program
// has no video. User-interface thread and the play thread.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

class CSeq;

class IVideoPlayerList {
public:
    // Total length of the list's entries, 100-ns units.
    virtual std::int64_t GetTotalLength() = 0;

protected:
    ~IVideoPlayerList() = default;
};

class IVideoPlayer {
public:
    // The project's video player list, or null when it has none.
    virtual IVideoPlayerList* GetVideoPlayerList(CSeq* project) = 0;
    virtual HRESULT StopVideo(CSeq* project) = 0;
    // Cues at a position given in the time format (a GUID naming the unit).
    virtual HRESULT CueVideo(CSeq* project, std::int64_t position, const GUID& timeFormat) = 0;
    virtual HRESULT PauseVideo(CSeq* project) = 0;

protected:
    ~IVideoPlayer() = default;
};
