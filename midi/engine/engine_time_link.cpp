/*
 * Passes the questions that tempo maps and time servers ask on to the current project, the device
 * core or the transport. Nothing is kept here: each answer is looked up again at the call, and a
 * missing engine, project or transport gives null, 0 or false. Tempo changes go the other way, to
 * the core once it is started and to the timer manager if there is one.
 */
#include "midi/engine/engine_time_link.h"

#include "interfaces/engine_state.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/seq_engine.h"
#include "midi/engine/transport_control.h"
#include "model/clock/timer_manager.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"

namespace {

CSeq* LinkedSeq() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine ? engine->GetCurrentSeq() : nullptr;
}

}  // namespace

ITimeServer* CEngineTimeLink::GetActiveTimeServer() {
    CSeq* seq = LinkedSeq();
    return seq ? seq->GetTimeServer() : nullptr;
}

bool CEngineTimeLink::IsPlaying() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine && engine->IsPlaying();
}

std::int32_t CEngineTimeLink::GetActiveSyncMode() {
    CSeq* seq = LinkedSeq();
    // A caller cannot tell a missing project from a clock source of 0.
    return seq ? seq->GetClockSource() : 0;
}

std::int32_t CEngineTimeLink::GetActiveNowTick() {
    // While playing the project's now follows the core (asking the project
    // would ask the time server, which asks here again).
    if (IsPlaying() && IsSequencerEngineStarted())
        return MidiDeviceCore().GetPlayTick();
    CSeq* seq = LinkedSeq();
    return seq ? seq->GetNowWholeTicks() : 0;
}

void CEngineTimeLink::SetCoreTempo(std::int32_t tempo) {
    // A tempo that comes before the core is started is dropped here, not kept for later.
    if (IsSequencerEngineStarted())
        MidiDeviceCore().SetTempo(tempo);
}

void CEngineTimeLink::SetClockTempoRatio(std::uint32_t ratio) {
    if (CTimerManager* clock = GetTransport())
        clock->SetTempoRatio(static_cast<std::int32_t>(ratio));
}

bool CEngineTimeLink::GetTempoEntryOverride(std::int32_t* tempoIndex) {
    const CTransportControl* transport = GetTransportControl();
    return transport && transport->GetPinnedTempoEntry(tempoIndex);
}

bool CEngineTimeLink::GetMeterEntryOverride(std::int32_t* meterIndex) {
    const CTransportControl* transport = GetTransportControl();
    return transport && transport->GetPinnedMeterEntry(meterIndex);
}

// The argument is never written, so a caller must look at the result first.
bool CEngineTimeLink::GetPendingNow(std::int64_t*) {
    return false;
}

CEngineTimeLink& EngineTimeLink() {
    static CEngineTimeLink link;
    return link;
}
