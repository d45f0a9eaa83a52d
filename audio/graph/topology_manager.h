// CTopologyManager: the audio graph's keeper of a project's buses: the bus
// registry with one ordered id list per bus kind 0 to 2 (kind 1, the track
// buses, gives the track display order; kind 3 reads the three lists one
// after another), the edit bracket whose outermost project close rebuilds
// the graph, and the audio-source holds of a transport pause. Failures are
// also left in the process-wide last-error word unless noted. One per
// project, owned by the audio document; used on the user-interface thread
// (the edit depth may be read by any).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "audio/graph/surround_config.h"
#include "audio/graph/audio_bus.h"
#include "interfaces/topology_manager.h"

class CTopologyManager final : public ITopologyManager {
public:
    static constexpr std::int32_t kListCount = 3;

    HRESULT GetBusCount(std::uint32_t* count, std::int32_t kind) override;
    HRESULT CreateBus(std::int32_t kind, std::int32_t id, std::uint32_t flags,
                      IAudioBus** bus) override;
    HRESULT GetBusByIndex(std::uint32_t index, std::int32_t kind, IAudioBus** bus) override;
    // An absent id is not recorded.
    HRESULT GetBusIndex(std::int32_t kind, std::int32_t id, std::int32_t* position) override;
    // Out-of-range positions are not recorded.
    HRESULT MoveBus(std::int32_t kind, std::uint32_t from, std::uint32_t to) override;
    // An unknown id is not recorded.
    HRESULT GetBus(std::int32_t id, IAudioBus** bus) override;
    HRESULT DeleteBus(std::int32_t id) override;
    HRESULT GetBusOrder(std::int32_t kind, std::vector<std::uint32_t>* order,
                        std::uint32_t count) override;
    HRESULT SetBusOrder(std::int32_t kind, const std::vector<std::uint32_t>& order) override;
    HRESULT SetSampleRate(std::uint32_t rate) override;
    // Counts the nesting: the audio thread is kept out of the graph only
    // once the graph renders.
    void BeginEdit(std::uint32_t reason) override;
    void EndEdit() override;
    HRESULT GetNextTrackId(std::int32_t* id, BOOL reserve) override;

    // The embedded surround configuration: copied out, or reached by address (valid while the
    // topology lives).
    HRESULT GetSurroundConfig(CSurroundConfig* config) override;
    CSurroundConfig* GetSurroundConfigPtr() { return &m_surround; }
    // The outermost close records a rebuild in `mode` (and the renderer's
    // move to the sample position with `resync`): what the graph's renderer
    // redoes once it exists.
    void CloseProjectEdit(std::uint32_t mode, BOOL resync, std::int64_t samplePosition) override;
    // No track has an audio source node yet, so no source needs a hold.
    BOOL NeedsNoHold(std::int32_t trackIndex, std::int32_t side) override;
    HRESULT HoldSource(std::int32_t trackIndex, std::int32_t side, IUnknown** hold) override;

    std::uint32_t GetSampleRate() const { return m_sampleRate; }
    std::int32_t GetEditDepth() const { return m_editDepth.load(); }
    // The last rebuild of an outermost project close, and how many there were.
    struct Rebuild {
        std::uint32_t mode = 0;
        BOOL resync = 0;
        std::int64_t samplePosition = 0;
    };
    Rebuild GetLastRebuild() const { return m_lastRebuild; }
    std::int32_t GetRebuildCount() const { return m_rebuilds; }

private:
    std::vector<std::int32_t>* List(std::int32_t kind);

    std::map<std::int32_t, std::unique_ptr<CAudioBus>> m_buses;
    std::array<std::vector<std::int32_t>, kListCount> m_lists;
    std::uint32_t m_sampleRate = 44100;
    std::atomic<std::int32_t> m_editDepth{0};
    CSurroundConfig m_surround;
    std::int32_t m_nextTrackId = 0;
    Rebuild m_lastRebuild;
    std::int32_t m_rebuilds = 0;
};
