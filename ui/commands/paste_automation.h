// Track and bus automation as paste places it: which envelope of a
// destination track a pasted envelope joins, and which parameter it stands
// for on a track of another kind (an audio track's volume is a MIDI track's
// controller 7 and a bus's volume). User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"

class CStream;
class CTrack;

namespace paste_automation {

// Instance number meaning "no instance".
constexpr std::int32_t kNoInstance = static_cast<std::int32_t>(0x80000000u);

// Track kinds of the equivalence table.
enum TrackKind : std::int32_t { kBusTrack = 0, kAudioTrack = 1, kOtherTrack = 2 };

// A parameter descriptor: parameter type, parameter index (-1 any) and the
// container class. A null type matches any type.
struct EnvelopeParam {
    GUID id{};
    std::int32_t index = -1;
    GUID container{};
};

struct Equivalence {
    EnvelopeParam from;
    TrackKind fromKind;
    EnvelopeParam to;
    TrackKind toKind;
};

// The fixed table, in its order.
const Equivalence* EquivalenceTable(std::int32_t* count);

// True when the pattern's type is null or equal, its index -1 or equal, and
// the container classes are equal or neither is the clip class: track and
// bus envelopes answer each other, a clip envelope only a clip envelope.
bool Matches(const EnvelopeParam& pattern, const EnvelopeParam& other);

// 0 for the bus pseudo-track, 1 for an audio track, 2 for any other.
TrackKind TrackKindOf(CTrack* track);

// The descriptor and container instance of an automation stream's envelope;
// false without an envelope connection.
bool ReadEnvelopeParam(CStream* stream, EnvelopeParam* param, std::int32_t* instance);

// Where pasted automation is connected: a container class and instance.
struct AutomationTarget {
    GUID container{};
    std::int32_t instance = kNoInstance;
};

// The automation stream of `dest` that envelope `pasted` joins: the first
// one whose descriptor the pasted one matches, else the last one reached
// through the equivalence table, else null. In bus mode only envelopes at
// the target's class and instance count.
CStream* FindMatchingEnvelope(CStream* pasted, CTrack* dest, bool busMode,
                              const AutomationTarget& target);

// The descriptor a new envelope `made` on a track of another kind takes for
// the pasted one's parameter: the first table entry from the pasted track's
// kind that matches and leads to the new track's kind; unchanged without
// one. On a track of the same kind the new stream takes the pasted one's
// data attribute and the descriptor stays.
EnvelopeParam TranslateEnvelopeParam(CStream* pasted, CStream* made, const EnvelopeParam& param);

}  // namespace paste_automation
