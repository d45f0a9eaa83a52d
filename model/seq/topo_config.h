// The saved audio side of a project that belongs to no track (CTopoConfig:
// the topology manager and the soft-synth rack), the older files' numbered
// aux buses (CLegacyAuxConfig), the process-wide load context the two share
// with the restore routines, and the routines that rebuild older files'
// numbered outputs, aux buses and track routing as buses of the topology.
// User-interface thread only, during one open or save; the context is not
// locked.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "platform/system/cstring.h"

class CSeq;
class CStrip;

// One half of the load context: the legacy count, the project the buses are
// rebuilt in and the id cache (one bus id per legacy number, -1 unresolved).
struct TopoConfigState {
    std::int32_t count = 0;
    CSeq* seq = nullptr;
    // Filled as numbers are resolved: the count comes from the file, so no
    // slot is made ahead of use.
    std::unordered_map<std::int32_t, std::int32_t> ids;
};
// The output half and the aux half.
TopoConfigState& GetTopoConfigState();
TopoConfigState& GetLegacyAuxConfigState();
// Empties the output half (count, project and cache); the open ends with it.
void ClearLoadContext();
// Empties the aux half.
void ClearLegacyAuxContext();

// Puts both halves back as they were when it was made, however the scope
// ends: a save fills the context with the project it writes, and a project
// left there outlives its own destruction. A save made while a load is
// under way leaves that load its context.
class LoadContextScope {
public:
    LoadContextScope();
    ~LoadContextScope();
    LoadContextScope(const LoadContextScope&) = delete;
    LoadContextScope& operator=(const LoadContextScope&) = delete;

private:
    TopoConfigState m_outputs;
    TopoConfigState m_auxes;
};

// The bus id of legacy output or aux number n: -1 without a project, with a
// count of 0 or for a negative n; n at or above the count wraps. A number is
// given a fresh node id the first time it is asked for.
std::int32_t GetSavedOutputBusId(std::int32_t n);
std::int32_t GetSavedAuxBusId(std::int32_t n);

// Rebuilds legacy output n as an aux bus feeding the mixer behind hardware
// input h + 1 (input 0 when that is past the last).
HRESULT RestoreOutputBus(CSeq* seq, std::int32_t n, const CString& name,
                         std::uint32_t connectionWord, std::uint32_t hardwareOutput);
// Rebuilds legacy aux bus n as a bus feeding legacy output `output`.
HRESULT RestoreAuxBus(CSeq* seq, std::int32_t n, const CString& name, std::int32_t output);
// The saved connection of legacy aux bus n as an older project's bus effect
// list records it: the bus feeds legacy output `output`. A null name keeps
// the name the bus has (a bus made here has none).
HRESULT RestoreTopoConnections2(CSeq* seq, std::int32_t n, const WCHAR* name, std::int32_t output);
// Routes a track of an older file to its legacy output (stored value
// -(n + 1) for output n) and gives it one send to every legacy aux bus.
HRESULT RestoreTrackAudioRouting(CStrip* strip, std::int32_t storedOutput);

class CTopoConfig : public CZrbPersistObject {
public:
    static constexpr std::uint16_t kClassId = 0x2000;
    static constexpr std::uint16_t kVersion = 3;
    static constexpr std::uint16_t kRackClassId = 0x1019;
    // A version-1 body that cannot be read: a plug-in is missing.
    static constexpr std::int32_t kRackFailedResult = 11;

    // Sets the output half of the load context: the count of legacy
    // outputs, the project, a cache of -1s.
    CTopoConfig(std::int32_t outputCount, CSeq* seq);
    BOOL IsExcludedFromTOC() override { return FALSE; }
    HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    // The outputs of a file that saved no names: A, B, ... Z, AA, BA, ...
    HRESULT CreateOutputBuses();

private:
    HRESULT ExchangeLegacyOutputs(CPersistDDX* ddx, CSeq* seq);
    HRESULT ExchangeRackAttributes(CPersistDDX* ddx, CSeq* seq);
    HRESULT ExchangeTopology(CPersistDDX* ddx, CSeq* seq);
};

class CLegacyAuxConfig : public CZrbPersistObject {
public:
    static constexpr std::uint16_t kClassId = 0x2001;

    // Sets the aux half of the load context.
    CLegacyAuxConfig(std::int32_t auxCount, CSeq* seq);
    BOOL IsExcludedFromTOC() override { return FALSE; }
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    // The aux buses of a file that saved no names: "Aux 1", "Aux 2", ...
    HRESULT CreateAuxBuses();
};
