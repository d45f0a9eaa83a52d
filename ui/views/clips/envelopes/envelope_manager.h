// CEnvelopeManager: turns the automatable parameters of a track and its clip into the envelope
// submenus of the clips pane (existing envelopes, new envelopes with the synth and plug-in items,
// the clip's own parameters, the MIDI envelope command), hands out their command ids and
// remembers what each id stands for; creates envelope streams as undo steps with a first flat
// segment at the parameter's current value, and shows or hides envelopes. Every project document
// owns one (made through the factory the program registers with the shell); its owner is that
// document. User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "interfaces/envelope_manager.h"
#include "platform/com/hresult.h"
#include "ui/framework/menus/color_menu.h"
#include "ui/shell/attributes/connection_attributes_ex.h"
#include "ui/views/clips/envelopes/envelope_names.h"

class CMenu;
class IAudioBus;
struct IUnknown;
class IFxChain;
class CQuorvaneMFCDoc;
class CSeq;
class CStream;
class CTrack;
class CUndoComposite;
class IProjectDocument;

class CEnvelopeManager final : public IEnvelopeManager, public IBusEnvelopeMenus {
public:
    // What a command id stands for.
    enum eMenuForId { kClipEntry = 0, kCreateEntry = 1, kShowEntry = 2 };
    // The clips pane's envelope ids.
    static constexpr UINT kFirstTrackMenuId = 0xD800;
    static constexpr UINT kLastTrackMenuId = 0xD9FF;
    static constexpr UINT kCmdMidiEnvelope = 33480;
    // The envelope tool's menus: the item that becomes the reassignment submenu, and its ids.
    static constexpr UINT kCmdToolMenu = 33610;
    static constexpr UINT kFirstToolMenuId = 0xD600;
    static constexpr UINT kLastToolMenuId = 0xD7FF;
    // Texts.
    static constexpr std::uint32_t kStrExisting = 18291, kStrNew = 18237, kStrClip = 18230;
    static constexpr std::uint32_t kStrMidiEnvelope = 18231, kStrSynth = 17637, kStrOrphanPlugIn = 17473;
    static constexpr std::uint32_t kStrPromptClip = 18344, kStrPromptCreate = 18314, kStrPromptShow = 18342;
    static constexpr std::uint32_t kStrCreateStep = 18314, kStrDeleteStep = 17367;
    static constexpr std::uint32_t kStrReassignTitle = 17472, kStrReassignPrompt = 17474;
    // A clip volume envelope starts at unity on the fader taper.
    static constexpr double kClipUnity = 101.0 / 127.0;

    // A plug-in instance offered by the new-envelope menu.
    struct PlugInItem {
        GUID containerKind = GUID_NULL;
        std::int32_t containerNumber = 0;
        CLSID plugInClass = GUID_NULL;
        GUID instance = GUID_NULL;
        CString text;
    };

    explicit CEnvelopeManager(IProjectDocument* owner);
    ~CEnvelopeManager();
    CEnvelopeManager(const CEnvelopeManager&) = delete;
    CEnvelopeManager& operator=(const CEnvelopeManager&) = delete;

    IProjectDocument* GetOwner() const { return m_owner; }

    // ---- parameters and menus
    // Fills the entries with the parameter groups of a track (its container number and the track
    // kind); standardOnly keeps a MIDI track's standard parameters only. E_POINTER without a
    // track, E_UNEXPECTED for a container number that is not the track's; library failures as
    // they come (the entries gathered so far stay).
    HRESULT CollectParameters(CTrack* track, std::int32_t containerNumber, const GUID& kind, BOOL standardOnly);
    // Appends the clip's own parameters: volume and pan on an audio track, velocity on a MIDI one.
    void AddClipParameters(CTrack* track, CStream* clip, std::vector<ConnectionAttributesEx>* entries);
    // The clips pane's envelope submenus put at the top of `parent`: existing envelopes, new
    // envelopes (with the synth and plug-in items, and the MIDI envelope command with midiItem),
    // and with a clip its own parameters.
    void BuildTrackMenus(CTrack* track, BOOL midiItem, CStream* clip, CMenu* parent);
    void InsertSubmenus(CMenu* parent, CColorMenu* existing, CColorMenu* created, CColorMenu* clip, BOOL alternate);
    void AppendItem(CColorMenu* menu, UINT id, const CString& text, const ConnectionAttributesEx& entry,
                    BOOL checked, COLORREF colour);
    // Lets go of the menus' handles once the popup that held them closed (the popup destroys them).
    void DetachMenus();
    bool FindEntryById(UINT id, ConnectionAttributesEx* out) const;
    bool FindPlugInItem(UINT id, PlugInItem* out) const;
    bool FindEntryByStream(CStream* stream, ConnectionAttributesEx* out) const;
    const std::vector<ConnectionAttributesEx>& GetEntries() const { return m_entries; }

