/*
 * Builds the envelope menus for tracks, buses and the envelope tool, and carries out the choices
 * made there: creating, showing, deleting and reassigning envelopes. CollectParameters fills
 * m_entries from the sequence's connection groups; a menu builder then sorts that list, pairs the
 * entries with their streams and records the command ids in maps. A choice is resolved through
 * those maps, so it has to be looked up before another menu is built. The submenu handles are
 * members shared by the builders and must be let go with DetachMenus once a popup owns them. New
 * envelopes and their first segments go into undo composites, which the history owns only after it
 * has accepted them. A separate group of functions sorts a stream's parameter into a numbered
 * value kind.
 */
#include "ui/views/clips/envelopes/envelope_manager.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "audio/graph/surround_config.h"
#include "foundation/text/string_helpers.h"
#include "audio/plugins/params/fx_aud_param_connection.h"
#include "audio/plugins/ui/reassign_param_dlg.h"
#include "interfaces/audio_bus.h"
#include "interfaces/automation.h"
#include "interfaces/fx_chain.h"
#include "interfaces/media_params.h"
#include "interfaces/mp_curve_type.h"
#include "interfaces/plugin_ref.h"
#include "interfaces/project_document.h"
#include "interfaces/synth_rack.h"
#include "interfaces/topology_manager.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "model/undo/shape_records.h"
#include "model/undo/stream_records.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "foundation/threads/seq_edit_guard.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/menu.h"
#include "ui/commands/clip_mute_time.h"
#include "ui/commands/envelope_assign.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/envelopes/envelope_picker_dlg.h"
#include "ui/views/clips/envelopes/midi_param_dialogs.h"

using namespace envelope_ids;

namespace {

// Two parameter types that CollectParameters leaves out for audio tracks and for buses; a MIDI
// track may still list them.
constexpr GUID kSendTypeNeverAudioA = platform::com::guidOf("0564EB7F-C8BE-43C9-8721-6BEBD8CF621E");
constexpr GUID kSendTypeNeverAudioB = platform::com::guidOf("54F3B435-DDE1-40A7-A260-CB91F1DEC56F");

// The topology's node kind of a bus: a track's own track bus, which plays no synth.
constexpr std::int32_t kNodeKindBus = 2;

bool IsNeverOnAudio(const GUID& type) { return type == kSendTypeNeverAudioA || type == kSendTypeNeverAudioB; }

CTrack* TrackOf(CStream* stream) { return stream ? dynamic_cast<CTrack*>(stream->GetParent()) : nullptr; }

// Converts a copy, so the caller's time keeps its units. AddFirstSegment subtracts and compares
// times and brings both sides to ticks with this first.
CXTime InTicks(const CXTime& time) {
    CXTime t(time);
    t.MakeTicks();
    return t;
}

}  // namespace

// The owner is held as a plain pointer and never freed here, so it has to outlive the manager.
CEnvelopeManager::CEnvelopeManager(IProjectDocument* owner) : m_owner(owner) {}

CEnvelopeManager::~CEnvelopeManager() {
    // Handles still attached were never handed to a popup: they are ours to destroy.
    for (CColorMenu* menu : {&m_existing, &m_new, &m_clip, &m_synth, &m_tool})
        if (menu->GetSafeHmenu())
            menu->DestroyMenu();
}

// Null both for no owner and for an owner of another class, so callers that need the full document
// test the result.
CQuorvaneMFCDoc* CEnvelopeManager::Document() const { return dynamic_cast<CQuorvaneMFCDoc*>(m_owner); }

// ---------------------------------------------------------------- parameters

std::vector<EnvelopeChainEffect> CEnvelopeManager::ChainOf(CTrack* track) {
    // A track without an effect container ends up with a null chain, which EffectsOf turns into an
    // empty list.
    IFxChain* chain = nullptr;
    if (!track || !track->GetStrip().GetFxContainer(&chain, FALSE, nullptr))
        chain = nullptr;
    return EffectsOf(chain);
}

// Does for a bus what ChainOf does for a track: each step that cannot be had, from the sequence to
// the bus itself, gives an empty list and no error.
std::vector<EnvelopeChainEffect> CEnvelopeManager::ChainOfBus(std::int32_t busId) {
    CSeq* seq = m_owner ? m_owner->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    IAudioBus* bus = nullptr;
    if (!topology || FAILED(topology->GetBus(busId, &bus)) || !bus)
        return {};
    return EffectsOf(bus->GetFxChain());
}

// Lists the plug-ins of a chain in chain order. A slot that gives no information is skipped, so an
// index into the result need not be the plug-in's position in the chain.
std::vector<EnvelopeChainEffect> CEnvelopeManager::EffectsOf(IFxChain* chain) {
    std::vector<EnvelopeChainEffect> effects;
    if (!chain)
        return effects;
    const std::int32_t count = chain->GetPlugInCount();
    for (std::int32_t i = 0; i < count; ++i) {
        PlugInRef ref{};
        if (!chain->GetPlugInInfo(i, &ref))
            continue;
        EnvelopeChainEffect effect;
        effect.clsid = ref.clsid;
        effect.instance = ref.instanceId;
        // The last character is forced to zero, so that building the string cannot run past the
        // buffer when the name fills it.
        ref.name[sizeof(ref.name) - 1] = '\0';
        effect.name = CString(ref.name);
        IUnknown* object = nullptr;
        // Attach takes over the reference that the call handed out. A plug-in that gives no object
        // is still listed, with its name and ids.
        if (chain->GetPlugInFilter(i, &object) && object)
            effect.object.Attach(object);
        effects.push_back(std::move(effect));
    }
    return effects;
}

// Rebuilds m_entries with at most one entry for each connection group of the container. A
// container that no group names gives S_OK and an empty list. When a call fails midway the error
// is returned and the entries gathered so far stay in the list, so callers must test the result
// before they use it.
HRESULT CEnvelopeManager::CollectParameters(CTrack* track, std::int32_t containerNumber, const GUID& kind,
                                            BOOL standardOnly) {
    if (!track)
        return E_POINTER;
    // Only a track's own number can be checked against the track. For a bus the number is the bus
    // id, while the track passed in is the one that holds the bus envelopes.
    if (kind == kTrackContainer && track->GetTrackId() != containerNumber)
        return E_UNEXPECTED;
    m_entries.clear();
    CSeq* seq = m_owner ? m_owner->GetSeq() : nullptr;
    if (!seq)
        return E_UNEXPECTED;
    // What GetParameterName gets to put a parameter into words. The context points to the local
    // effects list, so it must not outlive this call.
    EnvelopeNameContext context;
    context.track = track;
    context.topology = seq->GetTopology();
    context.node = containerNumber;
    const std::vector<EnvelopeChainEffect> effects =
        kind == kBusContainer ? ChainOfBus(containerNumber) : ChainOf(track);
    context.effects = &effects;
    // This has to come before the groups are searched: the synth's connections join their groups
    // here, and made later they would not appear in this pass. A track that plays no synth gives
    // up the connections made for an earlier one.
    if (kind == kTrackContainer) {
        std::int32_t nodeKind = 0;
        platform::com::ComPtr<IUnknown> synth;
        if (SUCCEEDED(seq->GetContainerNode(containerNumber, nullptr, &nodeKind, synth.GetAddressOf())) && synth)
            BindSynthParameters(track, synth.Get());
        else
            seq->ReleaseSynthParamConnections(containerNumber);
    }

    platform::com::ComPtr<IParamConnectionGroups> groups;
    HRESULT hr = seq->GetParamConnectionGroups(groups.GetAddressOf());
    if (FAILED(hr) || !groups)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    GUID anyType = GUID_NULL, containerKind = kind, anyGuid = GUID_NULL, anyCategory = GUID_NULL,
         anyClass = GUID_NULL, anyParameter = GUID_NULL;
    platform::com::ComPtr<IEnumParamConnectionGroups> found;
    std::uint32_t count = 0;
    hr = groups->FindByAttribute(&anyType, &containerKind, containerNumber, &anyGuid, &anyCategory, &anyClass,
                                 &anyParameter, connection_attributes::kAnyParameterNumber, nullptr,
                                 found.GetAddressOf(), &count);
    if (FAILED(hr) || !found)
        return S_OK;  // no group names the container

    const bool audioTrack = kind == kTrackContainer && track->IsAudioTrack();
    for (;;) {
        platform::com::ComPtr<IParamConnectionGroup> group;
        std::uint32_t fetched = 0;
        hr = found->Next(1, group.GetAddressOf(), &fetched);
        if (FAILED(hr))
            return hr;
        // Anything but S_OK with a group in hand is the end of the list; real failures have
        // already left above.
        if (hr != S_OK || fetched == 0 || !group)
            break;
        platform::com::ComPtr<IEnumParamConnections> connections;
        hr = group->EnumParamConnections(connections.GetAddressOf());
        if (FAILED(hr))
            return hr;
        if (!connections)
            continue;
        // The first pass judges the group as a whole. One CONNTYPE_NORECORD connection rules it
        // out, an audio connection is preferred as its description, and orphan survives only when
        // every connection is an envelope, so that nothing is left for the envelope to drive.
        bool any = false, strip = false, orphan = true, preferAudio = false;
        for (;;) {
            platform::com::ComPtr<IParamConnection> connection;
            std::uint32_t got = 0;
            if (connections->Next(1, connection.GetAddressOf(), &got) != S_OK || got == 0 || !connection)
                break;
            GUID type = GUID_NULL;
            hr = connection->GetConnectionType(&type);
            if (FAILED(hr))
                return hr;
            any = true;
            strip = strip || type == CONNTYPE_NORECORD;
            orphan = orphan && type == CONNTYPE_ENVELOPE;
            preferAudio = preferAudio || type == CONNTYPE_AUDIO;
        }
        // A group without a readable connection has nothing to describe it.
        if (!any || strip)
            continue;
        // The first pass used up the enumerator. The second picks the connection that describes
        // the group: the first audio one if there is any, else simply the first. With an envelope
        // followed by two audio connections, the envelope is taken, then replaced by the first
        // audio one, which ends the loop.
        connections->Reset();
        platform::com::ComPtr<IParamConnection> describe;
        for (;;) {
            platform::com::ComPtr<IParamConnection> connection;
            std::uint32_t got = 0;
            if (connections->Next(1, connection.GetAddressOf(), &got) != S_OK || got == 0 || !connection)
                break;
            GUID type = GUID_NULL;
            connection->GetConnectionType(&type);
            if (!describe || (preferAudio && type == CONNTYPE_AUDIO)) {
                const bool wasAudio = describe && preferAudio;
                if (!wasAudio || type == CONNTYPE_AUDIO)
                    describe = connection;
                if (!preferAudio || type == CONNTYPE_AUDIO)
                    break;
            }
        }
        ConnectionAttributesEx entry;
        hr = entry.FromConnection(describe.Get());
        if (FAILED(hr))
            return hr;
        const GUID& type = entry.attributes.guidParameterType;
        // The filter depends on the container. An audio track drops controllers, the MIDI mute and
        // the two types named at the top; any other track is cut down to the standard MIDI
        // parameters and its synth's only when the caller asks for that.
        if (kind == kTrackContainer) {
            if (audioTrack) {
                if (type == kController || type == kMidiMute || IsNeverOnAudio(type))
                    continue;
            } else if (standardOnly && !entry.IsStandardMidiParameter() &&
                       entry.attributes.guidCategoryClsid != kSynthClass) {
                // The synth the track plays is offered with the standard parameters.
                continue;
            }
        } else if (kind == kBusContainer && IsNeverOnAudio(type)) {
            continue;
        }
        const CString name = GetParameterName(&entry, context);
        // An orphan gets a general text if it belonged to a plug-in, else its name in brackets, so
        // that Volume becomes (Volume). Flag 1 keeps it from being offered as a new envelope,
        // though an envelope it already has can still be listed.
        if (!orphan) {
            entry.Name = name;
            entry.Flag = 0;
        } else {
            if (type == kPlugInParameter)
                entry.Name = LoadResString(kStrOrphanPlugIn);
            else
                entry.Name.Format(u"(%s)", name.GetString());
            // With the class cleared, the entry no longer counts as belonging to a plug-in
            // instance or to the synth.
            entry.attributes.guidCategoryClsid = GUID_NULL;
            entry.Flag = 1;
        }
        m_entries.push_back(std::move(entry));
    }
    return S_OK;
}

