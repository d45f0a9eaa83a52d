#include "app/track_connection_factory.h"

#include "midi/connections/midi_in_connection.h"
#include "midi/connections/track_connection_factory.h"

namespace app {

namespace {

// Every input connection of the process enters the one manager that watches
// the MIDI input monitor: only the active project plays input.
struct Connections {
    CMidiInConnectionMgr inputs;
    CTrackConnectionFactory factory{inputs};
};

// Never destroyed: the input monitor it observes may go first at exit;
// ReleaseTrackMidiInputs lets go of everything while both are there.
Connections& TheConnections() {
    static Connections* connections = new Connections;
    return *connections;
}

}  // namespace

ITrackMidiConnectionFactory& TrackConnectionFactory() {
    return TheConnections().factory;
}

CMidiInConnectionMgr& TrackMidiInputs() {
    return TheConnections().inputs;
}

void ReleaseTrackMidiInputs() {
    CMidiInConnectionMgr& inputs = TheConnections().inputs;
    inputs.StopObserving();
    inputs.RemoveAll();
}

}  // namespace app
