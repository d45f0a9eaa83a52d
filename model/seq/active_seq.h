// The active project: the sequence that owns the running audio and MIDI
// engine. The application shell sets it when a project becomes the engine's
// and clears it when that project goes; the data model compares against it
// (an envelope joins its group at once only in the active project). Set on
// the user-interface thread, read on any.
#pragma once

class CBaseSeqCont;

CBaseSeqCont* GetActiveSeq();
void SetActiveSeq(CBaseSeqCont* seq);
