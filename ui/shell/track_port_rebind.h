// After the MIDI output ports were reopened (possibly in another order), every MIDI track of
// every open project is bound again to the port that now holds the device it stored the
// identity of. Tracks without a stored identity, or whose device is gone, keep their port
// number. User-interface thread, with the transport paused.
#pragma once

void RebindTrackPortsByGuid();