// Clip parameters are made up here and not found in groups: volume and pan for an audio clip,
// velocity for a MIDI clip. The clip's GUID goes into each entry because FindStream passes it on,
// which tells the clips of one track apart.
void CEnvelopeManager::AddClipParameters(CTrack* track, CStream* clip, std::vector<ConnectionAttributesEx>* entries) {
    if (!track || !clip || !entries)
        return;
    GUID clipGuid = GUID_NULL;
    clip->GetClipGuid(&clipGuid);
    const auto add = [&](const GUID& type) {
        ConnectionAttributesEx entry;
        entry.attributes.guidContainerID = kClipContainer;
        entry.attributes.guidContainerGUID = clipGuid;
        entry.attributes.guidCategoryID = kMidiCategory;
        entry.attributes.guidParameterType = type;
        entry.attributes.dwParameterNum = connection_attributes::kAnyParameterNumber;
        // Falls back to the general naming, with neither topology nor effects, when the type has
        // no fixed name.
        entry.Name = GetNamedGuidName(type);
        if (entry.Name.IsEmpty())
            entry.Name = GetParameterName(&entry, EnvelopeNameContext{track, nullptr, nullptr, -1});
        entries->push_back(std::move(entry));
    };
    if (track->IsAudioTrack()) {
        add(kVolume);
        add(kPan);
    } else {
        add(kVelocity);
    }
}

// ---------------------------------------------------------------- menus

CStream* CEnvelopeManager::FindStream(CTrack* track, const ConnectionAttributesEx& entry) {
    // Finds the stream by parameter type, number and container GUID; the container's kind and
    // number are left open. The result may be a stream without events, which the menu builders do
    // not count as an envelope.
    CQuorvaneMFCDoc* doc = Document();
    if (!doc || !track)
        return nullptr;
    const GUID container = entry.attributes.guidContainerGUID;
    return doc->FindEnvelopeStream(track, entry.attributes.guidParameterType,
                                   static_cast<std::int32_t>(entry.attributes.dwParameterNum), &container, nullptr,
                                   nullptr);
}

// A data attribute of -1 means that the stream has no colour of its own; the colour then follows
// from the parameter. The stream may be null.
COLORREF CEnvelopeManager::EntryColour(const ConnectionAttributesEx& entry, CStream* stream) {
    if (stream && stream->GetDataAttribute() != -1)
        return static_cast<COLORREF>(stream->GetDataAttribute());
    return GetEnvelopeColor(m_owner, entry);
}

