/*
 * Answers the audio side's questions about position and time from whatever project is current at
 * the moment of the call, keeping no state of its own. The position is the project's now in
 * samples; the clock is in milliseconds and comes from time code, the audio position or the system
 * timer, depending on the project's clock source.
 */
#include "midi/engine/ref_time_source.h"

#include "foundation/threads/recursive_lock.h"
#include "interfaces/audio_transport_facade.h"
#include "interfaces/engine_state.h"
#include "interfaces/synth_rack.h"
#include "midi/engine/seq_engine.h"
#include "model/clock/clock_services.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/time/tempo_map.h"

namespace {

constexpr std::int32_t kSmpteClock = 2;
constexpr std::int32_t kAudioClock = 3;

CSeq* CurrentSeqForAudio() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine ? engine->GetCurrentSeq() : nullptr;
}

// A missing project or tempo map gives 0.
std::int32_t PlayPositionOf(CSeq* seq) {
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    return map ? map->TicksToSamples(seq->GetNowWholeTicks(), 0) : 0;
}

// Whether audio keeps the time: the audio transport is armed, video plays,
// or soft synths render.
bool AudioTakesPart(CSeq* seq) {
    if (IAudioTransportFacade* audio = GetAudioTransportFacade())
        if (audio->IsAudioTransportArmed() || audio->IsVideoPlaying())
            return true;
    ISynthRack* rack = seq->GetSynthRack();
    return rack && rack->GetSynthCount() > 0;
}

}  // namespace

std::int32_t CRefTimeSource::GetPlayPosition() {
    // Asked on the audio thread, possibly between two projects: no project
    // is position 0 rather than a dereference of nothing.
    return PlayPositionOf(CurrentSeqForAudio());
}

// A source that lacks what it needs, such as a frame rate above 0, falls through to the system
// timer.
std::int32_t CRefTimeSource::GetClockMsec() {
    CSeq* seq = CurrentSeqForAudio();
    const std::int32_t mode = seq ? seq->GetClockSource() : 0;
    if (seq && mode == kSmpteClock) {
        CTempoMap* map = seq->GetTempoMap();
        const double rate = map ? map->GetFrameRate() : 0.0;
        // The factor turns quarter frames into milliseconds: at 25 frames per second a count of
        // 100 gives 1000.
        if (rate > 0.0)
            return static_cast<std::int32_t>(static_cast<double>(ForwardTimeMasterCall(3)) * 250.0 /
                                             rate);
    }
    if (seq && mode == kAudioClock && AudioTakesPart(seq)) {
        const std::int32_t rate = seq->GetSampleRate();
        // Widened before multiplying: in 32 bits the product would overflow past 2147483 samples,
        // under 49 seconds at 44100 Hz.
        if (rate > 0)
            return static_cast<std::int32_t>(static_cast<std::int64_t>(PlayPositionOf(seq)) * 1000 /
                                             rate);
    }
    return static_cast<std::int32_t>(GetTimeMsec());
}

std::uint32_t CRefTimeSource::GetTimePosition() {
    return static_cast<std::uint32_t>(GetPlayPosition());
}

std::uint32_t CRefTimeSource::GetTimeIncrement() {
    return static_cast<std::uint32_t>(GetClockMsec());
}

// Matches GetTimePosition, which counts samples. Without a project it is 0, so it cannot be used
// as a divisor unchecked.
std::uint32_t CRefTimeSource::GetTimeUnitsPerSecond() {
    CSeq* seq = CurrentSeqForAudio();
    return seq ? static_cast<std::uint32_t>(seq->GetSampleRate()) : 0;
}

CRefTimeSource& RefTimeSource() {
    static CRefTimeSource source;
    return source;
}
