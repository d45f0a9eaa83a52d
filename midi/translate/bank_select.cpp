/*
 * Converts between a patch event that carries a bank and a bank method, and the separate
 * controller and program messages that express the same choice. FoldBankSelectIntoPatch gathers
 * such messages from a stream into one patch; ExpandPatchToEvents, SendPatchMessages and
 * LayOutPatchMessages go the other way, to events, to a port and to events with ticks of their
 * own. Bank messages come before the program change, and with two controllers the MSB comes before
 * the LSB, the order in which the folding search expects them.
 */
#include "midi/translate/bank_select.h"

#include <algorithm>
#include <vector>

#include "model/events/event.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/stream.h"

namespace {

constexpr std::uint8_t kBankMsbController = 0;
constexpr std::uint8_t kBankLsbController = 32;
// Patch number of an event that selects a bank only: no program change is made for it.
constexpr std::uint8_t kNoPatch = 0xFF;
// Fourteen bits, seven in each controller: 127 * 128 + 127.
constexpr std::int32_t kMaxBank = 16383;

// Walks back from `from` to the first event more than `window` ticks older
// than `tick` and answers the index of the first match, or -1. A note walked
// over keeps every later find in the stream (`remove` is cleared).
template <typename Match>
std::int32_t FindBankSelectBefore(CStream* stream, std::int32_t from, std::int32_t tick,
                                  std::int32_t window, bool& remove, Match match) {
    // `remove` belongs to the caller and is shared by its searches, so a note passed in one search
    // still counts in the next. Notes matter because they sound with the bank chosen before them,
    // and deleting that choice would change them.
    for (std::int32_t k = from; k >= 0; --k) {
        std::int32_t at = 0;
        const CEvent* e = stream->GetEventAndTick(k, &at);
        // Subtracted in 64 bits so that ticks far apart cannot overflow. An event exactly `window`
        // ticks older is still looked at.
        if (static_cast<std::int64_t>(tick) - at > window)
            return -1;
        if (match(*e))
            return k;
        if (e->GetKind() == CEvent::NOTE)
            remove = false;
    }
    return -1;
}

CEvent ChannelEvent(std::uint8_t kind, std::uint8_t channel, std::int32_t first,
                    std::int32_t second, const CEvent& timeOf) {
    CEvent e(static_cast<std::uint8_t>(kind | channel), first, second);
    e.SetTime(timeOf.GetTime(nullptr));
    return e;
}

// The event gets bank -1, so expanding or sending it later yields the program change alone and no
// further bank message.
CEvent ProgramChange(std::uint8_t channel, std::int32_t program, const CEvent& timeOf) {
    CEvent e = ChannelEvent(CEvent::PATCH, channel, -1, 0, timeOf);
    e.SetPatch(static_cast<std::uint8_t>(program & 0x7F), 0, -1);
    return e;
}

// The single bank message of methods 1 to 3 as (controller, value), or a
// program change when the controller is -1.
struct BankMessage {
    std::int32_t controller;
    std::int32_t value;
};

// Controller 32 takes the upper seven bits of a bank above 127, so bank 640 and bank 5 both send
// 5. The program form adds 100 and stops at 127: bank 3 gives 103, bank 40 gives 127. Callers
// handle the two-controller method themselves, as it would end up in the default case here.
BankMessage SingleBankMessage(std::int32_t method, std::int32_t bank) {
    switch (method) {
        case kBankMethodController0:
            return {kBankMsbController, bank & 0x7F};
        case kBankMethodController32:
            return {kBankLsbController, bank > 127 ? (bank >> 7) & 0x7F : bank & 0x7F};
        default:
            return {-1, std::min(bank + 100, 127) & 0x7F};
    }
}

// Status in the lowest byte, then the two data bytes, each masked to seven bits: 0xB0 with 32 and
// 104 gives 0x6820B0.
std::uint32_t PackBankMessage(std::uint32_t status, std::int32_t first, std::int32_t second) {
    return status | (static_cast<std::uint32_t>(first) & 0x7F) << 8 |
           (static_cast<std::uint32_t>(second) & 0x7F) << 16;
}

}  // namespace

