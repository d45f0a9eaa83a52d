// The event chase: at a start or locate, instruments are brought into the
// state they would have at the position by sending again, through the track
// queues, the latest patch, wheel, controller, RPN and NRPN values before it.
// Play thread, under the pump's lock.
#pragma once

#include <cstdint>
#include <vector>

class CTrackQueueSet;
class IPlayStream;

// For every (kind, number, port, channel) the latest event at or before
// `position` in the pump's streams (in list order; the list ends at the first
// stream that starts after the position), queued for its track at the
// position in key order: patches, wheels, controllers by number, notes (only
// for instruments that use notes as controllers), RPNs, NRPNs. A track's own
// patch goes out where no patch event was found. Controllers 120 and above,
// muted tracks and tracks without a port are never chased; while playing,
// streams holding controller events play them themselves.
void ChaseEvents(std::int32_t position, const std::vector<IPlayStream*>& streams,
                 CTrackQueueSet& queues, bool playing);

// The chase key of an event on a port and channel; 0 for events not chased.
// usesNotes: the instrument takes notes as controllers.
std::uint32_t ChaseKey(const class CEvent& event, std::int32_t port, std::int32_t channel,
                       bool usesNotes);
