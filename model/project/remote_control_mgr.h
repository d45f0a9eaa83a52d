// CRemoteControlMgr: a project's remote-control connections, MIDI input
// connections that move automatable parameters of tracks, buses and widgets.
// It holds one reference to each, detaches them from their automation groups
// when they go, and saves and loads them with the project, dropping those
// whose target no longer exists. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

class CFile;
class CSeq;
class ITrackMidiConnection;
struct IUnknown;

// Containers of files from before the buses were saved: legacy outputs and
// legacy aux buses, numbered.
inline constexpr GUID CONTAINER_LEGACY_OUTPUT =
    platform::com::guidOf("B7BDD965-001C-11D4-8544-009027DC745A");
inline constexpr GUID CONTAINER_LEGACY_AUX =
    platform::com::guidOf("B7BDD964-001C-11D4-8544-009027DC745A");

class CRemoteControlMgr {
public:
    // File results of a load.
    static constexpr std::int32_t kCreateError = 0;
    static constexpr std::int32_t kReadError = 4;

    CRemoteControlMgr() = default;
    CRemoteControlMgr(const CRemoteControlMgr&) = delete;
    CRemoteControlMgr& operator=(const CRemoteControlMgr&) = delete;
    // Every connection is unadvised from its group and released.
    virtual ~CRemoteControlMgr();

    // Appends with a reference of its own; 0.
    HRESULT AddConnection(ITrackMidiConnection* connection);
    // E_FAIL for an index out of range, E_UNEXPECTED for an empty slot.
    HRESULT RemoveAt(std::int32_t index);
    // E_FAIL when the connection is not in the list.
    HRESULT RemoveConnection(ITrackMidiConnection* connection);
    std::int32_t GetCount() const { return static_cast<std::int32_t>(m_connections.size()); }
    ITrackMidiConnection* GetAt(std::int32_t index) const;

    // u32 count of the connections whose target exists, then each of them.
    HRESULT Save(CFile* file, CSeq* seq, std::int32_t* error);
    // Reads what Save wrote. A short read sets *error to kReadError and a
    // connection that cannot be made to kCreateError; both stop the load
    // and keep what was read before. `owner` is the automation document the
    // connections are made in (the project's when null).
    HRESULT Load(CFile* file, CSeq* seq, std::int32_t* error, IUnknown* owner);

    // Whether the connection's container (and, for a send parameter, the
    // send) exists in the project; while an older file loads, whether its
    // number is within the counts the file declared.
    static BOOL IsTargetValid(CSeq* seq, ITrackMidiConnection* connection);

private:
    std::vector<ITrackMidiConnection*> m_connections;
};
