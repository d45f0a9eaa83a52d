// LastAudioError: the one process-wide status word in which failing audio
// and project operations leave their status code (0 when nothing is pending);
// the project model writes it through SetSeqLastError. A single
// atomic word: any thread; the most recent write counts.
#pragma once

#include "platform/com/hresult.h"

void SetLastAudioError(HRESULT status);
HRESULT PeekLastAudioError();
// Returns the word and clears it.
HRESULT TakeLastAudioError();

// Leaves the status in the word and returns it, for a failing path that
// reports its status both ways.
inline HRESULT StoreLastAudioError(HRESULT status) {
    SetLastAudioError(status);
    return status;
}
