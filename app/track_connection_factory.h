// The program's maker of a track's parameter connections, registered with the
// data model at start-up. Main thread registers it; the model calls it on the
// user-interface thread.
#pragma once

#include "interfaces/track_midi_connection_factory.h"

namespace app {

// The one factory of the process.
ITrackMidiConnectionFactory& TrackConnectionFactory();

}  // namespace app
