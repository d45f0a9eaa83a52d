// CTopologyManager: the audio graph's keeper of a project's display order:
// ordered id lists of kinds 0 to 2 (kind 1 the tracks), read and rearranged by
// position; kind 3 reads the three lists one after another. Every failure is
// also left in the process-wide last-error word. One per project, owned by
// the audio document; used on the user-interface thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/graph/surround_config.h"
#include "interfaces/topology_manager.h"

class CTopologyManager final : public ITopologyManager {
public:
    static constexpr std::int32_t kListCount = 3;

    HRESULT GetItemIdAt(std::int32_t kind, std::int32_t position, std::int32_t* id) override;
    HRESULT FindPosition(std::int32_t kind, std::int32_t id, std::int32_t* position) override;
    HRESULT MoveEntry(std::int32_t kind, std::int32_t from, std::int32_t to) override;
    HRESULT GetIds(std::int32_t kind, std::vector<std::int32_t>* ids) override;
    // The ids must be distinct (E_INVALIDARG otherwise, order unchanged).
    HRESULT SetOrder(std::int32_t kind, const std::vector<std::int32_t>& ids) override;
    HRESULT SetSampleRate(std::uint32_t rate) override;
    // Counts the nesting only: without a running engine there is no audio
    // thread to keep out and nothing to resynchronise.
    void BeginEdit(std::uint32_t reason) override;
    void EndEdit() override;
    HRESULT GetNextTrackId(std::int32_t* id, BOOL reserve) override;

    // The embedded surround configuration: copied out, or reached by address (valid while the
    // topology lives).
    HRESULT GetSurroundConfig(CSurroundConfig* config) override;
    CSurroundConfig* GetSurroundConfigPtr() { return &m_surround; }

    std::uint32_t GetSampleRate() const { return m_sampleRate; }
    std::int32_t GetEditDepth() const { return m_editDepth.load(); }

private:
    std::vector<std::int32_t>* List(std::int32_t kind);

    std::array<std::vector<std::int32_t>, kListCount> m_lists;
    std::uint32_t m_sampleRate = 44100;
    std::atomic<std::int32_t> m_editDepth{0};
    CSurroundConfig m_surround;
    std::int32_t m_nextTrackId = 0;
};
