#include "midi/translate/rpn_translator.h"

#include "midi/core/seq_options.h"
#include "model/events/event.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/stream.h"

namespace {

constexpr std::int32_t kDataEntryHigh = 6;
constexpr std::int32_t kDataEntryLow = 38;
constexpr std::int32_t kIncrement = 96;
constexpr std::int32_t kDecrement = 97;
constexpr std::int32_t kNrpnLow = 98;
constexpr std::int32_t kNrpnHigh = 99;
constexpr std::int32_t kRpnLow = 100;
constexpr std::int32_t kRpnHigh = 101;
constexpr std::int32_t kMaxValue = 16383;
static_assert(CRpnTranslator::IsParameterController(kDataEntryHigh) &&
              CRpnTranslator::IsParameterController(kDataEntryLow) &&
              CRpnTranslator::IsParameterController(kIncrement) && CRpnTranslator::IsParameterController(kDecrement) &&
              CRpnTranslator::IsParameterController(kNrpnLow) && CRpnTranslator::IsParameterController(kNrpnHigh) &&
              CRpnTranslator::IsParameterController(kRpnLow) && CRpnTranslator::IsParameterController(kRpnHigh));

// -1 until read.
std::atomic<int> g_translateRpn{-1};

std::int32_t Combine(std::int32_t high, std::int32_t low) {
    return high * 128 + low;
}

CEvent AtTick(CEvent e, std::int32_t tick, std::uint16_t headerWord) {
    e.SetTick(tick);
    e.SetOwnerWord(headerWord);
    return e;
}

}  // namespace

bool IsRpnTranslationOn() {
    int on = g_translateRpn.load();
    if (on < 0) {
        on = GetSeqOptionInt(u"TranslateRPN", 1) != 0 ? 1 : 0;
        g_translateRpn.store(on);
    }
    return on != 0;
}

void ClearRpnTranslationCache() {
    g_translateRpn.store(-1);
}

CRpnTranslator::CRpnTranslator() {
    Reset();
}

void CRpnTranslator::Reset() {
    for (ChannelState& s : m_states)
        s = ChannelState{};
}

bool CRpnTranslator::ParameterPassesThrough(std::int32_t channel, std::int32_t number) const {
    if (!IsRpnTranslationOn())
        return true;
    switch (number) {
        case kRpnHigh:
        case kRpnLow:
        case kNrpnHigh:
        case kNrpnLow:
            return false;
        case kDataEntryHigh:
        case kDataEntryLow:
        case kIncrement:
        case kDecrement:
            // Data entry with no parameter chosen is a plain controller.
            return m_states[channel & 0x0F].kind == kNone;
        default:
            return true;
    }
}

int CRpnTranslator::Translate(std::int32_t tick, std::uint16_t headerWord, std::int32_t channel,
                              std::int32_t number, std::int32_t value, CEvent* previous,
                              CEvent& out) {
    const auto ch = static_cast<std::uint8_t>(channel & 0x0F);
    auto plain = [&] {
        out = AtTick(CEvent(static_cast<std::uint8_t>(CEvent::CONTROL | ch), number, value), tick,
                     headerWord);
        return kAddOut;
    };
    if (PassesThrough(ch, number))
        return plain();

    ChannelState& s = m_states[ch];
    auto select = [&s](std::int32_t kind, std::int32_t high, std::int32_t low) {
        s.kind = kind;
        s.numberHigh = high;
        s.numberLow = low;
        s.valueHigh = 0;
        s.valueLow = 0;
        return kConsumed;
    };
    auto emit = [&] {
        const std::uint8_t kind = s.kind == kRegistered ? CEvent::RPN : CEvent::NRPN;
        out = AtTick(CEvent(static_cast<std::uint8_t>(kind | ch), Combine(s.numberHigh, s.numberLow),
                            0),
                     tick, headerWord);
        out.SetControlValue(Combine(s.valueHigh, s.valueLow), 1);
        return kAddOut;
    };
    auto store = [&s](std::int32_t v) {
        s.valueHigh = v >> 7;
        s.valueLow = v & 0x7F;
    };

    switch (number) {
        case kRpnHigh:
            return select(kRegistered, value, 0);
        case kRpnLow:
            return select(kRegistered, s.kind == kRegistered ? s.numberHigh : 0, value);
        case kNrpnHigh:
            return select(kNonRegistered, value, 0);
        case kNrpnLow:
            return select(kNonRegistered, s.kind == kNonRegistered ? s.numberHigh : 0, value);
        case kDataEntryHigh:
            s.valueHigh = value;
            s.valueLow = 0;
            return emit();
        case kDataEntryLow: {
            s.valueLow = value;
            const std::uint8_t kind = s.kind == kRegistered ? CEvent::RPN : CEvent::NRPN;
            if (previous && previous->GetKind() == kind && previous->GetChannel() == ch &&
                previous->GetControlNumber() == Combine(s.numberHigh, s.numberLow)) {
                int flag = 0;
                const std::int32_t old = previous->GetControlValue(&flag);
                if (old == s.valueHigh * 128 &&
                    static_cast<std::int64_t>(tick) - previous->GetTick() <= kMergeWindow) {
                    previous->SetControlValue(old | value, flag);
                    return kUpdatedPrevious;
                }
            }
            return emit();
        }
        case kIncrement: {
            const std::int32_t v = Combine(s.valueHigh, s.valueLow) + 1;
            if (v >= kMaxValue)
                return kConsumed;
            store(v);
            return emit();
        }
        case kDecrement: {
            const std::int32_t v = Combine(s.valueHigh, s.valueLow);
            if (v < 1)
                return kConsumed;
            store(v - 1);
            return emit();
        }
        default:
            return plain();
    }
}

int CRpnTranslator::FeedInput(std::int32_t tick, std::uint16_t headerWord, std::int32_t channel,
                              std::int32_t number, std::int32_t value, CEvent& previous,
                              CEvent& out) {
    return Translate(tick, headerWord, channel, number, value, &previous, out);
}

int CRpnTranslator::FeedToStream(CStream* stream, std::int32_t count, std::int32_t tick,
                                 std::uint16_t headerWord, std::int32_t channel,
                                 std::int32_t number, std::int32_t value) {
    CEvent previous;
    const bool hasPrevious = stream && count > 0 && count <= stream->GetEventCount();
    if (hasPrevious)
        stream->GetEventAbs(&previous, count - 1);
    CEvent out;
    const int result =
        Translate(tick, headerWord, channel, number, value, hasPrevious ? &previous : nullptr, out);
    if (result == kAddOut)
        return RecordEventToStream(stream, out, nullptr) ? kAddOut : -1;
    if (result == kUpdatedPrevious)
        stream->ReplaceEvent(count - 1, previous);
    return result;
}
