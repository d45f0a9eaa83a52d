// CRpnTranslator: turns runs of MIDI controllers into the registered and
// non-registered parameter events (RPN, NRPN) the project stores: 101/100 or
// 99/98 select a 14-bit parameter number, 6/38 enter its 14-bit value, 96/97
// step it. One state per MIDI channel. Each user (a file reader, an input
// observer, the record side) owns its own translator and calls it from one
// thread at a time.
#pragma once

#include <atomic>
#include <cstdint>

class CEvent;
class CStream;

class CRpnTranslator {
public:
    // What a controller message came to.
    static constexpr int kConsumed = 0;       // state changed, nothing to add
    static constexpr int kAddOut = 1;         // the out event is new
    static constexpr int kUpdatedPrevious = 2;  // the previous event took the value in place

    // Parameter kinds of a channel state.
    static constexpr std::int32_t kRegistered = 0;
    static constexpr std::int32_t kNonRegistered = 1;
    static constexpr std::int32_t kNone = 2;

    // Data entry low bytes merge into an entry made at most this many ticks
    // earlier.
    static constexpr std::int32_t kMergeWindow = 960;

    struct ChannelState {
        std::int32_t kind = kNone;
        std::int32_t numberHigh = 0;
        std::int32_t numberLow = 0;
        std::int32_t valueHigh = 0;
        std::int32_t valueLow = 0;
    };

    CRpnTranslator();
    // Every channel back to no parameter.
    void Reset();

    // One controller (number, value: MIDI data bytes) of a stream being read
    // or recorded, whose event count is `count`: a new event is recorded into
    // the stream (through its record path when it records), an updated
    // previous event is written back in place. Answers the translation's
    // result, or -1 when the stream refused the event.
    int FeedToStream(CStream* stream, std::int32_t count, std::int32_t tick,
                     std::uint16_t headerWord, std::int32_t channel, std::int32_t number,
                     std::int32_t value);
    // One controller of live input: `previous` is the event delivered last
    // (updated in place for kUpdatedPrevious), `out` receives a new event for
    // kAddOut.
    int FeedInput(std::int32_t tick, std::uint16_t headerWord, std::int32_t channel,
                  std::int32_t number, std::int32_t value, CEvent& previous, CEvent& out);

    const ChannelState& GetState(std::int32_t channel) const { return m_states[channel & 0x0F]; }
    // Whether a controller of this number on this channel, in the present
    // state, is stored as it comes (a CONTROL event at its tick, header word
    // and previous event untouched) and leaves the state as it is.
    bool PassesThrough(std::int32_t channel, std::int32_t number) const {
        return !IsParameterController(number) || ParameterPassesThrough(channel, number);
    }
    // The controllers that choose a parameter or enter its data (6, 38, 96 to
    // 101); every other controller passes through, whatever the state.
    static constexpr bool IsParameterController(std::int32_t number) {
        return number == 6 || number == 38 || (number >= 96 && number <= 101);
    }

private:
    bool ParameterPassesThrough(std::int32_t channel, std::int32_t number) const;
    int Translate(std::int32_t tick, std::uint16_t headerWord, std::int32_t channel,
                  std::int32_t number, std::int32_t value, CEvent* previous, CEvent& out);

    ChannelState m_states[16];
};

// The option "TranslateRPN" (default 1): nonzero turns the translation on.
// Read once and kept.
bool IsRpnTranslationOn();
// Forgets the kept value, so that the next call reads the option again.
void ClearRpnTranslationCache();
