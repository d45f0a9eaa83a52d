// Projects written as Standard MIDI Files of format 0 (every track merged
// into one chunk) or format 1 (a conductor chunk with the maps and project
// texts, then one chunk per track), bare or inside the RIFF form "RMID".
// Each chunk merges, in time order, the tempo, meter and marker maps, the
// kept meta events, the exported events and the note-offs they owe.
// User-interface thread; one write at a time, never while the engine plays.
#pragma once

#include <cstdint>

#include "foundation/persist/stream_file.h"
#include "model/seq/seq.h"

// Each writes a complete file at the file's position. *result: 21 written;
// 5 the file refused a write, seek or position; 0 the project cannot be
// exported now (the engine plays) or an event could not be exported. A
// failed write leaves a partial file behind.
void WriteMidiFileFormat0(CStreamFile* file, CSeq* seq, CSeq::FileResult* result);
// With `loopInfo`, a project whose first track holds one MIDI loop clip
// carries that loop's settings in the conductor chunk.
void WriteMidiFileFormat1(CStreamFile* file, CSeq* seq, std::int32_t loopInfo,
                          CSeq::FileResult* result);
// `format` 0 or 1 wraps that format; any other value writes nothing and
// gives result 0.
void WriteRiffMidiFile(CStreamFile* file, CSeq* seq, std::int32_t format, CSeq::FileResult* result);

// Internal ticks (960 per quarter) as ticks of a file of this division.
// Inline: the writer scales every event's time.
inline std::int64_t TicksToFileTicks(std::int64_t ticks, std::int32_t timebase) {
    return ticks * timebase / 960;
}
