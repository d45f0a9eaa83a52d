// CSeqPerProjectHost: the engine objects that belong to one project rather
// than to the engine: its MIDI input connection manager, remote-control
// manager, drum-map destinations, a MIDI-effect host context of its own and
// the drum maps, each wrapped in an output router named "DM1-", "DM2-", ...
// whose port numbers follow the hardware and soft-synth outputs.
// CSeqPerProjectHostFactory makes one for each new project (registered with
// the data model at start-up). The host is also the project's answer to the
// port enumerators (IProjectMidiPorts): its routers are the project outputs,
// and the soft-synth side is passed on to the project's rack when the rack
// answers for its ports.
// Threads: user-interface thread. The pump and the port enumerator read the
// router list through the project while the transport is paused for edits.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "interfaces/per_project_host.h"
#include "midi/ports/port_enum.h"
#include "platform/com/stream.h"

class CDrumMap;
class CDestinations;
class CMidiFxContext;
class CMidiInConnectionMgr;
class CMidiOutDev;
class CMidiOutRouter;
class CRemoteControlMgr;

class CSeqPerProjectHost final : public ISeqPerProjectHost, public IProjectMidiPorts {
public:
    // S_OK with the host (one reference) in out; E_POINTER for a null out,
    // E_FAIL when a part cannot be made.
    static HRESULT CreateSeqHostObjects(CSeqPerProjectHost** out, CSeq* seq);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    CMidiInConnectionMgr* GetMidiInConnectionMgr() { return m_inputs.get(); }
    CRemoteControlMgr* GetRemoteControlMgr() { return m_remote.get(); }
    CDestinations* GetDestinations() override { return m_destinations.get(); }
    CMidiFxContext* GetContext() const { return m_context; }

    // Appends an empty drum map attached to the host's context: the context
    // attach result, E_OUTOFMEMORY, or a failing query's result.
    HRESULT AddDrumMap() override;
    // E_FAIL (freedPort untouched) when there is no router at index;
    // otherwise freedPort gets the removed map's output port and the later
    // routers are renamed.
    HRESULT RemoveDrumMap(std::int32_t index, std::int32_t* freedPort) override;
    std::int32_t GetOutRouterCount() override;
    // The drum map's router face (no reference added); null out of range.
    IUnknown* GetOutRouter(std::int32_t index) override;
    // The output-router device at index (null out of range).
    CMidiOutDev* GetRouterDevice(std::int32_t index);
    HRESULT Update() override { return S_FALSE; }
    void RefreshPortLists() override {}
    BOOL IsPortUsable(std::int32_t port) override;

    // Saves (save non-zero) or loads one drum map and then the destinations
    // through one stream (preset files).
    HRESULT PersistDrumMap(IUnknown* drumMap, IStream* stream, BOOL save);
    // Tells every drum map that the host's output ports changed.
    HRESULT NotifyDrumMaps();
    // E_FAIL without a context.
    HRESULT SetContextProject(CSeq* seq) override;

    // The project file's drum-map section: a 32-bit count, then each map's
    // chunk in router order. Loading appends a map for every stored one;
    // `length` bounds the count (a chunk takes at least its 12-byte header).
    HRESULT SaveDrumMaps(IStream* stream);
    HRESULT LoadDrumMaps(IStream* stream, std::uint64_t length);
    // The project file's destinations section: the destinations' chunk.
    HRESULT SaveDestinations(IStream* stream);
    HRESULT LoadDestinations(IStream* stream);

    // IProjectMidiPorts.
    std::int32_t GetSynthOutputCount() override;
    CMidiOutDev* GetSynthOutput(std::int32_t index) override;
    std::u16string GetSynthDisplayName(std::int32_t index) override;
    std::int32_t GetProjectOutputCount() override { return GetOutRouterCount(); }
    CMidiOutDev* GetProjectOutput(std::int32_t index) override { return GetRouterDevice(index); }
    std::u16string GetInstrumentName(std::int32_t port, std::int32_t channel) override;
    std::int32_t GetRackInputCount() override;
    std::u16string GetRackInputName(std::int32_t input) override;
    bool IsRackInputUnused(std::int32_t input) override;
    std::int32_t GetEnabledSynthCount() override;
    std::u16string GetEnabledSynthName(std::int32_t index) override;
    std::int32_t GetEnabledSynthsBefore(std::int32_t input) override;

private:
    friend struct std::default_delete<CSeqPerProjectHost>;
    struct Router;
    CSeqPerProjectHost();
    ~CSeqPerProjectHost();
    std::int32_t FirstRouterPort() const;
    // The project's rack, when it answers for its own ports; null otherwise.
    IProjectMidiPorts* RackPorts() const;

    std::atomic<ULONG> m_refs{0};
    std::unique_ptr<CMidiInConnectionMgr> m_inputs;
    std::unique_ptr<CRemoteControlMgr> m_remote;
    std::unique_ptr<CDestinations> m_destinations;
    std::vector<std::unique_ptr<Router>> m_routers;
    CMidiFxContext* m_context = nullptr;  // one reference
};

class CSeqPerProjectHostFactory final : public ISeqPerProjectHostFactory {
public:
    ISeqPerProjectHost* CreateSeqHostObjects(CSeq* seq) override;
};
CSeqPerProjectHostFactory& SeqPerProjectHostFactory();

// The port lookup the engine installs (SetProjectMidiPortsLookup): a project's
// per-project host when it is one of these; null otherwise.
IProjectMidiPorts* ProjectMidiPortsOf(CBaseSeqCont* project);
// The host of a project when it is one of these; null otherwise.
CSeqPerProjectHost* PerProjectHostOf(CSeq* seq);
