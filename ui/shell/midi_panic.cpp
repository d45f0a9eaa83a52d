/*
 * Sends note-offs and controller resets to the open hardware outputs and to the soft-synth ports
 * of the engine's current project. Run drives it: it stops playback, calls SendNoteOffs for each
 * note if the panic strength is not 0, then SendRow for each row of kPanicRows, with Step in
 * between to show progress and pick up a cancel. Both senders look the outputs up anew on each
 * call and pass every message through Send, which remembers unresponsive ports in m_givenUp. A
 * cancel also skips the work after the sending: the render state, the dropout count and the
 * synths' stop calls.
 */
#include "ui/shell/midi_panic.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/engine_state.h"
#include "interfaces/engine_transport.h"
#include "interfaces/mfx_filters.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/devices/midi_out_software.h"
#include "midi/engine/seq_engine.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/ports/port_enum.h"
#include "midi/ports/port_selection.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/com/unknown.h"
#include "ui/framework/dialogs/percent_done.h"
#include "ui/shell/transport_commands.h"

namespace shell {

namespace {

constexpr std::int32_t kChannels = 16;

// Packs the status into the low byte and the data bytes above it: the centred pitch wheel on
// channel index 3 (0xE3, 0x00, 0x40) gives 0x4000E3.
std::uint32_t ShortMessage(std::uint32_t status, std::uint32_t data1, std::uint32_t data2) {
    return status | (data1 << 8) | (data2 << 16);
}

// The open hardware outputs of the engine.
std::vector<CMidiOutDev*> OpenDevices() {
    std::vector<CMidiOutDev*> open;
    if (const std::vector<CMidiOutDev*>* list = GetMidiOutDevList())
        for (CMidiOutDev* device : *list)
            if (device && device->IsOpen())
                open.push_back(device);
    return open;
}

// The soft-synth outputs of the project.
std::vector<CMidiOutDev*> SynthPorts(CSeq* seq) {
    std::vector<CMidiOutDev*> ports;
    if (!seq)
        return ports;
    COutPortEnum all(seq);
    const std::int32_t count = all.GetCount();
    for (std::int32_t i = 0; i < count; ++i)
        if (all.IsSynthPort(i))
            if (CMidiOutDev* port = all.GetPort(i))
                ports.push_back(port);
    return ports;
}

// A port not ready for a message is waited for this long at most before it is given up.
constexpr auto kPortWait = std::chrono::milliseconds(500);

// The flags hold one bit per zero-based channel: index 9 tests 0x200.
bool ChannelExcluded(CMidiOutDev* device, std::int32_t channel) {
    return (device->GetChannelFlags() & (1u << channel)) != 0;
}

}  // namespace

CSeq* CMidiPanic::EngineProject() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine ? engine->GetCurrentSeq() : nullptr;
}

BOOL CMidiPanic::Step(CWnd* owner, int done, int total, UINT text) {
    return UpdatePercentDoneDlg(owner, done, total, LoadResString(kTitle), TRUE, LoadResString(text));
}

