// The chunk readers of older work files that bring in the project's
// markers, its song information and comments, the named data blocks kept
// with the project (the mixer's fader data among them), the names of pitch
// markers and the system-exclusive banks. Each is a row of the work-file
// reader's table and reports only through the file result.
// User-interface thread, during a load.
#pragma once

#include <cstdint>

#include "files/work_file.h"

// The longest text of a comment or song-information chunk that is kept;
// the rest is cut.
inline constexpr std::uint32_t kMaxWorkFileTextBytes = 32766;

void ReadWrkMarkersOlder(WrkReadContext& context);   // 21, files before revision 10
void ReadWrkMarkers(WrkReadContext& context);        // 94
void ReadWrkMarkerSetting(WrkReadContext& context);  // 108
void ReadWrkComments(WrkReadContext& context);       // 8
void ReadWrkNamedData(WrkReadContext& context);      // 26
void ReadWrkFaderData(WrkReadContext& context);      // 25
void ReadWrkPitchName(WrkReadContext& context);      // 55
void ReadWrkSysxBankOldest(WrkReadContext& context); // 6
void ReadWrkSysxBankFlags(WrkReadContext& context);  // 20
void ReadWrkSysxBank(WrkReadContext& context);       // 44 and 79
