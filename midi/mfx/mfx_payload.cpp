/*
 * Checks buffer payloads and turns channel records into project events, with no state of its own.
 * The buffer helpers take a byte count, accept null and read no further than that count.
 * ToChannelEvent switches on the record's type and leaves the time for the caller to set.
 */
#include "midi/mfx/mfx_payload.h"

#include <cstring>

#include "model/events/event.h"

namespace mfx_payload {

namespace {

// The index counts 16-bit units, not bytes. memcpy lets the text start at an odd address.
char16_t UnitAt(const std::uint8_t* bytes, std::uint32_t index) {
    char16_t unit;
    std::memcpy(&unit, bytes + 2 * std::size_t{index}, sizeof unit);
    return unit;
}

std::uint8_t Data7(std::uint8_t v) {
    return v & 0x7F;
}

}  // namespace

bool IsWholeSysx(const std::uint8_t* bytes, std::uint32_t size) {
    return bytes && size >= 2 && bytes[0] == 0xF0 && bytes[size - 1] == 0xF7;
}

// An odd last byte is ignored: size 5 gives units 0 and 1, and sizes 0 and 1 hold no terminator.
bool HasTerminatedText(const std::uint8_t* bytes, std::uint32_t size) {
    if (!bytes)
        return false;
    for (std::uint32_t i = 0; i < size / 2; ++i) {
        if (UnitAt(bytes, i) == 0)
            return true;
    }
    return false;
}

std::u16string ReadText(const std::uint8_t* bytes, std::uint32_t size) {
    std::u16string text;
    if (!bytes)
        return text;
    for (std::uint32_t i = 0; i < size / 2; ++i) {
        const char16_t unit = UnitAt(bytes, i);
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

std::int32_t NoteDuration(const CEvent& note) {
    // Joins four bytes, lowest first: 80 07 00 00 gives 0x780 = 1920 ticks. Each byte is widened
    // to unsigned before its shift, so a high bit in d[3] does not overflow an int.
    const std::uint8_t* d = note.GetData() + 4;  // data word 1
    return static_cast<std::int32_t>(std::uint32_t{d[0]} | std::uint32_t{d[1]} << 8 |
                                     std::uint32_t{d[2]} << 16 | std::uint32_t{d[3]} << 24);
}

CEvent ToChannelEvent(const MfxEvent& r) {
    // Cut to four bits before it is combined with the kind, so a channel of 0x13 becomes 3 and
    // leaves the kind's upper bits alone.
    const std::uint8_t channel = r.channel & 0x0F;
    auto make = [channel](std::uint8_t kind) {
        return CEvent(static_cast<std::uint8_t>(kind | channel));
    };
    switch (r.type) {
        case kMfxNote: {
            CEvent e = make(CEvent::NOTE);
            e.SetKey(Data7(r.note.key));
            e.SetVelocity(Data7(r.note.velocity));
            e.SetDuration(r.note.duration);
            return e;
        }
        case kMfxKeyAftertouch: {
            CEvent e = make(CEvent::KEYAFT);
            e.SetKey(Data7(r.key.first));
            e.SetPressure(Data7(r.key.second));
            return e;
        }
        case kMfxController: {
            CEvent e = make(CEvent::CONTROL);
            e.SetControlNumber(Data7(r.key.first));
            e.SetControlValue(Data7(r.key.second), 0);
            return e;
        }
        case kMfxPatch: {
            CEvent e = make(CEvent::PATCH);
            const std::int16_t bank = r.patch.bank;
            e.SetPatch(Data7(r.patch.patch), r.patch.bankSelectMethod,
                       bank < 0 ? std::int16_t{-1} : static_cast<std::int16_t>(bank & 0x3FFF));
            return e;
        }
        case kMfxChannelAftertouch: {
            CEvent e = make(CEvent::CHANAFT);
            e.SetPressure(Data7(r.channelAftertouch.pressure));
            return e;
        }
        case kMfxWheel: {
            CEvent e = make(CEvent::WHEEL);
            const std::int16_t wheel = r.wheel;
            // Moves the signed range to 0..16383: -8192 gives 0, 0 gives 8192, 8191 gives 16383.
            // PushSeqEvent subtracts the same 8192.
            e.SetWheelValue((wheel + 8192) & 0x3FFF);
            return e;
        }
        case kMfxRpn:
        case kMfxNrpn: {
            CEvent e = make(r.type == kMfxRpn ? CEvent::RPN : CEvent::NRPN);
            const std::uint16_t number = r.parameter.number;
            const std::uint16_t value = r.parameter.value;
            e.SetControlNumber(number & 0x3FFF);
            e.SetControlValue(value & 0x3FFF, 0);
            return e;
        }
        default:
            return CEvent();
    }
}

}  // namespace mfx_payload
