// CSynthRack: a project's soft synths in rack order. Each record holds the
// synth object and the faces the engine uses (its MIDI input, its filter and
// the face a host context hands input to), its names, kind, connection,
// freeze and port flags, and a MIDI output port of its own so that tracks can
// play it. The rack numbers the synths of one class ("Piano 1", "Piano 2"),
// names their audio outputs after the filter's output pins and gives every
// output of the synths of the output kind one identifier: output j of a synth
// whose earlier output-kind synths have s outputs is -2 - s - j.
// The rack is the data model's ISynthRack and answers the synth half of the
// project's port lists (IProjectMidiPorts).
// Threads: the user-interface thread edits; the play thread takes synth
// inputs and output ports (GetSynthMidiIn, GetMidiOutPort, GetSynth), which
// hold the rack lock and hand out references, so a synth being removed is
// never used half-released. Listeners are called with the lock held,
// except for the connection notices of SetConnected.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/soft_synth_advise.h"
#include "interfaces/synth_capsules.h"
#include "interfaces/synth_rack.h"
#include "midi/host/rewire_device.h"
#include "midi/ports/port_enum.h"
#include "platform/com/unknown.h"
#include "platform/media/filter_graph.h"
#include "platform/system/sync.h"

class CMidiOutSoftware;

// Null unregisters. Without a factory no capsule can be made, so no synth can
// be created (CreateSynth answers E_OUTOFMEMORY).
void SetSynthCapsuleFactory(ISynthCapsuleFactory* factory);
ISynthCapsuleFactory* GetSynthCapsuleFactory();

// Engine options of the rack, section "Options" of the engine's settings
// file, read once when the engine starts (LoadSynthRackOptions; 0 each until
// then). "EchoDxiInputToAllMidiTracks": MIDI a synth sends back is echoed to
// every MIDI track, not only its own. "UseCritSectForRack" asks that the cheap
// queries take the rack lock; the rack takes it for every query regardless,
// since the play thread reads records the user-interface thread edits.
void LoadSynthRackOptions();
std::int32_t GetEchoDxiInputToAllMidiTracks();
// Stores the value and writes it to the settings file at once.
void SetEchoDxiInputToAllMidiTracks(std::int32_t value);
std::int32_t GetUseCritSectForRack();

// The kind of synth whose audio outputs are ports of the audio graph.
inline const GUID GUID_SynthOutputKind =
    platform::com::guidOf("BE42EDAB-A455-4F0A-AF85-AF2768590CAA");
// The face through which a host context hands a plug-in its input callback.
inline const GUID IID_SynthHostFace = platform::com::guidOf("49C2EE08-7DCA-4DF3-9A41-35CFDB44F12E");

// The port kind a decoded synth output reports.
inline constexpr std::int32_t kSynthOutputPortKind = 2;
// The default name of an unnamed output pin, formatted with its 1-based number.
inline constexpr std::uint32_t kUnnamedSynthOutputString = 26814;

class CSynthRack;
class CSynthRackFactory final : public ISynthRackFactory {
public:
    ISynthRack* CreateSynthRack(CSeq* seq) override;
};
CSynthRackFactory& SynthRackFactory();

class CSynthRack final : public ISynthRack, public IProjectMidiPorts {
public:
    // owner: the project, not counted; may be null.
    explicit CSynthRack(CSeq* owner);
    CSynthRack(const CSynthRack&) = delete;
    CSynthRack& operator=(const CSynthRack&) = delete;

