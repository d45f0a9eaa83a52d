/*
 * Turns a track's input setting into text and popup menus, and a chosen menu command back into a
 * setting. Builders and apply functions are tied together only by command numbers, which encode
 * positions in the port, preset or slot list. Each side fetches its list afresh, so the order must
 * not change between building a menu and applying its command. On the MIDI side the port list and
 * the filter's channel masks are summed up first, and a filter name, when present, takes
 * precedence over the masks in both text and check marks. The registered sheet pointer is the only
 * state kept between calls.
 */
#include "ui/views/track/tv_track_inputs.h"

#include <vector>

#include "audio/plugins/instance/preset_mgr.h"
#include "interfaces/instrument_assignments.h"
#include "interfaces/midi_in_ports.h"
#include "midi/instruments/instrument.h"
#include "midi/ports/port_enum.h"
#include "model/seq/midi_input_filter.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/menu.h"
#include "resources/string_table.h"

namespace track_inputs {
namespace {

constexpr UINT kNoneText = 17317;
constexpr UINT kNoInputText = 16749;
constexpr UINT kNoMidiInputText = 17388;
constexpr UINT kAllPortsText = 18438;
constexpr UINT kPresetsText = 18439;
constexpr UINT kConfigureText = 18440;
constexpr UINT kOmniText = 18441;
constexpr UINT kChannelsText = 18442;
constexpr UINT kAllOmniText = 17318;
constexpr UINT kAllChannelText = 17320;
// All sixteen channel bits set, so a filter with every channel chosen one by one is the same as
// omni.
constexpr std::uint32_t kOmni = 0xFFFF;
// The preset class of MIDI input filters.
constexpr GUID kFilterPresetClass = platform::com::guidOf("6A02509D-9C70-4A08-89DB-9BE1426196A3");

// Not owned: the pointer is stored as given and never deleted here, so whoever registers a sheet
// must keep it alive or register null before it goes.
IMidiInputFilterSheet* g_sheet = nullptr;

CString Str(UINT id) { return CString(resources::loadString(id).c_str()); }

// The id is the device id, which keys the filter's channel masks. Menu commands use the position
// in the list instead, so the two must not be mixed.
struct InPort {
    std::uint32_t id;
    CString name;
};

// The MIDI input ports in list order, each with its device's name.
std::vector<InPort> MidiInPorts() {
    std::vector<InPort> out;
    IMidiInPorts* ports = GetMidiInPorts();
    if (!ports)
        return out;
    std::vector<MidiInDevEntry> devices;
    ports->GetMidiInDevList(&devices);
    const std::int32_t n = ports->GetMidiInPortCount();
    for (std::int32_t i = 0; i < n; ++i) {
        MidiInPortEntry entry;
        // A port that can't be read is left out, and the ports after it move down one position in
        // the result. A port whose device isn't in the device list stays, with an empty name.
        if (FAILED(ports->GetMidiInPort(i, &entry)))
            continue;
        InPort port{entry.deviceId, CString()};
        for (const MidiInDevEntry& d : devices)
            if (d.deviceId == entry.deviceId)
                port.name = CString(d.name.c_str());
        out.push_back(port);
    }
    return out;
}

// The mask every port shares (one port without channels makes it 0), how many ports have
// channels, and the first of them.
struct FilterSummary {
    std::uint32_t common = kOmni;
    int enabled = 0;
    int first = -1;
};

// Masks 0xFFFF and 0x0003 give common 0x0003, enabled 2 and first 0; a third port with mask 0
// would bring common down to 0.
FilterSummary Summarise(const CMidiInputFilter& filter, const std::vector<InPort>& ports) {
    FilterSummary s;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::uint32_t mask = filter.GetChannelMask(ports[i].id);
        s.common &= mask;
        // The count rises only for a non-zero mask, so it reaches 1 exactly once, at the first
        // port with channels.
        if (mask != 0 && ++s.enabled == 1)
            s.first = static_cast<int>(i);
    }
    // Common starts as omni, so without this an empty port list would read as omni on all ports.
    if (ports.empty())
        s.common = 0;
    return s;
}

// Whether entry n (0 omni, 1..16 a channel) matches a mask.
bool EntryMatches(std::uint32_t mask, int n) {
    // Omni and single channels exclude each other: 0xFFFF matches entry 0 alone, while 0x0005
    // matches entries 1 and 3.
    if (n == 0)
        return mask == kOmni;
    return mask != kOmni && (mask & (1u << (n - 1))) != 0;
}

UINT Flags(bool checked, bool grey) { return (checked ? MF_CHECKED : 0u) | (grey ? MF_GRAYED : 0u); }

// A non-null result must be paired with ReleasePresetMgr, as both callers do.
CPresetMgr* FilterPresets(CSeq* seq, CMidiInputFilter* filter) {
    return CPresetMgr::GetPresetMgr(seq, kFilterPresetClass, nullptr, filter, nullptr);
}

}  // namespace

