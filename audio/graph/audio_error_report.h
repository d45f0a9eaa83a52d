// Graph and plug-in host operations hand a failure back to their caller and also leave it in the
// process-wide last audio error word, where the project and the windows read why a call failed.
#pragma once

#include "audio/data/last_audio_error.h"

// Leaves `hr` in the last audio error word, whatever it is, and returns it.
inline HRESULT ReportAudioError(HRESULT hr) {
    SetLastAudioError(hr);
    return hr;
}

// Returns `hr`; a failure code is also left in the last audio error word, while a success leaves
// the word as it was.
inline HRESULT ReportAudioErrorIfFailed(HRESULT hr) {
    if (FAILED(hr))
        SetLastAudioError(hr);
    return hr;
}
