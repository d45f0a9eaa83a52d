// The neighbours a project sequence reaches beyond its own subsystem: the
// sequencer engine's state and the maker of audio documents, registered once
// at start-up (and by tests), and the process-wide last-error word that the
// sequence and the topology manager leave failures in. Any thread may read.
#pragma once

#include "interfaces/audio_document.h"
#include "interfaces/engine_state.h"
#include "interfaces/seq_aud_bridge.h"
#include "platform/com/hresult.h"

// Null unregisters. Without an engine no project is current or playing.
void SetSeqEngineState(ISeqEngineState* engine);
ISeqEngineState* GetSeqEngineState();

// Null unregisters. Without a factory no sequence can be created.
void SetAudioDocumentFactory(IAudioDocumentFactory* factory);
IAudioDocumentFactory* GetAudioDocumentFactory();

// Null unregisters. Without a factory sequences have no audio bridge.
void SetSeqAudBridgeFactory(ISeqAudBridgeFactory* factory);
ISeqAudBridgeFactory* GetSeqAudBridgeFactory();

// The last failing result stored by sequence and topology operations.
void SetSeqLastError(HRESULT hr);
HRESULT GetSeqLastError();
