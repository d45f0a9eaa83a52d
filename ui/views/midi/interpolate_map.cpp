/*
 * Rescales one event's values from filter 1's ranges onto filter 2's. InterpolateEvent fetches
 * both records, picks the ranges by the event's kind and sends each value through MapRange. Keys
 * take a detour through MapKey, which also settles the spelling. The channel is mapped last, for
 * the kinds that leave the switch by break.
 */
#include "ui/views/midi/interpolate_map.h"

#include "model/events/event.h"
#include "model/time/xtime.h"
#include "ui/views/midi/evt_filter.h"

// For example, 64 from 0..127 onto 0..100 gives 0 + 100 * 64 / 127 = 50. Onto the reversed target
// 100..0 the span is -100, the quotient truncates to -50 and the result is again 50.
std::uint32_t MapRange(std::uint32_t value, std::uint32_t fromLow, std::uint32_t fromHigh,
                       std::uint32_t toLow, std::uint32_t toHigh) {
    // Equal source bounds would divide by zero below.
    if (fromLow == fromHigh || toLow == toHigh)
        return toLow;
    // Each difference fits 33 signed bits, their product does not fit 64: 128-bit arithmetic.
    const __int128 span = static_cast<__int128>(toHigh) - toLow;
    const __int128 offset = static_cast<__int128>(value) - fromLow;
    const __int128 width = static_cast<__int128>(fromHigh) - fromLow;
    const __int128 result = static_cast<__int128>(toLow) + span * offset / width;
    // A negative result wraps modulo 2^32, so a caller that casts back to a signed 32-bit value
    // gets the negative number again.
    return static_cast<std::uint32_t>(static_cast<unsigned __int128>(result));
}

namespace {

struct Ranges {
    const EVENT_FILTER& source;
    const EVENT_FILTER& target;
    std::uint32_t Map(std::uint32_t value, int range) const {
        return MapRange(value, source.ranges[range].low, source.ranges[range].high,
                        target.ranges[range].low, target.ranges[range].high);
    }
};

std::uint32_t MappedDurationTicks(const CEvent& note) {
    CXTime length;
    note.GetDurationTime(length, false);
    // The low 16 bits are a fraction of a tick; the shift drops them.
    return static_cast<std::uint32_t>(length.GetTicks64() >> 16);
}

// The key of a note or key aftertouch through a key range. The bound words are cut to their
// key byte on copies; the shared records keep their spelling bits.
void MapKey(CEvent& event, const Ranges& r, int range) {
    const FILTER_RANGE& targetWords = r.target.ranges[range];
    // Compares the uncut words, so the spelling bits have to agree too before the target counts as
    // a single key.
    const bool oneKey = targetWords.low == targetWords.high;
    const auto targetSpelling = static_cast<std::uint8_t>((targetWords.low >> 8) & 0xFF);
    EVENT_FILTER source = r.source;
    EVENT_FILTER target = r.target;
    for (EVENT_FILTER* f : {&source, &target}) {
        f->ranges[range].low &= 0xFF;
        f->ranges[range].high &= 0xFF;
    }
    const std::uint8_t oldKey = event.GetKey();
    const std::uint8_t spelling = event.GetNoteFlags();
    std::uint8_t newKey;
    if (target.ranges[range].low & kAnyOctaveFlag) {
        // Keeps the octave and replaces the pitch class: key 64 with class 2 becomes 60 + 2 = 62.
        // The source range plays no part here.
        newKey = static_cast<std::uint8_t>(oldKey / 12 * 12 + (target.ranges[range].low & 0x7F));
    } else {
        newKey = static_cast<std::uint8_t>(MapRange(oldKey, source.ranges[range].low,
                                                    source.ranges[range].high,
                                                    target.ranges[range].low,
                                                    target.ranges[range].high));
    }
    event.SetKey(newKey);
    // The spelling starts out cleared. A single target key brings its own, and otherwise the old
    // one returns only when the pitch class is unchanged: 61 to 73 keeps it, 61 to 62 leaves 0.
    event.SetNoteFlags(0);
    if (oneKey)
        event.SetNoteFlags(targetSpelling);
    else if (event.GetKey() % 12 == oldKey % 12)
        event.SetNoteFlags(spelling);
}

}  // namespace