bool IsRecording() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine && engine->IsRecording();
}

void SetMidiInputFilterSheet(IMidiInputFilterSheet* sheet) { g_sheet = sheet; }
IMidiInputFilterSheet* GetMidiInputFilterSheet() { return g_sheet; }

CString MidiFilterText(const CMidiInputFilter& filter) {
    const CString name = filter.GetName();
    if (!name.IsEmpty())
        return name;
    const std::vector<InPort> ports = MidiInPorts();
    FilterSummary s = Summarise(filter, ports);
    // With no enabled port, first is still -1, so this return must come before ports[s.first] is
    // read.
    if (s.enabled == 0)
        return Str(kNoMidiInputText);
    const CString portPart = s.common != 0 && ports.size() >= 2 ? Str(kAllPortsText) : ports[s.first].name;
    const std::uint32_t mask = filter.GetChannelMask(ports[s.first].id);
    CString channelPart;
    if (mask == kOmni) {
        channelPart = Str(kOmniText);
    } else {
        channelPart = Str(kChannelsText);
        // Bits count from 0 and channels from 1: mask 0x0005 appends "1 3 ".
        for (int bit = 0; bit < 16; ++bit)
            if (mask & (1u << bit)) {
                CString number;
                number.Format(u"%d ", bit + 1);
                channelPart += number;
            }
    }
    CString text;
    text.Format(u"%s - %s", portPart.GetString(), channelPart.GetString());
    return text;
}

// An assigned index counts only if it lies inside the instrument array; a negative or outdated one
// falls through to the default instrument.
IInstrument* InstrumentOf(std::int32_t port, std::int32_t channel) {
    if (IInstrumentAssignments* assign = GetInstrumentAssignments()) {
        const std::int32_t index = assign->GetPortInstrumentIndex(port, channel);
        CInstrumentArray* all = GetInstruments();
        if (all && index >= 0 && index < all->GetCount())
            return all->GetAt(index);
    }
    return GetDefaultInstrument();
}

CString AudioInputText(CSeq* seq, std::int32_t input) {
    if (input == -1)
        return Str(kNoInputText);
    return CString(CInPortEnum(seq).GetName(input).c_str());
}

HRESULT GetTrackInputText(CTrack* track, CString* text) {
    if (!track || !text)
        return E_POINTER;
    if (track->IsAudioTrack())
        *text = AudioInputText(track->GetSeq(), track->GetStrip().input);
    else
        *text = MidiFilterText(track->GetStrip().inputFilter);
    return S_OK;
}