// Looks first for a program change of 100 to 127 on the patch's channel, and only without one for
// the controllers. Values are read before anything is deleted, because `used` holds indexes into
// the unchanged stream.
int FoldBankSelectIntoPatch(const CEvent& patch, CStream* stream, std::int32_t index,
                            bool remove) {
    if (!stream)
        return 0;
    const std::uint8_t channel = patch.GetChannel();
    const std::int32_t tick = patch.GetTick();
    index = std::clamp(index, 0, stream->GetEventCount());
    std::int32_t bank = -1;
    std::uint8_t method = kBankMethodController0And32;
    std::vector<std::int32_t> used;

    auto onChannel = [channel](const CEvent& e, std::uint8_t kind) {
        return e.GetKind() == kind && e.GetChannel() == channel;
    };
    const std::int32_t program =
        FindBankSelectBefore(stream, index - 1, tick, kBankProgramWindow, remove,
                             [&](const CEvent& e) {
                                 return onChannel(e, CEvent::PATCH) && e.GetPatchNumber() >= 100 &&
                                        e.GetPatchNumber() <= 127;
                             });
    if (program >= 0) {
        method = kBankMethodProgram100;
        // Program 105 stands for bank 5; this form reaches banks 0 to 27.
        bank = stream->GetEvent(program)->GetPatchNumber() - 100;
        if (remove)
            used.push_back(program);
    } else {
        auto controller = [&](std::int32_t number) {
            return [&onChannel, number](const CEvent& e) {
                return onChannel(e, CEvent::CONTROL) && e.GetControlNumber() == number;
            };
        };
        const std::int32_t lsb = FindBankSelectBefore(stream, index - 1, tick, kBankControllerWindow,
                                                      remove, controller(kBankLsbController));
        if (lsb >= 0) {
            method = kBankMethodController32;
            bank = stream->GetEvent(lsb)->GetControlValue();
            if (remove)
                used.push_back(lsb);
        }
        // Starts just before the LSB when there is one, so an MSB lying between the LSB and the
        // patch is passed over. A note between the two controllers keeps the MSB, though the LSB
        // may already be listed for deletion.
        const std::int32_t msb =
            FindBankSelectBefore(stream, (lsb >= 0 ? lsb : index) - 1, tick, kBankControllerWindow,
                                 remove, controller(kBankMsbController));
        if (msb >= 0) {
            const std::int32_t value = stream->GetEvent(msb)->GetControlValue();
            if (lsb >= 0) {
                method = kBankMethodController0And32;
                // Here `bank` still holds the LSB: 104 with an MSB of 7 gives 104 + 896 = 1000.
                bank += 128 * value;
            } else {
                method = kBankMethodController0;
                bank = value;
            }
            if (remove)
                used.push_back(msb);
        }
    }

    // Found later means lying earlier: the list is in descending index order.
    for (std::int32_t at : used)
        stream->DeleteEvents(at, 1);
    // If no bank select was found, bank is still -1 and the folded patch carries none.
    CEvent folded(patch);
    folded.SetPatch(patch.GetPatchNumber(), method, static_cast<std::int16_t>(bank));
    // Everything deleted lay before `index`, so the place moves down by that many: from 10 to 8
    // after two deletions.
    return AddEventAtItsTime(stream, index - static_cast<std::int32_t>(used.size()), folded);
}

// Fills `out` from the front and answers how many events it holds, all at the patch's time. An
// unknown method or a bank out of range gives 0, and the program change is dropped with it.
int ExpandPatchToEvents(const CEvent& patch, CEvent out[3]) {
    const std::uint8_t channel = patch.GetChannel();
    const std::int32_t bank = patch.GetBank();
    int n = 0;
    // Compared in 16 bits, so -1 and 0xFFFF both mean that there is no bank.
    if (static_cast<std::uint16_t>(bank) != 0xFFFF) {
        const std::uint8_t method = patch.GetBankMethod();
        if (method > kBankMethodProgram100 || bank < 0 || bank > kMaxBank)
            return 0;
        if (method == kBankMethodController0And32) {
            // Bank 1000 becomes 7 here and 104 in the LSB below.
            out[n++] = ChannelEvent(CEvent::CONTROL, channel, kBankMsbController, bank >> 7, patch);
            out[n++] = ChannelEvent(CEvent::CONTROL, channel, kBankLsbController, bank & 0x7F, patch);
        } else {
            const BankMessage m = SingleBankMessage(method, bank);
            out[n++] = m.controller < 0 ? ProgramChange(channel, m.value, patch)
                                        : ChannelEvent(CEvent::CONTROL, channel, m.controller,
                                                       m.value, patch);
        }
    }
    if (patch.GetPatchNumber() != kNoPatch)
        out[n++] = ProgramChange(channel, patch.GetPatchNumber(), patch);
    return n;
}

