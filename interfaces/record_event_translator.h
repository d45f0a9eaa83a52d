// IRecordEventTranslator: how the record side of the data model turns raw
// controller and program-change input into the events it stores: controller
// runs become RPN and NRPN events, bank-select controllers join the patch
// change that follows them. The MIDI engine implements it and registers it
// at start-up; called on the MIDI input thread while recording, and on the
// user-interface thread when a recording pass begins.
#pragma once

#include <cstdint>

class CEvent;
class CStream;

class IRecordEventTranslator {
public:
    // Forgets the parameter-number state of every channel (a pass begins).
    virtual void Reset() = 0;
    // One controller message for a stream whose event count is `count`; a
    // complete event is recorded into the stream (through its record path
    // when it records). Answers 0 (consumed), 1 (an event was added), 2 (the
    // stream's last event was updated), or -1 when the stream refused it.
    virtual std::int32_t FeedController(CStream* stream, std::int32_t count, std::int32_t tick,
                                        std::uint16_t portWord, std::int32_t channel,
                                        std::int32_t number, std::int32_t value) = 0;
    // Joins the bank-select controllers recorded just before `count` into
    // the patch event (removing them when nothing but controllers lies in
    // between) and adds the patch event. 1, or 0 when the stream refused it.
    virtual std::int32_t FoldPatch(const CEvent& patch, CStream* stream, std::int32_t count) = 0;

protected:
    ~IRecordEventTranslator() = default;
};
