// The program's maker of a track's parameter connections, registered with the
// data model at start-up. Main thread registers it; the model calls it on the
// user-interface thread.
#pragma once

#include "interfaces/track_midi_connection_factory.h"

class CMidiInConnectionMgr;

namespace app {

// The one factory of the process.
ITrackMidiConnectionFactory& TrackConnectionFactory();

// The manager every input connection the factory makes enters.
CMidiInConnectionMgr& TrackMidiInputs();
// Stops the manager observing MIDI input and lets go of its connections;
// at exit, before the projects go.
void ReleaseTrackMidiInputs();

}  // namespace app
