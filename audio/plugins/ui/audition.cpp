/*
 * Reads the playing and recording state from the engine and stops playback through the guard's
 * transport, testing each service for null on every call.
 */
#include "audio/plugins/ui/audition.h"

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/engine_transport.h"
#include "model/seq/seq_services.h"

bool IsTransportPlaying() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine && engine->IsPlaying();
}

bool IsTransportRecording() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine && engine->IsRecording();
}

void StopTransportForAudition() {
    if (IEngineTransport* transport = GetGuardTransport()) transport->StopPlayback(0);
}