void CEnvelopeManager::InsertSubmenus(CMenu* parent, CColorMenu* existing, CColorMenu* created, CColorMenu* clip,
                                      BOOL alternate) {
    if (!parent)
        return;
    // A submenu that still has a handle is used again with the items it holds. DetachMenus
    // therefore has to run between two builds, or the new items would follow the old ones.
    if (!existing->GetSafeHmenu())
        existing->CreatePopupMenu();
    if (!created->GetSafeHmenu())
        created->CreatePopupMenu();
    HMENU menu = parent->GetSafeHmenu();
    // Positions 0 and 1 put the two submenus ahead of what the parent already holds; a clip
    // submenu follows behind a separator at 2.
    const UINT flags = MF_BYPOSITION | MF_POPUP | MF_STRING;
    ::InsertMenuW(menu, 0, flags, reinterpret_cast<UINT_PTR>(existing->GetSafeHmenu()),
                  LoadResString(alternate ? 18380 : kStrExisting));
    ::InsertMenuW(menu, 1, flags, reinterpret_cast<UINT_PTR>(created->GetSafeHmenu()),
                  LoadResString(alternate ? 18417 : kStrNew));
    if (clip && clip->GetSafeHmenu()) {
        ::InsertMenuW(menu, 2, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
        ::InsertMenuW(menu, 3, flags, reinterpret_cast<UINT_PTR>(clip->GetSafeHmenu()), LoadResString(kStrClip));
    }
}

// Keeps a copy of the entry under the id, so later changes to m_entries do not reach it. Its
// Stream must be set before the call, since a choice from the menu is judged by that copy.
void CEnvelopeManager::AppendItem(CColorMenu* menu, UINT id, const CString& text, const ConnectionAttributesEx& entry,
                                  BOOL checked, COLORREF colour) {
    m_idEntries[id] = entry;
    menu->AppendColorItem(id, colour, text.GetString(), checked, 0);
}

// Adds the parameters of the track's synth as a submenu, numbering them from firstId. S_FALSE
// means that there was nothing to add and the parent is unchanged; count is 0 on each early
// return, so the caller can add it to its next id without a test.
HRESULT CEnvelopeManager::AppendSynthMenu(CTrack* track, UINT firstId, std::uint32_t textId, BOOL allEntries,
                                          CMenu* parent, UINT* count) {
    if (count)
        *count = 0;
    if (!track || !parent)
        return E_POINTER;
    CSeq* seq = m_owner ? m_owner->GetSeq() : nullptr;
    if (!seq)
        return S_FALSE;
    // The container's node: a track that plays a synth answers as the synth's; its own track bus
    // (a bus node) plays none.
    std::int32_t kind = 0;
    platform::com::ComPtr<IUnknown> played;
    if (SUCCEEDED(seq->GetContainerNode(track->GetTrackId(), nullptr, &kind, played.GetAddressOf())) &&
        kind == kNodeKindBus)
        return E_UNEXPECTED;
    // No synth object is no error: the track simply has no synth parameters to offer.
    if (!played)
        return S_FALSE;
    // Without allEntries, parameters that already have an envelope are left out, as the menu for
    // new envelopes needs it. With it they stay and get a star. The pointers hold because
    // m_entries is not changed before they are used.
    std::vector<const ConnectionAttributesEx*> synth;
    for (const ConnectionAttributesEx& entry : m_entries)
        if (entry.attributes.guidCategoryClsid == kSynthClass && (allEntries || !entry.Stream))
            synth.push_back(&entry);
    if (synth.empty())
        return S_FALSE;  // the track plays no synth with parameters: nothing is added
    if (!m_synth.GetSafeHmenu() && !m_synth.CreatePopupMenu())
        return E_FAIL;
    UINT id = firstId;
    for (const ConnectionAttributesEx* entry : synth) {
        CString text = entry->GetConnectionName();
        if (allEntries && entry->Stream)
            text += u" *";
        m_idKinds[id] = kCreateEntry;
        AppendItem(&m_synth, id, text, *entry, FALSE, EntryColour(*entry, entry->Stream));
        ++id;
    }
    parent->AppendMenu(MF_SEPARATOR);
    parent->AppendMenu(MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(m_synth.GetSafeHmenu()),
                       LoadResString(textId));
    // With firstId 500 and three parameters the ids are 500 to 502 and the count is 3, so the
    // caller goes on at 503.
    if (count)
        *count = id - firstId;
    return S_OK;
}

// Gives the synth's parameters connections of their own, so that CollectParameters finds them like
// any other parameter. It does nothing without a rack, or when the connections for this track,
// rack place and synth class already exist.
void CEnvelopeManager::BindSynthParameters(CTrack* track, IUnknown* synth) {
    CSeq* seq = m_owner ? m_owner->GetSeq() : nullptr;
    ISynthRack* rack = seq ? seq->GetSynthRack() : nullptr;
    if (!track || !synth || !rack)
        return;
    const std::int32_t trackId = track->GetTrackId();
    const std::int32_t rackIndex = track->GetPlayedRackSynth();
    GUID synthClass = rack->GetClsid(rackIndex);
    if (seq->HasSynthParamConnections(trackId, rackIndex, synthClass))
        return;
    // Whatever was made for an earlier synth goes first, even if the new one turns out to have no
    // parameter interfaces; its parameters would otherwise stay on offer.
    seq->ReleaseSynthParamConnections(trackId);
    platform::com::ComPtr<IMediaParams> params;
    platform::com::ComPtr<IMediaParamInfo> info;
    platform::com::ComPtr<IAutomationDoc> automation;
    std::uint32_t count = 0;
    if (FAILED(synth->QueryInterface(platform::com::uuidof<IMediaParams>(),
                                     platform::com::ppvArg(params.GetAddressOf()))) ||
        !params ||
        FAILED(synth->QueryInterface(platform::com::uuidof<IMediaParamInfo>(),
                                     platform::com::ppvArg(info.GetAddressOf()))) ||
        !info || FAILED(info->GetParamCount(&count)) || FAILED(seq->GetAutomationDoc(automation.GetAddressOf())) ||
        !automation)
        return;
    std::vector<platform::com::ComPtr<IParamConnection>> made;
    for (std::uint32_t i = 0; i < count; ++i) {
        _MP_PARAMINFO parameter{};
        if (FAILED(info->GetParamInfo(i, &parameter)))
            continue;
        // The label is ended by force before it is read as a string.
        parameter.szLabel[sizeof parameter.szLabel / sizeof parameter.szLabel[0] - 1] = 0;
        // The neutral value is scaled to 0..1: a range of -10..30 with neutral 0 gives 10 / 40 =
        // 0.25. A neutral outside the range is clamped first, and a range without width gives 0,
        // which also avoids the division by zero.
        const double low = parameter.mpdMinValue, high = parameter.mpdMaxValue;
        const double neutral =
            high > low ? (std::clamp(static_cast<double>(parameter.mpdNeutralValue), low, high) - low) / (high - low)
                       : 0.0;
        GUID type = CONNTYPE_AUDIO, container = kTrackContainer, category = kPlugInCategory, cls = kSynthClass,
             parameterType = kPlugInParameter;
        platform::com::ComPtr<IParamConnection> connection;
        if (FAILED(CreateFxAudParamConnection(automation.Get(), i, parameter.szLabel, neutral, &type, &container,
                                              trackId, &synthClass, &category, &cls, &parameterType, 0, i,
                                              params.Get(), nullptr, connection.GetAddressOf())) ||
            !connection)
            continue;
        // The group is what CollectParameters searches, so a connection that joined none would not
        // be offered.
        connection->BindToConnectionGroup();
        made.push_back(std::move(connection));
    }
    // The plain pointers are only for the call; made keeps the references until the sequence has
    // taken the connections over.
    std::vector<IParamConnection*> connections;
    for (const auto& connection : made)
        connections.push_back(connection.Get());
    seq->AdoptSynthParamConnections(trackId, rackIndex, synthClass, connections);
}

// Adds one item for each plug-in instance, not for each parameter; the parameters are picked in a
// dialog later. Orphans are passed over, and so are synth parameters, which have their own
// submenu.
void CEnvelopeManager::AppendPlugInItems(UINT firstId, CColorMenu* menu, std::int32_t containerNumber,
                                         const std::vector<EnvelopeChainEffect>& chain) {
    UINT id = firstId;
    bool first = true;
    std::vector<std::pair<GUID, GUID>> offered;
    for (const ConnectionAttributesEx& entry : m_entries) {
        if (entry.Flag || !entry.IsPlugInParameter() || entry.attributes.guidCategoryClsid == kSynthClass)
            continue;
        const GUID plugInClass = entry.attributes.guidCategoryClsid;
        const GUID instance = entry.attributes.guidContainerGUID;
        // The plug-in's name as its chain knows it; a class the chain does not hold ends the pass.
        const auto effect = std::find_if(chain.begin(), chain.end(), [&](const EnvelopeChainEffect& e) {
            // Matching by class is enough, because only the name is taken from the chain; which
            // instance is meant comes from the entry.
            return e.clsid == plugInClass;
        });
        if (effect == chain.end())
            return;
        // An instance has as many entries as parameters but gets one item. Class and instance
        // together form the key, so two copies of the same plug-in are both offered.
        if (std::find(offered.begin(), offered.end(), std::make_pair(plugInClass, instance)) != offered.end())
            continue;
        offered.emplace_back(plugInClass, instance);
        // The separator waits for the first item, so no stray line is left when nothing is added.
        if (first) {
            menu->AppendMenu(MF_SEPARATOR);
            first = false;
        }
        PlugInItem item;
        item.containerKind = entry.attributes.guidContainerID;
        item.containerNumber = containerNumber;
        item.plugInClass = plugInClass;
        item.instance = instance;
        item.text.Format(u"%s %d ...", effect->name.GetString(), entry.Position);
        menu->AppendColorItem(id, GetEnvelopeColor(m_owner, entry), item.text.GetString(), FALSE, 0);
        m_idKinds[id] = kCreateEntry;
        // Moved into the map last, since the menu call above still reads item.text. These ids go
        // into m_plugInItems and not into m_idEntries, which is how a choice is told to open a
        // dialog.
        m_plugInItems[id] = std::move(item);
        ++id;
    }
}

// Fills up to four submenus: the envelopes a track has, those it could get, the clip's and the
// synth's. Everything remembered from an earlier menu is dropped first, so that a failed build
// leaves no old entry or plug-in item to be picked up by its id.
void CEnvelopeManager::BuildTrackMenus(CTrack* track, BOOL midiItem, CStream* clip, CMenu* parent) {
    m_entries.clear();
    m_plugInItems.clear();
    m_idEntries.clear();
    m_nextId = 0;
    if (!track || !parent ||
        FAILED(CollectParameters(track, track->GetTrackId(), kTrackContainer, !track->IsAudioTrack())))
        return;
    // Clip entries join the list before the sort, so they take part in the same order and id
    // numbering as the track's.
    if (clip) {
        AddClipParameters(track, clip, &m_entries);
        if (!m_clip.GetSafeHmenu())
            m_clip.CreatePopupMenu();
    }
    m_idKinds.clear();
    InsertSubmenus(parent, &m_existing, &m_new, clip ? &m_clip : nullptr, FALSE);

    // The order must be settled before the ids are handed out, as they follow it. The stable sort
    // leaves equal entries in the order in which they were collected.
    std::stable_sort(m_entries.begin(), m_entries.end());
    UINT id = kFirstTrackMenuId;
    bool plugInsLeft = false;
    for (ConnectionAttributesEx& entry : m_entries) {
        CStream* stream = FindStream(track, entry);
        BOOL shown = FALSE;
        // A stream without events counts as no envelope, so its parameter is still offered as new.
        // The colour below is nevertheless taken from that stream if it has one.
        if (stream && stream->GetEventCount() > 0) {
            entry.Stream = stream;
            shown = stream->GetEnvelopeShown() ? TRUE : FALSE;
        } else {
            entry.Stream = nullptr;
        }
        const COLORREF colour = EntryColour(entry, stream);
        CColorMenu* menu = nullptr;
        eMenuForId kind = kCreateEntry;
        BOOL checked = FALSE;
        // Entries outside the track container come only from AddClipParameters, that is, only when
        // a clip was given, and in that case m_clip has been created. They go there whether or not
        // an envelope exists.
        if (entry.attributes.guidContainerID != kTrackContainer) {
            menu = &m_clip;
            kind = kClipEntry;
            checked = shown;
        } else if (entry.Stream) {
            menu = &m_existing;
            kind = kShowEntry;
            checked = shown;
        } else if (!entry.IsPlugInParameter() && !entry.Flag) {
            menu = &m_new;
        } else {
            // What is left has no envelope. Plug-in parameters are gathered by instance further
            // down; orphans are dropped, as there is nothing for a new envelope to drive.
            plugInsLeft = plugInsLeft || (entry.IsPlugInParameter() && !entry.Flag);
            continue;
        }
        AppendItem(menu, id, entry.Name, entry, checked, colour);
        m_idKinds[id] = kind;
        ++id;
    }
    UINT synthCount = 0;
    AppendSynthMenu(track, id, kStrSynth, FALSE, &m_new, &synthCount);
    id += synthCount;
    // Marks the end of the ids that stand for one parameter each. The plug-in items start here,
    // and FindEntryById refuses ids from this point on.
    m_nextId = id;
    if (plugInsLeft)
        AppendPlugInItems(id, &m_new, track->GetTrackId(), ChainOf(track));
    if (midiItem) {
        m_new.AppendMenu(MF_SEPARATOR);
        m_new.AppendMenu(MF_STRING, kCmdMidiEnvelope, LoadResString(kStrMidiEnvelope));
    }
}

// Does for a bus what BuildTrackMenus does for a track, but the ids start at the caller's firstId
// and the entries go into m_busEntries. Single parameters are therefore looked up with
// FindBusMenuEntry and not with FindEntryById.
void CEnvelopeManager::BuildBusEnvelopeMenu(CTrack* busTrack, std::int32_t busId, void* popupMenu,
                                             std::uint32_t firstId) {
    m_busEntries.clear();
    m_plugInItems.clear();
    HMENU popup = static_cast<HMENU>(popupMenu);
    if (!busTrack || !popup || FAILED(CollectParameters(busTrack, busId, kBusContainer, FALSE)))
        return;
    // The wrapper only borrows the caller's popup; it is detached again right after the submenus
    // are in, so that the handle stays with its owner.
    CMenu parent;
    if (!parent.Attach(popup))
        return;
    InsertSubmenus(&parent, &m_existing, &m_new, nullptr, TRUE);  // the bus texts
    parent.Detach();
    std::stable_sort(m_entries.begin(), m_entries.end());
    UINT id = firstId;
    bool plugInsLeft = false;
    for (ConnectionAttributesEx& entry : m_entries) {
        // FindBusStream and SetBusParameterShown compare this number, and the copy kept for the
        // menu id needs it too.
        entry.attributes.nContainerNum = busId;
        CStream* stream = FindBusStream(busTrack, entry);
        entry.Stream = stream && stream->GetEventCount() > 0 ? stream : nullptr;
        CColorMenu* menu = nullptr;
        BOOL checked = FALSE;
        if (entry.Stream) {
            menu = &m_existing;
            checked = stream->GetEnvelopeShown() ? TRUE : FALSE;
        } else if (!entry.IsPlugInParameter() && !entry.Flag) {
            menu = &m_new;
        } else {
            plugInsLeft = plugInsLeft || (entry.IsPlugInParameter() && !entry.Flag);
            continue;
        }
        m_busEntries[id] = entry;
        menu->AppendColorItem(id, EntryColour(entry, stream), entry.Name.GetString(), checked, 0);
        ++id;
    }
    // Each plug-in instance of the bus's chain offers its parameters through the picker.
    if (plugInsLeft)
        AppendPlugInItems(id, &m_new, busId, ChainOfBus(busId));
}

// True says only that the id belonged to a plug-in item, and so holds for a cancelled dialog as
// well; false leaves the id for the caller to resolve in another way.
bool CEnvelopeManager::ChooseBusPlugInParameters(std::uint32_t id, CTrack* busTrack) {
    PlugInItem item;
    if (!FindPlugInItem(id, &item))
        return false;
    ChooseParameters(item, busTrack);
    return true;
}

bool CEnvelopeManager::FindBusMenuEntry(std::uint32_t id, ConnectionAttributesEx* out) {
    const auto it = m_busEntries.find(id);
    if (it == m_busEntries.end())
        return false;
    if (out)
        *out = it->second;
    return true;
}

// One track holds the envelopes of several buses, so the bus number has to match as well as the
// type and parameter number. The first match is returned, even when it has no events.
CStream* CEnvelopeManager::FindBusStream(CTrack* busTrack, const ConnectionAttributesEx& entry) {
    if (!busTrack)
        return nullptr;
    const GUID type = entry.attributes.guidParameterType;
    const std::uint32_t number = entry.attributes.dwParameterNum;
    const GUID kind = kBusContainer;
    const std::int32_t bus = entry.attributes.nContainerNum;
    for (std::int32_t i = 0; i < busTrack->GetStreamCount(); ++i) {
        CStream* s = busTrack->GetStreamAt(i);
        if (s && s->IsStreamClass(CStream::kClassAutomation) &&
            StreamMatches(s, &type, &number, &kind, &bus, nullptr, nullptr))
            return s;
    }
    return nullptr;
}

// Goes on after the first match, unlike FindBusStream, so that several streams bound to the same
// bus parameter are shown or hidden together.
void CEnvelopeManager::SetBusParameterShown(CTrack* busTrack, const ConnectionAttributesEx& entry, bool show) {
    if (!busTrack)
        return;
    const GUID type = entry.attributes.guidParameterType;
    const std::uint32_t number = entry.attributes.dwParameterNum;
    const GUID kind = kBusContainer;
    const std::int32_t bus = entry.attributes.nContainerNum;
    for (std::int32_t i = 0; i < busTrack->GetStreamCount(); ++i) {
        CStream* s = busTrack->GetStreamAt(i);
        if (s && s->IsStreamClass(CStream::kClassAutomation) &&
            StreamMatches(s, &type, &number, &kind, &bus, nullptr, nullptr))
            SetStreamShown(s, show ? TRUE : FALSE);
    }
}

// Answers with the parameter's general colour and ignores a colour stored in the stream, which
// EntryColour would prefer. Yellow stands in when the parameter cannot be read.
std::uint32_t CEnvelopeManager::GetEnvelopeColour(CStream* stream) {
    platform::com::ComPtr<IParamConnectionEnvelope> envelope;
    envelope.Attach(stream ? stream->GetEnvelopeConnection() : nullptr);
    ConnectionAttributesEx entry;
    if (!envelope || FAILED(entry.FromConnection(envelope.Get())))
        return RGB(255, 255, 0);
    return GetEnvelopeColor(m_owner, entry);
}

// To be called once a popup holds the submenus: destroying a popup destroys its submenus too, and
// the destructor here would otherwise do it a second time. The id maps are kept, so the choice can
// still be resolved afterwards.
void CEnvelopeManager::DetachMenus() {
    for (CColorMenu* menu : {&m_existing, &m_new, &m_clip, &m_synth, &m_tool})
        menu->Detach();
}

// Serves the single-parameter items of the track and tool menus. The out pointer may be null when
// only the test is wanted.
bool CEnvelopeManager::FindEntryById(UINT id, ConnectionAttributesEx* out) const {
    if (id >= m_nextId)
        return false;
    const auto it = m_idEntries.find(id);
    if (it == m_idEntries.end())
        return false;
    if (out)
        *out = it->second;
    return true;
}

// Serves all three menu builders, as they share m_plugInItems; each clears it first, so only the
// items of the latest menu are found.
bool CEnvelopeManager::FindPlugInItem(UINT id, PlugInItem* out) const {
    const auto it = m_plugInItems.find(id);
    if (it == m_plugInItems.end())
        return false;
    if (out)
        *out = it->second;
    return true;
}

// Works on the pairing that a menu builder left in m_entries. The stream must not be null, or the
// first parameter without an envelope would match.
bool CEnvelopeManager::FindEntryByStream(CStream* stream, ConnectionAttributesEx* out) const {
    for (const ConnectionAttributesEx& entry : m_entries)
        if (entry.Stream == stream) {
            if (out)
                *out = entry;
            return true;
        }
    return false;
}

// The status prompt depends on the sort of item only, not on its parameter. An id that is not in
// the map gives an empty string.
CString CEnvelopeManager::GetMessageString(std::uint32_t id) {
    const auto it = m_idKinds.find(id);
    if (it == m_idKinds.end())
        return CString();
    switch (it->second) {
    case kClipEntry: return CString(LoadResString(kStrPromptClip));
    case kCreateEntry: return CString(LoadResString(kStrPromptCreate));
    case kShowEntry: return CString(LoadResString(kStrPromptShow));
    }
    return CString();
}

// ---------------------------------------------------------------- creating

CStream* CEnvelopeManager::CreateEnvelope(CTrack* track, CUndoComposite* composite, ConnectionAttributesEx* entry) {
    // Makes a stream for the entry's parameter, puts it in its place, binds it and, given a
    // composite, writes its first segment. The caller keeps the composite and has to push it to
    // the history.
    if (!track || !entry)
        return nullptr;
    CStream* stream = CStream::CreateStream(track, 1, CStream::kTrackStream);
    if (!stream)
        return nullptr;
    if (composite) {
        // The composite gets the record only when recording worked; otherwise it is deleted here.
        // Deleting null does nothing, so a failed allocation needs no case of its own.
        auto* record = new (std::nothrow) CCreateStream(stream);
        if (record && record->Record(nullptr))
            composite->Add(record);
        else
            delete record;
    }
    stream->SetEnvelopeShown(1);
    CONNECTION_ATTRIBUTES& a = entry->attributes;
    if (a.guidContainerID == kClipContainer) {
        bool placed = false;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* s = track->GetStreamAt(i);
            GUID guid = GUID_NULL;
            // The new stream is itself in the track by now and must not be taken for the clip.
            if (!s || s == stream)
                continue;
            s->GetClipGuid(&guid);
            // Envelopes that already belong to the clip are linked to it and may answer with the
            // same GUID; the stream wanted is the one that is no automation.
            if (guid != a.guidContainerGUID || s->IsStreamClass(CStream::kClassAutomation))
                continue;
            // The envelope joins the clip and takes the clip's window, set through the new
            // stream: a stream passes a length on to its linked streams only when its own
            // differs, so set on the clip it would leave the envelope with none, and the
            // envelope's first node would then cut the clip down to that node.
            const CXTime offset(s->GetAbsOffset()), start(s->GetStart()), length(s->GetLength());
            // The clip's offset, start and length were copied before this, so they are the clip's
            // own values from before the two streams were joined.
            stream->SetClip(s->GetClipPtr());
            stream->SetOffset(offset);
            stream->SetStart(start);
            stream->SetLength(length, 0);
            placed = true;
            break;
        }
        if (!placed)
            return nullptr;
    } else if (a.guidContainerID == kTrackContainer && a.nContainerNum == connection_attributes::kAnyContainerNumber) {
        // An entry that names no particular track is tied to this one, so that the envelope is
        // bound to a definite container.
        a.nContainerNum = track->GetTrackId();
    }
    // MergeEnvelopes is handed nothing but the entry, so the stream has to be in it first. The
    // segment comes afterwards, because AddFirstSegment asks the stream's connection for the
    // parameter and its container.
    entry->Stream = stream;
    commands::MergeEnvelopes(entry, 1);
    if (composite)
        AddFirstSegment(stream, composite);
    return stream;
}

