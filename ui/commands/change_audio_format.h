// Project > Change Audio Format: converts every audio file the project uses
// between 16-bit and 24-bit samples and sets the project's bit depth. No
// undoable edit: after the user confirms, the undo history and the internal
// clipboard are emptied first, then the audio layer's conversion job
// rewrites the audio into new work files of the audio folder.
// User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CSeq;

// Tools > Change Audio Format.
inline constexpr UINT kChangeAudioFormatId = 34992;

// The whole flow; FALSE when it was cancelled or did not go through.
BOOL RunChangeAudioFormat(CSeq* project);
// Hands every audio event of the project to the pending conversion and runs
// it; a failing conversion shows 16884 (a write failed) or 17146.
BOOL ConvertProjectAudio(CSeq* project);
