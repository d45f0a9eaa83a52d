/*
 * Finds the latest state-setting events at or before a position and queues them there. ChaseEvents
 * walks each stream backwards from the position, ChaseKey gives an event its slot, and InsertLater
 * keeps one event per slot in a table shared by the streams. Queuing waits until the streams are
 * gathered, so a slot yields one event.
 */
#include "midi/playback/event_chase.h"

#include <algorithm>
#include <map>

#include "midi/playback/play_project.h"
#include "midi/playback/track_queue_set.h"
#include "model/events/event.h"

namespace {

struct ChaseEntry {
    CEvent event;
    std::int32_t tick;
    IPlayTrack* track;
};

void InsertLater(std::map<std::uint32_t, ChaseEntry>& table, std::uint32_t key, const CEvent& event,
                 std::int32_t tick, IPlayTrack* track) {
    // Only a strictly later tick replaces an entry. As streams are walked backwards, the last of
    // several events at one tick is met first and stays.
    auto it = table.find(key);
    if (it == table.end())
        table.emplace(key, ChaseEntry{event, tick, track});
    else if (tick > it->second.tick)
        it->second = ChaseEntry{event, tick, track};
}

}  // namespace

// The top hex digit separates the kinds, and 0 means not chased. Controller 7 on port 1, channel 2
// gives 0x30070102.
std::uint32_t ChaseKey(const CEvent& event, std::int32_t port, std::int32_t channel,
                       bool usesNotes) {
    const std::uint32_t p = static_cast<std::uint32_t>(port) & 0xFF;
    const std::uint32_t c = static_cast<std::uint32_t>(channel) & 0x0F;
    switch (event.GetKind()) {
        case CEvent::PATCH:
            return 0x10000000u + p * 0x100 + c;
        case CEvent::WHEEL:
            return 0x20000000u + p * 0x100 + c;
        case CEvent::CONTROL: {
            const std::int32_t number = event.GetControlNumber();
            // From 120 on, MIDI defines channel mode messages such as All Notes Off, not lasting
            // values.
            if (number < 0 || number >= 120)
                return 0;
            return 0x30000000u + static_cast<std::uint32_t>(number) * 0x10000 + p * 0x100 + c;
        }
        case CEvent::NOTE:
            if (!usesNotes)
                return 0;
            return 0x40000000u + std::uint32_t{event.GetKey()} * 0x10000 + p * 0x100 + c;
        case CEvent::RPN:
        case CEvent::NRPN: {
            const std::uint32_t number =
                static_cast<std::uint32_t>(event.GetControlNumber()) & 0x3FFF;
            const std::uint32_t base = event.GetKind() == CEvent::RPN ? 0x50000000u : 0x60000000u;
            // Port and channel take the low 12 bits here, so the largest number, 0x3FFF x 0x1000 =
            // 0x3FFF000, stays below the kind's digit.
            return base + number * 0x1000 + p * 0x10 + c;
        }
        default:
            return 0;
    }
}

void ChaseEvents(std::int32_t position, const std::vector<IPlayStream*>& streams,
                 CTrackQueueSet& queues, bool playing) {
    IPlayProject* project = queues.GetProject();
    std::map<std::uint32_t, ChaseEntry> table;
    for (IPlayStream* stream : streams) {
        IPlayTrack* track = stream ? stream->GetOwnerTrack() : nullptr;
        if (!track)
            continue;
        if (position < track->GetTimeOffset() + stream->GetStartTick())
            break;
        const std::int32_t port = track->GetOutputPort();
        const std::int32_t count = stream->GetEventCount();
        if (port < 0 || count == 0 || !stream->IsMidiStream())
            continue;
        if (playing && stream->GetControllerEventCount() > 0)
            continue;
        const std::int32_t forced = track->GetChannel();

        // The play position is the first event at or after the position; the
        // events at the position itself count too.
        std::int32_t index = std::clamp(stream->GetPlayPosition(), 0, count - 1);
        std::int32_t tick = 0;
        // Steps forward, then back, to the last event not after the position: ticks 0, 480, 960
        // and position 500 end at index 1. An index of -1 means there is none, and the gathering
        // loop does not run.
        while (index + 1 < count) {
            stream->GetEventAndTick(index + 1, &tick);
            if (tick > position)
                break;
            ++index;
        }
        while (index >= 0) {
            stream->GetEventAndTick(index, &tick);
            if (tick <= position)
                break;
            --index;
        }
        for (; index >= 0; --index) {
            const CEvent& event = stream->GetEventAndTick(index, &tick);
            if (track->IsMutedAt(tick))
                continue;
            const std::int32_t channel = forced >= 0 ? forced : event.GetChannel();
            const bool usesNotes = event.GetKind() == CEvent::NOTE && project &&
                                   project->UsesNotesAsControllers(port, channel);
            const std::uint32_t key = ChaseKey(event, port, channel, usesNotes);
            if (key != 0)
                InsertLater(table, key, event, tick, track);
        }

        const std::int32_t patch = track->GetPatch();
        if (patch != -1) {
            CEvent own(CEvent::PATCH);
            own.SetPatch(static_cast<std::uint8_t>(patch),
                         static_cast<std::uint8_t>(track->GetBankMethod()),
                         static_cast<std::int16_t>(track->GetBank()));
            // Entered at tick 0, so a patch event already found at tick 0 or later keeps the slot.
            InsertLater(table, ChaseKey(own, port, forced >= 0 ? forced : 0, false), own, 0, track);
        }
    }
    // The map runs in key order, so patches are queued first, then wheel, controllers, notes, RPNs
    // and NRPNs.
    for (auto& [key, entry] : table)
        queues.QueueEvent(entry.track, position, entry.event);
}