// Gives the level at which a new envelope starts, so that adding it does not shift the parameter.
// Surround angles come from the wrap angle as a part of the full circle, 90 degrees being 0.25;
// other types take their group's present value, and 0.5 is used when none can be read.
double CEnvelopeManager::CurrentValue(CStream* stream, const GUID& type) {
    double value = 0.5;
    if (type == kSurroundAngle || type == kSurroundSendAngle) {
        CSeq* seq = m_owner ? m_owner->GetSeq() : nullptr;
        ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
        if (CSurroundConfig* config = topology ? topology->GetSurroundConfigPtr() : nullptr)
            value = config->GetWrapAngle() / 360.0;
        return value;
    }
    platform::com::ComPtr<IParamConnectionEnvelope> connection;
    connection.Attach(stream->GetEnvelopeConnection());
    platform::com::ComPtr<IParamConnectionGroup> group;
    double current = 0.0;
    if (connection && SUCCEEDED(connection->GetConnectionGroup(group.GetAddressOf())) && group &&
        SUCCEEDED(group->GetValue(&current)))
        value = current;
    return value;
}

// Writes one level segment into an empty envelope through an undo record. A clip's envelope covers
// the clip; any other starts where the stream starts and either runs to the end of the sequence or
// is a jump without length.
void CEnvelopeManager::AddFirstSegment(CStream* stream, CUndoComposite* composite) {
    if (!stream || !composite)
        return;
    ITimeConvert* converter = stream->GetConverter();
    CShapeEvent shape(converter);
    shape.SetStartValue(0.5);
    shape.SetEndValue(0.5);
    GUID type = GUID_NULL, kind = GUID_NULL, containerGuid = GUID_NULL;
    std::uint32_t number = 0;
    INT containerNumber = 0;
    platform::com::ComPtr<IParamConnectionEnvelope> connection;
    connection.Attach(stream->GetEnvelopeConnection());
    if (connection) {
        connection->GetParameterAttributes(&type, &number);
        connection->GetContainerAttributes(&kind, &containerNumber, &containerGuid);
    }
    CXTime start(converter, std::int32_t{0});
    CXTime length(converter, std::int32_t{0});
    double value = 0.5;
    if (kind == kClipContainer) {
        // The envelope's bounds are taken from the stream it is linked to, with the envelope
        // itself as the fallback.
        CStream* primary = stream->FindPrimaryLinkedStream();
        if (!primary)
            primary = stream;
        start = InTicks(primary->GetAbsStart());
        length = InTicks(primary->GetAbsEnd()) - start;
        shape.SetCurveKind(MP_CURVE_LINEAR);
        // Volume starts at the clip's unity level, which also becomes the connection's neutral
        // value; a mute starts at 0, and other clip parameters keep the 0.5 from above.
        if (type == kVolume) {
            value = kClipUnity;
            if (connection)
                connection->SetNeutralValue(kClipUnity);
        } else if (type == kMute) {
            value = 0.0;
        }
    } else {
        start = InTicks(stream->GetAbsStart());
        CQuorvaneMFCDoc* doc = Document();
        CSeq* seq = m_owner ? m_owner->GetSeq() : nullptr;
        CXTime end(converter, std::int32_t{0});
        // Without a document the span is taken as wanted. From tick 960 to an end at 9600 the
        // segment is 8640 ticks long; an end at or before the start gives length 0 and not a
        // negative one.
        if ((!doc || doc->GetEnvelopeSegmentSpan()) && seq && SUCCEEDED(seq->GetEndTime(0, &end))) {
            end.MakeTicks();
            length = start < end ? end - start : CXTime(converter, std::int32_t{0});
            shape.SetCurveKind(MP_CURVE_LINEAR);
        } else {
            // A jump holds its start value from then on, so it needs no length.
            shape.SetCurveKind(MP_CURVE_JUMP);
        }
        value = CurrentValue(stream, type);
    }
    shape.SetStart(start);
    shape.SetDuration(length);
    // Both ends get the same value, which makes the segment level and replaces the 0.5 set at the
    // top.
    shape.SetStartValue(value);
    shape.SetEndValue(value);
    const CEvent event(shape);
    // A negative result is turned into 0, so the shape then goes in at the front.
    const std::int32_t index = stream->FindEventIndex(start, false);
    if (CInsertShapeEvent* record =
            CInsertShapeEvent::Create(m_owner, stream, index < 0 ? 0 : index, event, nullptr, TRUE, FALSE))
        composite->Add(record);
}