    // ---- records
    // Creates a synth of a class listed among the installed soft synths
    // (any other class stays a placeholder) with floating-point exceptions
    // masked around the creation, wraps it in a new capsule and inserts it.
    // A null instance identifier gets a new one. S_FALSE when the synth could
    // not be created: its record stays as a placeholder and a project being
    // loaded gets file result 11 and a load-report entry. E_OUTOFMEMORY
    // without a capsule.
    HRESULT CreateSynth(const GUID& clsid, const std::u16string& name, const GUID& instanceId,
                        const GUID& kind, std::int32_t kindValue, BOOL connected);
    // Inserts a synth or fills the placeholder with the same instance
    // identifier. S_FALSE when the same synth object is already in the rack
    // (nothing changes) or when a placeholder was filled; S_OK for a new
    // record. A null synth object makes an unconnected placeholder. A synth
    // of the output kind with a capsule gets its filter, allocator
    // ("Synth.<name>"), topology and outputs set up; a failure there ends the
    // insert with that status (a new record is not kept). The rack owns the
    // capsule of a new record from here on, also when the insert fails.
    HRESULT InsertSynth(const GUID& clsid, IUnknown* synth, ISynthCapsule* capsule,
                        const std::u16string& name, const GUID& instanceId, const GUID& kind,
                        std::int32_t kindValue, BOOL connected, std::int32_t listed);
    HRESULT InsertSynth(const GUID& clsid, IUnknown* synth, const std::u16string& name,
                        const GUID& instanceId, const GUID& kind, std::int32_t kindValue,
                        BOOL connected, std::int32_t listed) {
        return InsertSynth(clsid, synth, nullptr, name, instanceId, kind, kindValue, connected,
                           listed);
    }
    // Appends a copy of every record to another rack (a temporary copy of
    // the project). Copies share the synth objects and capsules and never
    // delete the capsules. S_FALSE when this rack is empty.
    HRESULT CopyTo(CSynthRack* target);
    // E_INVALIDARG for a rack of another kind.
    HRESULT CopyTo(ISynthRack* target) override {
        auto* rack = dynamic_cast<CSynthRack*>(target);
        return rack ? CopyTo(rack) : E_INVALIDARG;
    }
    // The capsule of a synth (not counted); E_INVALIDARG for a null out or
    // outside the rack.
    HRESULT GetCapsule(std::int32_t index, ISynthCapsule** capsule);
    // E_INVALIDARG outside the rack. Listeners hear the removed index and
    // the output identifiers it had (-1, -1 without any).
    HRESULT RemoveSynth(std::int32_t index);
    // Removes from the last synth down, stopping at the first failure.
    HRESULT RemoveAll();
    // S_FALSE when no synth has that instance identifier.
    HRESULT RemoveById(const GUID* instanceId);
    HRESULT GetCount(std::int32_t* count);
    HRESULT GetClassId(std::int32_t index, GUID* clsid);
    HRESULT FindSynth(IUnknown* synth, std::int32_t* index);
    std::int32_t FindByInstanceId(const GUID* instanceId);
    // The MIDI output port number of a synth's port: hardware outputs plus
    // its rack index; -1 when it is not in the rack.
    std::int32_t FindSynthPort(IUnknown* synth) override;

    // ---- freezing
    // Keeps the plug-in's state in memory and lets the synth go: its capsule
    // is deleted, its port replaced by one without a synth, the unloaded
    // flag set. A record without a synth only gets the flag (S_FALSE); a
    // synth of another kind or a ReWire device is left alone (S_FALSE). A
    // state that cannot be kept fails the unload, the synth stays loaded.
    // E_INVALIDARG outside the rack.
    HRESULT UnloadSynth(std::int32_t index) override;
    // Creates the synth again (S_FALSE when it cannot be) and gives it the
    // kept state; a state it refuses is dropped and the synth keeps the one
    // it was created with. Clears the unloaded flag. E_INVALIDARG outside
    // the rack.
    HRESULT ReloadSynth(std::int32_t index) override;

