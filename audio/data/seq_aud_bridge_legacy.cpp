// The effect lists that older project bodies and work files carry for buses,
// tracks and hardware outputs. Current bodies write each list empty.
#include "audio/data/seq_aud_bridge.h"

#include "interfaces/audio_bus.h"
#include "interfaces/fx_chain.h"
#include "interfaces/topology_manager.h"
#include "model/seq/fx_chain_records.h"
#include "model/seq/project_body_helpers.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/topo_config.h"
#include "model/seq/track.h"
#include "platform/com/stream.h"

namespace {

constexpr std::uint32_t kListEnd = 0x7FFFFFFF;
constexpr std::int32_t kResultDone = 21;
constexpr std::int32_t kResultMissing = 11;
constexpr std::int32_t kResultCutShort = 4;
// Where a list's plug-ins sit, for the report of missing items.
constexpr std::uint32_t kTrackPlace = 26820;
constexpr std::uint32_t kBusPlace = 26821;
constexpr std::uint32_t kOutputPlace = 26822;

// False on a short read: the list is cut off there.
bool ReadWord(IStream* reader, std::uint32_t* value) {
    std::uint8_t bytes[4] = {};
    ULONG got = 0;
    if (reader == nullptr || FAILED(reader->Read(bytes, sizeof bytes, &got)) || got != sizeof bytes)
        return false;
    *value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
             static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return true;
}

// Reads the entry's plug-in list; its result joins the project's results
// and, unless it is a success, becomes the list's.
bool ReadPlugIns(CSeq* project, IStream* reader, IFxChain* chain, std::uint32_t place,
                 std::int32_t number, std::int32_t remapMode, BOOL variant, std::uint32_t flags,
                 std::int32_t* result) {
    std::int32_t entry = LoadFxChain(project, reader, chain, place, number, remapMode, variant, flags);
    if (project != nullptr)
        entry = project->AddFileResult(entry);
    if (entry != kResultDone)
        *result = entry;
    // A list cut inside an entry cannot be read further.
    return entry != kResultCutShort;
}

// The effects chain of the bus under a graph id; null when the id names no
// bus or the bus keeps no chain. The list's plug-ins are then read past and
// reported missing.
IFxChain* BusChain(CSeq* project, std::int32_t id) {
    ITopologyManager* topology = project != nullptr ? project->GetTopology() : nullptr;
    IAudioBus* bus = nullptr;
    if (id == -1 || topology == nullptr || FAILED(topology->GetBus(id, &bus)) || bus == nullptr)
        return nullptr;
    return bus->GetFxChain();
}

}  // namespace

std::int32_t CSeqAudBridge::ReadLegacyEffectLists(IStream* reader, BOOL variant) {
    const std::int32_t buses = ReadLegacyBusEffects(reader, variant);
    if (buses < 9)
        return buses;
    return ReadLegacyTrackEffects(reader, variant);
}

std::int32_t CSeqAudBridge::ReadLegacyBusEffects(IStream* reader, BOOL variant) {
    std::int32_t result = kResultDone;
    for (;;) {
        std::uint32_t n = 0, unused = 0, bus = 0;
        if (!ReadWord(reader, &n))
            return kResultMissing;
        if (n == kListEnd)
            return result;
        if (!ReadWord(reader, &unused) || !ReadWord(reader, &bus))
            return kResultMissing;
        // The entry records which output the bus fed; a bus that cannot be
        // rebuilt keeps the routing the aux records gave it.
        (void)RestoreTopoConnections2(m_seq, static_cast<std::int32_t>(n), nullptr,
                                      static_cast<std::int32_t>(bus));
        IFxChain* chain = BusChain(m_seq, GetSavedAuxBusId(static_cast<std::int32_t>(n)));
        if (!ReadPlugIns(m_seq, reader, chain, kBusPlace, static_cast<std::int32_t>(n) + 1, 1,
                         variant, 0, &result))
            return result;
    }
}

std::int32_t CSeqAudBridge::ReadLegacyOutputEffects(IStream* reader, BOOL variant) {
    std::int32_t result = kResultDone;
    for (;;) {
        std::uint32_t n = 0, output = 0;
        if (!ReadWord(reader, &n))
            return kResultMissing;
        if (n == kListEnd)
            return result;
        if (!ReadWord(reader, &output))
            return kResultMissing;
        IFxChain* chain = BusChain(m_seq, GetSavedOutputBusId(static_cast<std::int32_t>(output)));
        if (!ReadPlugIns(m_seq, reader, chain, kOutputPlace, static_cast<std::int32_t>(n), 2,
                         variant, 0, &result))
            return result;
    }
}

std::int32_t CSeqAudBridge::ReadLegacyTrackEffects(IStream* reader, BOOL variant) {
    std::int32_t result = kResultDone;
    const bool current = m_seq != nullptr && m_seq->GetFileVersion(0) >= CSeq::kFirstCurrentMajor;
    for (;;) {
        std::uint32_t n = 0, unused = 0;
        if (!ReadWord(reader, &n))
            return kResultMissing;
        if (n == kListEnd)
            return result;
        if (!ReadWord(reader, &unused))
            return kResultMissing;
        CTrack* track = nullptr;
        if (m_seq != nullptr)
            MapLegacyTrackNumber(m_seq, static_cast<std::int32_t>(n), &track, TRUE);
        if (track == nullptr || !track->GetStrip().HasAudioSource())
            return kResultMissing;
        IFxChain* chain = nullptr;  // the strip's own
        track->GetStrip().GetFxContainer(&chain, TRUE, m_seq);
        if (!ReadPlugIns(m_seq, reader, chain, kTrackPlace, static_cast<std::int32_t>(n) + 1,
                         2, variant, current ? kFxLoadStateNow : 0, &result))
            return result;
    }
}

BOOL CSeqAudBridge::WriteLegacyEffectList(IStream* writer) {
    const std::uint8_t end[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    ULONG put = 0;
    return writer != nullptr && SUCCEEDED(writer->Write(end, sizeof end, &put)) && put == sizeof end
               ? TRUE
               : FALSE;
}
