// Standard MIDI Files (formats 0 and 1), bare or inside the RIFF form
// "RMID", read into a project: the header, the walk over the chunks, and the
// shaping of each track's events into one clip (or a loop clip when the file
// carries loop information). User-interface thread; one read at a time.
#pragma once

#include <cstdint>

#include "foundation/persist/stream_file.h"
#include "model/seq/seq.h"

// Reads a MIDI file from the file's position into the project. *result:
// 21 read; 2 not a MIDI file (no header, also 128 bytes further), a format
// other than 0 and 1 or a division that times nothing; 4 a short read or any
// track chunk that failed; 0 no memory. What was read before a failure stays.
void ReadMidiFile(CStreamFile* file, CSeq* seq, CSeq::FileResult* result);
// Reads the RIFF form "RMID" (2 when the file is not one), each "data"
// chunk as a MIDI file; the file kinds 2 and 3 become 5 and 6.
void ReadRiffMidiFile(CStreamFile* file, CSeq* seq, CSeq::FileResult* result);

// The four-character code of a RIFF chunk header and its little-endian
// length; a short read sets result 4.
bool ReadRiffChunkHeader(CStreamFile* file, char code[4], std::uint32_t* length, CSeq::FileResult* result);
inline std::uint64_t RoundUpToEven(std::uint64_t n) {
    return (n + 1) & ~std::uint64_t{1};
}
