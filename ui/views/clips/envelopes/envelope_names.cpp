/*
 * Gives an automation parameter its display name and its colour, both worked out from the type,
 * number, container and category in its connection attributes. Naming runs from the specific to
 * the general: plug-in and synth parameters, track and bus strips, sends, plain types, MIDI
 * messages, then the automation library's own GUID names. Colouring picks clip colours, send ramps
 * or plug-in colours first and falls back on a table shared with the default colour. A lookup that
 * fails yields an empty string or a default, not an error. The caller supplies the track, node,
 * topology and effects chain as context; the process-wide GUID table is the one thing kept between
 * calls.
 */
#include "ui/views/clips/envelopes/envelope_names.h"

#include <array>
#include <string>

#include "foundation/settings/reg_key.h"
#include "foundation/text/colour.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/audio_bus.h"
#include "interfaces/automation.h"
#include "interfaces/instrument_assignments.h"
#include "interfaces/media_params.h"
#include "interfaces/project_document.h"
#include "interfaces/topology_manager.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "platform/com/class_registry.h"
#include "platform/com/task_mem.h"
#include "ui/dialogs/base/screen_colors.h"
#include "ui/shell/attributes/connection_attributes_ex.h"

using namespace envelope_ids;
using platform::com::guidOf;

namespace {

// ---- strings
constexpr std::uint32_t kStrVelocity = 17193, kStrChorus = 17269, kStrReverb = 17270;
constexpr std::uint32_t kStrTrackVolume = 17280, kStrTrackPan = 17281;
// Put in front of the synth's connection name with a space, not used as format strings.
constexpr std::uint32_t kStrTrackSynth = 17637, kStrBusSynth = 17638;
constexpr std::uint32_t kStrCc7 = 18257, kStrCc10 = 18258, kStrController = 18259;
// The controller, RPN and NRPN texts are formatted with the number and then the one-based channel;
// pitch wheel and channel pressure get the channel alone. Replacement texts must take the same
// arguments.
constexpr std::uint32_t kStrRpn = 18260, kStrNrpn = 18261, kStrPitchWheel = 18262, kStrChannelPressure = 18297;
constexpr std::uint32_t kStrBusVolumeA = 18348, kStrBusPanA = 18349, kStrBusVolume = 18350, kStrBusPan = 18351;

// A send type: its string (formatted with the destination's name unless plain) and the screen
// colour its ramp of eight shades starts at (0: the default colour).
struct SendType {
    GUID type;
    // With `named` set this is a format string that takes the destination's name; otherwise it is
    // shown as it stands.
    std::uint32_t text;
    bool named;
    int ramp;
};
// A nonzero ramp occupies eight consecutive screen colours, such as 43 to 50 and then 51 to 58, so
// these ramps must stay at least eight apart. The last three rows share their strings with rows of
// kPlain but have different GUIDs.
constexpr std::array kSends{
    SendType{guidOf("934C883C-1D13-11D4-854E-009027DC745A"), 17322, true, 43},
    SendType{guidOf("E7C35994-2A89-11D4-8552-009027DC745A"), 17326, true, 51},
    SendType{guidOf("638B2CDA-96FB-412B-81E0-CB9898B6AEBC"), 17667, true, 106},
    SendType{guidOf("50EF9480-CDBF-4F40-B211-9B22938D6ADA"), 17669, true, 114},
    SendType{guidOf("897B6960-9F58-46B0-A75E-C53EF4439D0F"), 17670, true, 122},
    SendType{kSurroundSendAngle, 18585, true, 131},
    SendType{guidOf("B49E23AE-221F-4531-9A15-DD636211DF28"), 18639, true, 181},
    SendType{guidOf("08A6516D-41E4-4398-A283-C92733A2AD1B"), 18483, false, 0},
    SendType{guidOf("76944362-CCC2-40D5-801D-8B22A9EFC5F6"), 18485, false, 0},
    SendType{guidOf("FD4B3793-0CBE-4A06-A1F9-0F4A075218F9"), 18486, false, 0},
};

// Types named by a plain string.
struct PlainType {
    GUID type;
    std::uint32_t text;
};
constexpr std::array kPlain{
    PlainType{guidOf("825E90C9-9F03-4873-85BF-94ABCD6D06D2"), 18481},
    PlainType{guidOf("3397148B-64E8-4F21-835E-D1BC428B654E"), 18482},
    PlainType{guidOf("EE2C94FE-219D-4E7D-B868-9C67A34A8AAB"), 18483},
    PlainType{guidOf("F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D"), 18484},
    PlainType{guidOf("8DD98A73-0CEB-4643-9116-D57B17274433"), 18485},
    PlainType{guidOf("6F59A809-1B32-4BC4-843B-1F9225FD0352"), 18486},
    PlainType{kSurroundAngle, 18584},
    PlainType{guidOf("CFA692BD-659F-48D1-8A4C-716B0B1E6A9B"), 18638},
    PlainType{kVelocity, kStrVelocity},
};

// The colour table: type, number (-1 any), screen colour; searched in order.
struct ColourRow {
    GUID type;
    // Compared with the whole parameter number, channel byte included, so a controller row matches
    // on channel 1 alone.
    std::int32_t number;
    int colour;
};
// The order matters twice: the first matching row wins, and GetDefaultEnvelopeColor picks a row by
// the parameter number modulo the table size. Adding or moving a row therefore changes the default
// colours of unrelated parameters.
constexpr std::array<ColourRow, 15> kColourRows{{
    {kVolume, -1, 40},
    {kController, 7, 40},
    {kPan, -1, 41},
    {guidOf("825E90C9-9F03-4873-85BF-94ABCD6D06D2"), -1, 103},
    {guidOf("3397148B-64E8-4F21-835E-D1BC428B654E"), -1, 104},
    {guidOf("F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D"), -1, 105},
    {kSurroundAngle, -1, 130},
    {guidOf("CFA692BD-659F-48D1-8A4C-716B0B1E6A9B"), -1, 180},
    {kController, 10, 41},
    {kController, 91, 63},
    {kController, 93, 62},
    {kMute, -1, 59},
    {kMidiMute, -1, 59},
    {kBusVolume, -1, 42},
    {kBusPan, -1, 75},
}};

COLORREF ScreenColour(int index) { return ResolveColor(GetScreenColorValue(index)); }

CString Str(std::uint32_t id) { return CString(LoadResString(id)); }

const SendType* SendOf(const GUID& type) {
    for (const SendType& s : kSends)
        if (s.type == type)
            return &s;
    return nullptr;
}

// The process's named-GUID table of the automation library, made on first use; null when the
// library cannot make one (asked again next time).
INamedGuids* NamedGuids() {
    // The static keeps the reference for the life of the process; callers get a borrowed pointer
    // and must not release it.
    static platform::com::ComPtr<INamedGuids> table;
    if (!table)
        CoCreateInstance(CLSID_NamedGuids, nullptr, CLSCTX_INPROC_SERVER, platform::com::uuidof<INamedGuids>(),
                         platform::com::ppvArg(table.GetAddressOf()));
    return table.Get();
}

// The instrument's name of a number in the kind's list (3 controllers, 4 RPN, 5 NRPN) for the
// track's output port and the channel; empty when none names it.
CString InstrumentName(CTrack* track, int kind, std::int32_t number, std::int32_t channel) {
    IInstrumentAssignments* assignments = GetInstrumentAssignments();
    CInstrumentArray* all = GetInstruments();
    if (!track || !assignments || !all)
        return CString();
    // Instruments are assigned per port and channel, so the same controller number can be named
    // differently on two channels. An index outside the array counts as no instrument, and the
    // caller falls back on its generic text.
    const std::int32_t index = assignments->GetPortInstrumentIndex(track->GetStrip().port, channel);
    IInstrument* instrument = index >= 0 && index < all->GetCount() ? all->GetAt(index) : nullptr;
    if (!instrument)
        return CString();
    // Any kind other than 3 and 4 reads the NRPN names.
    CWComPtr<CNameList> list = kind == 3   ? instrument->GetControllerNames()
                               : kind == 4 ? instrument->GetRpnNames()
                                           : instrument->GetNrpnNames();
    if (!list || number < 0 || number >= list->GetRange())
        return CString();
    const WCHAR* raw = list->GetRawName(number);
    return raw ? CString(raw) : CString();
}

CString MidiName(ConnectionAttributesEx* entry, const EnvelopeNameContext& context) {
    const GUID& type = entry->attributes.guidParameterType;
    // The low 24 bits hold the number and the top byte the zero-based channel: 0x0200004A is
    // number 74 on channel index 2, shown as channel 3.
    const std::int32_t n = static_cast<std::int32_t>(entry->attributes.dwParameterNum & 0xFFFFFFu);
    const std::int32_t c = static_cast<std::int32_t>(entry->attributes.dwParameterNum >> 24);
    CString text;
    if (type == kController) {
        // The four standard controllers on channel 1 keep their own names, whatever the instrument says.
        if (c == 0) {
            switch (n) {
            case 7: return Str(kStrCc7);
            case 10: return Str(kStrCc10);
            case 91: return Str(kStrReverb);
            case 93: return Str(kStrChorus);
            default: break;
            }
        }
        // An instrument's name is returned without the channel; the generic text adds it.
        text = InstrumentName(context.track, 3, n, c);
        if (text.IsEmpty())
            text.Format(LoadResString(kStrController), n, c + 1);
    } else if (type == kRpn || type == kNrpn) {
        text = InstrumentName(context.track, type == kRpn ? 4 : 5, n, c);
        if (text.IsEmpty())
            text.Format(LoadResString(type == kRpn ? kStrRpn : kStrNrpn), n, c + 1);
    } else {
        // GetParameterName passes five MIDI types, so what is left here is pitch wheel or channel
        // pressure.
        text.Format(LoadResString(type == kPitchWheel ? kStrPitchWheel : kStrChannelPressure), c + 1);
    }
    return text;
}

// The label of parameter `number` of an object that describes its parameters; empty without.
CString ParameterLabel(IUnknown* object, std::uint32_t number, bool* described) {
    *described = false;
    // `described` tells an object without parameter information from one that has it but fails to
    // give this label: the first leaves the plug-in parameter unnamed, the second still shows the
    // effect's name and number.
    platform::com::ComPtr<IMediaParamInfo> info;
    if (!object || FAILED(object->QueryInterface(platform::com::uuidof<IMediaParamInfo>(),
                                                 platform::com::ppvArg(info.GetAddressOf()))) ||
        !info)
        return CString();
    *described = true;
    _MP_PARAMINFO p{};
    if (FAILED(info->GetParamInfo(number, &p)))
        return CString();
    return CString(p.szLabel);
}

// Finds the effect by its instance GUID and numbers it among the effects of the entry's class. In
// a chain A, B, A the second A gets counter 2 and reads "A:2 label". An instance that is not in
// the chain gives an empty name.
CString PlugInName(ConnectionAttributesEx* entry, const EnvelopeNameContext& context) {
    const CONNECTION_ATTRIBUTES& a = entry->attributes;
    if (!context.effects)
        return CString();
    std::int32_t counter = 0;
    for (const EnvelopeChainEffect& effect : *context.effects) {
        // Counted before the instance test so that the wanted effect includes itself and numbering
        // starts at 1.
        if (effect.clsid == a.guidCategoryClsid)
            ++counter;
        if (effect.instance != a.guidContainerGUID)
            continue;
        // Stored in the caller's entry even when the name then turns out empty.
        entry->Position = counter;
        bool described = false;
        const CString label = ParameterLabel(effect.object.Get(), a.dwParameterNum, &described);
        if (!described)
            return CString();
        CString text;
        if (label.IsEmpty() && !effect.object)
            return CString();
        if (!label.IsEmpty())
            text.Format(u"%s:%d %s", effect.name.GetString(), counter, label.GetString());
        else
            text.Format(u"%s:%d", effect.name.GetString(), counter);
        return text;
    }
    return CString();
}

// The send's destination for (node, send number): its name and its position among the nodes
// of its kind (0 when that cannot be told). False without a destination.
bool SendDestination(ITopologyManager* topology, std::int32_t node, std::uint32_t send, CString* name,
                     std::int32_t* position) {
    std::int32_t target = -1, second = 0;
    if (!topology || FAILED(topology->FindSend(node, static_cast<std::int32_t>(send), &target, &second)))
        return false;
    if (name) {
        // A failed name lookup leaves `name` untouched and the function still returns true, since
        // the destination itself was found.
        std::u16string text;
        if (SUCCEEDED(topology->GetNodeName(target, &text)))
            *name = CString(text.c_str());
    }
    if (position) {
        // The destination's place in the list of buses of its own kind.
        *position = 0;
        // The position is counted within the bus's own kind, so the kind has to be read from the
        // bus before its index can be asked for.
        IAudioBus* bus = nullptr;
        std::int32_t at = 0;
        if (SUCCEEDED(topology->GetBus(target, &bus)) && bus &&
            SUCCEEDED(topology->GetBusIndex(static_cast<std::int32_t>(bus->GetKind()), target, &at)) && at >= 0)
            *position = at;
    }
    return true;
}

}  // namespace

