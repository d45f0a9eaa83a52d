// The tempo edits that are not drawn: a ramp of tempos written over a time range (from the
// document's Insert Series of Tempos command and its dialog), and the follow-up every tempo-map
// edit made through a change journal runs before it is swapped in, which trims the clips that
// the new map would start before time zero inside the same journal, so that undoing the tempo
// edit brings them back. UI thread only.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class CQuorvaneDoc;
class CSeq;
class IChangeJournal;

// Every entry in [fromTick, thruTick] is replaced by a ramp from startTempo to endTempo
// (hundredths of a beat per minute) in steps of step, one entry per step spread evenly over the
// range, the step turned downwards when the end lies below the start; a step that would land on
// the tick of the entry before is left out, and the last tempo written is the last whole step
// that does not pass the end. Equal tempos or an empty range write one entry at fromTick. One
// undo step. E_INVALIDARG, with nothing changed, for a step below 1 (the ramp divides by it);
// E_FAIL when no undo record can be made; E_OUTOFMEMORY (after the message) when an entry
// cannot be stored, nothing changed then either.
HRESULT ApplySeriesOfTempos(CQuorvaneDoc* doc, std::int32_t fromTick, std::int32_t thruTick,
                            std::int32_t startTempo, std::int32_t endTempo, std::int32_t step);

// The Insert Series of Tempos command: the dialog over the selection's range and the values of
// its last use in this run of the program, then ApplySeriesOfTempos on OK. FALSE when nothing
// changed.
BOOL RunSeriesOfTemposDialog(CQuorvaneDoc* doc);

// The follow-up of a tempo-map edit in journal (made over seq): every clip of seq whose start
// lies before zero under the journal's edited map is duplicated into the journal and cropped
// there to start at zero, keeping its end. Registered at start-up as the data model's tempo
// hook (SetTempoDrawingHook).
void FixClipStartsAfterTempoChange(CSeq* seq, IChangeJournal* journal);
