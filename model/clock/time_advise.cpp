/*
 * Turns the audio engine's sample positions into core clock time and answers time queries from the
 * core. A start report sets the clock's base; later position reports advance the clock or make it
 * jump. The last raw position is kept in the audio timer manager, whose Stop resets it, while the
 * jump flag lives here. Without a core or a positive sample rate no clock call is made.
 */
#include "model/clock/time_advise.h"

#include "model/clock/clock_services.h"
#include "model/clock/timer_manager.h"
#include "model/project/metronome.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"

namespace {

bool AudioEngineRuns() {
    IAudioTransportFacade* audio = GetAudioTransportFacade();
    return audio && audio->IsAudioEngineRunning();
}

// Hands audio-derived time to the core's clock: an ordinary advance, or a
// jump after a restart or when time went backwards.
enum class TimeAdviseKind { kAdvance, kJump };

void RouteTimeAdvise(ISeqCore* core, TimeAdviseKind kind, std::int64_t time) {
    // The core takes 32 bits, so the time wraps modulo 2^32: 5,000,000,000 arrives as 705,032,704.
    const auto t = static_cast<std::uint32_t>(time);
    if (kind == TimeAdviseKind::kJump)
        core->ClockJump(t);
    else
        core->ClockAdvance(t);
}

CTimeAdvise gTimeAdvise;
CTimeMaster gTimeMaster;

}  // namespace

CTimeAdvise& GetTimeAdvise() {
    return gTimeAdvise;
}

CTimeMaster& GetTimeMaster() {
    return gTimeMaster;
}

std::optional<std::int64_t> CTimeAdvise::TimeOfPosition(std::int32_t position) {
    ISeqCore* core = GetClockSeqCore();
    const std::int64_t rate = GetAudioTimerManager().GetSampleRate();
    // Without a rate there is no time to give: dividing by it would fault.
    if (!core || rate <= 0)
        return std::nullopt;
    const std::int64_t f = core->GetClockTicksPerQuarter() & 0xFFFF;
    // At rate 48000 with f = 480, position 48000 gives 480,000,000, which is f x 1,000,000 for one
    // second.
    return std::int64_t{position} * f * 1000000 / rate;
}

void CTimeAdvise::OnAudioStart(std::int32_t position) {
    if (!AudioEngineRuns())
        return;
    // Recorded before the time is known to exist, so the next position report is compared with
    // this start in either case.
    GetAudioTimerManager().SetLastAudioPosition(position);
    ISeqCore* core = GetClockSeqCore();
    const std::optional<std::int64_t> time = TimeOfPosition(position);
    if (!core || !time)
        return;
    // The base is set while the clock stands still, so it does not run on from the old time.
    core->ClockStop();
    core->ClockSetBase(static_cast<std::uint32_t>(*time));
    core->ClockRun();
}

void CTimeAdvise::OnAudioPosition(std::int32_t position, std::int32_t offset, std::int32_t,
                                  std::int32_t) {
    if (!AudioEngineRuns())
        return;
    CAudioTimerManager& clock = GetAudioTimerManager();
    std::int64_t p = std::int64_t{position} + offset;
    if (p <= 0)
        p = 0;
    // The raw position is compared, without the offset, because the raw one is what gets stored:
    // 900 after 1000 is a jump whatever the offset.
    const bool jump = position < clock.GetLastAudioPosition() || m_jumpPending.load();
    ISeqCore* core = GetClockSeqCore();
    const std::optional<std::int64_t> time = TimeOfPosition(static_cast<std::int32_t>(p));
    if (core && time)
        RouteTimeAdvise(core, jump ? TimeAdviseKind::kJump : TimeAdviseKind::kAdvance, *time);
    clock.SetLastAudioPosition(position);
    m_jumpPending.store(false);
}

void CTimeAdvise::OnAudioNotify(std::int32_t) {}

void CTimeAdvise::OnCountInEnd() {
    IClockEngine* engine = GetClockEngine();
    if (!engine)
        return;
    engine->ClearCountIn();
    CSeq* seq = CurrentEngineSeq();
    CMetronome* metronome = seq ? seq->GetMetronome() : nullptr;
    if (metronome && metronome->m_clickWhileRecording && !metronome->m_clickWhilePlaying) {
        engine->StartClick(seq, 1);
        engine->EnableClick(seq, 0);
    }
}

void CTimeAdvise::OnStartLatchRelease() {
    ISeqCore* core = GetClockSeqCore();
    // State 1 is left by this step, so a repeated release finds 2 and does nothing.
    if (core && core->GetStateWord() == 1) {
        core->SetStateWord(2);
        core->ClockRun();
    }
}

std::uint32_t CTimeMaster::GetTimePosition() {
    ISeqCore* core = GetClockSeqCore();
    return core ? core->GetClockPosition() : 0;
}

std::uint32_t CTimeMaster::GetTimeIncrement() {
    ISeqCore* core = GetClockSeqCore();
    return core ? core->GetClockIncrement() : 0;
}

std::uint32_t CTimeMaster::GetTimeUnitsPerSecond() {
    ISeqCore* core = GetClockSeqCore();
    // A 32-bit product, as the engine expects it.
    return core ? core->GetClockTicksPerQuarter() * 1000000u : 0;
}