CString GetNamedGuidName(const GUID& guid) {
    INamedGuids* table = NamedGuids();
    if (!table)
        return CString();
    // Find takes a pointer to a modifiable GUID, so it gets a copy of the const argument.
    GUID id = guid;
    platform::com::ComPtr<INamedGuid> named;
    if (FAILED(table->Find(&id, named.GetAddressOf())) || !named)
        return CString();
    LPWSTR text = nullptr;
    CString name;
    if (SUCCEEDED(named->GetName(&text)) && text)
        name = text;
    // The text is COM task memory owned by this function; it is freed after the copy into `name`,
    // and also if GetName failed but still set the pointer.
    if (text)
        CoTaskMemFree(text);
    return name;
}

// The entry is not const because naming a plug-in parameter writes its Position. The order of the
// tests decides the result, as the same type can be named differently by category or container.
CString GetParameterName(ConnectionAttributesEx* entry, const EnvelopeNameContext& context) {
    if (!entry)
        return CString();
    const CONNECTION_ATTRIBUTES& a = entry->attributes;
    const GUID& type = a.guidParameterType;
    const bool track = a.guidContainerID == kTrackContainer;
    const bool bus = a.guidContainerID == kBusContainer;
    if (a.guidCategoryID == kPlugInCategory) {
        // A plug-in parameter needs at least a node or an effects chain as context; with neither
        // it stays unnamed.
        if (context.node < 0 && !context.effects)
            return CString();
        if (a.guidCategoryClsid == kSynthClass) {
            // The synth's own description is read by the synth menu from its connection.
            CString label = entry->GetConnectionName();
            if (label.IsEmpty())
                return CString();
            CString text;
            text.Format(u"%s %s", LoadResString(track ? kStrTrackSynth : kStrBusSynth), label.GetString());
            return text;
        }
        return PlugInName(entry, context);
    }
    if (type == kVolume && (track || bus))
        return Str(track ? kStrTrackVolume : kStrBusVolume);
    if (type == kPan && (track || bus))
        return Str(track ? kStrTrackPan : kStrBusPan);
    if (type == kBusVolume && bus)
        return Str(kStrBusVolumeA);
    if (type == kBusPan && bus)
        return Str(kStrBusPanA);
    // Reached by the combinations the strip tests above let through, such as a clip's volume or a
    // track's mute.
    if (type == kVolume || type == kPan || type == kMute || type == kMidiMute || type == kBusVolume ||
        type == kBusPan)
        return GetNamedGuidName(type);
    if (const SendType* send = SendOf(type)) {
        if (!send->named)
            return Str(send->text);
        CString destination;
        // The result is ignored on purpose of the flow: without a destination the text is
        // formatted with an empty name.
        SendDestination(context.topology, context.node, a.dwParameterNum, &destination, nullptr);
        CString text;
        text.Format(LoadResString(send->text), destination.GetString());
        return text;
    }
    for (const PlainType& plain : kPlain)
        if (plain.type == type)
            return Str(plain.text);
    if (type == kController || type == kRpn || type == kNrpn || type == kChannelPressure || type == kPitchWheel)
        return MidiName(entry, context);
    // Last resort for types unknown to the tables: "category - parameter" when the library names
    // both, else the parameter's name alone, which may be empty.
    const CString category = GetNamedGuidName(a.guidCategoryID);
    const CString parameter = GetNamedGuidName(type);
    if (!category.IsEmpty() && !parameter.IsEmpty()) {
        CString text;
        text.Format(u"%s - %s", category.GetString(), parameter.GetString());
        return text;
    }
    return parameter;
}

