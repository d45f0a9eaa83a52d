// CTopologyEditGuard: the scoped edit bracket of a project's topology
// (ITopologyManager::BeginEdit/EndEdit). Every change that the audio thread
// may see is made while one is held; a null topology makes it do nothing.
// User-interface thread.
#pragma once

#include <cstdint>

#include "interfaces/topology_manager.h"

// What the outermost end of an edit redoes.
inline constexpr std::uint32_t TOPO_EDIT_REBUILD = 0x1;
inline constexpr std::uint32_t TOPO_EDIT_DISCONTINUITY = 0x2;
inline constexpr std::uint32_t TOPO_EDIT_CHASE_IF_AHEAD = 0x4;
inline constexpr std::uint32_t TOPO_EDIT_CHASE = 0x8;
inline constexpr std::uint32_t TOPO_EDIT_RESYNC = 0x10;
// Everything but an unconditional chase: what nearly every edit asks for.
inline constexpr std::uint32_t TOPO_EDIT_DEFAULT = 0x17;

class CTopologyEditGuard {
public:
    CTopologyEditGuard(ITopologyManager* topology, std::uint32_t reason) : topology_(topology) {
        if (topology_ != nullptr) {
            topology_->BeginEdit(reason);
        }
    }
    ~CTopologyEditGuard() {
        if (topology_ != nullptr) {
            topology_->EndEdit();
        }
    }
    CTopologyEditGuard(const CTopologyEditGuard&) = delete;
    CTopologyEditGuard& operator=(const CTopologyEditGuard&) = delete;

private:
    ITopologyManager* topology_;
};
