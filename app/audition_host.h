// The program's side of auditioning an edit command: the "AuditionDuration"
// option, starting the project's playback, the application's playing flag,
// one turn of the message loop with the transport poll, and the audio
// dropout report. Installed with SetAuditionHost at start-up; it drives the
// sequencer engine through its state and transport interfaces, so that a
// test can put fakes below it. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/commands/audition_run.h"

class CSeq;
class IEngineTransport;
class ISeqEngineState;

namespace app {

class CProgramAuditionHost final : public IAuditionHost {
public:
    // Seconds an audition plays unless the settings say otherwise.
    static constexpr std::uint32_t kDefaultAuditionSeconds = 3;

    // The engine's check for the end of playback: 0 nothing happened, 1
    // playback stopped at its end, 2 it stopped and the next project of the
    // play list started.
    using PollTransportEnd = std::function<std::int32_t()>;

    CProgramAuditionHost(ISeqEngineState* state, IEngineTransport* transport, PollTransportEnd pollEnd);

    // Reads "AuditionDuration" (seconds) from the application key.
    void ReadOptions();

    double GetAuditionSeconds() override { return m_auditionSeconds; }
    BOOL IsTransportRunning() override { return m_playing; }
    // Makes the project the engine's current one and starts it, unless
    // something already plays. Dropouts counted before the start are not
    // reported afterwards.
    void Play(CSeq* seq) override;
    // Hands one waiting message to its window (when there is one), then
    // polls the transport: the playing flag drops once the engine has
    // stopped, at the end of the range or because somebody stopped it.
    void DispatchAndPoll() override;
    // Whether the engine's current project (the one started last) counted
    // dropouts since its start or the previous question.
    BOOL HasNewAudioDropout() override;

private:
    void PollTransportState();

    ISeqEngineState* m_state;
    IEngineTransport* m_transport;
    PollTransportEnd m_pollEnd;
    double m_auditionSeconds = kDefaultAuditionSeconds;
    BOOL m_playing = FALSE;
};

// The end-of-playback check of the sequencer engine's transport. Without a
// running engine nothing can play, and the answer is 1.
std::int32_t PollEngineTransportEnd();

}  // namespace app