// Check marks follow one of three sources: the preset name if the filter has one, else the mask
// common to all ports, else each port's own mask. That way a shared channel is ticked once under
// all ports and not again under each port.
void BuildMidiSourceMenu(CMenu* menu, CTrack* track, CSeq* seq) {
    if (!menu)
        return;
    CMidiInputFilter empty;
    CMidiInputFilter& filter = track ? track->GetStrip().inputFilter : empty;
    const bool grey = IsRecording();
    const bool named = !filter.GetName().IsEmpty();
    const std::vector<InPort> ports = MidiInPorts();
    FilterSummary s = Summarise(filter, ports);
    menu->AppendMenu(Flags(s.enabled == 0 && !named, grey), kMidiNone, Str(kNoneText));
    // With a single port the all-ports submenu is left out. Clearing common lets that port's own
    // submenu show the tick, which it would otherwise withhold.
    if (ports.size() < 2)
        s.common = 0;
    if (ports.size() >= 2) {
        CMenu all;
        all.CreatePopupMenu();
        for (int n = 0; n <= 16; ++n) {
            CString text = Str(kAllOmniText);
            // The string resource serves as the format here, so it has to hold one integer
            // placeholder.
            if (n > 0)
                text.Format(Str(kAllChannelText), n);
            all.AppendMenu(Flags(!named && s.common != 0 && EntryMatches(s.common, n), grey), kMidiAllOmni + n, text);
        }
        // Detach gives up the handle, so the submenu lives on in the parent menu after the local
        // CMenu ends.
        menu->AppendMenu(MF_POPUP | Flags(false, grey), reinterpret_cast<UINT_PTR>(all.Detach()), Str(kAllPortsText));
    }
    for (std::size_t p = 0; p < ports.size(); ++p) {
        const std::uint32_t mask = filter.GetChannelMask(ports[p].id);
        CMenu sub;
        sub.CreatePopupMenu();
        for (int n = 0; n <= 16; ++n) {
            CString text = Str(kAllOmniText);
            if (n > 0)
                text.Format(u"%d", n);
            const bool checked = !named && s.common == 0 && EntryMatches(mask, n);
            // Each port takes a block of 20 ids, of which 17 are used: port position 2, channel 5
            // is 40 + 40 + 5 = 85. Position 47 ends at 996, the last block below the preset ids.
            sub.AppendMenu(Flags(checked, grey), kMidiPortBase + 20 * static_cast<UINT>(p) + n, text);
        }
        menu->AppendMenu(MF_POPUP | Flags(false, grey), reinterpret_cast<UINT_PTR>(sub.Detach()), ports[p].name);
    }
    menu->AppendMenu(MF_SEPARATOR);
    // Listing presets needs a filter for the manager; a scratch one keeps the track's filter out
    // of it.
    CMidiInputFilter scratch;
    if (CPresetMgr* presets = FilterPresets(seq, &scratch)) {
        presets->LoadPresetList(false);
        CMenu sub;
        sub.CreatePopupMenu();
        const CString current = filter.GetName();
        for (int i = 0; i < presets->GetPresetCount(); ++i) {
            CString name;
            std::int32_t id = 0;
            presets->GetPresetAt(i, &name, &id);
            sub.AppendMenu(Flags(named && name == current, grey), kMidiPresetBase + static_cast<UINT>(i), name);
        }
        // An empty preset submenu is greyed rather than left out, so the menu keeps its shape.
        const bool none = sub.GetMenuItemCount() == 0;
        menu->AppendMenu(MF_POPUP | Flags(false, grey || none), reinterpret_cast<UINT_PTR>(sub.Detach()),
                         Str(kPresetsText));
        CPresetMgr::ReleasePresetMgr(presets, nullptr);
    }
    // Without a registered filter sheet there is nothing to configure with.
    if (g_sheet)
        menu->AppendMenu(Flags(false, grey), kMidiConfigure, Str(kConfigureText));
}

