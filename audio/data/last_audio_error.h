// LastAudioError: the one process-wide status word in which failing audio
// operations leave their status code (0 when nothing is pending). A single
// atomic word: any thread; the most recent write counts.
#pragma once

#include "platform/com/hresult.h"

void SetLastAudioError(HRESULT status);
HRESULT PeekLastAudioError();
// Returns the word and clears it.
HRESULT TakeLastAudioError();
