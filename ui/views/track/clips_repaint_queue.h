// CClipsRepaintQueue: the clips pane's rows whose audio pictures were still being built when
// they were drawn. Each queued track keeps the picture keys it waits for (0 for "repaint once
// the transport allows"); window timer 2 of the pane polls the queue every 200 ms and repaints
// a track's row once every one of its keys is ready, then stops when the queue is empty.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "platform/system/win_scalars.h"

// What the queue needs of its pane.
class IClipsRepaintHost {
public:
    virtual ~IClipsRepaintHost() = default;
    // Starts or kills the pane's window timer (id, period in milliseconds).
    virtual void StartRepaintTimer(UINT id, UINT period) = 0;
    virtual void StopRepaintTimer(UINT id) = 0;
    // Whether the pane draws pictures while the transport runs, and whether it runs.
    virtual BOOL DrawsPlayingAudio() = 0;
    virtual BOOL IsTransportRunning() = 0;
    // Invalidates the track's row without erasing; FALSE when the project lacks the track.
    virtual BOOL InvalidateTrackRow(std::int32_t trackId) = 0;
    // Whether the picture behind a key is no longer waiting to be built.
    virtual BOOL IsPictureReady(std::uintptr_t key) = 0;
};

class CClipsRepaintQueue {
public:
    static constexpr UINT kTimerId = 2;
    static constexpr UINT kPeriod = 200;

    explicit CClipsRepaintQueue(IClipsRepaintHost* host) : m_host(host) {}
    void Add(std::int32_t trackId, std::uintptr_t item);
    void Remove(std::int32_t trackId);
    // Timer 2 of the pane.
    void OnTimer();
    BOOL IsRunning() const { return m_running; }
    BOOL IsQueued(std::int32_t trackId) const { return m_items.count(trackId) != 0 ? TRUE : FALSE; }
    std::size_t GetQueuedCount() const { return m_items.size(); }

private:
    IClipsRepaintHost* m_host;
    std::map<std::int32_t, std::set<std::uintptr_t>> m_items;
    BOOL m_running = FALSE;
};
