// ISeqPerProjectHost: a project's MIDI host as the data model sees it: its
// output routers (the drum maps among them), numbered after the soft-synth
// ports in the project's output-port numbering, and the refreshes it needs
// after ports were renumbered. Counted; a project made from another shares
// its source's host. The MIDI engine makes one per project through the
// registered ISeqPerProjectHostFactory. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/system/text.h"

class CSeq;
class CDestinations;

struct ISeqPerProjectHost : IUnknown {
    // Adds a drum-map output router.
    virtual HRESULT AddDrumMap() = 0;
    // Removes the drum-map router at an index and renames the later ones;
    // `freedPort` gets the output port that went away, -1 when none.
    virtual HRESULT RemoveDrumMap(std::int32_t index, std::int32_t* freedPort) = 0;
    virtual std::int32_t GetOutRouterCount() = 0;
    // The router object at an index (no reference added); null out of range.
    virtual IUnknown* GetOutRouter(std::int32_t index) = 0;
    // The update after the project's output ports were renumbered.
    virtual HRESULT Update() = 0;
    // Rebuilds the host's port and connection lists.
    virtual void RefreshPortLists() = 0;
    // The project's drum-map destinations (owned by the host); null when the
    // host keeps none.
    virtual CDestinations* GetDestinations() = 0;
    // Whether a track can play through the output port numbered `port` in the project's
    // numbering (hardware and soft-synth ports, then the routers); -1 is the audio output,
    // -2 - k soft-synth output k.
    virtual BOOL IsPortUsable(std::int32_t port) = 0;
    // Points the host's own MIDI-effect context at the project it serves.
    virtual HRESULT SetContextProject(CSeq* seq) { return E_NOTIMPL; }

protected:
    ~ISeqPerProjectHost() = default;
};

// A drum map's row key: rows are found by the input note alone; the second
// word is kept and saved with the key, the third is neither (0 in new keys).
struct DrumMapKey {
    std::int32_t note = 0;
    std::uint32_t word2 = 0;
    std::uint32_t word3 = 0;
};
static_assert(sizeof(DrumMapKey) == 12);

// One row: where an input note goes and how its velocity changes.
struct DrumMapEntry {
    std::uint32_t port = 0;     // output port, 0..the highest port index
    std::uint32_t channel = 0;  // 0..15
    std::int32_t velocityOffset = 0;  // -127..127
    float velocityScale = 1.0f;       // 0.095..5.0
    std::uint32_t reservedA = 0;
    std::uint8_t reservedB[4] = {};
    std::uint32_t note = 0;  // output note, 0..127
    std::uint32_t mute = 0;
    std::uint32_t solo = 0;
    std::uint32_t reservedC = 0;
    std::uint32_t reservedD = 0;
    WCHAR name[32] = {};
};
static_assert(sizeof(DrumMapEntry) == 108);

// The drum map of a drum-map output router.
struct IDrumMap : IUnknown {
    VEXIL_INTERFACE_ID(IDrumMap, "74F6E8BC-0080-43B6-9DA2-3E84542AA611");
    using InterfaceBase = IUnknown;

    // Adds a row mapping an input note to a note of an output port and
    // channel, named (at most 31 characters kept); the row's other fields
    // start as a new row's do.
    virtual HRESULT AddRow(std::int32_t inNote, std::int32_t outPort, std::int32_t outChannel,
                           std::int32_t outNote, const WCHAR* name) = 0;

    // The editing operations of the drum-map manager and drum grid. Changes
    // push an undo state first and notify the host of the new outputs;
    // range errors come before anything changes. The defaults answer as a
    // map that offers none of them.
    virtual HRESULT AddEntry(const DrumMapKey* key, const DrumMapEntry* entry) { return Unoffered(); }
    virtual HRESULT SetEntry(const DrumMapKey* key, const DrumMapEntry* entry) { return Unoffered(); }
    virtual HRESULT RemoveEntry(const DrumMapKey* key) { return Unoffered(); }
    virtual HRESULT ClearEntries() { return Unoffered(); }
    virtual HRESULT GetEntryCount(std::int32_t* count) { return Unoffered(); }
    virtual HRESULT GetEntryAt(std::int32_t index, DrumMapKey* key, DrumMapEntry* entry) {
        return Unoffered();
    }
    // S_FALSE when the note has no row; index and entry may be null.
    virtual HRESULT FindEntry(DrumMapKey key, std::int32_t* index, DrumMapEntry* entry) {
        return Unoffered();
    }
    virtual HRESULT MoveEntry(std::int32_t from, std::int32_t to) { return Unoffered(); }
    virtual HRESULT SetMute(DrumMapKey key, std::uint32_t value) { return Unoffered(); }
    virtual HRESULT SetSolo(DrumMapKey key, std::uint32_t value) { return Unoffered(); }
    virtual HRESULT SetOutputNote(DrumMapKey key, std::int32_t note) { return Unoffered(); }
    virtual HRESULT SetOutputPort(DrumMapKey key, std::int32_t port) { return Unoffered(); }
    virtual HRESULT SetOutputChannel(DrumMapKey key, std::int32_t channel) { return Unoffered(); }
    virtual HRESULT SetVelocityOffset(DrumMapKey key, std::int32_t offset) { return Unoffered(); }
    virtual HRESULT SetVelocityScale(DrumMapKey key, float scale) { return Unoffered(); }
    virtual HRESULT SetEntryName(DrumMapKey key, const WCHAR* name) { return Unoffered(); }
    virtual HRESULT TakeEditedFlag() { return Unoffered(); }
    virtual HRESULT IsEdited() { return Unoffered(); }
    virtual HRESULT IsModified() { return Unoffered(); }
    // S_FALSE when there is nothing to undo.
    virtual HRESULT IsUndoEmpty() { return Unoffered(); }
    virtual HRESULT Undo() { return Unoffered(); }
    virtual HRESULT PushUndoState() { return Unoffered(); }
    // While held (the calls nest), changes push no undo state of their own: an edit made of
    // several changes pushes one state first, so that one undo takes it back whole.
    virtual HRESULT HoldUndo(BOOL hold) { return Unoffered(); }
    virtual HRESULT AfterLoad() { return Unoffered(); }

protected:
    ~IDrumMap() = default;

private:
    static HRESULT Unoffered() { return E_NOTIMPL; }
};

class ISeqPerProjectHostFactory {
public:
    // The host objects of a new project, with one reference; null when they
    // cannot be made.
    virtual ISeqPerProjectHost* CreateSeqHostObjects(CSeq* seq) = 0;

protected:
    ~ISeqPerProjectHostFactory() = default;
};
