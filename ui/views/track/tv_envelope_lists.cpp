/*
 * Turns a command id into a fixed list of parameter references and asks the envelope manager to
 * show each of them on all tracks. The lists are constants built by the compiler, so the spans
 * handed out stay valid for the whole run and need no copying. TVShowEnvelopeList finds its list
 * through TVEnvelopeListOf and takes an empty list as the sign of an id it does not serve.
 */
#include "ui/views/track/tv_envelope_lists.h"

#include <array>

#include "platform/com/guid.h"

namespace {

using platform::com::guidOf;

// Every entry is shown with the show-on-all-tracks flag.
constexpr std::uint32_t kShowFlag = 0x80000000u;
constexpr GUID kTVEnvMidiController = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr GUID kTVEnvTrackContainer = guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
constexpr GUID kTVEnvStripContainer = guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227");

// Being consteval, this runs only in the compiler, so the text ids cost nothing at run time.
// Entries for kTVEnvMidiController are written out in full below because that id is already a
// GUID, not text.
consteval EnvelopeParamRef Param(const char* id, std::int32_t index = -1, GUID container = {}, GUID extra = {}) {
    return EnvelopeParamRef{guidOf(id), index, container, extra, kShowFlag};
}

// The controller entry narrows kTVEnvMidiController to index 10, the MIDI standard's controller
// number for pan; the volume list does the same with 7.
constexpr std::array kTVEnvPan{
    Param("B7BDD950-001C-11D4-8544-009027DC745A"),
    EnvelopeParamRef{kTVEnvMidiController, 10, {}, {}, kShowFlag},
    Param("825E90C9-9F03-4873-85BF-94ABCD6D06D2"),
    Param("3397148B-64E8-4F21-835E-D1BC428B654E"),
    Param("F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D"),
    Param("0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88"),
    Param("CFA692BD-659F-48D1-8A4C-716B0B1E6A9B"),
    Param("F70B12D4-284F-11D4-8550-009027DC745A", -1, kTVEnvStripContainer),
};
constexpr std::array kTVEnvVolume{
    Param("B7BDD94F-001C-11D4-8544-009027DC745A"),
    EnvelopeParamRef{kTVEnvMidiController, 7, {}, {}, kShowFlag},
    Param("F2E61C62-284F-11D4-8550-009027DC745A", -1, kTVEnvStripContainer),
};
constexpr std::array kTVEnvSends{
    Param("934C883C-1D13-11D4-854E-009027DC745A"), Param("E7C35994-2A89-11D4-8552-009027DC745A"),
    Param("638B2CDA-96FB-412B-81E0-CB9898B6AEBC"), Param("50EF9480-CDBF-4F40-B211-9B22938D6ADA"),
    Param("897B6960-9F58-46B0-A75E-C53EF4439D0F"), Param("33381FE0-87FB-4F44-9C17-3A604E6E2A53"),
    Param("B49E23AE-221F-4531-9A15-DD636211DF28"),
};
constexpr std::array kTVEnvOther{
    Param("F12EFB40-5389-11D4-8ECE-00104BC92503", -1, {}, guidOf("934C883E-1D13-11D4-854E-009027DC745A")),
};
constexpr std::array kTVEnvMute{
    Param("B7BDD951-001C-11D4-8544-009027DC745A", -1, kTVEnvTrackContainer),
    Param("8F81D335-CBC4-415A-8B7D-8753144D5D7D", -1, kTVEnvTrackContainer),
};
// Here the controller entry keeps index -1 instead of naming one controller, as the pan and volume
// entries do.
constexpr std::array kTVEnvMidi{
    EnvelopeParamRef{kTVEnvMidiController, -1, {}, {}, kShowFlag},
    Param("27C8CB6B-388A-11D4-9CD2-0050DAC9CAC1"),
    Param("B7BDD95C-001C-11D4-8544-009027DC745A"),
    Param("B7BDD95D-001C-11D4-8544-009027DC745A"),
    Param("6E8D8B0F-627B-4CA0-81DE-F6712F345D54"),
    Param("B05FF56C-C049-4665-8ADC-570BA347D49F"),
};

}  // namespace

// The labels must stay in step with the command range in the header. For example, 33557 gives the
// seven entries of kTVEnvSends.
std::span<const EnvelopeParamRef> TVEnvelopeListOf(std::uint32_t id) {
    switch (id) {
    case 33555: return kTVEnvPan;
    case 33556: return kTVEnvVolume;
    case 33557: return kTVEnvSends;
    case 33558: return kTVEnvOther;
    case 33559: return kTVEnvMute;
    case 33560: return kTVEnvMidi;
    default: return {};
    }
}

bool TVShowEnvelopeList(IEnvelopeManager* manager, std::uint32_t id) {
    const std::span<const EnvelopeParamRef> list = TVEnvelopeListOf(id);
    // A list added later must hold at least one entry, or its command would be refused like an
    // unknown id.
    if (!manager || list.empty())
        return false;
    for (const EnvelopeParamRef& parameter : list)
        manager->ShowEnvelopesOnAllTracks(parameter);
    // True says that each parameter was requested, not that some track had an envelope to show.
    return true;
}
