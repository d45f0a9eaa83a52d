// The RealAudio encoder library's exports. The program loads libTavrenc.so by
// name for RealAudio export and calls DoInit, DoEncode once and DoEnd, with
// DoAbort at any time in between (also from a window procedure that the
// encode loop's message pump dispatches). One encode at a time: the state is
// process-wide.
#pragma once

#include "encoder/encode_block.h"
#include "platform/ui/win_consts.h"

// The progress bar's position message (the position in wParam; answers the previous one).
inline constexpr UINT PBM_SETPOS = WM_USER + 2;

extern "C" {

// Clears the abort flag, hands the engine its folders, resets the settings
// and creates the input source, which it returns (null when that fails).
// The owner window is not used.
void* DoInit(HWND owner);
// Encodes block->inputPath into block->outputPath with the block's texts,
// sending `progress` PBM_SETPOS with the percentage done after every buffer
// and dispatching the thread's waiting messages (a WM_QUIT among them stops
// the encode like DoAbort). Returns what the final PBM_SETPOS 0 answers.
// Failures only end the work early; the block must stay valid throughout.
LRESULT DoEncode(HWND progress, const RealAudioEncodeBlock* block);
// Releases the engine and deletes the input source.
void DoEnd();
// Stops the encode loop before its next step.
void DoAbort();

}  // extern "C"

