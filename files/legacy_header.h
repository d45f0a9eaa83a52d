// The head of an older work file: a brand text, a marker byte and the format
// version. Read by the open code to recognise the format and by the
// work-file readers before their chunks. User-interface thread.
#pragma once

#include <cstdint>

#include "foundation/persist/stream_file.h"
#include "model/seq/seq.h"

// Reads the head at the file's position and answers the format version (a
// file of another kind answers 0 and is read no further than its brand). A
// short read of the marker or of the version sets `*result` to 4.
std::uint16_t ReadLegacyFileHeader(CStreamFile* file, CSeq::FileResult* result);
