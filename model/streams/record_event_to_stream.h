// Adding one event to a stream where it belongs, and the entry through which
// every producer of recorded events (MIDI input, the controller translator,
// system-exclusive input) hands an event to a stream: a stream that is being
// recorded into takes it through the project's record path, any other stream
// adds it at once. The record path and the record side's translator are
// registered once at start-up; the calls come from the user-interface, MIDI
// input and play threads, which the record path itself serialises.
#pragma once

#include <cstdint>

class CEvent;
class CStream;
class IRecordEventTranslator;
struct IMfxInputPort;

// Inserts the event (absolute time) at the position of its time, after the
// events of the same time. While the import nesting counter is raised the
// stream is being bulk-loaded and the event goes at `position` as it stands
// (clamped to the list). 1, or 0 when the stream refuses it.
int AddEventAtItsTime(CStream* stream, std::int32_t position, const CEvent& event);

// Receives the events for streams whose record flag is 1; answers 1
// when it took the event, 0 when it refused it.
using RecordPathHook = int (*)(CStream* stream, const CEvent& event, const IMfxInputPort* port);
// Installs the record path (null: none). Without one, recording streams add
// their events like any other.
void SetRecordPathHook(RecordPathHook hook);
RecordPathHook GetRecordPathHook();

// Hands the event to the record path when the stream records, else adds it
// at the position of its time. 1, or 0 for a null stream or a refusal.
int RecordEventToStream(CStream* stream, const CEvent& event, const IMfxInputPort* port);

// The translator of controller runs and bank selects that the record side
// uses; registered by the composition root (null: none).
void SetRecordEventTranslator(IRecordEventTranslator* translator);
IRecordEventTranslator* GetRecordEventTranslator();
