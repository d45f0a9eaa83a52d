// IStreamProject: what an event stream's envelope needs of its project (the
// sequence): the automation document its connection joins, the project's
// current time, the loop range that a recording pass wraps at, and how many
// streams of one clip lie on a track. The sequence implements it. The
// automation document and the counts are asked on the user-interface thread;
// the current time and the loop range also on the engine's threads while a
// pass records.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

struct IAutomationDoc;

class IStreamProject {
public:
    // The project's automation document with a reference; a failure and a
    // null *out when there is none.
    virtual HRESULT GetAutomationDoc(IAutomationDoc** out) = 0;
    // The project's current (now) time as REFERENCE_TIME (100 ns).
    virtual std::int64_t GetNowRefTime() = 0;
    // The loop range as REFERENCE_TIME; a failure when it cannot be had.
    virtual HRESULT GetLoopRefTimes(std::int64_t* start, std::int64_t* end) = 0;
    // The streams on track trackId whose clip has this GUID.
    virtual std::int32_t CountStreamsOfClip(std::int32_t trackId, const GUID& clip) = 0;

protected:
    ~IStreamProject() = default;
};