// ---------------------------------------------------------------- showing and hiding

bool CEnvelopeManager::IsEnvelopeShown(CTrack* track, const GUID& type, std::uint32_t number,
                                       const GUID& containerGuid, CStream** out) {
    // Shown means that the stream exists, has events and carries the flag. The out pointer
    // receives the stream even when the answer is false, which SetEnvelopeShown relies on.
    ConnectionAttributesEx entry;
    entry.attributes.guidParameterType = type;
    entry.attributes.dwParameterNum = number;
    entry.attributes.guidContainerGUID = containerGuid;
    CStream* stream = FindStream(track, entry);
    if (out)
        *out = stream;
    return stream && stream->GetEventCount() > 0 && stream->GetEnvelopeShown();
}

void CEnvelopeManager::SetEnvelopeShown(CTrack* track, const GUID& type, std::uint32_t number, BOOL show,
                                        const GUID& containerGuid) {
    CStream* stream = nullptr;
    // Called for the stream alone; its answer does not matter, since a hidden or empty envelope
    // can be switched as well.
    IsEnvelopeShown(track, type, number, containerGuid, &stream);
    if (stream)
        SetStreamShown(stream, show);
}

void CEnvelopeManager::SetStreamShown(CStream* stream, BOOL show) {
    if (!m_owner || !stream)
        return;
    stream->SetEnvelopeShown(show ? 1 : 0);
    // Hiding also takes the stream's events out of the selection, so that a later command on the
    // selection does not act on nodes that are no longer displayed.
    if (!show)
        if (auto* selection = dynamic_cast<CTrkEvtSelection*>(m_owner->GetSelection()))
            selection->DeselectStreamEvents(stream);
}

// Each condition that is given must hold. A null pointer, GUID_NULL or the constant for any number
// leaves that condition open, so with all of them open every stream with a readable envelope
// connection matches.
bool CEnvelopeManager::StreamMatches(CStream* stream, const GUID* type, const std::uint32_t* number, const GUID* kind,
                                     const std::int32_t* containerNumber, const GUID* containerGuid,
                                     const GUID* category) {
    if (!stream || !stream->HasEnvelopeObject())
        return false;
    platform::com::ComPtr<IParamConnectionEnvelope> connection;
    connection.Attach(stream->GetEnvelopeConnection());
    if (!connection)
        return false;
    GUID boundType = GUID_NULL;
    std::uint32_t boundNumber = 0;
    if (FAILED(connection->GetParameterAttributes(&boundType, &boundNumber)))
        return false;
    if (type && *type != GUID_NULL && *type != boundType)
        return false;
    if (number && *number != connection_attributes::kAnyParameterNumber && *number != boundNumber)
        return false;
    GUID boundKind = GUID_NULL, boundGuid = GUID_NULL;
    INT boundContainer = 0;
    if (FAILED(connection->GetContainerAttributes(&boundKind, &boundContainer, &boundGuid)))
        return false;
    if (kind && *kind != GUID_NULL && *kind != boundKind)
        return false;
    if (containerNumber && *containerNumber != connection_attributes::kAnyContainerNumber &&
        *containerNumber != boundContainer)
        return false;
    if (containerGuid && *containerGuid != GUID_NULL && *containerGuid != boundGuid)
        return false;
    // The category is fetched only when it is asked for, so a connection that cannot tell its
    // category still passes the other tests.
    if (category && *category != GUID_NULL) {
        GUID boundCategory = GUID_NULL, boundClass = GUID_NULL;
        if (FAILED(connection->GetCategoryAttributes(&boundCategory, &boundClass)) || boundCategory != *category)
            return false;
    }
    return true;
}