    // ---- saving with the project
    // The synth list (classes, names, kinds, output names and each synth's
    // own saved state) in the direction of the exchange. Reading appends
    // placeholders that AfterLoad turns into synths; a placeholder writes
    // back what was read. A synth whose own save fails is written with an
    // empty state and the list goes on.
    HRESULT ExchangeSynthList(CPersistDDX* ddx);
    HRESULT ExchangeSynthAttributes(CPersistDDX* ddx) override { return ExchangeSynthList(ddx); }
    // The rack's own chunk: the listed flag, freeze state and unloaded flag
    // of each synth, one nested chunk per synth in rack order.
    CZrbPersistStream* GetRackChunk() override { return &m_chunk; }
    // Once per rack, after reading: asks the project being loaded whether
    // each synth may load, creates those of the output kind, keeps every
    // other one as an unconnected placeholder and restores the connections.
    // S_OK at once when writing or when it already ran.
    HRESULT AfterLoad(CPersistDDX* ddx) override;
    // While the rack fills a record in place (a placeholder made a synth),
    // its listeners read 1 here for that index: the synth's port already
    // existed, so tracks keep their port numbers.
    std::uint32_t GetSynthState(std::int32_t synth) override;

    // ---- flags
    HRESULT IsOutputKind(std::int32_t index) override;
    HRESULT GetKind(std::int32_t index, GUID* kind, std::int32_t* value);
    HRESULT SetKind(std::int32_t index, const GUID* kind, std::int32_t value);
    // Connecting an unloaded synth or one in freeze state 1 is refused
    // (S_FALSE, nothing changes). Otherwise S_OK when connecting, S_FALSE
    // when disconnecting; the port flag follows.
    HRESULT SetConnected(std::int32_t index, BOOL connected);
    HRESULT IsConnected(std::int32_t index) override;
    // States 0..2; 3 and above give E_INVALIDARG.
    HRESULT SetFreezeState(std::int32_t index, std::int32_t state);
    HRESULT GetFreezeState(std::int32_t index, std::int32_t* state);
    HRESULT GetSynthFreezeState(std::int32_t index, std::int32_t* state) override {
        return GetFreezeState(index, state);
    }
    HRESULT SetSynthFreezeState(std::int32_t index, std::int32_t state) override {
        return SetFreezeState(index, state);
    }
    // Switching on is SetConnected's: refused for a frozen or unloaded synth.
    HRESULT EnableSynth(std::int32_t index, BOOL on) override { return SetConnected(index, on); }
    HRESULT SetPortFlag(std::int32_t index, std::int32_t flag) override;
    HRESULT GetPortFlag(std::int32_t index) override;
    // The listed flag (0 out of range) and the unloaded flag (0 out of range).
    std::int32_t GetSynthFlag(std::int32_t index);
    BOOL IsUnloaded(std::int32_t index);
    HRESULT GetPresetName(std::int32_t index, std::u16string* name);
    HRESULT SetPresetName(std::int32_t index, const std::u16string& name);

    // A synth announces that its audio outputs change (through its host
    // context): before, listeners are asked whether the rack may change (the
    // first refusal is returned) and the synth is disconnected; after, its
    // output names are read again, listeners hear that synths moved and the
    // synth is connected again. E_INVALIDARG for a synth not in the rack.
    HRESULT DisconnectSynth(IUnknown* synth);
    HRESULT ReconnectSynth(IUnknown* synth);

    // ---- listeners: S_FALSE when already there; removing an unknown one is E_FAIL.
    HRESULT Advise(ISoftSynthAdvise* listener, BOOL add);

    // ---- play-thread accessors: a reference taken, null out of range or absent.
    IUnknown* GetSynth(std::int32_t index) override;
    IMfxSoftSynth* GetSynthMidiIn(std::int32_t index);
    IUnknown* GetSynthAudioOut(std::int32_t index);
    // The record's port, shared so that it outlives the record's removal
    // while the caller holds it; null out of range.
    std::shared_ptr<CMidiOutSoftware> GetMidiOutPort(std::int32_t index);
    // E_INVALIDARG for a null out; the filter with a reference, null when
    // the synth is not loaded.
    HRESULT GetSynthFilter(std::int32_t index, IBaseFilter** filter);
    // True when a synth object answers the ReWire device interface.
    bool HasReWireDevice();