void InterpolateEvent(CEvent* event) {
    const EVENT_FILTER* source = GetEventFilter(1);
    const EVENT_FILTER* target = GetEventFilter(2);
    if (!event || !source || !target)
        return;
    const Ranges r{*source, *target};
    CEvent& e = *event;
    switch (e.GetKind()) {
        case CEvent::CONTROL:
            e.SetControlNumber(static_cast<std::int32_t>(r.Map(e.GetControlNumber(), kRangeCtrlNumber)));
            e.SetControlValue(static_cast<std::int32_t>(r.Map(e.GetControlValue(), kRangeCtrlValue)), 0);
            break;
        case CEvent::PATCH: {
            // Read as signed, so a patch byte of 0xFF enters the mapping as -1, which is
            // 4294967295 unsigned.
            const auto patch = static_cast<std::int8_t>(e.GetPatchNumber());
            const auto mapped = r.Map(static_cast<std::uint32_t>(std::int32_t{patch}), kRangePatch);
            // The bank range counts one above the bank number, so bank -1 is mapped as 0 instead
            // of wrapping to the largest unsigned value; the 1 comes off again afterwards.
            const auto bank = static_cast<std::int32_t>(
                r.Map(static_cast<std::uint32_t>(e.GetBank() + 1), kRangeBank)) - 1;
            e.SetPatch(static_cast<std::uint8_t>(mapped), e.GetBankMethod(),
                       static_cast<std::int16_t>(bank));
            break;
        }
        case CEvent::CHANAFT:
            e.SetPressure(static_cast<std::uint8_t>(r.Map(e.GetPressure(), kRangeChanAft)));
            break;
        case CEvent::WHEEL: {
            const std::uint8_t* d = e.GetData();
            // Joins two seven-bit halves, low one first: bytes 0 and 64 give 8192.
            const std::uint32_t value = std::uint32_t{d[1]} * 128 + d[0];
            e.SetWheelValue(static_cast<std::uint16_t>(r.Map(value, kRangeWheel)));
            break;
        }
        case CEvent::KEYAFT: {
            MapKey(e, r, kRangeKeyAftKey);
            e.SetPressure(static_cast<std::uint8_t>(r.Map(e.GetPressure(), kRangeKeyAftPressure)));
            break;
        }
        case CEvent::WAVE:
            e.SetVelocity(static_cast<std::uint8_t>(r.Map(e.GetVelocity(), kRangeNoteVel)));
            // Leaves before the channel step, so a wave event keeps its channel.
            return;
        case CEvent::RPN:
        case CEvent::NRPN: {
            const bool rpn = e.GetKind() == CEvent::RPN;
            int flag = 0;
            // The flag read along with the value is handed back as it was; only the number and the
            // value are rescaled.
            const std::int32_t value = e.GetControlValue(&flag);
            e.SetControlNumber(static_cast<std::int32_t>(
                r.Map(e.GetControlNumber(), rpn ? kRangeRpnNumber : kRangeNrpnNumber)));
            e.SetControlValue(static_cast<std::int32_t>(
                r.Map(value, rpn ? kRangeRpnValue : kRangeNrpnValue)), flag);
            break;
        }
        case CEvent::NOTE:
            MapKey(e, r, kRangeNoteKey);
            e.SetVelocity(static_cast<std::uint8_t>(r.Map(e.GetVelocity(), kRangeNoteVel)));
            e.SetDuration(static_cast<std::int32_t>(r.Map(MappedDurationTicks(e), kRangeNoteDur)));
            break;
        default:
            return;
    }
    e.SetChannel(static_cast<std::uint8_t>(r.Map(e.GetChannel(), kRangeChannel)));
}