void CEnvelopeManager::SetShownForTrack(BOOL show, CTrack* track, const GUID* type, const std::uint32_t* number,
                                        const GUID* kind, const std::int32_t* containerNumber,
                                        const GUID* containerGuid, const GUID* category) {
    if (!track)
        return;
    // Streams that are null or carry no envelope are turned away by StreamMatches, so the loop
    // needs no test of its own.
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
        CStream* stream = track->GetStreamAt(i);
        if (StreamMatches(stream, type, number, kind, containerNumber, containerGuid, category))
            SetStreamShown(stream, show);
    }
}

void CEnvelopeManager::SetShownForAllTracks(BOOL show, const GUID* type, const std::uint32_t* number,
                                            const GUID* kind, const std::int32_t* containerNumber,
                                            const GUID* containerGuid, const GUID* category) {
    CQuorvaneMFCDoc* doc = Document();
    if (!doc)
        return;
    const std::int32_t count = doc->GetTrackCount(TRUE);
    // SetShownForTrack ignores a null track, so the result of GetTrack goes straight in.
    for (std::int32_t i = 0; i < count; ++i)
        SetShownForTrack(show, doc->GetTrack(i), type, number, kind, containerNumber, containerGuid, category);
}

// Lets the user tick the parameters of one plug-in instance and then makes the envelopes agree
// with the ticks. False means that it could not be carried out; a cancelled dialog still counts as
// handled.
bool CEnvelopeManager::ChooseParameters(const PlugInItem& item, CTrack* track) {
    CQuorvaneMFCDoc* doc = Document();
    if (!doc || !track)
        return false;
    using Row = CEnvelopePickerDlg::_ParamStateAssoc;
    std::vector<Row> rows;
    for (const ConnectionAttributesEx& entry : m_entries) {
        if (!entry.IsPlugInParameter() || entry.attributes.guidCategoryClsid != item.plugInClass ||
            entry.attributes.guidContainerGUID != item.instance)
            continue;
        Row row;
        row.guidParameterType = entry.attributes.guidParameterType;
        row.dwParameterNum = entry.attributes.dwParameterNum;
        row.guidContainerGUID = entry.attributes.guidContainerGUID;
        // The tick shows whether an envelope with events exists, not whether it is visible.
        row.bShown = entry.Stream && entry.Stream->GetEventCount() > 0 ? TRUE : FALSE;
        row.bArmed = FALSE;
        // A stream without a colour of its own shows the default one of its place, as a new one does.
        const std::int32_t own = entry.Stream ? entry.Stream->GetDataAttribute() : -1;
        row.crColor = own != -1 ? static_cast<COLORREF>(own)
                                : GetDefaultEnvelopeColor(static_cast<std::uint32_t>(rows.size()));
        row.strName = entry.GetConnectionName();
        rows.push_back(std::move(row));
    }
    // The list points into rows, so it is built only when rows is complete; a vector that still
    // grows could move its elements and leave the pointers dangling.
    CEnvelopePickerDlg::ParamList list;
    for (Row& row : rows)
        list.push_back(&row);
    CEnvelopePickerDlg dialog(1, &list, CString(LoadResString(CEnvelopePickerService::kCaption)), AfxGetMainWnd());
    if (dialog.DoModal() != IDOK)
        return true;

    CUndoHistory* history = doc->GetUndoHistory();
    // The history becomes the owner only when Push succeeds. In any other case the unique_ptr
    // still holds the composite and deletes it.
    const auto push = [history](std::unique_ptr<CUndoComposite> composite) {
        if (history && history->Push(composite.get()))
            composite.release();
    };
    for (const Row& row : rows) {
        const GUID kind = item.containerKind;
        const INT number = item.containerNumber;
        // Looked up afresh for each row, as the rows before it may have created or removed
        // streams. Kind and number of the container are passed too, so that a bus parameter is not
        // mistaken for the track's.
        CStream* stream = doc->FindEnvelopeStream(track, row.guidParameterType,
                                                  static_cast<std::int32_t>(row.dwParameterNum),
                                                  &row.guidContainerGUID, &kind, &number);
        // An unticked row removes its envelope; with no stream there is nothing to do.
        if (!row.bShown) {
            if (!stream)
                continue;
            auto composite = std::make_unique<CUndoComposite>(kStrDeleteStep);
            {
                // The guard covers only the recording of the removal. Its block ends before the
                // history is pushed and the document is told.
                CSeqEditGuard guard(doc->GetSeq(), 0);
                auto record = std::make_unique<CDestroyStream>(stream);
                if (!record->Record(nullptr))
                    return false;
                composite->Add(record.release());
            }
            push(std::move(composite));
            m_owner->Notify(nullptr, IProjectDocument::kHintTrackTouched, -1);
            continue;
        }
        if (!stream) {
            // The entry is put together from the item and the row and not copied from m_entries,
            // with the container number the envelope is to be bound to.
            ConnectionAttributesEx entry;
            entry.attributes.guidContainerID = item.containerKind;
            entry.attributes.nContainerNum = item.containerNumber;
            entry.attributes.guidContainerGUID = row.guidContainerGUID;
            entry.attributes.guidCategoryID = kPlugInCategory;
            entry.attributes.guidCategoryClsid = item.plugInClass;
            entry.attributes.guidParameterType = row.guidParameterType;
            entry.attributes.dwParameterNum = row.dwParameterNum;
            auto composite = std::make_unique<CUndoComposite>(kStrCreateStep);
            stream = CreateEnvelope(track, composite.get(), &entry);
            // Every row is pushed as a composite of its own, so each envelope is undone by itself.
            push(std::move(composite));
        } else if (stream->GetEventCount() == 0) {
            auto composite = std::make_unique<CUndoComposite>(kStrCreateStep);
            AddFirstSegment(stream, composite.get());
            push(std::move(composite));
        }
        if (stream) {
            // Applies to envelopes that were there before as well as to new ones, so a ticked row
            // also takes over the chosen colour and brings a hidden envelope back.
            stream->SetDataAttribute(static_cast<std::int32_t>(row.crColor));
            stream->SetEnvelopeShown(1);
        }
    }
    return true;
}

// Passes no container at all, so the parameter and its number alone decide which of the track's
// envelopes is found.
CStream* CEnvelopeManager::FindEnvelope(CTrack* track, const GUID& parameter, std::int32_t index) {
    CQuorvaneMFCDoc* doc = Document();
    return doc ? doc->FindEnvelopeStream(track, parameter, index, nullptr, nullptr, nullptr) : nullptr;
}

// Container number and GUID stay open, so on each track the envelope of that track matches. The
// document is told once at the end and not for each stream.
void CEnvelopeManager::ShowEnvelopesOnAllTracks(const EnvelopeParamRef& parameter) {
    const std::uint32_t number = static_cast<std::uint32_t>(parameter.index);
    SetShownForAllTracks(TRUE, &parameter.parameter, &number, &parameter.container, nullptr, nullptr,
                         &parameter.extra);
    if (m_owner)
        m_owner->Notify(nullptr, IProjectDocument::kHintEnvelopesShown, -1);
}

// ---------------------------------------------------------------- the documents' factory

namespace {

class ClipsEnvelopeManagerFactory final : public IEnvelopeManagerFactory {
public:
    // Gives null when memory runs out, so the document has to test the result.
    IEnvelopeManager* CreateEnvelopeManager(IProjectDocument* owner) override {
        return new (std::nothrow) CEnvelopeManager(owner);
    }
    // The cast is unchecked: only a manager that came from this factory may be passed in. Null is
    // allowed.
    void FreeEnvelopeManager(IEnvelopeManager* manager) override { delete static_cast<CEnvelopeManager*>(manager); }
};

}  // namespace

IEnvelopeManagerFactory& GetClipsEnvelopeManagerFactory() {
    // Made on the first call and kept for the life of the process, so callers may hold on to the
    // reference.
    static ClipsEnvelopeManagerFactory factory;
    return factory;
}

// --------------------------------------------------------------------------- parameter classes

