// The chunk readers of older work files that make the project's tracks and
// fill their settings: names, channel and port, bank and patch, offsets,
// volume and pan, mute and archive state, instruments, input channels,
// special-track marks, texts and repeat counts. Each is a row of the work-
// file reader's table and reports only through the file result.
// User-interface thread, during a load.
#pragma once

#include "files/work_file.h"

// Tracks named by number in the chunk.
void ReadWrkTrackOldest(WrkReadContext& context);         // 1
void ReadWrkTrackTimeOffset16(WrkReadContext& context);   // 9
void ReadWrkTrackRepeat(WrkReadContext& context);         // 12
void ReadWrkTrackPatch(WrkReadContext& context);          // 14
void ReadWrkTrackVolumePan(WrkReadContext& context);      // 19
void ReadWrkTrackName(WrkReadContext& context);           // 24
void ReadWrkTrackTimeOffset32(WrkReadContext& context);   // 27
void ReadWrkTrackValuePair(WrkReadContext& context);      // 29
void ReadWrkTrackBank(WrkReadContext& context);           // 30
void ReadWrkTrackRecordOlder(WrkReadContext& context);    // 36, files before revision 10
void ReadWrkTrackPercLayout(WrkReadContext& context);     // 50
void ReadWrkTrackInstrument(WrkReadContext& context);     // 54
void ReadWrkTrackTabLayout(WrkReadContext& context);      // 70
void ReadWrkTrackRecord(WrkReadContext& context);         // 92
void ReadWrkTrackGainText(WrkReadContext& context);       // 111
// One entry per track, in project track order.
void ReadWrkTrackInputMasks(WrkReadContext& context);     // 58
void ReadWrkTrackMarks(WrkReadContext& context);          // 60
void ReadWrkTrackTexts(WrkReadContext& context);          // 100
void ReadWrkTrackMidiConnections(WrkReadContext& context);  // 103
