// The chunk readers of older work files that carry the music: the event
// streams of the tracks in their three generations of event record, clip
// segments that repeat another segment, the tablature of notes and the
// table of event-kind codes the middle generation needs. Each is a row of
// the work-file reader's table and reports only through the file result.
// User-interface thread, during a load.
#pragma once

#include <cstdint>

#include "files/work_file.h"

class CEvent;

void ReadWrkFixedEvents(WrkReadContext& context);     // 2
void ReadWrkEvents(WrkReadContext& context);          // 18
void ReadWrkEventKinds(WrkReadContext& context);      // 22
void ReadWrkNamedStream(WrkReadContext& context);     // 35, 45, 48; files before revision 10
void ReadWrkClipSegment(WrkReadContext& context);     // 49, files before revision 10
void ReadWrkNoteTablature(WrkReadContext& context);   // 71, files before revision 10
void ReadWrkClipStream(WrkReadContext& context);      // 89
void ReadWrkLoopClipSettings(WrkReadContext& context); // 98
void ReadWrkClipProperties(WrkReadContext& context);   // 99

// One 8-byte MIDI record's fields as an event at `tick`: false for a status
// whose high four bits are below 9, which no event stands for.
bool WrkMidiRecordToEvent(std::int32_t tick, std::uint8_t status, std::uint8_t data1,
                          std::uint8_t data2, std::uint16_t duration, CEvent* event);
