// How a project's settings and the user interface's features reach the MIDI
// core: the sync outputs of the project's output record, the reset messages
// sent when playback stops, the channels that control surfaces claim on the
// ports, MIDI key bindings, the last note heard and the time-code notice.
// (The nesting count of transport pauses lives with the edit guards.)
// Threads: the user-interface thread; the claimed-channel words are read by
// the engine's threads as well.
#pragma once

#include <cstdint>

#include "interfaces/seq_core.h"
#include "platform/system/win_scalars.h"

class CMidiInDev;
class CMidiOutDev;
class CSeq;
class CStrip;
class CTrack;
class CSeqInputProps;
class CSeqOutputProps;

// The message the core posts to the key-binding window for a note-on heard
// while the shift key is held.
inline constexpr std::uint32_t kMidiKeyBindingMessage = 0x8065;
// Ports named in a sync-output list at most.
inline constexpr std::int32_t kMaxSyncOutputPorts = 64;
// Marks an input port's claimed channels as active.
inline constexpr std::uint32_t kInPortClaimActive = 0x10000;

// Hands the core the MIDI clock and time-code switches and their ports' handles
// (ports that do not exist or are closed are left out).
void ApplyOutputProps(const CSeqOutputProps& props);
// Hands the core the record filter of the input record.
void ApplyInputProps(const CSeqInputProps& props);

// The resets of a stop, on every output of the current project (soft-synth and
// project ports get "reset all controllers" only with "SendResetsToSoftSynths",
// read once), or on every open hardware output without a current project.
void SendMidiResets();
// The same with the soft-synth choice given.
void SendMidiResets(bool resetAllOnSoftSynths);
// Pitch wheel centre, modulation 0, sustain off and (unless skipResetAll)
// reset all controllers on the 16 channels of a port. With a hardware port
// index, channels that a surface claims or whose instrument asks for no
// controller reset are skipped; -1 resets every channel.
void SendPortResets(CMidiOutDev* port, std::int32_t index, BOOL skipResetAll);

// Hands the port the strip's state for the track at `index`: mute status
// (byte and its complement as the mask), effective and stored Key+,
// effective and stored Vel+.
void HandTrackStateToPort(CMidiOutDev* port, std::int32_t index, CStrip& strip);
// Hands a track's mute state and key and velocity offsets to its output port
// object: only for a track of the current project with a port (not the
// special track), and, while stopped, only when the port is a soft synth or
// a project port (hardware ports take them at the next start).
void UpdateTrackRouting(CTrack* track);
// The same for every track of the project, in order, while it plays as the
// current project.
void UpdateSeqRouting(CSeq* seq);

// Forgets every claimed channel: the core's input table and every port's word.
void ResetMidiPortFlags();
// Claims channels on an input and/or an output port; `active` marks the input's
// claim as active.
void SetMidiPortFlags(CMidiInDev* in, CMidiOutDev* out, std::uint16_t channels, BOOL active);

// While the shift key is held, note-ons heard on MIDI input are posted to the
// window with kMidiKeyBindingMessage.
void EnableMidiKeyBindings(SeqWindow window, std::int32_t shiftKey);
void DisableMidiKeyBindings();
void GetLastMidiInNote(std::int32_t* note, std::int32_t* velocity);
void SetMtcFormatNotifyWindow(SeqWindow window, std::uint32_t message);

