// IEnvelopeManager: the project document's keeper of automation envelopes as
// the edit commands reach it: it makes a new envelope stream on a track for
// the parameter an attribute record names, finds a track's envelope of a
// parameter, shows envelopes and gives the status prompts of the envelope
// menus' commands. The clips pane provides it through the factory the
// program registers with the shell; the document makes its own with it and
// hands it out (IProjectDocument::GetEnvelopeManager), null while there is
// none. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/system/cstring.h"

class CStream;
class CTrack;
class CUndoComposite;
class IProjectDocument;
struct ConnectionAttributesEx;

// A parameter whose envelopes are shown: its identifier, its index (-1 every index), the GUID
// of the container that holds it and a second identifier (both GUID_NULL when not given), and
// the show flags.
struct EnvelopeParamRef {
    GUID parameter{};
    std::int32_t index = -1;
    GUID container{};
    GUID extra{};
    std::uint32_t flags = 0;
};

class IEnvelopeManager {
public:
    // A new envelope stream on the track bound to the record's parameter
    // (the record's Stream names it afterwards); with a composite its
    // creation is recorded there. Null, with nothing made, without a track
    // or record or when the stream cannot be made.
    virtual CStream* CreateEnvelope(CTrack* track, CUndoComposite* composite,
                                    ConnectionAttributesEx* attributes) = 0;

    // The track's envelope stream of the parameter (index -1: any index), or
    // null when it has none.
    virtual CStream* FindEnvelope(CTrack* track, const GUID& parameter, std::int32_t index) = 0;

    // Shows the parameter's envelopes on every track of the project.
    virtual void ShowEnvelopesOnAllTracks(const EnvelopeParamRef& parameter) = 0;

    // The status prompt of a command id that the last envelope menu build handed
    // out; empty for any other id.
    virtual CString GetMessageString(std::uint32_t id) = 0;

protected:
    ~IEnvelopeManager() = default;
};

// Makes a project document's own envelope manager when the document is made and
// frees it with the document.
class IEnvelopeManagerFactory {
public:
    virtual IEnvelopeManager* CreateEnvelopeManager(IProjectDocument* owner) = 0;
    virtual void FreeEnvelopeManager(IEnvelopeManager* manager) = 0;

protected:
    ~IEnvelopeManagerFactory() = default;
};

// What an envelope manager adds for the bus lanes of the track view: the envelope menu of one
// bus (the bus's existing envelopes, checked while shown, and the parameters it can get a new
// envelope for), what its command ids stand for, and the colours and first segments of bus
// envelopes. The lanes reach it by casting the document's IEnvelopeManager; a manager without
// it gives the lanes no menu. User-interface thread only.
class IBusEnvelopeMenus {
public:
    // Fills the popup with the entries of the bus's envelopes, ids counting up from firstId.
    // The entries' meanings are kept until the next build.
    virtual void BuildBusEnvelopeMenu(CTrack* busTrack, std::int32_t busId, void* popupMenu, std::uint32_t firstId) = 0;
    // What an id of the last bus menu stands for; false for any other id.
    virtual bool FindBusMenuEntry(std::uint32_t id, ConnectionAttributesEx* out) = 0;
    // Lets go of the submenus of the last build once the popup that held them closed.
    virtual void DetachBusMenus() = 0;
    // For a plug-in instance's item of the last bus menu: runs the envelope picker over that
    // instance's parameters on the bus track and answers true; false for any other id.
    virtual bool ChooseBusPlugInParameters(std::uint32_t id, CTrack* busTrack) = 0;
    // Shows or hides every envelope of the entry's parameter on the track.
    virtual void SetBusParameterShown(CTrack* busTrack, const ConnectionAttributesEx& entry, bool show) = 0;
    // Gives an empty envelope stream its first flat segment, recorded in the composite.
    virtual void StartEnvelope(CStream* stream, CUndoComposite* composite) = 0;
    // The colour an envelope stream of no chosen colour is drawn in.
    virtual std::uint32_t GetEnvelopeColour(CStream* stream) = 0;

protected:
    ~IBusEnvelopeMenus() = default;
};
