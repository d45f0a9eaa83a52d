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

protected:
    ~ISeqPerProjectHost() = default;
};

// The drum map of a drum-map output router.
struct IDrumMap : IUnknown {
    VEXIL_INTERFACE_ID(IDrumMap, "74F6E8BC-0080-43B6-9DA2-3E84542AA611");
    using InterfaceBase = IUnknown;

    // Adds a row mapping an input note to a note of an output port and
    // channel, named (at most 31 characters kept); the row's other fields
    // start as a new row's do.
    virtual HRESULT AddRow(std::int32_t inNote, std::int32_t outPort, std::int32_t outChannel,
                           std::int32_t outNote, const WCHAR* name) = 0;

protected:
    ~IDrumMap() = default;
};

class ISeqPerProjectHostFactory {
public:
    // The host objects of a new project, with one reference; null when they
    // cannot be made.
    virtual ISeqPerProjectHost* CreateSeqHostObjects(CSeq* seq) = 0;

protected:
    ~ISeqPerProjectHostFactory() = default;
};
