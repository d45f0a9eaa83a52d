// ISynthRack: a project's soft-synth rack as the data model sees it: which
// track inputs are synth outputs and which synth owns them, the class of each
// synth, and the notices that a synth's solo or mute state changed. The MIDI
// engine makes one per project through ISynthRackFactory (registered at
// start-up); the project owns it. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

class CSeq;
class CPersistDDX;
struct IMfxSoftSynth;
class CZrbPersistStream;
struct IAudioProcessor;
struct IBaseFilter;
struct IUnknown;

class ISynthRack {
public:
    // The number of audio outputs of all synths; track inputs -2 - k with k
    // below it are synth outputs.
    virtual std::int32_t GetOutputCount() = 0;
    // The index of the synth that owns output k (0-based), -1 when none.
    virtual std::int32_t GetSynthOfOutput(std::int32_t output) = 0;
    // The class of the synth at an index; GUID_NULL when there is none.
    virtual GUID GetClsid(std::int32_t synth) = 0;
    // A track that plays the synth of this class changed its solo or mute.
    virtual void OnSynthSoloChanged(const GUID& clsid) = 0;
    virtual void OnSynthMuteChanged(const GUID& clsid) = 0;
    // The rack's state word of a synth; non-zero keeps the tracks' ports
    // from being renumbered when it is inserted.
    virtual std::uint32_t GetSynthState(std::int32_t synth) {
        (void)synth;
        return 0;
    }
    // The number of synths in the rack.
    virtual std::int32_t GetSynthCount() { return 0; }
    // The MIDI input of the synth at an index, with a reference; null when
    // it has none.
    virtual IMfxSoftSynth* GetSynthMidiInput(std::int32_t synth) {
        (void)synth;
        return nullptr;
    }
    // The class of the synth at an index and its instance number: its
    // 0-based rank among the rack's synths of that class, in rack order.
    // E_POINTER for a null out, E_INVALIDARG outside the rack.
    virtual HRESULT GetClassAndInstance(std::int32_t synth, GUID* clsid, std::int32_t* instance) {
        if (!clsid || !instance)
            return E_POINTER;
        if (synth < 0 || synth >= GetSynthCount())
            return E_INVALIDARG;
        const GUID mine = GetClsid(synth);
        std::int32_t rank = 0;
        for (std::int32_t i = 0; i < synth; ++i)
            if (GetClsid(i) == mine)
                ++rank;
        *clsid = mine;
        *instance = rank;
        return S_OK;
    }
    // Appends a copy of every synth to another project's rack (a temporary
    // copy of the project); S_FALSE when this rack is empty. The body answers
    // as a rack that cannot copy.
    virtual HRESULT CopyTo(ISynthRack* target) {
        (void)target;
        return E_NOTIMPL;
    }
    // Deletes the rack.
    virtual void Destroy() = 0;

    // Track input ports as the audio tracks ask. The port test answers 0 for
    // a port that is one of the rack's outputs (-2 - k, k below the output
    // count) and 1 otherwise.
    virtual std::int32_t TestPort(std::int32_t port) {
        return port <= -2 && -2 - port < GetOutputCount() ? 0 : 1;
    }
    // The synth and its own output that a rack output port names.
    virtual void ResolvePort(std::int32_t port, std::int32_t* synth, std::int32_t* output) {
        const std::int32_t k = -2 - port;
        if (synth)
            *synth = GetSynthOfOutput(k);
        if (output)
            *output = k;
    }
    // The entry test: 1 when the synth's state word is 0, 0 when it is set.
    virtual std::int32_t TestEntry(std::int32_t synth) { return GetSynthState(synth) == 0 ? 1 : 0; }

    // The rack's entries: how many, each one's type, and switching one on
    // or off as the tracks that use its outputs come and go.
    virtual std::int32_t GetEntryCount() { return 0; }
    virtual GUID GetEntryType(std::int32_t entry) {
        (void)entry;
        return GUID_NULL;
    }
    virtual void EnableEntry(std::int32_t entry, BOOL on) {
        (void)entry;
        (void)on;
    }