namespace {

constexpr GUID kTrimGain = platform::com::guidOf("934C883C-1D13-11D4-854E-009027DC745A");
constexpr GUID kSendPan = platform::com::guidOf("E7C35994-2A89-11D4-8552-009027DC745A");
constexpr GUID kKeyPressure = platform::com::guidOf("41920687-E920-4FD5-BD62-78CDADF5AA25");

// The kinds in the order the tests are asked, each with its parameter types; controller 10 is
// a pan (kind 1), every other controller a 7-bit value (kind 3).
struct KindSet {
    // Kind 2 has no row: it is the answer of GetNodeValueKind when no set fits.
    std::int32_t kind;
    // Unused places hold GUID_NULL, which InKindSet passes over.
    GUID types[4];
};
constexpr KindSet kKindSets[] = {
    {0, {envelope_ids::kVolume, envelope_ids::kBusVolume, kTrimGain, GUID_NULL}},
    {1, {envelope_ids::kPan, envelope_ids::kBusPan, kSendPan, GUID_NULL}},
    {3, {envelope_ids::kController, envelope_ids::kChannelPressure, kKeyPressure, GUID_NULL}},
    {4, {envelope_ids::kRpn, envelope_ids::kNrpn, GUID_NULL, GUID_NULL}},
    {5, {envelope_ids::kPitchWheel, GUID_NULL, GUID_NULL, GUID_NULL}},
    {6, {envelope_ids::kVelocity, GUID_NULL, GUID_NULL, GUID_NULL}},
    {7,
     {platform::com::guidOf("825E90C9-9F03-4873-85BF-94ABCD6D06D2"),
      platform::com::guidOf("638B2CDA-96FB-412B-81E0-CB9898B6AEBC"), GUID_NULL, GUID_NULL}},
    {8, {envelope_ids::kSurroundAngle, envelope_ids::kSurroundSendAngle, GUID_NULL, GUID_NULL}},
    {9,
     {platform::com::guidOf("CFA692BD-659F-48D1-8A4C-716B0B1E6A9B"),
      platform::com::guidOf("B49E23AE-221F-4531-9A15-DD636211DF28"), GUID_NULL, GUID_NULL}},
    {10,
     {platform::com::guidOf("F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D"),
      platform::com::guidOf("897B6960-9F58-46B0-A75E-C53EF4439D0F"), GUID_NULL, GUID_NULL}},
};

// Reads the parameter a stream's envelope is bound to. Without a connection the outputs are left
// alone, so the caller sets them beforehand. The connection comes with a reference that has to be
// released here.
bool StreamParameter(CStream* stream, GUID* type, std::uint32_t* number) {
    IParamConnectionEnvelope* connection = stream ? stream->GetEnvelopeConnection() : nullptr;
    if (!connection)
        return false;
    ConnectionAttributesEx entry;
    const bool ok = SUCCEEDED(entry.FromConnection(connection));
    connection->Release();
    *type = entry.attributes.guidParameterType;
    *number = entry.attributes.dwParameterNum;
    return ok;
}

bool InKindSet(std::int32_t kind, const GUID& type, std::uint32_t number) {
    if (type == GUID_NULL)
        return false;
    // The low 24 bits hold the controller number and the bits above them the channel, so
    // 0x0300000A is controller 10 on channel value 3. The two tests below move it from kind 3 to
    // kind 1; without the second it would belong to both.
    const bool pan10 = type == envelope_ids::kController && (number & 0xFFFFFF) == 10;
    if (kind == 1 && pan10)
        return true;
    if (kind == 3 && pan10)
        return false;
    for (const KindSet& set : kKindSets)
        if (set.kind == kind)
            for (const GUID& g : set.types)
                if (g != GUID_NULL && g == type)
                    return true;
    return false;
}

// A stream whose parameter cannot be read is of no kind, so each of these tests answers true for
// it.
bool IsNotKind(std::int32_t kind, CStream* stream) {
    GUID type = GUID_NULL;
    std::uint32_t number = 0;
    if (!StreamParameter(stream, &type, &number))
        return true;
    return !InKindSet(kind, type, number);
}

}  // namespace

// These tests answer in the negative: false means that the stream's parameter belongs to the kind.
bool CEnvelopeManager::IsNotKind0Parameter(CStream* stream) { return IsNotKind(0, stream); }
bool CEnvelopeManager::IsNotKind1Parameter(CStream* stream) { return IsNotKind(1, stream); }
bool CEnvelopeManager::IsNotKind3Parameter(CStream* stream) { return IsNotKind(3, stream); }
bool CEnvelopeManager::IsNotKind4Parameter(CStream* stream) { return IsNotKind(4, stream); }
bool CEnvelopeManager::IsNotKind5Parameter(CStream* stream) { return IsNotKind(5, stream); }
bool CEnvelopeManager::IsNotKind6Parameter(CStream* stream) { return IsNotKind(6, stream); }
bool CEnvelopeManager::IsNotKind7Parameter(CStream* stream) { return IsNotKind(7, stream); }
bool CEnvelopeManager::IsNotKind8Parameter(CStream* stream) { return IsNotKind(8, stream); }
bool CEnvelopeManager::IsNotKind9Parameter(CStream* stream) { return IsNotKind(9, stream); }
bool CEnvelopeManager::IsNotKind10Parameter(CStream* stream) { return IsNotKind(10, stream); }

// Asks the tests in turn, and the first to answer false names the kind. For controller 7 the tests
// for 0 and 1 answer true and the one for 3 false, so the kind is 3. A null stream or a type in no
// set ends at 2.
std::int32_t CEnvelopeManager::GetNodeValueKind(CStream* stream) {
    using Test = bool (*)(CStream*);
    static constexpr std::pair<std::int32_t, Test> kTests[] = {
        {0, &IsNotKind0Parameter}, {1, &IsNotKind1Parameter}, {3, &IsNotKind3Parameter},
        {4, &IsNotKind4Parameter}, {5, &IsNotKind5Parameter}, {6, &IsNotKind6Parameter},
        {7, &IsNotKind7Parameter}, {8, &IsNotKind8Parameter}, {9, &IsNotKind9Parameter},
        {10, &IsNotKind10Parameter}};
    for (const auto& [kind, test] : kTests)
        if (!test(stream))
            return kind;
    return 2;
}

// --------------------------------------------------------------------------- the tool's reassignment

bool CEnvelopeManager::IsOrphanEnvelope(CStream* stream) {
    // Applies the rule CollectParameters uses for orphans to a single stream: its group holds
    // envelopes and nothing else. A group without members is no orphan, and a member whose type
    // cannot be read counts against it.
    platform::com::ComPtr<IParamConnectionEnvelope> connection;
    if (stream)
        connection.Attach(stream->GetEnvelopeConnection());
    if (!connection)
        return false;
    platform::com::ComPtr<IParamConnectionGroup> group;
    if (connection->GetConnectionGroup(group.GetAddressOf()) != S_OK || !group)
        return false;
    platform::com::ComPtr<IEnumParamConnections> members;
    if (FAILED(group->EnumParamConnections(members.GetAddressOf())) || !members)
        return false;
    bool any = false;
    for (;;) {
        platform::com::ComPtr<IParamConnection> member;
        std::uint32_t got = 0;
        if (members->Next(1, member.GetAddressOf(), &got) != S_OK || got == 0 || !member)
            break;
        GUID type = GUID_NULL;
        if (FAILED(member->GetConnectionType(&type)) || type != CONNTYPE_ENVELOPE)
            return false;
        any = true;
    }
    return any;
}

void CEnvelopeManager::BuildToolMenu(CStream* stream, HMENU context) {
    // Cleared even when there is no menu to fill, so that ids from an earlier menu cannot be
    // applied to this stream.
    m_entries.clear();
    m_plugInItems.clear();
    m_idEntries.clear();
    m_idKinds.clear();
    m_nextId = 0;
    if (!context)
        return;
    auto* track = stream ? dynamic_cast<CTrack*>(stream->GetParent()) : nullptr;
    CQuorvaneApp* app = GetQuorvaneApp();
    const bool playing = app && app->m_bPlaying.load();
    ConnectionAttributesEx own;
    // Starts as true, so a stream without a readable connection is treated like a clip's envelope
    // and gets no reassignment menu.
    bool clipEnvelope = true;
    if (IParamConnectionEnvelope* connection = stream ? stream->GetEnvelopeConnection() : nullptr) {
        clipEnvelope = FAILED(own.FromConnection(connection)) ||
                       own.attributes.guidContainerID == envelope_ids::kClipContainer;
        connection->Release();
    }
    // A bus's envelope lives in the bus track and names its bus by its container number: the
    // bus's parameters are offered, not the track's.
    const bool bus = !clipEnvelope && own.attributes.guidContainerID == kBusContainer;
    const std::int32_t container = bus ? own.attributes.nContainerNum : track ? track->GetTrackId() : -1;
    // Reassigning is not offered during playback, for clip envelopes or when the parameters cannot
    // be collected; the item is then taken out of the context menu altogether.
    if (!track || playing || clipEnvelope ||
        FAILED(CollectParameters(track, container, bus ? kBusContainer : kTrackContainer, FALSE))) {
        ::RemoveMenu(context, kCmdToolMenu, MF_BYCOMMAND);
        return;
    }
    // Both lookups behind one call. For a bus it also writes the bus number into the entry, which
    // FindBusStream compares and the copy for the menu needs.
    const auto streamOf = [&](ConnectionAttributesEx& entry) {
        if (!bus)
            return FindStream(track, entry);
        entry.attributes.nContainerNum = container;
        return FindBusStream(track, entry);
    };
    if (!m_tool.GetSafeHmenu())
        m_tool.CreatePopupMenu();
    // Turning the command into a submenu replaces its text as well, so the text is read first and
    // put back. One place of the buffer is left for the closing zero.
    char16_t text[256] = {};
    ::GetMenuStringW(context, kCmdToolMenu, text, 255, MF_BYCOMMAND);
    ::ModifyMenuW(context, kCmdToolMenu, MF_BYCOMMAND | MF_POPUP | MF_STRING,
                  reinterpret_cast<UINT_PTR>(m_tool.GetSafeHmenu()), text);

    // The streams of orphaned parameters count as no envelope of the parameters still bound.
    std::vector<CStream*> orphaned;
    // Done before the main loop, because an orphan may come after the bound parameter in the list
    // and its stream has to be known by then.
    for (ConnectionAttributesEx& entry : m_entries)
        if (entry.Flag)
            if (CStream* s = streamOf(entry))
                orphaned.push_back(s);
    std::stable_sort(m_entries.begin(), m_entries.end());
    const bool audio = bus || track->IsAudioTrack();
    UINT id = kFirstToolMenuId;
    bool plugInsLeft = false;
    for (ConnectionAttributesEx& entry : m_entries) {
        if (entry.Flag)
            continue;
        const GUID& kind = entry.attributes.guidContainerID;
        if (kind != kTrackContainer && kind != kBusContainer)
            continue;
        CStream* s = streamOf(entry);
        // The lookup goes by parameter, so for a bound parameter it can return the stream of an
        // orphan with the same type and number. The parameter is then listed as having no
        // envelope.
        if (std::find(orphaned.begin(), orphaned.end(), s) != orphaned.end())
            s = nullptr;
        entry.Stream = s && s->GetEventCount() > 0 ? s : nullptr;
        if (entry.IsPlugInParameter()) {
            plugInsLeft = true;
            continue;
        }
        if (!audio && !entry.IsStandardMidiParameter())
            continue;
        CString name = entry.Name;
        if (entry.Stream)
            name += u" *";
        // The tick marks the parameter that the tool's own stream drives. It is tested with s and
        // not with entry.Stream, so a stream without events is ticked too.
        AppendItem(&m_tool, id, name, entry, s && s == stream ? TRUE : FALSE, EntryColour(entry, s));
        ++id;
    }
    // A bus is a bus node, which plays no synth.
    if (audio && !bus) {
        UINT synthCount = 0;
        AppendSynthMenu(track, id, kStrSynth, TRUE, &m_tool, &synthCount);
        id += synthCount;
    }
    // Set after the synth's items, so they can still be found as entries, while the plug-in items
    // numbered from here go through their own map.
    m_nextId = id;
    if (plugInsLeft)
        AppendPlugInItems(id, &m_tool, container, bus ? ChainOfBus(container) : ChainOf(track));
    if (!audio) {
        m_tool.AppendMenu(MF_SEPARATOR);
        m_tool.AppendMenu(MF_STRING, kCmdMidiEnvelope, LoadResString(kStrMidiEnvelope));
    }
}

