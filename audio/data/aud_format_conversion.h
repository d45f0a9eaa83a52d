// Converting a project's audio to another bit depth (16 <-> 24 bits): every
// stretch of a wave file that a collected clip uses is copied, one after
// another, into one new file for all mono audio and one for all stereo
// audio, changing the depth on the way (24 to 16 with optional dither).
// Afterwards every block of the collected clips points into the new files;
// unused parts of old files are left behind. Gaps between used stretches do
// not reach the new files, and a stretch used by several clips is copied
// once. Every open wave file is closed for the run, so the transport must be
// stopped around it. One conversion is pending at a time; user-interface
// thread.
#pragma once

#include <cstdint>

#include "platform/system/text.h"

class CAudEvent;

// Starts collecting for a conversion into `monoPath` (and `stereoPath`,
// needed when the project has both widths) at `bits` (16 or 24). 1 when the
// conversion is pending; 0 when one is pending already, a name is empty or
// names a file in use, or the depth is not 16 or 24.
int BeginFormatConversion(const WCHAR* monoPath, std::int32_t bits, bool dither,
                          const WCHAR* stereoPath);
// Adds a clip's data (once, however many clips share it). 1, or 0 when no
// conversion is pending or the clip is null.
int AddEventToConversion(const CAudEvent* event);
// Runs and ends the pending conversion. 1 when done, also after a cancel
// (LastAudioError then holds E_ABORT and no block changed) and when a clip
// has no format (a message tells the user; nothing is written). 0 on failure
// (mixed formats, more than two channels, a missing stereo name, a file that
// cannot be created, read or written), with no block changed and the new
// files removed. Without clips, a one-frame silent mono file is written and
// kept.
int RunFormatConversion();