    // The container (category, number) a synth's output goes to. The bodies
    // answer as a rack without targets.
    virtual HRESULT GetOutputTarget(std::int32_t synth, GUID* category, std::int32_t* number) {
        return E_NOTIMPL;
    }
    virtual HRESULT SetOutputTarget(std::int32_t synth, const GUID& category,
                                    std::int32_t number) {
        return E_NOTIMPL;
    }

    // ---- The rack's saved form inside the project's topology record. The
    // bodies answer as a rack that saves nothing of its own.
    // Exchanges the synths' attributes in the direction of the exchange.
    virtual HRESULT ExchangeSynthAttributes(CPersistDDX* ddx) {
        (void)ddx;
        return S_OK;
    }
    // The rack's own chunk (no reference added), null when it has none.
    virtual CZrbPersistStream* GetRackChunk() { return nullptr; }
    // Runs after the rack was read; a result whose low 16 bits are 9 to 20
    // is a file warning for the project.
    virtual HRESULT AfterLoad(CPersistDDX* ddx) {
        (void)ddx;
        return S_OK;
    }

    // ---- The rack's entries as the audio graph and the render engine play
    // them. An index outside the rack answers E_INVALIDARG; the bodies answer
    // as a rack without entries.
    // S_OK when the entry is of the kind whose outputs are graph ports, else
    // S_FALSE.
    virtual HRESULT IsOutputKind(std::int32_t index) {
        (void)index;
        return E_INVALIDARG;
    }
    // S_OK when the entry is connected, else S_FALSE.
    virtual HRESULT IsConnected(std::int32_t index) {
        (void)index;
        return E_INVALIDARG;
    }
    // The entry's active word: set while some track plays one of its
    // outputs. GetPortFlag answers S_OK when it is set, else S_FALSE.
    virtual HRESULT SetPortFlag(std::int32_t index, std::int32_t flag) {
        (void)index;
        (void)flag;
        return E_INVALIDARG;
    }
    virtual HRESULT GetPortFlag(std::int32_t index) {
        (void)index;
        return E_INVALIDARG;
    }
    // The entry's audio processor (its capsule in the graph), not counted;
    // null while the synth is not loaded. E_POINTER for a null out.
    virtual HRESULT GetSynthProcessor(std::int32_t index, IAudioProcessor** processor) {
        (void)index;
        if (!processor)
            return E_POINTER;
        *processor = nullptr;
        return E_INVALIDARG;
    }
    // S_OK when the port names one of the rack's outputs, else S_FALSE.
    virtual HRESULT IsOutputPortId(std::int32_t id) { return TestPort(id) == 0 ? S_OK : S_FALSE; }
    // The entry and its own output that a rack output port names (each out
    // may be null; the filter comes with a reference); E_INVALIDARG for a
    // port that is not one of the rack's outputs.
    virtual HRESULT DecodeOutputPortId(std::int32_t id, std::int32_t* index, std::int32_t* output,
                                       IBaseFilter** filter, std::int32_t* portKind,
                                       std::int32_t* connected) {
        (void)id;
        (void)index;
        (void)output;
        (void)filter;
        (void)portKind;
        (void)connected;
        return E_INVALIDARG;
    }

