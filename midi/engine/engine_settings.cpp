/*
 * Turns project settings and user-interface requests into calls on the MIDI core and on the port
 * objects. Resets and track state reach the ports through COutPortEnum when a project is current,
 * because its port numbers cover hardware, synth and project ports alike. Track routing finds a
 * track's position first, then checks whether its port may take the state now, and only then hands
 * it over. Channel claims gathered by SetMidiPortFlags are what SendPortResets later reads to
 * leave channels alone.
 */
#include "midi/engine/engine_settings.h"

#include <algorithm>

#include "interfaces/engine_state.h"
#include "interfaces/topology_manager.h"
#include "midi/core/seq_options.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/ports/port_enum.h"
#include "midi/ports/port_selection.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"

namespace {

constexpr std::int32_t kChannels = 16;

// The handles of the open ports a sync-output list names; an index past the
// port list wraps over it.
std::int32_t CollectPortHandles(const std::uint8_t* list, std::uint32_t count, HMIDIOUT* handles) {
    const std::int32_t ports = GetMidiOutPortCount();
    std::int32_t n = 0;
    // The caller's arrays hold kMaxSyncOutputPorts entries, so a longer list is cut here to keep
    // the writes in bounds.
    const std::uint32_t listed = std::min<std::uint32_t>(count, kMaxSyncOutputPorts);
    for (std::uint32_t i = 0; i < listed; ++i) {
        // A number no port has stays in the record but is left out here.
        CMidiOutDev* port = list[i] < ports ? GetMidiOutPort(list[i]) : nullptr;
        if (!port)
            continue;
        // A closed port has a null handle and is left out. The handles are packed without gaps: if
        // the second of three listed ports is closed, the result is 2 and entries 0 and 1 are
        // filled.
        const HMIDIOUT handle = port->GetHandle();
        if (handle != HMIDIOUT{})
            handles[n++] = handle;
    }
    return n;
}

// Packs the status into the lowest byte with the data bytes above it: 0xB0, 64, 0 becomes
// 0x000040B0. The parts are not masked, so each must already fit in its byte.
std::uint32_t ShortMessage(std::uint32_t status, std::uint32_t data1, std::uint32_t data2) {
    return status | (data1 << 8) | (data2 << 16);
}

bool SoftSynthResetsOption() {
    // The static keeps the value of the first call, so a later change of the option has no effect
    // while the program runs.
    static const bool on = GetSeqOptionInt(u"SendResetsToSoftSynths", 0) != 0;
    return on;
}

CSeq* CurrentProject() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine ? engine->GetCurrentSeq() : nullptr;
}

}  // namespace

void ApplyOutputProps(const CSeqOutputProps& props) {
    HMIDIOUT clockPorts[kMaxSyncOutputPorts];
    HMIDIOUT timeCodePorts[kMaxSyncOutputPorts];
    const std::int32_t clockCount = CollectPortHandles(props.MidiClockPorts, props.MidiClockPortCount, clockPorts);
    const std::int32_t timeCodeCount = CollectPortHandles(props.MtcPorts, props.MtcPortCount, timeCodePorts);
    // Only the first clockCount and timeCodeCount entries of the arrays have been filled, so each
    // count must travel with its own array.
    MidiDeviceCore().SetSyncOutputs(props.SendMidiClock ? 1 : 0, props.SendContinue ? 1 : 0, clockCount,
                                    clockPorts, props.SendMtc ? 1 : 0, timeCodeCount,
                                    timeCodePorts);
}

void ApplyInputProps(const CSeqInputProps& props) {
    MidiDeviceCore().SetRecordKinds(props.filterMask);
}

void SendMidiResets() {
    SendMidiResets(SoftSynthResetsOption());
}

void SendMidiResets(bool resetAllOnSoftSynths) {
    if (CSeq* seq = CurrentProject()) {
        COutPortEnum ports(seq);
        const std::int32_t count = ports.GetCount();
        for (std::int32_t i = 0; i < count; ++i) {
            CMidiOutDev* port = ports.GetPort(i);
            if (!port)
                continue;
            // A hardware port passes its number so that claims and instrument settings can be
            // looked up. The other kinds pass -1, which turns those checks off.
            if (COutPortEnum::IsHardwarePort(i))
                SendPortResets(port, i, 0);
            else
                SendPortResets(port, -1, resetAllOnSoftSynths ? 0 : 1);
        }
        // The project's list already includes the hardware ports; going on to the loop below would
        // reset them a second time.
        return;
    }
    const std::int32_t count = GetMidiOutPortCount();
    for (std::int32_t i = 0; i < count; ++i)
        if (CMidiOutDev* port = GetMidiOutPort(i))
            SendPortResets(port, i, 0);
}

void SendPortResets(CMidiOutDev* port, std::int32_t index, BOOL skipResetAll) {
    if (!port)
        return;
    const std::uint16_t claimed = port->GetChannelFlags();
    for (std::int32_t channel = 0; channel < kChannels; ++channel) {
        if (index != -1) {
            // Bit n stands for channel n: a claimed word of 0x0005 skips channels 0 and 2.
            if (claimed & (1u << channel))
                continue;
            CInstrument* instrument = GetPortInstrument(index, channel);
            // A channel without an instrument is still reset; only an instrument that asks for it
            // holds the messages back.
            if (instrument && instrument->GetNoControllerReset())
                continue;
        }
        const std::uint32_t ch = static_cast<std::uint32_t>(channel);
        // The pitch wheel value has 14 bits with the low 7 sent first, so 0x00, 0x40 means 0x40 *
        // 128 = 8192, the centre.
        port->SendShortMsg(ShortMessage(0xE0 | ch, 0x00, 0x40));
        port->SendShortMsg(ShortMessage(0xB0 | ch, 1, 0));
        port->SendShortMsg(ShortMessage(0xB0 | ch, 64, 0));
        if (!skipResetAll)
            port->SendShortMsg(ShortMessage(0xB0 | ch, 121, 0));
    }
}