// Turns a menu choice into a target parameter and hands both sides to AssignEnvelope. True means
// that the choice was handled, including when the stream already drives that parameter; false that
// the id is unknown or a dialog was given up.
bool CEnvelopeManager::ApplyToolMenuChoice(UINT id, CStream* stream) {
    CQuorvaneMFCDoc* doc = Document();
    if (!doc || !stream)
        return false;
    ConnectionAttributesEx current;
    const bool found = FindEntryByStream(stream, &current);
    if (!found) {
        // A stream that no entry of the menu is paired with, such as an orphan's, is described by
        // the stream pointer alone.
        current = ConnectionAttributesEx{};
        current.Stream = stream;
    }
    ConnectionAttributesEx target;
    if (id == kCmdMidiEnvelope) {
        auto* track = dynamic_cast<CTrack*>(stream->GetParent());
        if (!track)
            return false;
        CMidiEnvelopeDialog dialog(AfxGetMainWnd(), m_owner, track);
        if (found) {
            const GUID& type = current.attributes.guidParameterType;
            const std::uint32_t number = current.attributes.dwParameterNum;
            if (type == kController)
                dialog.m_nKind = 3;
            else if (type == kPitchWheel)
                dialog.m_nKind = 1;
            else if (type == kChannelPressure)
                dialog.m_nKind = 2;
            else if (type == kRpn)
                dialog.m_nKind = 4;
            else if (type == kNrpn)
                dialog.m_nKind = 5;
            else
                return false;
            // Takes the packed number apart: 0x0200000B gives number 11 and channel 2. The target
            // below is packed again in the same way.
            dialog.m_nNumber = static_cast<std::int32_t>(number & 0xFFFFFFu);
            dialog.m_nChannel = static_cast<std::int32_t>(number >> 24);
        }
        if (dialog.DoModal() != IDOK)
            return false;
        GUID type = GUID_NULL;
        // The same pairing of dialog kinds and types as above, in reverse; a new kind has to be
        // added in both places.
        switch (dialog.m_nKind) {
            case 1: type = kPitchWheel; break;
            case 2: type = kChannelPressure; break;
            case 3: type = kController; break;
            case 4: type = kRpn; break;
            case 5: type = kNrpn; break;
            default: return false;
        }
        target.attributes.guidTypeID = CONNTYPE_ENVELOPE;
        target.attributes.guidContainerID = kTrackContainer;
        target.attributes.nContainerNum = track->GetTrackId();
        target.attributes.guidCategoryID = kMidiCategory;
        target.attributes.guidParameterType = type;
        target.attributes.dwParameterNum = (static_cast<std::uint32_t>(dialog.m_nChannel) << 24) |
                                           (static_cast<std::uint32_t>(dialog.m_nNumber) & 0xFFFFFFu);
        // A parameter entered by hand is not looked up in the menu's list, so it has no stream and
        // the test for an unchanged parameter below does not apply to it.
        target.Stream = nullptr;
    } else if (PlugInItem item; FindPlugInItem(id, &item)) {
        // A plug-in's item lists that instance's parameters in a dialog of its own.
        return ReassignPlugInEnvelope(item, stream);
    } else if (!FindEntryById(id, &target)) {
        return false;
    }
    if (target.Stream == stream)
        return true;  // the parameter it already drives
    AssignEnvelope(doc, &current, &target);
    return true;
}

// Runs the command first and pushes it only if it went through. The history owns it after a
// successful push; in all other cases it is deleted here.
void CEnvelopeManager::AssignEnvelope(CQuorvaneMFCDoc* doc, ConnectionAttributesEx* current,
                                      ConnectionAttributesEx* target) {
    auto command = std::make_unique<commands::CCmdAssignEnvelope>(doc->GetSeq(), current, target);
    if (command->RunInteractive(doc->GetSelection()) && doc->GetUndoHistory()->Push(command.get()))
        command.release();
}

bool CEnvelopeManager::ReassignPlugInEnvelope(const PlugInItem& item, CStream* stream) {
    CQuorvaneMFCDoc* doc = Document();
    if (!doc || !stream)
        return false;
    // The two lists grow together, so the index chosen in the dialog fits both.
    std::vector<ConnectionAttributesEx> candidates;
    std::vector<CString> names;
    for (const ConnectionAttributesEx& entry : m_entries) {
        if (!entry.IsPlugInParameter() || entry.attributes.guidCategoryClsid != item.plugInClass ||
            entry.attributes.guidContainerGUID != item.instance)
            continue;
        CString name = entry.GetConnectionName();
        // The star marks parameters that already have an envelope, as in the tool menu.
        if (entry.Stream)
            name += u" *";
        candidates.push_back(entry);
        names.push_back(name);
    }
    ConnectionAttributesEx current;
    if (!FindEntryByStream(stream, &current)) {
        current = ConnectionAttributesEx{};
        current.Stream = stream;
    }
    CString title, prompt;
    title.Format(LoadResString(kStrReassignTitle), current.Name.GetString());
    prompt.Format(LoadResString(kStrReassignPrompt), item.text.GetString());
    CReassignPluginParamDlg dialog(title, prompt, &names, AfxGetMainWnd());
    // The index is checked before use, because the dialog can be closed with no line selected.
    if (dialog.DoModal() != IDOK || dialog.selectedIndex < 0 ||
        dialog.selectedIndex >= static_cast<std::int32_t>(candidates.size()))
        return false;
    ConnectionAttributesEx& chosen = candidates[static_cast<std::size_t>(dialog.selectedIndex)];
    // Compares connections and not streams. An entry made up above has no connection, so such a
    // stream goes on to the assignment.
    if (current.Connection && chosen.Connection.Get() == current.Connection.Get())
        return true;  // the parameter it already drives
    AssignEnvelope(doc, &current, &chosen);
    return true;
}

// Finds the bus whose chain holds the entry's plug-ins. The way leads through the entry's stream
// to its track, so an entry without a stream gives null, as does a clip's. A track answers with
// the node of its audio source, a bus with its own number.
IAudioBus* CEnvelopeManager::GetContainerObject(const ConnectionAttributesEx& entry) {
    auto* track = entry.Stream ? dynamic_cast<CTrack*>(entry.Stream->GetParent()) : nullptr;
    CSeq* seq = track ? track->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    if (!topology)
        return nullptr;
    std::int32_t node = -1;
    if (entry.attributes.guidContainerID == kTrackContainer) {
        if (FAILED(track->GetStrip().GetAudioSource(&node)))
            return nullptr;
    } else if (entry.attributes.guidContainerID == kBusContainer) {
        node = entry.attributes.nContainerNum;
    } else {
        return nullptr;
    }
    IAudioBus* bus = nullptr;
    return SUCCEEDED(topology->GetBus(node, &bus)) ? bus : nullptr;
}

// Returns the plug-in's place in the chain, or -1 when there is no bus, no chain or no such
// instance. The search runs from the end, so the last place wins if an id occurs twice.
std::int32_t CEnvelopeManager::FindPlugInIndex(const ConnectionAttributesEx& entry) {
    IAudioBus* bus = GetContainerObject(entry);
    IFxChain* chain = bus ? bus->GetFxChain() : nullptr;
    if (!chain)
        return -1;
    for (std::int32_t i = chain->GetPlugInCount() - 1; i >= 0; --i) {
        PlugInRef ref{};
        ref.version = 4;
        if (chain->GetPlugInInfo(i, &ref) && ref.instanceId == entry.attributes.guidContainerGUID)
            return i;
    }
    return -1;
}