    // ---- Entries for the soft synths that effects chains host: each is
    // keyed by the plug-in's instance identifier, owned by a container (the
    // chain's container GUID and its bus number), and switched off while the
    // plug-in or its chain is bypassed. The bodies answer as a rack that
    // keeps no such entries.
    // The entry holding a synth's filter (or synth object): S_OK with its
    // index; E_INVALIDARG when none does (index untouched); E_POINTER for a
    // null argument.
    virtual HRESULT FindEntryOfFilter(IUnknown* filter, std::int32_t* index) {
        return filter && index ? E_INVALIDARG : E_POINTER;
    }
    // The container an entry belongs to, and moving it to another.
    virtual HRESULT GetEntryOwner(std::int32_t index, GUID* container, std::int32_t* number) {
        (void)index;
        return container && number ? E_INVALIDARG : E_POINTER;
    }
    virtual HRESULT SetEntryOwner(std::int32_t index, const GUID& container, std::int32_t number) {
        (void)index;
        (void)container;
        (void)number;
        return E_INVALIDARG;
    }
    // Adds an entry for a hosted synth, or brings the entry with the same
    // instance identifier up to date. `node` is the plug-in's node in its
    // chain (not owned); `listed` 0 keeps it out of the track port lists.
    // S_OK for a new entry, S_FALSE for an updated one.
    virtual HRESULT AddOrUpdateEntry(const GUID& clsid, IUnknown* filter, IAudioProcessor* node,
                                     const std::u16string& name, const GUID& instanceId,
                                     const GUID& container, std::int32_t number, BOOL connected,
                                     std::int32_t listed) {
        (void)clsid;
        (void)filter;
        (void)node;
        (void)name;
        (void)instanceId;
        (void)container;
        (void)number;
        (void)connected;
        (void)listed;
        return E_NOTIMPL;
    }
    // Removes the entry with that instance identifier; S_FALSE when no entry
    // has it (nothing to remove).
    virtual HRESULT RemoveEntryById(const GUID& instanceId) {
        (void)instanceId;
        return S_FALSE;
    }
    // Switches an entry on or off; E_INVALIDARG outside the rack. The body
    // hands the switch to EnableEntry.
    virtual HRESULT SetEntryEnabled(std::int32_t index, BOOL on) {
        if (index < 0 || index >= GetEntryCount())
            return E_INVALIDARG;
        EnableEntry(index, on);
        return S_OK;
    }

    // ---- Freezing. A synth's freeze state (0 live, 1 frozen, 2 thawed with
    // its frozen audio kept), its on switch (refused while the state is 1 or
    // the synth is unloaded), and letting its instance go and making it again
    // with the state it had. An index outside the rack answers E_INVALIDARG;
    // the bodies answer as a rack without entries.
    virtual HRESULT GetSynthFreezeState(std::int32_t index, std::int32_t* state) {
        (void)index;
        return state ? E_INVALIDARG : E_POINTER;
    }
    virtual HRESULT SetSynthFreezeState(std::int32_t index, std::int32_t state) {
        (void)index;
        (void)state;
        return E_INVALIDARG;
    }
    virtual HRESULT EnableSynth(std::int32_t index, BOOL on) {
        (void)index;
        (void)on;
        return E_INVALIDARG;
    }
    virtual HRESULT UnloadSynth(std::int32_t index) {
        (void)index;
        return E_INVALIDARG;
    }
    virtual HRESULT ReloadSynth(std::int32_t index) {
        (void)index;
        return E_INVALIDARG;
    }
    // The synth object at an index with a reference; null when there is none
    // or it is not loaded.
    virtual IUnknown* GetSynth(std::int32_t index) {
        (void)index;
        return nullptr;
    }
    // The MIDI output port through which tracks play a synth of the rack:
    // the output ports before the rack's plus the synth's index; -1 when the
    // object is none of the rack's synths.
    virtual std::int32_t FindSynthPort(IUnknown* synth) = 0;
    // The synth's name as the rack shows it ("Piano 1", "( Piano 1 )" while
    // it is not loaded); empty outside the rack.
    virtual std::u16string GetDisplayName(std::int32_t index) = 0;
    // The first synth of a class, -1 when the rack holds none.
    std::int32_t FindByClsid(const GUID& clsid) {
        const std::int32_t count = GetSynthCount();
        for (std::int32_t i = 0; i < count; ++i)
            if (GetClsid(i) == clsid)
                return i;
        return -1;
    }

protected:
    ~ISynthRack() = default;
};

class ISynthRackFactory {
public:
    // A rack for the project; null when it cannot be made.
    virtual ISynthRack* CreateSynthRack(CSeq* seq) = 0;

protected:
    ~ISynthRackFactory() = default;
};
