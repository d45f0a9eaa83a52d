/*
 * Decides how a pasted automation envelope meets those of a destination track, by comparing
 * parameter descriptors read from the streams. FindMatchingEnvelope looks for an envelope to join,
 * first by direct match and then through the table; when it finds none and the caller makes a new
 * stream, TranslateEnvelopeParam picks the descriptor for it. Both walk the same constant table,
 * but only the translation takes the track kinds into account.
 */
#include "ui/commands/paste_automation.h"

#include <iterator>

#include "interfaces/automation.h"
#include "model/automation/param_connection_envelope.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"

namespace paste_automation {
namespace {

using platform::com::guidOf;

constexpr GUID kAudioVolume = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kAudioPan = guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
constexpr GUID kAudioMute = guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
constexpr GUID kController = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr GUID kOnOff = guidOf("8F81D335-CBC4-415A-8B7D-8753144D5D7D");

constexpr EnvelopeParam Track(const GUID& id, std::int32_t index) {
    return EnvelopeParam{id, index, CONTAINER_TRACK};
}
constexpr EnvelopeParam Bus(const GUID& id) { return EnvelopeParam{id, -1, CONTAINER_BUS}; }

// Volume is controller 7 on a MIDI track, pan controller 10; an audio
// track's mute answers a MIDI track's on/off switch, whose way back leads to
// the audio pan.
const Equivalence kTable[] = {
    {Track(kAudioVolume, -1), kAudioTrack, Track(kController, 7), kOtherTrack},
    {Track(kController, 7), kOtherTrack, Track(kAudioVolume, -1), kAudioTrack},
    {Track(kAudioPan, -1), kAudioTrack, Track(kController, 10), kOtherTrack},
    {Track(kController, 10), kOtherTrack, Track(kAudioPan, -1), kAudioTrack},
    {Track(kAudioMute, -1), kAudioTrack, Track(kOnOff, -1), kOtherTrack},
    {Track(kOnOff, -1), kOtherTrack, Track(kAudioPan, -1), kAudioTrack},
    {Track(kAudioVolume, -1), kAudioTrack, Bus(kAudioVolume), kBusTrack},
    {Bus(kAudioVolume), kBusTrack, Track(kAudioVolume, -1), kAudioTrack},
    {Track(kController, 7), kOtherTrack, Bus(kAudioVolume), kBusTrack},
    {Bus(kAudioVolume), kBusTrack, Track(kController, 7), kOtherTrack},
    {Track(kAudioPan, -1), kAudioTrack, Bus(kAudioPan), kBusTrack},
    {Bus(kAudioPan), kBusTrack, Track(kAudioPan, -1), kAudioTrack},
    {Track(kController, 10), kOtherTrack, Bus(kAudioPan), kBusTrack},
    {Bus(kAudioPan), kBusTrack, Track(kController, 10), kOtherTrack},
};

// A stream without a home track gives null, which TrackKindOf then counts as the bus kind.
CTrack* TrackOfStream(CStream* stream) {
    IStreamTrack* home = stream ? stream->GetTrack() : nullptr;
    return home ? static_cast<CTrack*>(home->GetTrackContainer()) : nullptr;
}

bool AtTarget(const EnvelopeParam& param, std::int32_t instance, const AutomationTarget& target) {
    return param.container == target.container && instance == target.instance;
}

}  // namespace

const Equivalence* EquivalenceTable(std::int32_t* count) {
    if (count)
        *count = static_cast<std::int32_t>(std::size(kTable));
    return kTable;
}

// The wildcards work on the pattern side only, so argument order matters: a pattern with index -1
// accepts an envelope with index 7, but a pattern with index 7 refuses one with index -1.
bool Matches(const EnvelopeParam& pattern, const EnvelopeParam& other) {
    if (pattern.id != GUID_NULL && pattern.id != other.id)
        return false;
    if (pattern.index != -1 && pattern.index != other.index)
        return false;
    return pattern.container == other.container ||
           (pattern.container != CONTAINER_CLIP && other.container != CONTAINER_CLIP);
}

TrackKind TrackKindOf(CTrack* track) {
    if (!track || track->IsSpecial())
        return kBusTrack;
    return track->IsAudioTrack() ? kAudioTrack : kOtherTrack;
}

bool ReadEnvelopeParam(CStream* stream, EnvelopeParam* param, std::int32_t* instance) {
    CParamConnectionEnvelope* envelope =
        stream && stream->IsStreamClass(CStream::kClassAutomation) ? stream->GetEnvelopeObject()
                                                                   : nullptr;
    if (!envelope)
        return false;
    GUID type = GUID_NULL;
    std::uint32_t number = 0;
    envelope->GetParameterAttributes(&type, &number);
    GUID container = GUID_NULL;
    GUID id = GUID_NULL;
    INT containerNumber = kNoInstance;
    envelope->GetContainerAttributes(&container, &containerNumber, &id);
    param->id = type;
    // An unsigned 0xFFFFFFFF turns into -1 here, which Matches reads as any index when this
    // descriptor is the pattern.
    param->index = static_cast<std::int32_t>(number);
    param->container = container;
    if (instance)
        *instance = containerNumber;
    return true;
}

CStream* FindMatchingEnvelope(CStream* pasted, CTrack* dest, bool busMode,
                              const AutomationTarget& target) {
    EnvelopeParam wanted;
    if (!dest || !ReadEnvelopeParam(pasted, &wanted, nullptr))
        return nullptr;
    CStream* equivalent = nullptr;
    for (std::int32_t i = 0; i < dest->GetStreamCount(); ++i) {
        CStream* candidate = dest->GetStreamAt(i);
        EnvelopeParam have;
        std::int32_t instance = kNoInstance;
        if (!ReadEnvelopeParam(candidate, &have, &instance))
            continue;
        // Bus pastes go to the one special track, so the instance number is what tells the
        // envelopes of different buses apart.
        if (busMode && !AtTarget(have, instance, target))
            continue;
        if (Matches(wanted, have))
            return candidate;
        // The search goes on after a hit, because a direct match further along still wins and a
        // later equivalent replaces an earlier one. With pasted audio volume and controller 7
        // envelopes at streams 0 and 3, stream 3 is returned.
        for (const Equivalence& e : kTable)
            if (Matches(e.from, wanted) && Matches(e.to, have))
                equivalent = candidate;
    }
    return equivalent;
}

EnvelopeParam TranslateEnvelopeParam(CStream* pasted, CStream* made, const EnvelopeParam& param) {
    const TrackKind from = TrackKindOf(TrackOfStream(pasted));
    const TrackKind to = TrackKindOf(TrackOfStream(made));
    if (from == to) {
        if (pasted && made)
            made->SetDataAttribute(pasted->GetDataAttribute());
        return param;
    }
    // The target kind has to fit as well as the parameter. Audio volume going to a MIDI track
    // takes the first entry, controller 7; going to a bus it passes that entry by and takes the
    // seventh, bus volume.
    for (const Equivalence& e : kTable)
        if (e.fromKind == from && e.toKind == to && Matches(e.from, param))
            return e.to;
    return param;
}

}  // namespace paste_automation