    // ---- numbering and output ports
    // Numbers the synths of each class in rack order, refreshes the output
    // names of the record holding `synth` (of every loaded record when null)
    // and recounts the outputs of the output kind.
    HRESULT RenumberInstances(IUnknown* synth);
    HRESULT GetOutputPortCount(std::int32_t* count);
    // E_INVALIDARG unless the index names a synth of the output kind; the
    // output number is not checked.
    HRESULT GetOutputPortId(std::int32_t index, std::int32_t output, std::int32_t* id);
    HRESULT IsOutputPortId(std::int32_t id) override;
    // "<display name> <output name>"; an output beyond the names gives an
    // empty output name.
    HRESULT GetOutputPortName(std::int32_t id, std::u16string* name);
    // Every out may be null; the filter comes with a reference.
    HRESULT DecodeOutputPortId(std::int32_t id, std::int32_t* index, std::int32_t* output,
                               IBaseFilter** filter, std::int32_t* portKind,
                               std::int32_t* connected) override;
    // "Piano 1" for a loaded synth, "( Piano 1 )" otherwise, the name alone
    // for a ReWire device; empty outside the rack.
    std::u16string GetDisplayName(std::int32_t index) override;
    HRESULT GetOutputCount(std::int32_t index, std::int32_t* count);

    // ---- ISynthRack (the data model's view)
    std::int32_t GetOutputCount() override;
    std::int32_t GetSynthOfOutput(std::int32_t output) override;
    GUID GetClsid(std::int32_t synth) override;
    void OnSynthSoloChanged(const GUID& clsid) override;
    void OnSynthMuteChanged(const GUID& clsid) override;
    std::int32_t GetSynthCount() override;
    IMfxSoftSynth* GetSynthMidiInput(std::int32_t synth) override { return GetSynthMidiIn(synth); }
    HRESULT GetClassAndInstance(std::int32_t synth, GUID* clsid, std::int32_t* instance) override;
    std::int32_t GetEntryCount() override { return GetSynthCount(); }
    // The entry's kind (GUID_SynthOutputKind for a synth whose outputs are
    // graph ports); GUID_NULL outside the rack.
    GUID GetEntryType(std::int32_t entry) override;
    void Destroy() override;
    // A track input port that is a rack output: the synth and that synth's
    // own output (-1, -1 for any other port).
    void ResolvePort(std::int32_t port, std::int32_t* synth, std::int32_t* output) override;
    // 0 when the synth is connected, 1 when not or outside the rack.
    std::int32_t TestEntry(std::int32_t synth) override {
        return IsConnected(synth) == S_OK ? 0 : 1;
    }
    // The capsule's processor; null for a synth without capsule.
    HRESULT GetSynthProcessor(std::int32_t index, IAudioProcessor** processor) override;

    // ---- ISynthRack: entries of the synths effects chains host. An entry is
    // a record of the chain's container (kind and kind value) holding the
    // plug-in's filter as its synth object. A record is added enabled.
    HRESULT FindEntryOfFilter(IUnknown* filter, std::int32_t* index) override;
    HRESULT GetEntryOwner(std::int32_t index, GUID* container, std::int32_t* number) override;
    HRESULT SetEntryOwner(std::int32_t index, const GUID& container,
                          std::int32_t number) override;
    HRESULT AddOrUpdateEntry(const GUID& clsid, IUnknown* filter, IAudioProcessor* node,
                             const std::u16string& name, const GUID& instanceId,
                             const GUID& container, std::int32_t number, BOOL connected,
                             std::int32_t listed) override;
    HRESULT RemoveEntryById(const GUID& instanceId) override;
    // A synth not of the output kind gets MIDI from the tracks only while it
    // is enabled (its port flag follows).
    HRESULT SetEntryEnabled(std::int32_t index, BOOL on) override;
    void EnableEntry(std::int32_t entry, BOOL on) override { SetEntryEnabled(entry, on); }
    // FALSE outside the rack.
    BOOL IsEntryEnabled(std::int32_t index);
    // The chain node an entry was added with; null for any other record.
    IAudioProcessor* GetEntryNode(std::int32_t index);