// Wraps the number round the table's 15 rows: parameter 20 takes row 5, screen colour 105. The
// colour is not darkened, unlike a match in GetEnvelopeColor.
COLORREF GetDefaultEnvelopeColor(std::uint32_t parameterNumber) {
    return ScreenColour(kColourRows[parameterNumber % kColourRows.size()].colour);
}

COLORREF GetEnvelopeColor(IProjectDocument* document, const ConnectionAttributesEx& entry) {
    const CONNECTION_ATTRIBUTES& a = entry.attributes;
    const GUID& type = a.guidParameterType;
    // Four types have fixed colours in a clip; another type goes on to the table search below.
    if (a.guidContainerID == kClipContainer) {
        if (type == kVolume)
            return ScreenColour(65);
        if (type == kPan)
            return ScreenColour(66);
        if (type == kMute)
            return ScreenColour(59);
        if (type == kVelocity)
            return ScreenColour(67);
    } else {
        const SendType* send = SendOf(type);
        // Without a document, or with a ramp of 0, a send is coloured by the table or the default
        // instead.
        if (document && send && send->ramp != 0) {
            CSeq* seq = document->GetSeq();
            ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
            if (topology) {
                // Stays 0 when the destination cannot be found, which gives the first shade of the
                // ramp.
                std::int32_t position = 0;
                SendDestination(topology, a.nContainerNum, a.dwParameterNum, nullptr, &position);
                // Destinations repeat their shades after eight: position 10 on the ramp at 43
                // gives 43 + 2, colour 45.
                return ScreenColour(send->ramp + position % 8);
            }
            return GetDefaultEnvelopeColor(a.dwParameterNum);
        }
        // Plug-in parameters cycle through the 22 colours 42 to 63; parameter 25 gives 42 + 3,
        // colour 45.
        if (type == kPlugInParameter)
            return ScreenColour(42 + static_cast<int>(a.dwParameterNum % 22));
    }
    for (const ColourRow& row : kColourRows)
        if (row.type == type && (row.number == -1 || static_cast<std::uint32_t>(row.number) == a.dwParameterNum))
            return DarkenColor(ScreenColour(row.colour), 0.15);
    // Controller 7 on channel 2 is number 0x01000007, which matches no row; modulo 15 it is 8, so
    // it takes row 8's colour 41, undarkened.
    return GetDefaultEnvelopeColor(a.dwParameterNum);
}

