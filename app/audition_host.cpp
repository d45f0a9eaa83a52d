#include "app/audition_host.h"

#include "foundation/settings/reg_key.h"
#include "interfaces/engine_state.h"
#include "interfaces/engine_transport.h"
#include "midi/engine/seq_engine.h"
#include "midi/engine/transport_control.h"
#include "model/seq/seq.h"
#include "platform/ui/message_loop.h"

namespace app {

namespace {
constexpr std::int32_t kPollNothing = 0;
constexpr std::int32_t kPollStoppedAtEnd = 1;
}  // namespace

CProgramAuditionHost::CProgramAuditionHost(ISeqEngineState* state, IEngineTransport* transport,
                                           PollTransportEnd pollEnd)
    : m_state(state), m_transport(transport), m_pollEnd(std::move(pollEnd)) {}

void CProgramAuditionHost::ReadOptions() {
    CAppRegKey settings(u"", 0, kRegRootCurrentUser, FALSE);
    m_auditionSeconds = settings.GetDWord(u"AuditionDuration", kDefaultAuditionSeconds);
}

void CProgramAuditionHost::Play(CSeq* seq) {
    if (m_playing || seq == nullptr || m_state == nullptr || m_transport == nullptr)
        return;
    m_state->SetCurrentSeq(seq, 1);
    // Only what goes wrong from here on counts for this playback.
    seq->AcknowledgeDropouts();
    m_playing = TRUE;
    m_transport->StartPlayback(0, 0);
    m_playing = m_transport->IsPlaying();
}

void CProgramAuditionHost::DispatchAndPoll() {
    MSG msg{};
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    PollTransportState();
}

void CProgramAuditionHost::PollTransportState() {
    if (!m_playing)
        return;
    const std::int32_t result = m_pollEnd ? m_pollEnd() : kPollNothing;
    if (result == kPollStoppedAtEnd && m_transport->IsPlaying()) {
        // An engine that reports the end but still plays is told to stop.
        m_transport->StopPlayback(0);
    }
    if (result == kPollStoppedAtEnd || !m_transport->IsPlaying())
        m_playing = FALSE;
}

BOOL CProgramAuditionHost::HasNewAudioDropout() {
    // The engine's current project is the one that played.
    CSeq* played = m_state != nullptr ? m_state->GetCurrentSeq() : nullptr;
    if (played == nullptr || !played->HasPendingDropouts())
        return FALSE;
    played->AcknowledgeDropouts();
    return TRUE;
}

std::int32_t PollEngineTransportEnd() {
    CTransportControl* transport = GetTransportControl();
    if (transport == nullptr || !IsSequencerEngineStarted())
        return kPollStoppedAtEnd;
    return transport->CheckTransportEnd();
}

}  // namespace app
