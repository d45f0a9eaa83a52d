// A project for the file benchmarks: `tracks` tracks sharing `events` note
// events evenly, ten ticks apart, built once on first use.
#pragma once

#include <cstdint>

#include "model/streams/stream.h"
#include "tests/fuzz/track_project.h"

namespace bench_support {

struct NoteTracksProject {
    NoteTracksProject(std::int32_t tracks, std::int32_t events) {
        const std::int32_t perTrack = events / tracks;
        for (std::int32_t t = 1; t <= tracks; ++t) {
            CTrack* track = CTrack::CreateTrack(project.seq, t, 0, 1);
            CStream* stream = CStream::CreateStream(track, perTrack, CStream::kTrackStream);
            for (std::int32_t i = 0; i < perTrack; ++i) {
                CEvent note(CEvent::NOTE);
                note.SetTick(i * 10);
                stream->AppendEvent(note);
            }
            stream->Resort();
        }
    }
    track_fuzz::Project project;
};

}  // namespace bench_support
