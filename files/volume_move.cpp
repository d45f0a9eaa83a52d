#include "files/volume_move.h"

#include <algorithm>
#include <vector>

#include "files/project_tracks.h"
#include "model/events/event.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/muldiv.h"

namespace {

bool HoldsAudioEvents(CTrack* track) {
    for (std::int32_t s = 0; s < track->GetStreamCount(); ++s)
        if (CStream* stream = track->GetStreamAt(s); stream && stream->GetAudioEventCount() > 0)
            return true;
    return false;
}

}  // namespace

std::int32_t MovedAudioVelocity(std::int32_t velocity, std::int32_t volume, std::int32_t offset) {
    std::int32_t x = velocity + offset;
    x = std::clamp(MulDiv(x, volume, 127), 0, 127);
    x = x < 4 ? 0 : MulDiv(x - 4, 32, 123) + 79;
    return std::clamp(x - offset, 0, 127);
}

void MoveVolumesIntoAudioEvents(CSeq* seq, CSeq::FileResult* result) {
    if (!seq || !result)
        return;
    const std::vector<CTrack*> tracks = ProjectTracks(seq, true);
    if (!seq->GetAudioBridge()) {
        // Nothing could carry the levels; only a project that has some to
        // carry fails.
        if (std::any_of(tracks.begin(), tracks.end(), HoldsAudioEvents))
            *result = 0;
        return;
    }
    for (CTrack* track : tracks) {
        CStrip& strip = track->GetStrip();
        // The level is read at the track's first audio event: asking a track
        // without any for its volume would bind connections still waiting
        // for the end of the reading.
        std::int32_t volume = 0;
        std::int32_t offset = 0;
        bool heldAudio = false;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (!stream)
                continue;
            // Only the audio events are taken as writable records: the other
            // records are looked at where they lie, so that a MIDI list keeps
            // its order marks and costs a byte's test per event. A changed
            // event may leave the list to a copy of its own, so the list is
            // asked for again after each.
            auto nextAudio = [stream](std::int32_t from) {
                const CStreamImp* data = stream->GetData();
                return data ? data->FindKind(CEvent::WAVE, from) : 0;
            };
            for (std::int32_t i = nextAudio(0); i < stream->GetEventCount(); i = nextAudio(i + 1)) {
                const CEvent* event = stream->GetEvent(i);
                if (!event)
                    continue;
                if (!heldAudio) {
                    const double normalised = strip.GetVolume();
                    volume = normalised == -1.0 ? 127 : static_cast<std::int32_t>(normalised * 127.0 + 0.5);
                    offset = strip.velocityOffset.load();
                }
                heldAudio = true;
                CEvent moved(*event);
                moved.SetVelocity(static_cast<std::uint8_t>(
                    MovedAudioVelocity(event->GetVelocity(), volume, offset)));
                stream->ReplaceEvent(i, moved);
            }
        }
        if (heldAudio)
            strip.SetVolume(1.0);
    }
}