// The channel comes from the argument, not from the patch. Where the method is unknown, or the
// bank does not fit two controllers, it returns before the program change, so nothing is sent.
void SendPatchMessages(const CEvent& patch, std::int32_t channel, IMidiShortMsgOut& port) {
    const std::uint32_t status = static_cast<std::uint32_t>(channel) & 0x0F;
    const std::int32_t bank = patch.GetBank();
    if (static_cast<std::uint16_t>(bank) != 0xFFFF) {
        const std::uint8_t method = patch.GetBankMethod();
        if (method > kBankMethodProgram100)
            return;
        if (method == kBankMethodController0And32) {
            if (bank < 0 || bank > kMaxBank)
                return;
            port.SendShortMsg(PackBankMessage(0xB0 | status, kBankMsbController, bank >> 7));
            // The bank goes in whole, since the packing keeps only its low seven bits.
            port.SendShortMsg(PackBankMessage(0xB0 | status, kBankLsbController, bank));
        } else {
            const BankMessage m = SingleBankMessage(method, bank);
            port.SendShortMsg(m.controller < 0 ? PackBankMessage(0xC0 | status, m.value, 0)
                                               : PackBankMessage(0xB0 | status, m.controller, m.value));
        }
    }
    if (patch.GetPatchNumber() != kNoPatch)
        port.SendShortMsg(PackBankMessage(0xC0 | status, patch.GetPatchNumber(), 0));
}

// Answers the number of events, which may be 0 when neither bank nor patch is given; -1 is kept
// for a bank that does not fit two controllers.
int LayOutPatchMessages(std::int32_t method, std::int32_t bank, std::int32_t patch,
                        std::int32_t channel, std::int32_t tick, std::int32_t spacing,
                        CEvent out[3]) {
    const auto ch = static_cast<std::uint8_t>(channel & 0x0F);
    const bool withBank = bank != -1;
    if (withBank && method == kBankMethodController0And32 && (bank < 0 || bank > kMaxBank))
        return -1;
    int n = 0;
    auto put = [&](CEvent e, std::int32_t at) {
        // Tick values carry 16 fractional bits. The product is formed in 64 bits because tick
        // 40,000 already exceeds a 32-bit integer.
        e.SetTickValue(std::int64_t{at} * 65536);
        out[n++] = e;
    };
    // Only fills the time argument of the helpers; `put` then sets the real tick.
    CEvent timeless;
    std::int32_t programTick = 0;
    if (method == kBankMethodController0And32) {
        // Counts back so that the program change falls on `tick`: tick 100 with spacing 1 gives
        // 98, 99 and 100. Near the start the first message is held at 0 and the others move later:
        // tick 1 gives 0, 1 and 2.
        const std::int32_t first = std::max(tick - 2 * spacing, 0);
        if (withBank) {
            put(ChannelEvent(CEvent::CONTROL, ch, kBankMsbController, bank >> 7, timeless), first);
            put(ChannelEvent(CEvent::CONTROL, ch, kBankLsbController, bank & 0x7F, timeless),
                first + spacing);
        }
        // Computed without a bank as well, so the program change keeps its place when no
        // controllers precede it.
        programTick = first + 2 * spacing;
    } else {
        const std::int32_t first = std::max(tick - 1, 0);
        // An unknown method has no bank message; its program change keeps
        // the place of the other single-message methods.
        if (withBank && method <= kBankMethodProgram100) {
            const BankMessage m = SingleBankMessage(method, bank);
            put(m.controller < 0 ? ProgramChange(ch, m.value, timeless)
                                 : ChannelEvent(CEvent::CONTROL, ch, m.controller, m.value, timeless),
                first);
        }
        programTick = first + spacing;
    }
    if (patch != -1)
        put(ProgramChange(ch, patch, timeless), programTick);
    return n;
}

// The index advances with each insertion, so the messages stand in the stream in sending order. If
// one insertion fails the answer is 0, and those already made stay.
int InsertPatchMessages(std::int32_t method, std::int32_t bank, std::int32_t patch,
                        std::int32_t channel, CStream* stream, std::int32_t tick,
                        std::int32_t index, std::int32_t spacing) {
    if (!stream)
        return 0;
    CEvent events[3];
    const int n = LayOutPatchMessages(method, bank, patch, channel, tick, spacing, events);
    if (n < 0)
        return 0;
    for (int i = 0; i < n; ++i) {
        if (stream->InsertEvent(index++, events[i]) == 0)
            return 0;
    }
    return 1;
}

// Translates the event's 0xFF for no program into the -1 that the layout expects, and places the
// messages one tick apart.
int InsertPatchMessagesForEvent(const CEvent& patch, CStream* stream, std::int32_t index) {
    const std::int32_t program = patch.GetPatchNumber();
    return InsertPatchMessages(patch.GetBankMethod(), patch.GetBank(),
                               program == kNoPatch ? -1 : program, patch.GetChannel(), stream,
                               patch.GetTick(), index, 1);
}
