// ITrackViewTransport: how the transport tells the track views of a project that playback or
// recording started and that the transport stopped; each track pane passes it on to its clips
// pane and its bus lanes. The shell also hands each track view frame of the project the undo
// step of an automation recording pass while one is open (the bus lanes preview what it records). The track view registers it at start-up (SetTrackViewTransport);
// without one the transport tells no track view. User-interface thread only.
#pragma once

class CSeq;
class CUndoAutomationRecord;

class ITrackViewTransport {
public:
    // Playback or recording of `seq` started.
    virtual void TransportStarted(CSeq* seq) = 0;
    // The transport of `seq` stopped.
    virtual void TransportStopped(CSeq* seq) = 0;
    // The automation recording pass of `seq` opened with `record`, or closed (null): every
    // track view frame of the project holds it as its recording state.
    virtual void SetRecordingState(CSeq* seq, CUndoAutomationRecord* record) = 0;

protected:
    ~ITrackViewTransport() = default;
};

namespace track_view_transport_detail {
inline ITrackViewTransport*& Registered() {
    static ITrackViewTransport* transport = nullptr;
    return transport;
}
}  // namespace track_view_transport_detail

// Null unregisters.
inline void SetTrackViewTransport(ITrackViewTransport* transport) {
    track_view_transport_detail::Registered() = transport;
}
inline ITrackViewTransport* GetTrackViewTransport() { return track_view_transport_detail::Registered(); }