    // ---- creating, showing and hiding
    // A new envelope stream on the container bound to the entry's parameter; with a composite
    // its creation and its first segment are recorded there. A clip envelope lies over its clip;
    // null when the clip has no streams on the track (the stream stays created).
    CStream* CreateEnvelope(CTrack* track, CUndoComposite* composite, ConnectionAttributesEx* entry) override;
    // The first flat segment of a new envelope, recorded in the composite.
    void AddFirstSegment(CStream* stream, CUndoComposite* composite);
    bool IsEnvelopeShown(CTrack* track, const GUID& type, std::uint32_t number, const GUID& containerGuid,
                         CStream** out);
    void SetEnvelopeShown(CTrack* track, const GUID& type, std::uint32_t number, BOOL show,
                          const GUID& containerGuid);
    // Hiding also drops the stream's events from the document's selection.
    void SetStreamShown(CStream* stream, BOOL show);
    // Each null filter, GUID_NULL, parameter number -1 and container number 0x80000000 match anything.
    static bool StreamMatches(CStream* stream, const GUID* type, const std::uint32_t* number, const GUID* kind,
                              const std::int32_t* containerNumber, const GUID* containerGuid, const GUID* category);
    void SetShownForTrack(BOOL show, CTrack* track, const GUID* type, const std::uint32_t* number, const GUID* kind,
                          const std::int32_t* containerNumber, const GUID* containerGuid, const GUID* category);
    void SetShownForAllTracks(BOOL show, const GUID* type, const std::uint32_t* number, const GUID* kind,
                              const std::int32_t* containerNumber, const GUID* containerGuid, const GUID* category);
    // The envelope picker over the parameters of one plug-in instance (the item's class and
    // instance among the last build's entries, ticked where an envelope with data exists). On OK
    // each parameter unticked loses its envelope and each one ticked gets one (or its empty
    // envelope a first segment), one undo step per parameter changed; ticked envelopes take the
    // row's colour and are shown. True also when the picker is cancelled; false when an envelope
    // could not be removed (the rows before it keep their effect) or without a document or track.
    bool ChooseParameters(const PlugInItem& item, CTrack* track);

    // ---- the envelope tool's reassignment
    // Turns item kCmdToolMenu of the tool's context menu into a submenu of the parameters the
    // stream's envelope can be moved to (its own one checked, " *" after those with an
    // envelope); removes the item while the transport plays, for a clip envelope and for a
    // stream without a track.
    void BuildToolMenu(CStream* stream, HMENU context);
    // Moves the stream's envelope to the parameter of a command of the last tool menu (or of the
    // MIDI envelope dialog for kCmdMidiEnvelope) as one undo step; the stream's own parameter
    // changes nothing. False for an unknown id, a cancelled dialog or a parameter the dialog
    // cannot preset.
    bool ApplyToolMenuChoice(UINT id, CStream* stream);
    // Offers the parameters of one plug-in instance (the item's class and instance among the last
    // tool menu's entries, " *" after those with an envelope) in the reassign dialog and moves the
    // stream's envelope to the one chosen as one undo step; the envelope's own parameter changes
    // nothing. False when the dialog is cancelled or nothing is chosen.
    bool ReassignPlugInEnvelope(const PlugInItem& item, CStream* stream);
    // The object holding an entry's container: for a track parameter the bus that carries the
    // entry stream's track's sound, for a bus parameter the bus of the container number; null
    // for a clip parameter, without a stream or topology, or when there is no such bus.
    static IAudioBus* GetContainerObject(const ConnectionAttributesEx& entry);
    // The position in the container object's effects chain, searched from the last effect to the
    // first, of the effect whose instance is the entry's container GUID; -1 without a container
    // object, a chain or such an effect.
    static std::int32_t FindPlugInIndex(const ConnectionAttributesEx& entry);
    // An automation stream whose group holds connections, every one of them an envelope: what it
    // drove is gone. False for a null stream, another stream, an empty group or any failure.
    static bool IsOrphanEnvelope(CStream* stream);
    // Whether the tool menu's command ids hold the id.
    static bool IsToolMenuCommand(UINT id) {
        return id == kCmdMidiEnvelope || (id >= kFirstToolMenuId && id <= kLastToolMenuId);
    }

