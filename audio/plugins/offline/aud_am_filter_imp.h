// CAudAMFilterImp: applies an audio plug-in to recorded audio outside the
// real-time engine. It builds a system filter graph "PlugIn source" ->
// "PlugIn xform" (the plug-in) -> "PlugIn render", runs it over the range of
// every clip of the given tracks that overlaps the selection (or over a
// stereo mix of the tracks), once per pass the plug-in asks for, with
// progress and cancel, and then points each clip at the processed audio in
// new project wave files, the effect's tail included.
//
// The work object of one apply command: created, run once and deleted on
// the command's thread. Failing steps leave their status in the audio
// status word.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "audio/plugins/offline/offline_graph.h"
#include "interfaces/offline_multi_pass.h"
#include "platform/media/filter_graph.h"

class CAudDocument;
class CAudEvent;
class CAudProgress;
class CAudTrack;

// Tracks by track id.
using AudTrackSet = std::map<std::int32_t, CAudTrack*>;

class CAudAMFilterImp final : public ISourceAdvise {
public:
    // Mono output, stereo output, or a stereo mix of the tracks placed as
    // one new clip on the first destination track.
    enum Mode : std::int32_t { kMono = 0, kStereo = 1, kMixToTrack = 2 };

    // Holds the plug-in (one reference) and its multi-pass face if it has
    // one; null when memory is exhausted.
    static CAudAMFilterImp* Create(CAudDocument* document, IBaseFilter* plugin);
    ~CAudAMFilterImp();
    CAudAMFilterImp(const CAudAMFilterImp&) = delete;
    CAudAMFilterImp& operator=(const CAudAMFilterImp&) = delete;

    // S_OK; S_FALSE for no tracks; E_ABORT after a cancel (clips already
    // done stay done); otherwise the failure, with the clip in progress
    // unchanged.
    HRESULT ProcessTracks(const AudTrackSet& tracks, const AudTrackSet& destinations,
                          std::int32_t start, std::int32_t end, std::int32_t mode);

    // Builds the graph once (later calls do nothing): the source at
    // `inChannels`, the renderer taking `outChannels` at `outBits`, with
    // the channel arrangements tried that the plug-in will take.
    HRESULT BuildGraph(std::int32_t inChannels, std::int32_t outChannels, std::int32_t outBits);
    HRESULT TearDownGraph();

    std::int32_t OnSamplesDelivered(std::int32_t frames) override {
        m_delivered += frames;
        return frames;
    }

    std::int32_t GetPassCount() const { return m_passCount; }
    std::int32_t GetTotalFrames() const { return m_total; }
    std::int32_t GetSourceChannels() const;
    CPlugInDst* GetRenderer() const { return m_renderer; }
    CAudProgress* GetProgress() const { return m_progress.get(); }
    // The clip a mix-to-track run made (on the destination track); the
    // caller owns it.
    CAudEvent* TakeCreatedEvent();

private:
    CAudAMFilterImp(CAudDocument* document, IBaseFilter* plugin);

    HRESULT ReconnectSource(std::int32_t channels);
    HRESULT ProcessTrackEvents(CAudTrack* track, std::int32_t start, std::int32_t end);
    HRESULT ProcessMixToTrack(const AudTrackSet& tracks, const AudTrackSet& destinations,
                              std::int32_t start, std::int32_t end);
    // One pass over [r0, r1) of `source` (positions in the source).
    HRESULT RunRange(CAudDataSource* source, std::int32_t r0, std::int32_t r1);
    HRESULT ReplaceEventRange(CAudEvent* event, std::int32_t fileStart, std::int32_t frames,
                              std::int32_t r0, std::int32_t r1, bool mono);
    CAudEvent* CreateEventFromOutput(bool stereo, std::int32_t fileStart, std::int32_t frames);
    bool Cancelled() const;
    HRESULT Fail(HRESULT hr);

    platform::com::ComPtr<IGraphBuilder> m_graph;
    CPlugInSrc* m_source = nullptr;    // one reference
    CPlugInDst* m_renderer = nullptr;  // one reference
    platform::com::ComPtr<IBaseFilter> m_plugin;
    platform::com::ComPtr<IOfflineMultiPass> m_multiPass;
    platform::com::ComPtr<IPin> m_pluginIn;
    platform::com::ComPtr<IPin> m_pluginOut;
    platform::com::ComPtr<IMediaControl> m_control;
    platform::com::ComPtr<IMediaEvent> m_events;
    bool m_built = false;
    std::unique_ptr<CAudProgress> m_progress;
    std::int32_t m_total = 0;
    std::int32_t m_delivered = 0;
    std::int32_t m_passCount = 1;
    bool m_counting = false;
    std::int32_t m_sampleRate = 44100;
    CAudDocument* m_document;
    std::set<CAudEvent*> m_changedGrooveClips;
    CAudEvent* m_created = nullptr;
};
