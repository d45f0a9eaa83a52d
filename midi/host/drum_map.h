// CDrumMap: routes a track's notes to other notes, output ports and channels,
// with a velocity offset and scale per input note, mute and solo switches,
// display names and order, and an undo history of eight earlier states. It is
// a MIDI router: the per-project host wraps it in an output router so that
// tracks see it as an output port after the hardware and soft-synth outputs.
// Saved as persisted class 0x1017 (versions 0 to 3) inside the project and in
// preset files.
// Threads: the user-interface thread edits; the play thread routes effect
// events (ProcessEvents through OnEvents) and the input thread short messages
// (ProcessData). One recursive lock guards every operation, the routing paths
// included, so an edit never races a routing pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/mfx_host.h"
#include "interfaces/per_project_host.h"
#include "platform/com/unknown.h"

inline constexpr std::uint16_t kDrumMapPersistClass = 0x1017;
inline constexpr std::uint16_t kDrumMapPersistVersion = 3;
// The host notice that a router's outputs changed (its router face follows).
inline constexpr std::uint32_t kNotifyRouterOutputs = 0x8000001;
// The notice that the host's output ports changed.
inline constexpr std::uint32_t kNotifyPortsChanged = 6;
inline constexpr std::size_t kDrumMapUndoDepth = 8;

// A row as a file holds it (108 bytes, little-endian).
inline constexpr std::uint32_t kDrumMapFileEntryBytes = 108;