int ApplyMidiSourceFilterChoice(UINT id, CMidiInputFilter* filter, CSeq* seq) {
    // Checked again here because recording may have begun after the menu was built.
    if (IsRecording() || !filter)
        return 1;
    const std::vector<InPort> ports = MidiInPorts();
    // Works for both id ranges because their bases, 20 and 40, are multiples of 20. Id 85 leaves
    // 5, so bit 4, channel 5; id 60 leaves 0, which is omni.
    auto maskOf = [](UINT command) {
        const int c = static_cast<int>(command % 20) - 1;
        return c < 0 ? kOmni : 1u << c;
    };
    if (id == kMidiNone) {
        for (const InPort& p : ports)
            filter->SetChannelMask(p.id, 0);
        // Clearing the name makes text and check marks follow the masks again instead of an
        // earlier preset.
        filter->SetName(CString());
    } else if (id == kMidiConfigure) {
        if (g_sheet)
            g_sheet->EditFilter(seq, filter);
    } else if (id >= kMidiAllOmni && id < kMidiPortBase) {
        for (const InPort& p : ports)
            filter->SetChannelMask(p.id, maskOf(id));
        filter->SetName(CString());
    } else if (id >= kMidiPortBase && id < kMidiPresetBase) {
        const std::size_t chosen = (id - kMidiPortBase) / 20;
        // Choosing one port switches the others off; the masks are replaced, not added to.
        for (std::size_t p = 0; p < ports.size(); ++p)
            filter->SetChannelMask(ports[p].id, p == chosen ? maskOf(id) : 0);
        filter->SetName(CString());
    } else if (id >= kMidiPresetBase) {
        // The real filter is passed this time, since ApplyPreset is to act on it. The list is
        // loaded again because the id holds only a position in it.
        CPresetMgr* presets = FilterPresets(seq, filter);
        if (!presets)
            return 1;
        presets->LoadPresetList(false);
        CString name;
        std::int32_t presetId = 0;
        const int index = static_cast<int>(id - kMidiPresetBase);
        const bool found = presets->GetPresetAt(index, &name, &presetId);
        // The name is set only after the preset was applied, so the filter never carries the name
        // of a preset that failed to apply.
        if (found && presets->ApplyPreset(index))
            filter->SetName(name);
        // Released before the not-found return, so both outcomes let go of the manager.
        CPresetMgr::ReleasePresetMgr(presets, nullptr);
        if (!found)
            return 1;
    } else {
        return 1;
    }
    return 0;
}

int ApplyMidiSourceMenuChoice(UINT id, CTrack* track, CSeq* seq) {
    CMidiInputFilter empty;
    return ApplyMidiSourceFilterChoice(id, track ? &track->GetStrip().inputFilter : &empty, seq);
}

void BuildAudioInputMenu(CMenu* menu, CTrack* track) {
    if (!menu)
        return;
    CSeq* seq = track ? track->GetSeq() : nullptr;
    const CInPortEnum inputs(seq);
    const bool grey = IsRecording();
    const std::int32_t current = track ? track->GetStrip().input : -1;
    menu->AppendMenu(Flags(current == -1, grey), kAudioNone, Str(kNoneText));
    const std::int32_t slots = inputs.GetCount();
    const std::int32_t currentSlot = inputs.InPortIndexToSlot(current);
    // Declared outside the device loop so that it carries over. If slots 0 and 1 belong to device
    // 0, the submenu of device 1 starts at slot 2, whose command id is 4.
    std::int32_t slot = 0;
    for (std::int32_t device = 0; device < inputs.GetInputCount(); ++device) {
        CMenu sub;
        sub.CreatePopupMenu();
        // The slots of one device follow each other; the walk goes on where the last stopped.
        while (slot < slots && inputs.GetInputIndex(inputs.InPortSlotToIndex(slot)) == device) {
            const std::u16string name = inputs.GetName(inputs.InPortSlotToIndex(slot));
            sub.AppendMenu(Flags(current != -1 && slot == currentSlot, grey), kAudioSlotBase + static_cast<UINT>(slot),
                           name.c_str());
            ++slot;
        }
        menu->AppendMenu(MF_POPUP | Flags(false, grey), reinterpret_cast<UINT_PTR>(sub.Detach()),
                         inputs.GetInputName(device).c_str());
    }
}

// The result 1 while recording is a success code, so SUCCEEDED alone doesn't tell a caller whether
// the input was set; compare with 0.
HRESULT ApplyAudioInputMenuChoice(UINT id, std::int32_t* input, CSeq* seq) {
    if (!input)
        return E_POINTER;
    if (IsRecording())
        return 1;
    *input = id == kAudioNone ? -1 : CInPortEnum(seq).InPortSlotToIndex(static_cast<std::int32_t>(id) - 2);
    return 0;
}

}  // namespace track_inputs
