// IAudioSource: the root audio source of a project's processing graph, the
// node that streams the project's tracks into the graph. The first twelve
// operations are the node's own (streams, loop-remix streams, resync,
// pre-roll; user-interface thread); the last four are the render round and
// the states the audio thread reads every cycle (audio thread, no locks).
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class IEffectsBin;
class IAudioDocument;

class IAudioSource {
public:
    // ---- The node's own operations; a graph that keeps no such streams
    // refuses them.
    virtual HRESULT Reserved() { return S_OK; }
    // Kind 0 a track stream, 1 a loop-remix stream.
    virtual HRESULT AddStream(std::int32_t kind, std::int32_t trackId, std::int32_t* streamId) {
        return E_NOTIMPL;
    }
    virtual HRESULT GetOutputIdForTrack(std::int32_t trackId, std::int32_t* id) { return E_NOTIMPL; }
    virtual HRESULT GetTargetBusId(std::int32_t id, std::int32_t* busId) { return E_NOTIMPL; }
    virtual HRESULT SetLoopSourceName(std::int32_t id, const WCHAR* name) { return E_NOTIMPL; }
    virtual HRESULT GetLoopSourceName(std::int32_t id, std::u16string* name) { return E_NOTIMPL; }
    virtual HRESULT SetLoopEventList(std::int32_t id, void* eventList, std::int32_t mark) {
        return E_NOTIMPL;
    }
    virtual HRESULT SetLoopStreamMuted(std::int32_t id, BOOL muted) { return E_NOTIMPL; }
    virtual HRESULT GetLoopOffset(std::int32_t id, std::int64_t* offset) { return E_NOTIMPL; }
    virtual HRESULT Resync() { return E_NOTIMPL; }
    virtual HRESULT SetPreroll(BOOL on, std::int64_t length) { return E_NOTIMPL; }
    virtual BOOL IsPrerollOver() = 0;
    // A track's source: the chain of effects its sound passes through (no
    // reference); E_NOTIMPL from a source without one.
    virtual HRESULT GetEffectsBin(IEffectsBin** bin) {
        if (bin)
            *bin = nullptr;
        return E_NOTIMPL;
    }

    // ---- The audio thread's
    // One pass of the graph: renders the next buffer of every open output.
    // The frame count 0 takes the device table's buffer frames.
    virtual HRESULT RenderAudioRound(BOOL input, std::int32_t frames) = 0;
    // The play reached its end (a mixdown or a drain ran out).
    virtual BOOL IsEndOfPlay() = 0;
    // The transport plays through this source.
    virtual BOOL GetTransportFlag() = 0;
    // Disk reads wait for the render engine's thread.
    virtual BOOL HasPendingDiskReads() = 0;

    // ---- The render engine's (user-interface thread and its worker).
    virtual HRESULT AttachDocument(IAudioDocument* document) = 0;
    virtual void SetTransportFlag(BOOL on) = 0;
    // Fills the first buffers for a start at the stored position.
    virtual HRESULT Prime() = 0;
    // Moves the streams, and the device table's position, to a frame.
    virtual HRESULT Seek(std::int32_t position) = 0;
    // Waits at most `ms` for the first buffers after a prime; false on a
    // time-out.
    virtual BOOL WaitReady(std::uint32_t ms) {
        (void)ms;
        return TRUE;
    }
    // Whether the source accounts for its own latency; otherwise the two
    // latency words are added to recorded takes' offsets.
    virtual BOOL ReportsOwnLatency() { return TRUE; }
    virtual void GetLatencyWords(std::int32_t* first, std::int32_t* second) {
        *first = 0;
        *second = 0;
    }
    // The read-ahead of pending disk reads, on the render engine's worker.
    virtual HRESULT DoDiskWork() = 0;
    // Audition streams (kind 1) and their start point.
    virtual BOOL HasStreamOfKind(std::int32_t kind) {
        (void)kind;
        return FALSE;
    }
    virtual HRESULT RestartAudition() { return S_OK; }
    virtual void ClearAuditionPoint() {}
    // An offline render: preparation, and the frames the source has reached
    // (`done` follows it; `total` may only grow).
    virtual HRESULT PrepareOfflineRender() { return S_OK; }
    virtual HRESULT CatchUpOfflineRender(std::int64_t* done, std::int64_t* total) = 0;
    // Starts playing from the stored position: reads ahead what the first
    // buffers need, then fills them (as Prime).
    virtual HRESULT StartStreaming() = 0;
    // A track's source: the parameter number its per-bus controls (sends)
    // use for a bus (numbered from 1). The body answers as a source
    // without sends.
    virtual HRESULT GetBusParameterNumber(std::int32_t bus, std::uint32_t* number) {
        (void)bus;
        (void)number;
        return E_NOTIMPL;
    }
    // The disk-cache slots the source's disk reader needs for its document,
    // which the render engine gives the disk-buffer pool when it prepares the
    // devices; -1 for a source that reads nothing from disk (the pool is left
    // as it is).
    virtual std::int32_t ComputeDiskSlotCount() = 0;

protected:
    ~IAudioSource() = default;
};