class CDrumMap final : public IDrumMap,
                       public IMfxTrackState,
                       public IMfxRouter,
                       public CZrbPersistObject {
public:
    // With one reference; null when memory runs out.
    static CDrumMap* Create();

    CDrumMap(const CDrumMap&) = delete;
    CDrumMap& operator=(const CDrumMap&) = delete;

    // IUnknown of every face: IUnknown, IMfxRouter and IMfxEventFilter give
    // the router face.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IDrumMap.
    HRESULT AddRow(std::int32_t inNote, std::int32_t outPort, std::int32_t outChannel,
                   std::int32_t outNote, const WCHAR* name) override;
    HRESULT AddEntry(const DrumMapKey* key, const DrumMapEntry* entry) override;
    HRESULT SetEntry(const DrumMapKey* key, const DrumMapEntry* entry) override;
    HRESULT RemoveEntry(const DrumMapKey* key) override;
    HRESULT ClearEntries() override;
    HRESULT GetEntryCount(std::int32_t* count) override;
    HRESULT GetEntryAt(std::int32_t index, DrumMapKey* key, DrumMapEntry* entry) override;
    HRESULT FindEntry(DrumMapKey key, std::int32_t* index, DrumMapEntry* entry) override;
    HRESULT MoveEntry(std::int32_t from, std::int32_t to) override;
    HRESULT SetMute(DrumMapKey key, std::uint32_t value) override;
    HRESULT SetSolo(DrumMapKey key, std::uint32_t value) override;
    HRESULT SetOutputNote(DrumMapKey key, std::int32_t note) override;
    HRESULT SetOutputPort(DrumMapKey key, std::int32_t port) override;
    HRESULT SetOutputChannel(DrumMapKey key, std::int32_t channel) override;
    HRESULT SetVelocityOffset(DrumMapKey key, std::int32_t offset) override;
    HRESULT SetVelocityScale(DrumMapKey key, float scale) override;
    HRESULT SetEntryName(DrumMapKey key, const WCHAR* name) override;
    HRESULT TakeEditedFlag() override;
    HRESULT IsEdited() override;
    HRESULT IsModified() override;
    HRESULT IsUndoEmpty() override;
    HRESULT Undo() override;
    HRESULT PushUndoState() override;
    HRESULT HoldUndo(BOOL hold) override;
    HRESULT AfterLoad() override;
    // After the map was read with its project: the ports are refreshed and
    // the outputs reported, the edited flag kept as it was saved.
    HRESULT AfterProjectLoad();

    // The notice face: message 6 (the host's ports changed) refreshes the
    // output ports; any other gives E_FAIL.
    HRESULT SetTrackState(const MfxTrackStateRecord* record) override;

    // The router face. Connect attaches to a host context (taking over the
    // reference handed with it), Disconnect lets go; OnEvents routes effect
    // events, OnInput is not offered.
    HRESULT Connect(IUnknown* context) override;
    HRESULT Disconnect() override;
    HRESULT OnStart(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnLoop(std::int32_t, std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnStop(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnEvents(std::int32_t, std::int32_t, IMfxEventQueue* input,
                     IMfxEventQueue* output) override;
    HRESULT OnInput(IMfxDataQueue*, IMfxDataQueue*) override { return E_NOTIMPL; }
    HRESULT ProcessData(IMfxDataQueue* input, IMfxDataQueue* output) override;
    HRESULT GetOutputs(std::int32_t* count, MfxRouterOutput** outputs) override;
    HRESULT GetName(WCHAR* name) override;
    HRESULT SetName(const WCHAR* name) override;

    // Persistence: versions 0 (rows), 1 (name, edited flag), 2 and 3 (the
    // identities of the ports the rows use, 3 with instance numbers).
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;
    HRESULT AfterExchange(CPersistDDX* ddx) override;
    BOOL IsExcludedFromTOC() override { return FALSE; }

    // The highest output port index the host reported; -1 while detached.
    std::int32_t GetHighestPort();
    std::int32_t GetSoloCount() const { return m_soloCount.load(); }
    std::size_t GetUndoDepth();

private:
    struct PortIdentity {
        std::int32_t port;
        GUID clsid;
        std::int32_t instance;
        bool operator<(const PortIdentity& o) const {
            return std::tie(port, instance) < std::tie(o.port, o.instance) ||
                   (port == o.port && instance == o.instance &&
                    std::memcmp(&clsid, &o.clsid, sizeof clsid) < 0);
        }
    };

    CDrumMap();
    ~CDrumMap() override;

    IMfxRouter* RouterFace() { return this; }
    void Touch();
    HRESULT Notify();
    // Inserts a new row (no undo, no notice); E_FAIL for a note in use.
    HRESULT Insert(const DrumMapKey& key, const DrumMapEntry& entry);
    DrumMapEntry* Find(std::int32_t note);
    // The common path of the setters: value check done, row found, undo
    // pushed, changed, flags set, optionally notified.
    template <class Change>
    HRESULT Edit(const DrumMapKey& key, bool notify, Change change);
    // Whether a note passes (mute and solo) and its row.
    const DrumMapEntry* Route(std::int32_t note);
    HRESULT RefreshPorts();
    void ResolveSynthPorts();
    void RebuildIdentities(const MfxOutputPort* ports, std::int32_t count);
    HRESULT ReadHostPorts(std::vector<MfxOutputPort>* ports);

    HRESULT ExchangeRows(CPersistDDX* ddx);
    HRESULT ExchangeIdentities(CPersistDDX* ddx, bool withInstance);

    std::recursive_mutex m_lock;
    WCHAR m_name[81] = {};
    std::map<std::int32_t, DrumMapEntry> m_entries;
    // The rows of notes 0..127 (those routing meets), pointing into m_entries.
    DrumMapEntry* m_byNote[128] = {};
    std::vector<DrumMapKey> m_order;
    std::uint32_t m_dirty = 0;
    std::uint32_t m_edited = 0;
    std::set<PortIdentity> m_identities;
    std::vector<std::vector<std::uint8_t>> m_undo;  // newest first
    std::uint32_t m_undoEnabled = 1;
    // The nesting of HoldUndo: while above 0 the changes push no undo state.
    int m_undoHeld = 0;
    std::atomic<ULONG> m_refs{1};
    std::atomic<std::int32_t> m_soloCount{0};
    platform::com::ComPtr<IMfxHostOutputPorts> m_hostPorts;
    platform::com::ComPtr<IMfxNotifyHost> m_notifyHost;
    std::int32_t m_highestPort = -1;
};
