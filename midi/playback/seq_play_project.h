// A project of the data model as the playback pump and scheduler read it:
// its tracks in project order with their strip settings, their MIDI streams
// with the events at absolute ticks, the tempo and meter maps, the loop and
// the output ports of the project's port enumeration. The views of tracks
// and streams are made on the user-interface thread (Refresh, and StreamFor
// when recording adds a stream) and only read by the play thread.
// Refresh also takes the plug-ins the scheduler hands events and transport
// notices to (MIDI-effect inserts of tracks with a port, the effects of
// tracks without one and of the aux buses, the rack's soft synths and the
// audio click's player, the drum-map routers behind the project ports), each
// with a reference held by the view, so that a plug-in removed while the
// project plays stays alive until the view goes.
// Threads: Refresh and StreamFor on the user-interface thread while the pump
// does not run or holds no view that they replace; everything else on the
// play thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "midi/engine/playback_pump.h"
#include "midi/playback/play_project.h"
#include "platform/com/unknown.h"

class CSeq;
class CStream;
class CTrack;

class CSeqPlayProject final : public IPlayProject, public IPumpHost {
public:
    explicit CSeqPlayProject(CSeq* seq);
    ~CSeqPlayProject();
    CSeqPlayProject(const CSeqPlayProject&) = delete;
    CSeqPlayProject& operator=(const CSeqPlayProject&) = delete;

    CSeq* GetSeq() const { return m_seq; }
    // Makes the views of the project's current tracks and streams.
    void Refresh();
    // The view of a stream of one of the project's tracks (made when new).
    IPlayStream* StreamFor(CStream* stream);
    // Set by the transport: whether the clock source can loop.
    void SetClockCanLoop(bool on) { m_clockLoops = on; }
    void RequestReprepare() { m_reprepare = true; }

    // IPlayProject.
    std::int32_t GetTrackCount() override;
    IPlayTrack* GetTrack(std::int32_t position) override;
    IPlayTrack* GetTrackById(std::int32_t id) override;
    bool IsLoopOn() override;
    std::int32_t GetLoopStartTick() override;
    std::int32_t GetLoopEndTick() override;
    void GetLoopRange(bool* on, std::int32_t* start, std::int32_t* end) override;
    bool CanClockLoop() override { return m_clockLoops; }
    std::int32_t GetKeyAt(std::int32_t) override { return -1; }
    std::int32_t GetTempoCount() override;
    PlayTempoEntry GetTempoEntry(std::int32_t index) override;
    std::int32_t FindTempoEntry(std::int32_t tick) override;
    std::int32_t GetMeterCount() override;
    PlayMeterEntry GetMeterEntry(std::int32_t index) override;
    std::int32_t FindMeterEntry(std::int32_t tick) override;
    std::int32_t TicksToMsec(std::int32_t tick) override;
    bool FindSysxBank(std::int32_t bank, const std::uint8_t** bytes,
                      std::int32_t* length) override;
    PortClass GetPortClass(std::int32_t port) override;
    std::uint32_t GetPortHandle(std::int32_t port) override;
    // The drum-map router behind a project port; null when the port has none.
    IMfxRouter* GetRouter(std::int32_t port) override;
    // The rack's synth behind a synth port; null when its slot is empty or
    // not in use.
    IMfxSoftSynth* GetSynth(std::int32_t port) override;
    // The project's destinations (owned by its per-project host, which lives
    // as long as the project); null when the project has no host.
    CDestinations* GetDestinations() override { return m_destinations; }
    bool UsesNotesAsControllers(std::int32_t, std::int32_t) override { return false; }
    std::int32_t GetTopologyPluginCount() override;
    IUnknown* GetTopologyPlugin(std::int32_t index, bool* marked) override;
    IMfxSoftSynth* GetAudioClick() override { return m_audioClick.Get(); }
    std::int32_t GetRackSynthCount() override;
    IMfxSoftSynth* GetRackSynth(std::int32_t index) override;

    // A hosted effect plug-in; marked: its chain's record names it a soft
    // synth, which hears the transport's start, loop and stop.
    struct PlugInView {
        platform::com::ComPtr<IUnknown> plugIn;
        bool marked = false;
    };

    // IPumpHost.
    IPlayProject* GetPlayProject() override { return this; }
    bool TakeReprepare() override;
    bool IsFresh() override;
    void ClearFresh() override;
    bool IsPlaying() override;
    bool ChaseOn() override;
    bool ResetsAtStop() override;
    std::int32_t GetNowTick() override;
    std::int32_t GetEndTick() override;
    void UpdatePortRouting() override;
    std::int32_t GetTrackStreamCount(IPlayTrack* track) override;
    IPlayStream* GetTrackStream(IPlayTrack* track, std::int32_t index) override;
    void RouteTrack(IPlayTrack* track, bool sendBankPatch) override;
    void LocateAutomation(std::int32_t tick) override;
    // Some track with a port had MIDI effects when the view was refreshed.
    bool HasMfxOnMidiTracks() override { return m_mfxOnMidiTracks; }
    std::int32_t TicksToSamples(std::int32_t tick) override;
    std::int32_t SamplesToTicks(std::int64_t samples) override;

private:
    class Track;
    class Stream;
    Track* ViewOf(IPlayTrack* track);
    // The project-wide plug-ins: aux-bus effects, rack synths, audio click.
    void RefreshPlugIns();

    CSeq* m_seq;
    std::vector<std::unique_ptr<Track>> m_tracks;
    std::map<CStream*, std::unique_ptr<Stream>> m_streams;
    bool m_clockLoops = true;
    bool m_reprepare = false;
    bool m_mfxOnMidiTracks = false;
    std::vector<PlugInView> m_topologyPlugIns;
    // By rack index; null where a slot has no MIDI input.
    std::vector<platform::com::ComPtr<IMfxSoftSynth>> m_rackSynths;
    std::vector<bool> m_rackSynthInUse;
    platform::com::ComPtr<IMfxSoftSynth> m_audioClick;
    // By project-port index; null where a router has no router face.
    std::vector<platform::com::ComPtr<IMfxRouter>> m_routers;
    CDestinations* m_destinations = nullptr;
};