namespace {

bool EnginePlaying() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine && engine->IsPlaying();
}

void RouteTrackAt(CSeq* seq, std::int32_t index, CTrack* track) {
    CStrip& strip = track->GetStrip();
    const std::int32_t port = strip.port;
    if (port < 0 || track->IsSpecial())
        return;
    COutPortEnum ports(seq);
    // While stopped, a hardware port gets nothing here. During playback every kind of port passes
    // this check.
    if (!EnginePlaying() && !ports.IsSynthPort(port) && !ports.IsProjectPort(port))
        return;
    // A project port only passes messages on to other ports, so without a hardware or synth port
    // there is nothing it could reach.
    if (ports.IsProjectPort(port) && ports.GetHardwareAndSynthCount() < 1)
        return;
    HandTrackStateToPort(ports.GetPort(port), index, strip);
}

}  // namespace

void HandTrackStateToPort(CMidiOutDev* port, std::int32_t index, CStrip& strip) {
    if (!port)
        return;
    const std::uint8_t status = strip.GetStatusFlags();
    // The complement is cut back to a byte because ~ works on int: status 0x05 gives the mask
    // 0xFA, where the uncut value would be 0xFFFFFFFA.
    port->SetTrackMute(index, status, static_cast<std::uint8_t>(~status));
    port->SetTrackKeyOffset(index, strip.GetEffectiveKeyOffset());
    port->SetTrackKeyOffset2(index, strip.keyOffset.load());
    port->SetTrackVelocityOffset(index, strip.GetEffectiveVelocityOffset());
    port->SetTrackVelocityOffset2(index, strip.velocityOffset.load());
}

void UpdateTrackRouting(CTrack* track) {
    CSeq* seq = CurrentProject();
    if (!seq || !track || track->GetSeq() != seq)
        return;
    // The track's position comes from the track list by its id; a walk over
    // every position (one map search each) made loading n tracks cost n².
    // The walk stays for a track the list does not place.
    if (ITopologyManager* topology = seq->GetTopology()) {
        std::int32_t position = -1;
        CTrack* placed = nullptr;
        // The position is trusted only if the track found there is this very one; a failed lookup
        // or a different track falls through to the walk.
        if (SUCCEEDED(topology->GetBusIndex(ITopologyManager::kListTracks, track->GetIndex(),
                                            &position)) &&
            SUCCEEDED(seq->GetTrack(position, &placed)) && placed == track) {
            RouteTrackAt(seq, position, track);
            return;
        }
    }
    const std::int32_t count = seq->GetTrackCount(0);
    for (std::int32_t i = 0; i < count; ++i) {
        CTrack* t = nullptr;
        if (SUCCEEDED(seq->GetTrack(i, &t)) && t == track) {
            RouteTrackAt(seq, i, track);
            return;
        }
    }
}

void UpdateSeqRouting(CSeq* seq) {
    // While stopped this does nothing at all, even for synth and project ports, unlike
    // UpdateTrackRouting, which still serves those two.
    if (!seq || seq != CurrentProject() || !EnginePlaying())
        return;
    const std::int32_t count = seq->GetTrackCount(0);
    for (std::int32_t i = 0; i < count; ++i) {
        CTrack* track = nullptr;
        if (SUCCEEDED(seq->GetTrack(i, &track)) && track)
            RouteTrackAt(seq, i, track);
    }
}

void ResetMidiPortFlags() {
    // The claims on inputs are held both in the core's table and in the port objects, so both are
    // cleared to keep them in agreement.
    MidiDeviceCore().ClearInPortFlags();
    const std::int32_t outputs = GetMidiOutPortCount();
    for (std::int32_t i = 0; i < outputs; ++i)
        if (CMidiOutDev* port = GetMidiOutPort(i))
            port->SetChannelFlags(0);
    const std::int32_t inputs = GetMidiInPortCount();
    for (std::int32_t i = 0; i < inputs; ++i)
        if (CMidiInDev* port = GetMidiInPort(i))
            port->SetPortFlags(0);
}

void SetMidiPortFlags(CMidiInDev* in, CMidiOutDev* out, std::uint16_t channels, BOOL active) {
    if (in) {
        ISeqCore& core = MidiDeviceCore();
        // Claims add up over calls: a stored 0x0001 with channels 0x0004 and active set gives
        // 0x10005. The active mark lies above the 16 channel bits, and a later call with active
        // false does not take it away. Only ResetMidiPortFlags clears claims here.
        std::uint32_t flags = core.GetInPortFlags(in->GetHandle()) | channels;
        if (active)
            flags |= kInPortClaimActive;
        core.SetInPortFlags(in->GetHandle(), flags);
        in->SetPortFlags(flags);
    }
    // An output keeps just the 16 channel bits; it has no active mark.
    if (out)
        out->SetChannelFlags(static_cast<std::uint16_t>(out->GetChannelFlags() | channels));
}

void EnableMidiKeyBindings(SeqWindow window, std::int32_t shiftKey) {
    MidiDeviceCore().ArmKeyBindings(window, kMidiKeyBindingMessage, shiftKey);
}

void DisableMidiKeyBindings() {
    MidiDeviceCore().DisarmKeyBindings();
}

void GetLastMidiInNote(std::int32_t* note, std::int32_t* velocity) {
    MidiDeviceCore().GetLastNote(note, velocity);
}

void SetMtcFormatNotifyWindow(SeqWindow window, std::uint32_t message) {
    MidiDeviceCore().SetTimeCodeNotify(window, message);
}
