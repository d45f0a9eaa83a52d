// MIDI input from the ports, as the input thread takes it from the core's
// input ring: take boundaries advance the recording, system-exclusive buffers
// are fetched from the core, channel messages not claimed by a control
// surface are echoed through the current project's tracks and recorded
// (inside the punch range), and every message reaches the input observers.
// Threads: the input thread, under its lock; the live-input switch may be
// flipped by the user-interface thread.
#pragma once

#include <cstdint>

#include "interfaces/seq_packets.h"
#include "platform/com/hresult.h"

class CMidiDataQueue;
class CMidiInDev;
class CTrackQueueSet;
struct IMfxBufferFactory;
struct IMfxInputPort;
struct MfxEvent;

// Off while a mixdown renders offline: the drain then leaves the ring alone.
void SetLiveMidiInput(bool on);
bool IsLiveMidiInput();

// Drains every unread entry of the ring.
void DrainMidiInput(seqpkt::InputRing& ring);

// The next system-exclusive buffer the core collected for an input port
// (while system-exclusive input is active): it is recorded while the
// transport records (a whole message only) and handed to the input
// observers. False when there was none.
bool HandleSysxInput(std::int32_t tick, CMidiInDev* port);

// The periodic pulse of the MIDI effects that asked for one: whatever the
// plug-ins and soft synths sent back to the host since the last pulse is
// echoed through the project's tracks at `nowTick`, so that their output
// is heard and the effects run even without new input (then the queue
// goes through empty). `queue` is the input thread's own, reused from
// pulse to pulse. The echo's result.
HRESULT PulseMidiEffects(CTrackQueueSet& tracks, CMidiDataQueue& queue, std::int32_t nowTick);

// Appends the short messages of a MIDI-effect event to the queue at `time`:
// notes (a note-on only for an open duration of -1, else its note-off),
// key pressure, controllers, patch changes, channel pressure, the wheel,
// RPN and NRPN as their four controllers, raw messages as they are. Other
// kinds add nothing.
void MfxEventToShortMessages(const MfxEvent& event, CMidiDataQueue& queue, std::int32_t time);

// MIDI that a plug-in or soft synth hands to the host: echoed through every
// MIDI track when the rack asks for it, recorded while the transport records.
// Any thread.
void ReceiveSynthMidiInput(const IMfxInputPort* source, IMfxBufferFactory* detail,
                           const MfxEvent& event);
