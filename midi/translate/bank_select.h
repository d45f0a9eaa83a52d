// Bank select between its two forms: the project keeps a patch change with
// its bank and bank-select method as one event, MIDI spreads it over bank
// controllers (0 and 32, or a program change of 100 and above) and a
// program change. Readers and recording fold the controllers into the patch
// event; playing, sending at once and MIDI-file writing expand it again.
// Stream operations run on the thread that edits the stream; the expansion
// functions keep no state and may run on any thread.
#pragma once

#include <cstdint>

class CEvent;
class CStream;

// An output port's short-message operation: one channel message packed as
// status | first data byte << 8 | second data byte << 16; true when it was sent.
class IMidiShortMsgOut {
public:
    virtual bool SendShortMsg(std::uint32_t message) = 0;

protected:
    ~IMidiShortMsgOut() = default;
};

// Bank-select methods of a patch event.
inline constexpr std::uint8_t kBankMethodController0And32 = 0;
inline constexpr std::uint8_t kBankMethodController0 = 1;
inline constexpr std::uint8_t kBankMethodController32 = 2;
inline constexpr std::uint8_t kBankMethodProgram100 = 3;

// How far back bank selects are looked for, in ticks: bank controllers one
// 4/4 bar at 960 ticks per quarter, a program change of 100 and above 120.
inline constexpr std::int32_t kBankControllerWindow = 3840;
inline constexpr std::int32_t kBankProgramWindow = 120;

// Folds the bank selects that precede `index` on the patch's channel into a
// copy of the patch event and adds the copy at the position of its time.
// With `remove` the bank selects used are deleted, unless a note lies
// between them and the patch. Answers the add's result (1/0).
int FoldBankSelectIntoPatch(const CEvent& patch, CStream* stream, std::int32_t index, bool remove);

// Writes the bank messages (by the patch's method) and the program change
// as up to three events at the patch's time and channel; answers how many.
int ExpandPatchToEvents(const CEvent& patch, CEvent out[3]);

// Sends the same messages at once through the port on `channel`. Every data
// byte is limited to 7 bits.
void SendPatchMessages(const CEvent& patch, std::int32_t channel, IMidiShortMsgOut& port);

// Inserts the bank messages and the program change into the stream, from
// `index` on, just ahead of `tick` with `spacing` ticks between them (a MIDI
// file being written). A bank of -1 skips the bank messages, a patch of -1
// the program change. 1, or 0 when an insertion fails or method 0 has a
// bank outside 0..16383.
int InsertPatchMessages(std::int32_t method, std::int32_t bank, std::int32_t patch,
                        std::int32_t channel, CStream* stream, std::int32_t tick,
                        std::int32_t index, std::int32_t spacing);
// The same messages as InsertPatchMessages places, with their times set,
// into `out`; answers how many, or -1 when method 0 has a bank outside
// 0..16383.
int LayOutPatchMessages(std::int32_t method, std::int32_t bank, std::int32_t patch,
                        std::int32_t channel, std::int32_t tick, std::int32_t spacing,
                        CEvent out[3]);
// InsertPatchMessages for a patch event, at its time with a spacing of 1 tick.
int InsertPatchMessagesForEvent(const CEvent& patch, CStream* stream, std::int32_t index);
