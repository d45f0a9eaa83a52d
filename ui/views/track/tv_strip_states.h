// The track view's strip states for the commands below the views (the synth
// freeze hides and shows MIDI track strips through ITrackStripStates). Every
// open track view frame is listed while it lives; a change for a document
// goes to the state manager of each frame of that document. The list is the
// registered ITrackStripStates while it holds a frame. User-interface thread
// only.
#pragma once

class CTrackViewFrame;

// Lists the frame (once) and registers the strip states when none are.
void TVListStripStateFrame(CTrackViewFrame* frame);
// Takes the frame off the list; the last one gone unregisters the strip
// states, when they are still the list's.
void TVUnlistStripStateFrame(CTrackViewFrame* frame);
