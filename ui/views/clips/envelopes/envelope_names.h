// The menu text and the colour of an automatable parameter, and the one stored display option
// of envelopes. Texts come from numbered strings, some formatted with a send's destination, a
// plug-in's or an instrument's name; colours from the screen colour table. User-interface
// thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"
#include "platform/ui/win_types.h"

class CTrack;
class IProjectDocument;
class ITopologyManager;
struct ConnectionAttributesEx;
struct IUnknown;

namespace envelope_ids {
inline constexpr GUID kTrackContainer = platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
inline constexpr GUID kBusContainer = platform::com::guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227");
inline constexpr GUID kClipContainer = platform::com::guidOf("6FA5C1CC-1C8D-11D4-854E-009027DC745A");
inline constexpr GUID kVolume = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
inline constexpr GUID kPan = platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
inline constexpr GUID kMute = platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
inline constexpr GUID kMidiMute = platform::com::guidOf("8F81D335-CBC4-415A-8B7D-8753144D5D7D");
inline constexpr GUID kBusVolume = platform::com::guidOf("F2E61C62-284F-11D4-8550-009027DC745A");
inline constexpr GUID kBusPan = platform::com::guidOf("F70B12D4-284F-11D4-8550-009027DC745A");
inline constexpr GUID kVelocity = platform::com::guidOf("27C8CB6B-388A-11D4-9CD2-0050DAC9CAC1");
inline constexpr GUID kController = platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
inline constexpr GUID kRpn = platform::com::guidOf("B7BDD95C-001C-11D4-8544-009027DC745A");
inline constexpr GUID kNrpn = platform::com::guidOf("B7BDD95D-001C-11D4-8544-009027DC745A");
inline constexpr GUID kPitchWheel = platform::com::guidOf("6E8D8B0F-627B-4CA0-81DE-F6712F345D54");
inline constexpr GUID kChannelPressure = platform::com::guidOf("B05FF56C-C049-4665-8ADC-570BA347D49F");
inline constexpr GUID kPlugInParameter = platform::com::guidOf("F12EFB40-5389-11D4-8ECE-00104BC92503");
inline constexpr GUID kPlugInCategory = platform::com::guidOf("934C883E-1D13-11D4-854E-009027DC745A");
inline constexpr GUID kMidiCategory = platform::com::guidOf("B7BDD966-001C-11D4-8544-009027DC745A");
inline constexpr GUID kSynthClass = platform::com::guidOf("9D76D266-608C-42F4-A902-BC5D93ECA862");
inline constexpr GUID kSurroundAngle = platform::com::guidOf("0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88");
inline constexpr GUID kSurroundSendAngle = platform::com::guidOf("33381FE0-87FB-4F44-9C17-3A604E6E2A53");
}  // namespace envelope_ids

// One effect of a container's chain, in chain order, as the naming reads it.
struct EnvelopeChainEffect {
    CLSID clsid = GUID_NULL;
    GUID instance = GUID_NULL;
    CString name;
    // The effect object, asked for its parameter descriptions; may be null.
    platform::com::ComPtr<IUnknown> object;
};

// What the naming knows of the entry's container: the track (null for a bus), its effect chain
// and the project's topology (null when absent: sends are then unnamed).
struct EnvelopeNameContext {
    CTrack* track = nullptr;
    const std::vector<EnvelopeChainEffect>* effects = nullptr;
    ITopologyManager* topology = nullptr;
    // The container's own node in the topology (its track or bus number).
    std::int32_t node = -1;
};

// The entry's menu text; sets the entry's plug-in instance number for effect parameters.
CString GetParameterName(ConnectionAttributesEx* entry, const EnvelopeNameContext& context);
// The automation library's name of a GUID; empty when the table is missing or lacks it.
CString GetNamedGuidName(const GUID& guid);
// The envelope colour of a parameter by the rules of its type (a stream's own colour, when set,
// overrides it).
COLORREF GetEnvelopeColor(IProjectDocument* document, const ConnectionAttributesEx& entry);
// The screen colour of colour-table row (number mod 15), not darkened.
COLORREF GetDefaultEnvelopeColor(std::uint32_t parameterNumber);
