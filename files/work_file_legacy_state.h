// What the audio side's fix-up after an open learns of an older work file's
// load: how many bus records the reader met in the file, which numbers the
// per-bus send parameters of the file's tracks. User-interface thread, during
// one open.
#pragma once

#include <cstdint>

class CSeq;

struct LegacyWorkFileState {
    // The file's aux-bus records: the count the pre-scan took from the
    // effect lists or the bus-name chunk, or the bus-name chunk's own count
    // once the reader met it.
    std::int32_t busRecords = 0;
};

// The state of the load of `seq` while it is being opened from a work file;
// empty for any other project or file format.
LegacyWorkFileState GetLegacyWorkFileState(const CSeq* seq);
