// The chunk readers of older work files that fill the project-wide
// settings: tempo and meter maps, key signature, timebase and SMPTE format,
// play range and loop points, now time, metronome, the output, input and
// transport settings, the MIDI-file format, and the creating program's
// version. Each is a row of the work-file reader's table and reports only
// through the file result. User-interface thread, during a load.
#pragma once

#include <cstdint>
#include <string_view>

#include "files/work_file.h"

// The text shown when a file of a refused program version is opened.
inline constexpr std::uint32_t kRefusedWorkFileVersionText = 26803;

void ReadWrkProjectSettingsOlder(WrkReadContext& context);  // 3, files before revision 10
void ReadWrkProjectSettings(WrkReadContext& context);       // 91
void ReadWrkTempoWhole(WrkReadContext& context);            // 4, files before revision 10
void ReadWrkTempoHundredths(WrkReadContext& context);       // 15, files before revision 10
void ReadWrkTempo32(WrkReadContext& context);               // 90
void ReadWrkMeterOlder(WrkReadContext& context);            // 5
void ReadWrkMeterKey(WrkReadContext& context);              // 23
void ReadWrkTimebase(WrkReadContext& context);              // 10, files before revision 10
void ReadWrkSmpte(WrkReadContext& context);                 // 11
void ReadWrkMetronomeOldest(WrkReadContext& context);       // 17, files before revision 10
void ReadWrkMetronome14(WrkReadContext& context);           // 43, files before revision 10
void ReadWrkMetronome13(WrkReadContext& context);           // 47, files before revision 10
void ReadWrkCountIn(WrkReadContext& context);               // 64, files before revision 10
void ReadWrkOutputPair(WrkReadContext& context);            // 31
void ReadWrkOutputValue(WrkReadContext& context);           // 46
void ReadWrkMidiFileFormat(WrkReadContext& context);        // 28
void ReadWrkLoopPoints(WrkReadContext& context);            // 80
void ReadWrkPlayRange(WrkReadContext& context);             // 105
void ReadWrkNowTime(WrkReadContext& context);               // 106
void ReadWrkCreatorVersion(WrkReadContext& context);        // 74
void ReadWrkLoadComplete(WrkReadContext& context);          // 52
void ReadWrkProjectValues(WrkReadContext& context);          // 72

// The three numbers of a version text: before the first '.', after the last
// '.', and after the last '.' of the text cut at its last '.' (with one '.'
// the middle number is the first).
void ParseWrkVersion(std::string_view text, std::int32_t* major, std::int32_t* middle,
                     std::int32_t* last);
