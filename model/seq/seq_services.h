// The neighbours a project sequence reaches beyond its own subsystem: the
// sequencer engine's state, the maker of audio documents, the engine's MIDI
// input and output ports and the maker of audio click objects, registered once
// at start-up (and by tests), and the process-wide last-error word that the
// sequence and the topology manager leave failures in. Any thread may read.
#pragma once

#include "interfaces/audio_document.h"
#include "interfaces/effects_bin.h"
#include "interfaces/engine_state.h"
#include "interfaces/instrument_assignments.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/seq_documents.h"
#include "interfaces/track_layouts.h"
#include "interfaces/metronome_audio.h"
#include "interfaces/midi_in_ports.h"
#include "interfaces/midi_fx_context.h"
#include "interfaces/midi_fx_insert.h"
#include "interfaces/midi_out_ports.h"
#include "interfaces/per_project_host.h"
#include "interfaces/safe_mode.h"
#include "interfaces/synth_rack.h"
#include "interfaces/track_midi_connection_factory.h"
#include "platform/com/hresult.h"

// Null unregisters. Without an engine no project is current or playing.
void SetSeqEngineState(ISeqEngineState* engine);
ISeqEngineState* GetSeqEngineState();

// The engine's current project; null without an engine or a current project.
inline CSeq* CurrentEngineSeq() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine ? engine->GetCurrentSeq() : nullptr;
}

// Null unregisters. Without a factory no sequence can be created.
void SetAudioDocumentFactory(IAudioDocumentFactory* factory);
IAudioDocumentFactory* GetAudioDocumentFactory();

// Null unregisters. Without a factory sequences have no audio bridge.
void SetSeqAudBridgeFactory(ISeqAudBridgeFactory* factory);
ISeqAudBridgeFactory* GetSeqAudBridgeFactory();

// Null unregisters. Without them the engine has no MIDI input ports, no
// output device answers and nothing is sent.
void SetMidiInPorts(IMidiInPorts* ports);
IMidiInPorts* GetMidiInPorts();
void SetMidiOutPorts(IMidiOutPorts* ports);
IMidiOutPorts* GetMidiOutPorts();

// Null unregisters. Without a factory a metronome has no click object.
void SetMetronomeAudioFactory(IMetronomeAudioFactory* factory);
IMetronomeAudioFactory* GetMetronomeAudioFactory();

// Null unregisters. Without it a strip's instrument is not recomputed when its
// port or channel changes.
void SetInstrumentAssignments(IInstrumentAssignments* assignments);
IInstrumentAssignments* GetInstrumentAssignments();

// Null unregisters. Without a factory tracks have no notation layouts.
void SetTrackLayoutFactory(ITrackLayoutFactory* factory);
ITrackLayoutFactory* GetTrackLayoutFactory();

// Null unregisters. Without a factory projects have no soft-synth rack.
void SetSynthRackFactory(ISynthRackFactory* factory);
ISynthRackFactory* GetSynthRackFactory();

// Null unregisters. Without a factory no MIDI-effect chain can be made.
void SetMidiFxInsertFactory(IMidiFxInsertFactory* factory);
IMidiFxInsertFactory* GetMidiFxInsertFactory();

// Null unregisters. Without it no track has an effect bin.
void SetTrackEffectsBins(ITrackEffectsBins* bins);
ITrackEffectsBins* GetTrackEffectsBins();

// Null unregisters. Without a factory tracks make no parameter or MIDI
// connections of their own.
void SetTrackMidiConnectionFactory(ITrackMidiConnectionFactory* factory);
ITrackMidiConnectionFactory* GetTrackMidiConnectionFactory();

// Null unregisters. Without it no document hears of edits.
void SetSeqDocuments(ISeqDocuments* documents);
ISeqDocuments* GetSeqDocuments();

// Null unregisters. Without them projects have no MIDI host (no output
// routers or drum maps) and no MIDI-effect context.
void SetSeqPerProjectHostFactory(ISeqPerProjectHostFactory* factory);
ISeqPerProjectHostFactory* GetSeqPerProjectHostFactory();
void SetMidiFxContextFactory(IMidiFxContextFactory* factory);
IMidiFxContextFactory* GetMidiFxContextFactory();

// Null unregisters. Without a prompt, safe mode skips every plug-in it
// would have asked about.
void SetAskLoadPlugInPrompt(AskLoadPlugInPrompt prompt);
AskLoadPlugInPrompt GetAskLoadPlugInPrompt();

// The last failing result stored by sequence and topology operations. It is
// the audio side's status word: GetLastAudioError takes it from there.
void SetSeqLastError(HRESULT hr);
HRESULT GetSeqLastError();

// Passes `hr` through, leaving it as the last error when it fails.
inline HRESULT KeepSeqError(HRESULT hr) {
    if (FAILED(hr))
        SetSeqLastError(hr);
    return hr;
}
