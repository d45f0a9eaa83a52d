// Pitch detection of a clip: the range runs through the installed
// pitch-and-time component in an offline graph "Src" -> "Stretch" -> "Dst"
// (the renderer keeps nothing), with progress and cancel, while the
// component reports what it finds to the caller's result sink. Nothing is
// computed from the audio here. The command's thread.
#pragma once

#include <cstdint>

#include "interfaces/pitch_time.h"

class CAudDocument;
class CAudEvent;

// The component is the audio layer's (SetAudPitchTime, GetAudPitchTime).

struct PitchDetectRequest {
    CAudDocument* document = nullptr;
    std::int32_t start = 0;  // frames of the clip
    std::int32_t end = 0;
    double param1 = 0.0;  // the lowest frequency, Hz
    double param2 = 0.0;  // the highest frequency, Hz
    void* resultSink = nullptr;  // an IPitchAdviseSink
    std::int32_t algorithm = 0;
    // The clip's own algorithm setting, used when `algorithm` is a
    // multiple of 14.
    std::int32_t eventAlgorithm = 0;
};

// True when the run went to its end. False at once without a component or
// a clip format (the status word untouched). Once the graph was tried, the
// status word holds the run's status whatever it was: success after a
// finished run, E_ABORT after a cancel, E_FAIL when the graph could not be
// made.
bool DetectPitch(const CAudEvent* event, const PitchDetectRequest& request);