    // ---- parameter classes
    // Each answers false when the stream's envelope parameter belongs to the kind's set (kind 0
    // the gain parameters, 1 pans and controller 10, 3 the other controllers and channel
    // pressure, 4 RPN and NRPN, 5 the pitch wheel, 6 velocity, 7 to 10 the angle and balance
    // parameters), true otherwise (also without a connection).
    static bool IsNotKind0Parameter(CStream* stream);
    static bool IsNotKind1Parameter(CStream* stream);
    static bool IsNotKind3Parameter(CStream* stream);
    static bool IsNotKind4Parameter(CStream* stream);
    static bool IsNotKind5Parameter(CStream* stream);
    static bool IsNotKind6Parameter(CStream* stream);
    static bool IsNotKind7Parameter(CStream* stream);
    static bool IsNotKind8Parameter(CStream* stream);
    static bool IsNotKind9Parameter(CStream* stream);
    static bool IsNotKind10Parameter(CStream* stream);
    // The node-value kind of an envelope: the first kind whose test answers false, else 2.
    static std::int32_t GetNodeValueKind(CStream* stream);

    // ---- IEnvelopeManager
    CStream* FindEnvelope(CTrack* track, const GUID& parameter, std::int32_t index) override;
    void ShowEnvelopesOnAllTracks(const EnvelopeParamRef& parameter) override;
    CString GetMessageString(std::uint32_t id) override;

    // ---- IBusEnvelopeMenus
    // The bus menu is the existing and new submenus of the bus's parameters (container kind
    // kBusContainer, the bus identifier as container number).
    void BuildBusEnvelopeMenu(CTrack* busTrack, std::int32_t busId, void* popupMenu, std::uint32_t firstId) override;
    bool FindBusMenuEntry(std::uint32_t id, ConnectionAttributesEx* out) override;
    void DetachBusMenus() override { DetachMenus(); }
    bool ChooseBusPlugInParameters(std::uint32_t id, CTrack* busTrack) override;
    void SetBusParameterShown(CTrack* busTrack, const ConnectionAttributesEx& entry, bool show) override;
    void StartEnvelope(CStream* stream, CUndoComposite* composite) override { AddFirstSegment(stream, composite); }
    std::uint32_t GetEnvelopeColour(CStream* stream) override;
    // The bus track's envelope stream of an entry's parameter on the entry's bus, or null.
    static CStream* FindBusStream(CTrack* busTrack, const ConnectionAttributesEx& entry);

    // The menus of the last build (for the pane and its tests).
    CColorMenu& ExistingMenu() { return m_existing; }
    CColorMenu& NewMenu() { return m_new; }
    CColorMenu& ClipMenu() { return m_clip; }
    CColorMenu& SynthMenu() { return m_synth; }
    CColorMenu& ToolMenu() { return m_tool; }

private:
    CQuorvaneMFCDoc* Document() const;
    // The effects of a track's chain in chain order (empty without a chain).
    std::vector<EnvelopeChainEffect> ChainOf(CTrack* track);
    // The effects of a bus's chain (empty without the bus or a chain), and of any chain.
    std::vector<EnvelopeChainEffect> ChainOfBus(std::int32_t busId);
    static std::vector<EnvelopeChainEffect> EffectsOf(IFxChain* chain);
    // The colour of an entry as the menus show it: its stream's own colour, else the type's.
    COLORREF EntryColour(const ConnectionAttributesEx& entry, CStream* stream);
    HRESULT AppendSynthMenu(CTrack* track, UINT firstId, std::uint32_t textId, BOOL allEntries, CMenu* parent,
                            UINT* count);
    // The parameters of the soft synth a track plays become connections of the track's container
    // (the plug-in category, the synth class, the synth's class identifier as container GUID),
    // so that they are offered and an envelope of one drives the synth. Made once per track and
    // synth (the project keeps them); a track that plays another synth or none lets its old
    // ones go.
    void BindSynthParameters(CTrack* track, IUnknown* synth);
    void AppendPlugInItems(UINT firstId, CColorMenu* menu, std::int32_t containerNumber,
                           const std::vector<EnvelopeChainEffect>& chain);
    CStream* FindStream(CTrack* track, const ConnectionAttributesEx& entry);
    // Moves the current entry's envelope to the target's parameter and keeps the step.
    static void AssignEnvelope(CQuorvaneMFCDoc* doc, ConnectionAttributesEx* current, ConnectionAttributesEx* target);
    // The parameter's current value for a new track envelope (0.5 when it cannot be read).
    double CurrentValue(CStream* stream, const GUID& type);

    CColorMenu m_existing{FALSE};
    CColorMenu m_new{FALSE};
    CColorMenu m_clip{FALSE};
    CColorMenu m_synth{FALSE};
    std::map<UINT, eMenuForId> m_idKinds;
    UINT m_nextId = 0;
    CColorMenu m_tool{FALSE};
    std::vector<ConnectionAttributesEx> m_entries;
    std::map<UINT, ConnectionAttributesEx> m_idEntries;
    std::map<UINT, PlugInItem> m_plugInItems;
    std::map<UINT, ConnectionAttributesEx> m_busEntries;
    IProjectDocument* m_owner = nullptr;
};

// The process's factory of documents' envelope managers, for the program to register.
IEnvelopeManagerFactory& GetClipsEnvelopeManagerFactory();