// Tries at least once, then about every millisecond until the limit. A port that times out goes
// into m_givenUp and is skipped from then on; otherwise a dead port could cost the note pass 128 x
// 16 x 500 ms, about 17 minutes.
void CMidiPanic::Send(CMidiOutDev* device, std::uint32_t message) {
    if (std::find(m_givenUp.begin(), m_givenUp.end(), device) != m_givenUp.end())
        return;
    // A port takes only so many messages between two of its cycles; the panic sends far more
    // at once, so a port not ready is waited for rather than losing the message.
    const auto limit = std::chrono::steady_clock::now() + kPortWait;
    while (!device->SendShortMsg(message)) {
        if (std::chrono::steady_clock::now() >= limit) {
            m_givenUp.push_back(device);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CMidiPanic::SendNoteOffs(std::int32_t note) {
    for (CMidiOutDev* device : OpenDevices())
        for (std::int32_t channel = 0; channel < kChannels; ++channel)
            if (!ChannelExcluded(device, channel))
                Send(device, ShortMessage(0x80u | static_cast<std::uint32_t>(channel),
                                          static_cast<std::uint32_t>(note), 0));
    for (CMidiOutDev* port : SynthPorts(EngineProject()))
        for (std::int32_t channel = 0; channel < kChannels; ++channel)
            Send(port, ShortMessage(0x80u | static_cast<std::uint32_t>(channel), static_cast<std::uint32_t>(note), 0));
}

void CMidiPanic::SendRow(const PanicRow& row) {
    for (CMidiOutDev* device : OpenDevices()) {
        // With a negative index no instrument is looked up, so the resets are sent. The soft-synth
        // ports below are subject to neither the instrument check nor the channel flags.
        const std::int32_t port = FindMidiOutPortIndex(device);
        for (std::int32_t channel = 0; channel < kChannels; ++channel) {
            if (ChannelExcluded(device, channel))
                continue;
            CInstrument* instrument = port >= 0 ? GetPortInstrument(port, channel) : nullptr;
            if (instrument && instrument->GetNoControllerReset())
                continue;
            Send(device, ShortMessage(row.status | static_cast<std::uint32_t>(channel), row.data1, row.data2));
        }
    }
    for (CMidiOutDev* port : SynthPorts(EngineProject()))
        for (std::int32_t channel = 0; channel < kChannels; ++channel)
            Send(port, ShortMessage(row.status | static_cast<std::uint32_t>(channel), row.data1, row.data2));
}

BOOL CMidiPanic::Run(CWnd* owner) {
    // Taken before the stop below, since it must tell how the transport stood when the panic
    // began.
    const BOOL wasStopped = !m_shell.IsPlayingFlag() && !m_shell.IsRecordingFlag();
    if (m_shell.IsPlayingFlag())
        m_transport.OnStop();

    const BOOL notes = m_shell.GetPanicStrength() != 0;
    // 137 steps with the note pass, 9 without it.
    const int total = notes ? kStepsWithNotes : static_cast<int>(kPanicRows.size());
    BOOL cancelled = FALSE;
    if (notes) {
        m_shell.SetStatusText(CString(LoadResString(kNotesText)));
        for (std::int32_t note = 0; note < kNotes && !cancelled; ++note) {
            // Progress moves once per 16 notes, so the note pass looks for a cancel 8 times; one
            // made in between takes effect at the next multiple of 16.
            if (note % 16 == 0 && !Step(owner, note, total, kNotesText)) {
                cancelled = TRUE;
                break;
            }
            SendNoteOffs(note);
        }
    }
    if (!cancelled) {
        m_shell.SetStatusText(CString(LoadResString(kControllersText)));
        // The rows count on from the notes: the last one reports 136 of 137, or 8 of 9 without the
        // note pass.
        const int first = notes ? kNotes : 0;
        for (std::size_t i = 0; i < kPanicRows.size(); ++i) {
            if (!Step(owner, first + static_cast<int>(i), total, kControllersText)) {
                cancelled = TRUE;
                break;
            }
            SendRow(kPanicRows[i]);
        }
    }
    // The dialog closes on every way out, a cancel included.
    UpdatePercentDoneDlg(owner, 0, 0, nullptr, FALSE, nullptr);

    if (!cancelled) {
        CSeq* seq = EngineProject();
        // The recording flag is read afresh here; while it is set, the render state and the
        // dropout count are left alone.
        if (!m_shell.IsRecordingFlag() && seq && seq->GetAudioDocument()) {
            if (IRenderEngine* render = GetGuardRenderEngine())
                render->SetRunState(IRenderEngine::kRunStopped);
            if (ITransportStatusBar* bar = m_shell.GetStatusBar())
                bar->ResetDropoutCount();
        }
        if (wasStopped) {
            // A synth that plays on by itself hears a stop.
            for (CMidiOutDev* port : SynthPorts(seq)) {
                // Ports that are not a CMidiOutSoftware, or whose synth does not offer
                // IMfxSoftSynth, are passed over. The ComPtr releases the reference QueryInterface
                // hands out.
                auto* software = dynamic_cast<CMidiOutSoftware*>(port);
                IUnknown* synth = software ? software->GetSynth() : nullptr;
                platform::com::ComPtr<IMfxSoftSynth> stop;
                if (synth && SUCCEEDED(synth->QueryInterface(IID_PPV_ARGS(stop.GetAddressOf()))) && stop)
                    stop->OnStop(0);
            }
        }
    }
    m_shell.SetStatusText(CString());
    return cancelled ? FALSE : TRUE;
}

}  // namespace shell