    // ---- IProjectMidiPorts: the synth half (the host answers the rest).
    std::int32_t GetSynthOutputCount() override;
    CMidiOutDev* GetSynthOutput(std::int32_t index) override;
    std::u16string GetSynthDisplayName(std::int32_t index) override;
    std::int32_t GetProjectOutputCount() override { return 0; }
    CMidiOutDev* GetProjectOutput(std::int32_t) override { return nullptr; }
    std::u16string GetInstrumentName(std::int32_t, std::int32_t) override { return {}; }
    std::int32_t GetRackInputCount() override { return GetOutputCount(); }
    std::u16string GetRackInputName(std::int32_t input) override;
    bool IsRackInputUnused(std::int32_t input) override;
    std::int32_t GetEnabledSynthCount() override;
    std::u16string GetEnabledSynthName(std::int32_t index) override;
    std::int32_t GetEnabledSynthsBefore(std::int32_t input) override;
    CDestinations* GetDestinations() override { return nullptr; }

private:
    struct Record;
    ~CSynthRack();

    // The rack chunk: a count, then one attributes chunk per record.
    class CRackChunk final : public CZrbPersistObject {
    public:
        explicit CRackChunk(CSynthRack* rack);
        HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;
        BOOL IsExcludedFromTOC() override { return FALSE; }

    private:
        CSynthRack* m_rack;
    };
    // One record's three words; a version-0 chunk carries none.
    class CSynthAttributes final : public CZrbPersistObject {
    public:
        explicit CSynthAttributes(Record* record);
        HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;
        // Leaves the stream at the end of the chunk's body.
        HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;
        BOOL IsExcludedFromTOC() override { return FALSE; }

    private:
        Record* m_record;
    };

    // One entry of the synth list, fields in order, then the state.
    HRESULT ExchangeRecord(CPersistDDX* ddx, Record* r);
    HRESULT WriteState(CPersistDDX* ddx, Record* r);
    HRESULT ReadState(CPersistDDX* ddx, Record* r);
    HRESULT ExchangeRackChunk(CPersistDDX* ddx);

    Record* At(std::int32_t index) const;  // null out of range
    static bool IsOutputKindRecord(const Record& r);
    std::int32_t FirstOutputIdLocked(std::int32_t index) const;
    void PortRange(std::int32_t index, std::int32_t* first, std::int32_t* last) const;
    static void RefreshOutputNames(Record* r);
    static bool IsReWire(const Record& r);
    // A synth that is a ReWire device is opened and activated when it joins
    // a rack; when that fails the record becomes an unconnected placeholder
    // (S_FALSE). Other synths are left alone (S_OK).
    static HRESULT OpenReWireDevice(Record* r);
    // Before a synth leaves: a device used by this host alone whose own
    // application is not running is asked to quit; every device is closed.
    static void CloseReWireDevice(Record* r);
    // Creates an instance of an installed synth class with floating-point
    // exceptions masked around it; E_ACCESSDENIED for any other class.
    static HRESULT CreateSynthObject(const GUID& clsid, platform::com::ComPtr<IUnknown>* synth);
    // The listed records in rack order.
    std::vector<Record*> ListedRecords() const;

    CSeq* m_owner;
    mutable platform::RecursiveLock m_lock;
    std::vector<std::unique_ptr<Record>> m_records;
    std::vector<ISoftSynthAdvise*> m_listeners;
    // Read without the lock by IsOutputPortId.
    std::atomic<std::int32_t> m_totalOutputs{0};
    CRackChunk m_chunk{this};
    bool m_synthsCreated = false;
    std::int32_t m_refilling = -1;
};
