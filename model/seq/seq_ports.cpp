// A project's side of the engine's output ports: what its tracks use of
// each port, the ports' properties, and its system-exclusive banks.
#include <algorithm>
#include <map>
#include <vector>

#include "interfaces/midi_out_ports.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"

namespace {

// Channel 10, where General MIDI plays its drums.
constexpr std::uint8_t kDrumChannel = 9;

// Marks one event in a port's tables, where bit n of each mask stands for channel n, so channel 9
// sets 0x0200. Every event marks its channel; a patch change also marks its patch, and a note
// marks its key only on the drum channel. The caller decides the channel, which may differ from
// the event's own.
void NoteUse(MidiPortUsage& usage, std::uint8_t channel, const CEvent& event) {
    const auto bit = static_cast<std::uint16_t>(1u << channel);
    usage.channels |= bit;
    switch (event.GetKind()) {
    case CEvent::PATCH:
        usage.patches[event.GetPatchNumber() & 0x7F] |= bit;
        break;
    case CEvent::NOTE:
        if (channel == kDrumChannel)
            usage.drumKeys[event.GetKey() & 0x7F] |= bit;
        break;
    default:
        break;
    }
}

}  // namespace

// Rebuilds the usage of all this project's ports from scratch and hands it over in one call. Ports
// that no ordinary track is assigned to are absent from the list, and with no such tracks the list
// is empty but still sent.
void CSeq::ResetPortUsage() {
    IMidiOutPorts* ports = GetMidiOutPorts();
    if (!ports)
        return;
    std::map<std::int32_t, MidiPortUsage> byPort;
    for (auto& [id, track] : m_tracks) {
        const CStrip& strip = track->GetStrip();
        if (track->IsSpecial() || strip.port < 0)
            continue;
        // The map's first access creates a zeroed entry, so tracks sharing a port add their bits
        // to one table.
        MidiPortUsage& usage = byPort[strip.port];
        usage.port = strip.port;
        // A track on a channel of its own plays every event there.
        const bool forced = strip.channel >= 0 && strip.channel < 16;
        if (forced) {
            const auto bit = static_cast<std::uint16_t>(1u << strip.channel);
            usage.channels |= bit;
            // The strip's patch counts only when the channel is known, since otherwise there is no
            // bit to record it under. Channel 3 with patch 5 sets 0x0008 in patches[5], even if
            // the track holds no events.
            if (strip.patch >= 0 && strip.patch < 128)
                usage.patches[strip.patch] |= bit;
        }
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (!stream)
                continue;
            const std::int32_t count = stream->GetEventCount();
            for (std::int32_t e = 0; e < count; ++e) {
                const CEvent* event = stream->GetEvent(e);
                if (!event || !event->IsChannelKind())
                    continue;
                const auto channel =
                    forced ? static_cast<std::uint8_t>(strip.channel) : event->GetChannel();
                NoteUse(usage, channel, *event);
            }
        }
    }
    std::vector<MidiPortUsage> tables;
    tables.reserve(byPort.size());
    for (auto& [port, usage] : byPort)
        tables.push_back(usage);
    ports->SetPortUsage(this, tables);
}

bool CSeq::HasPortWithProperty(std::uint32_t property) {
    IMidiOutPorts* ports = GetMidiOutPorts();
    if (!ports)
        return false;
    const std::int32_t count = ports->GetMidiOutPortCount(this);
    for (std::int32_t port = 0; port < count; ++port)
        if (ports->PortHasProperty(this, port, property))
            return true;
    return false;
}

// Builds tables for each port that caches patches and asks the port to load them. One refusal
// turns the result to FALSE but the remaining ports are still tried; having no port service counts
// as success.
BOOL CSeq::CachePatches() {
    IMidiOutPorts* ports = GetMidiOutPorts();
    if (!ports)
        return TRUE;
    const std::int32_t count = ports->GetMidiOutPortCount(this);
    BOOL ok = TRUE;
    for (std::int32_t port = 0; port < count; ++port) {
        if (!ports->PortHasProperty(this, port, kMidiPortCachesPatches))
            continue;
        MidiPortUsage tables;
        tables.port = port;
        for (auto& [id, track] : m_tracks) {
            const CStrip& strip = track->GetStrip();
            if (track->IsSpecial() || strip.port != port)
                continue;
            const bool own = strip.channel >= 0 && strip.channel < 16;
            // Unlike ResetPortUsage, a track without its own channel claims all sixteen here,
            // whatever channels its events carry. A change to patch 12 on it sets patches[12] to
            // 0xFFFF, while on channel 3 it would add only 0x0008. Drum keys are gathered only
            // from tracks set to the drum channel.
            const auto channels = own ? static_cast<std::uint16_t>(1u << strip.channel) : std::uint16_t{0xFFFF};
            tables.channels |= channels;
            if (own && strip.patch >= 0 && strip.patch < 128)
                tables.patches[strip.patch] |= channels;
            for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
                CStream* stream = track->GetStreamAt(s);
                const std::int32_t events = stream ? stream->GetEventCount() : 0;
                for (std::int32_t e = 0; e < events; ++e) {
                    const CEvent* event = stream->GetEvent(e);
                    if (!event)
                        continue;
                    if (event->GetKind() == CEvent::PATCH)
                        tables.patches[event->GetPatchNumber() & 0x7F] |= channels;
                    else if (event->GetKind() == CEvent::NOTE && own && strip.channel == kDrumChannel)
                        tables.drumKeys[event->GetKey() & 0x7F] |= channels;
                }
            }
        }
        if (!ports->CachePortPatches(this, port, tables))
            ok = FALSE;
    }
    return ok;
}

// Answers 1 or 0, not the number of such ports; a null project gives 0.
std::int32_t CountPatchCachingPorts(CSeq* seq) {
    return seq && seq->HasPortWithProperty(kMidiPortCachesPatches) ? 1 : 0;
}

// Takes ownership of the bank whatever the outcome: a refused one is destroyed when the parameter
// goes. Numbers must lie from 0 to below the limit and be free, so an existing bank is never
// replaced.
bool CSeq::AddSysxBank(std::unique_ptr<ISysxBank> bank) {
    if (!bank)
        return false;
    const std::int32_t number = bank->GetNumber();
    if (number < 0 || number >= ISysxBank::kSysxBankLimit || m_sysxBanks.count(number))
        return false;
    m_sysxBanks.emplace(number, std::move(bank));
    return true;
}

// The map keeps ownership, so the returned pointer lasts only until that bank is removed.
ISysxBank* CSeq::FindSysxBank(std::int32_t number) const {
    const auto it = m_sysxBanks.find(number);
    return it == m_sysxBanks.end() ? nullptr : it->second.get();
}

std::unique_ptr<ISysxBank> CSeq::RemoveSysxBank(std::int32_t number) {
    const auto it = m_sysxBanks.find(number);
    if (it == m_sysxBanks.end())
        return nullptr;
    // The bank is moved out before the entry is erased, because erasing would otherwise destroy
    // it.
    std::unique_ptr<ISysxBank> bank = std::move(it->second);
    m_sysxBanks.erase(it);
    return bank;
}

// Sends the marked banks in ascending number order and stops at the first result other than done,
// which the caller receives. With nothing to send the result is done.
std::int32_t CSeq::SendAutoSendBanks(ISysxSend* progress) {
    for (auto& [number, bank] : m_sysxBanks) {
        if (!bank->IsAutoSend())
            continue;
        const std::int32_t result = bank->Send(progress);
        if (result != ISysxBank::kSendDone)
            return result;
    }
    return ISysxBank::kSendDone;
}
