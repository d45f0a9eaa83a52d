/*
 * Drives playback, scrubbing, looping and recording for one active document by passing requests on
 * to the audio engine, the render engine, the scrubber and the video player, which are fetched
 * anew for each call and may be absent. The active document, the cached video length and the loop
 * are kept as atomics that the methods share. Activating a document fills the cached length, and
 * the position and tick methods later read it. Positions are in samples, while video lengths, loop
 * bounds and sync offsets use 100-ns units. A recording loop temporarily displaces the play loop,
 * which is parked and put back when the recording loop is cleared.
 */
#include "audio/data/aud_transport.h"

#include "audio/data/aud_document.h"
#include "audio/data/aud_layer.h"
#include "foundation/threads/recursive_lock.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/aud_engine.h"
#include "interfaces/aud_time_link.h"
#include "interfaces/automation.h"
#include "interfaces/engine_transport.h"
#include "interfaces/time_server.h"
#include "interfaces/video_players.h"
#include "model/clock/clock_services.h"

namespace {

constexpr std::int64_t kUnitsPerSecond = 10'000'000;  // 100-ns units
constexpr std::int64_t kUnitsPerMsec = 10'000;

// Adds nothing to its base, so its instance answers with the process-wide objects that the base
// functions below return.
class ProcessNeighbours final : public CAudTransportFacade::Neighbours {};

// Any success code becomes 1, so S_FALSE counts as success just like S_OK.
BOOL Succeeded(HRESULT hr) {
    return SUCCEEDED(hr) ? 1 : 0;
}

}  // namespace

// The pointers from this group may be null, and the facade tests them at each use. They are
// fetched per call and not cached, so an engine opened or closed between two calls is noticed by
// the next one.
IWaveDev* CAudTransportFacade::Neighbours::Engine() {
    return GetAudWaveDev();
}
IScrub* CAudTransportFacade::Neighbours::Scrub() {
    return GetAudScrub();
}
IRenderEngine* CAudTransportFacade::Neighbours::RenderEngine() {
    return GetGuardRenderEngine();
}
IVideoPlayer* CAudTransportFacade::Neighbours::VideoPlayer() {
    return GetVideoPlayer();
}
std::int64_t CAudTransportFacade::Neighbours::TimeMsec() {
    return GetTimeMsec();
}

// A null argument selects one static instance shared by all facades built that way. A caller's own
// object is kept as a plain pointer, so it must outlive the facade.
CAudTransportFacade::CAudTransportFacade(Neighbours* neighbours) : m_neighbours(neighbours) {
    if (m_neighbours == nullptr) {
        static ProcessNeighbours process;
        m_neighbours = &process;
    }
}

// The end time is computed for the given document, but the video length comes from whichever
// document is active. The two agree only if the document is already stored as the active one when
// this is called.
void CAudTransportFacade::RefreshEndAndVideoLength(CAudDocument* doc) {
    doc->ComputeEndTime();
    m_videoLength.store(GetVideoLengthSamples());
}

BOOL CAudTransportFacade::SetActiveAudioDocument(CAudDocument* doc, std::int32_t) {
    if (doc != nullptr) {
        doc->MarkBecameCurrent();
    }
    if (IRenderEngine* render = m_neighbours->RenderEngine()) {
        render->SetDocument(doc);
    }
    // Has to come before RefreshEndAndVideoLength below, which measures the video of the active
    // document. Stored later, the cached length would belong to the previous document.
    m_active.store(doc);
    if (IWaveDev* engine = m_neighbours->Engine()) {
        if (doc == nullptr) {
            return 1;
        }
        engine->SelectFormat(doc->GetSampleRate(), doc->GetBitDepth());
    }
    if (doc == nullptr) {
        return 1;
    }
    doc->RecountSoloTracks();
    if (IVideoEngine* video = doc->GetVideoEngine()) {
        video->Build(0);
    }
    RefreshEndAndVideoLength(doc);
    platform::com::ComPtr<IAutomationDoc> automation;
    if (SUCCEEDED(doc->GetAutomationDoc(automation.ReleaseAndGetAddressOf())) && automation) {
        automation->SetTimeServer(doc->GetTimeServer());
    }
    return 1;
}

void CAudTransportFacade::DetachAudioDocument(CAudDocument* doc) {
    CAudDocument* expected = doc;
    // The exchange succeeds only while this document is still the active one. If another document
    // has been activated meanwhile, both the active pointer and the render engine's document stay
    // as they are.
    if (m_active.compare_exchange_strong(expected, nullptr)) {
        if (IRenderEngine* render = m_neighbours->RenderEngine()) {
            render->SetDocument(nullptr);
        }
    }
}

std::int32_t CAudTransportFacade::StartAudioEngine(std::int32_t driverModel) {
    // The leading :: picks the global function. Without it the name would resolve to this member,
    // which would call itself without end.
    return ::StartAudioEngine(driverModel);
}
void CAudTransportFacade::StopAudioEngine() {
    ::StopAudioEngine();
}
BOOL CAudTransportFacade::IsKernelStreamingAvailable() {
    return AudIsKernelStreamingAvailable() ? 1 : 0;
}

void CAudTransportFacade::SetAudioSyncPartners(void* positionSink, void* syncMaster,
                                               std::int32_t flag) {
    if (IWaveDev* engine = m_neighbours->Engine()) {
        engine->SetSyncTargets(positionSink, syncMaster, flag);
    }
}

// A position past the loop end is cued at the loop start: with a loop of 100 to 300, 301 becomes
// 100 while 300 stays. The video is cued first, and the engine is moved only if that worked or
// there is no video player. A negative position is refused.
BOOL CAudTransportFacade::CueAudioAt(std::int32_t position) {
    if (position < 0) {
        return 0;
    }
    if (m_loopEnabled.load()) {
        const std::uint64_t loop = m_loop.load();
        if (LoopStart(loop) >= 0 && position > LoopEnd(loop)) {
            position = LoopStart(loop);
        }
    }
    HRESULT hr = S_OK;
    if (IVideoPlayer* video = m_neighbours->VideoPlayer()) {
        hr = video->CueVideo(m_active.load(), position, kVideoTimeFormatSample);
    }
    IWaveDev* engine = m_neighbours->Engine();
    if (engine != nullptr && SUCCEEDED(hr)) {
        hr = engine->SetPosition(position, 0);
    }
    return Succeeded(hr);
}

// Returns the engine's position folded into the loop, or -1 when it cannot be read. Without an
// engine the position starts from 0.
std::int32_t CAudTransportFacade::GetAudioPlayPosition() {
    std::int32_t pos = 0;
    if (IWaveDev* engine = m_neighbours->Engine()) {
        if (FAILED(engine->GetPosition(&pos))) {
            pos = -1;
        }
    }
    CAudDocument* doc = m_active.load();
    // The video supplies the position only when the document has video but an end time of 0, the
    // engine reports nothing above 0, and the transport is not armed. A failed engine read, -1,
    // also qualifies, so the video can stand in for it.
    if (m_videoLength.load() != 0 && doc != nullptr && doc->GetEndTime() == 0 && pos <= 0 &&
        !m_armed.load()) {
        std::int64_t video = 0;
        IVideoPlayer* player = m_neighbours->VideoPlayer();
        if (player == nullptr ||
            FAILED(player->GetVideoPosition(doc, &video, kVideoTimeFormatSample))) {
            return -1;
        }
        pos = static_cast<std::int32_t>(static_cast<std::uint32_t>(video));
    }
    // A failed read must stay -1 and not be wrapped into the loop. While scrubbing the position is
    // reported unwrapped.
    if (pos != -1 && m_loopEnabled.load() && !m_scrubbing.load()) {
        // The flag and the range are separate words: a range that is being
        // cleared (-1, -1) or was never stored beside an enabled flag does
        // not wrap, so the result never becomes -1.
        const std::uint64_t loop = m_loop.load();
        const std::int32_t start = LoopStart(loop);
        const std::int32_t end = LoopEnd(loop);
        if (start >= 0 && end >= start && pos > end) {
            // Counts the overshoot past the end from the start again: with 100 to 300, position
            // 350 gives 100 + 50 % 200 = 150, and 700 gives 100 + 400 % 200 = 100. A loop of
            // length 0 returns its start, since the remainder by 0 is undefined.
            const std::int32_t span = end - start;
            return span == 0 ? start : start + (pos - end) % span;
        }
    }
    return pos;
}

std::int32_t CAudTransportFacade::GetActiveAudioEndTime() {
    CAudDocument* doc = m_active.load();
    return doc != nullptr ? doc->GetEndTime() : 0;
}

std::int32_t CAudTransportFacade::GetVideoLengthSamples() {
    CAudDocument* doc = m_active.load();
    if (doc == nullptr) {
        return 0;
    }
    IVideoPlayerList* list = doc->GetVideoPlayerList();
    if (list == nullptr) {
        return 0;
    }
    // Multiplies before dividing so that fractions of a second survive: 15,000,000 units at 44100
    // Hz give 66150 samples, where dividing first would give 44100.
    const std::int64_t samples = list->GetTotalLength() * doc->GetSampleRate() / kUnitsPerSecond;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(samples));
}

BOOL CAudTransportFacade::IsAudioTransportActive() {
    return (IsAudioEngineRunning() || IsVideoPlaying()) ? 1 : 0;
}

BOOL CAudTransportFacade::IsAudioEngineRunning() {
    IWaveDev* engine = m_neighbours->Engine();
    return engine != nullptr && engine->IsTransportRunning() != 0 ? 1 : 0;
}

// Open means only that an engine object exists; whether it is running is answered by
// IsAudioEngineRunning.
BOOL CAudTransportFacade::IsAudioEngineOpen() {
    return m_neighbours->Engine() != nullptr ? 1 : 0;
}

std::int32_t CAudTransportFacade::GetAudioInputChannelCount() {
    IWaveDev* engine = m_neighbours->Engine();
    return engine != nullptr ? engine->GetEnabledInputChannelCount() : 0;
}

BOOL CAudTransportFacade::IsRenderEngineReady() {
    IRenderEngine* render = m_neighbours->RenderEngine();
    return render != nullptr && render->IsOpen() != 0 ? 1 : 0;
}

BOOL CAudTransportFacade::IsVideoPlaying() {
    CAudDocument* doc = m_active.load();
    IVideoPlayer* player = m_neighbours->VideoPlayer();
    if (doc == nullptr || player == nullptr) {
        return 0;
    }
    IVideoPlayerList* list = doc->GetVideoPlayerList();
    // A player counts as playing only if the document has at least one entry in its video list, so
    // the player is not asked about a document without video.
    return list != nullptr && list->GetCount(0) > 0 && player->IsVideoRunning(doc) ? 1 : 0;
}

BOOL CAudTransportFacade::IsAudioRecording() {
    IWaveDev* engine = m_neighbours->Engine();
    return engine != nullptr && engine->IsRecording() != 0 ? 1 : 0;
}

// Turning scrub on first refreshes the end time and video length. The scrubbing flag changes only
// after the scrubber and, if present, the video player have accepted the mode;
// GetAudioPlayPosition reads that flag to decide about wrapping.
BOOL CAudTransportFacade::SetAudioScrub(BOOL on, std::int32_t mode) {
    if (on) {
        if (CAudDocument* doc = m_active.load()) {
            RefreshEndAndVideoLength(doc);
        }
    }
    IScrub* scrub = m_neighbours->Scrub();
    if (scrub == nullptr || FAILED(scrub->SetScrub(on, mode))) {
        return 0;
    }
    if (IVideoPlayer* video = m_neighbours->VideoPlayer();
        video != nullptr && FAILED(video->SetScrub(on, mode))) {
        return 0;
    }
    m_scrubbing.store(on ? 1 : 0);
    return 1;
}

BOOL CAudTransportFacade::ScrubAudioTo(std::int32_t position) {
    IScrub* scrub = m_neighbours->Scrub();
    if (scrub == nullptr) {
        return 0;
    }
    // Both sides are told to move before either status is looked at, so a failure in the audio
    // does not keep the video from following.
    const HRESULT engine = scrub->ScrubTo(position);
    HRESULT video = S_OK;
    if (IVideoPlayer* player = m_neighbours->VideoPlayer()) {
        video = player->ScrubTo(position);
    }
    return SUCCEEDED(engine) && SUCCEEDED(video) ? 1 : 0;
}

BOOL CAudTransportFacade::PrerollAudioAt(std::int32_t position, std::int32_t flag) {
    CAudDocument* doc = m_active.load();
    if (doc == nullptr) {
        return 0;
    }
    IVideoPlayer* video = m_neighbours->VideoPlayer();
    // With a built video graph the cached end and length are kept; otherwise they are refreshed
    // before the video and the engine are prepared.
    if (video == nullptr || !video->IsVideoGraphBuilt()) {
        RefreshEndAndVideoLength(doc);
    }
    if (video != nullptr) {
        video->PrerollVideo(doc, position);
    }
    if (IWaveDev* engine = m_neighbours->Engine()) {
        return Succeeded(engine->PrepareAt(position, flag));
    }
    return 1;
}

BOOL CAudTransportFacade::StartAudioTransport() {
    HRESULT hr = S_OK;
    if (IVideoPlayer* video = m_neighbours->VideoPlayer()) {
        hr = video->RunVideo(m_active.load());
    }
    if (IWaveDev* engine = m_neighbours->Engine()) {
        hr = engine->StartTransport();
    }
    return Succeeded(hr);
}

// Returns 0 only when running the video or the resync fails. Having nothing to do, such as no
// engine, no video or no loop, counts as success.
BOOL CAudTransportFacade::ServiceAudioTransportTick() {
    if (m_neighbours->Engine() == nullptr || m_videoLength.load() == 0) {
        return 1;
    }
    IVideoPlayer* video = m_neighbours->VideoPlayer();
    if (video == nullptr) {
        return 1;
    }
    CAudDocument* doc = m_active.load();
    if (!video->IsVideoGraphBuilt() && doc != nullptr) {
        IVideoEngine* engine = doc->GetVideoEngine();
        if (engine != nullptr && engine->NeedsRebuild() && FAILED(video->RunVideo(doc))) {
            return 0;
        }
    }
    std::int64_t loopStart = -1;
    std::int64_t loopEnd = -1;
    // The loop is checked before the pending flag is taken, so a sync that arrives while the video
    // has no loop stays pending for a later tick.
    if (FAILED(video->GetLoopRange(&loopStart, &loopEnd)) || loopStart < 0) {
        return 1;
    }
    // Reading and clearing in one step means that one request leads to at most one resync.
    if (!m_syncPending.exchange(0)) {
        return 1;
    }
    const std::int64_t elapsed = m_neighbours->TimeMsec() - m_syncStampMs.load();
    // Takes the time spent waiting off the offset: 500,000 units set 20 ms ago become 500,000 - 20
    // * 10,000 = 300,000.
    const std::int64_t offset = m_syncOffset.exchange(0) - elapsed * kUnitsPerMsec;
    return Succeeded(video->ResyncLoop(1, offset));
}

void CAudTransportFacade::SetPendingVideoSync(std::int64_t offset) {
    m_syncStampMs.store(m_neighbours->TimeMsec());
    m_syncOffset.store(offset);
    // The flag goes last, because the tick reads the stamp and the offset once it sees the flag
    // set. Raised earlier, it could pair a new request with old values.
    m_syncPending.store(1);
}

// A recording always has more to come, whatever the document's end time. Plain playback continues
// only while the transport runs and the position is below a nonzero end time.
BOOL CAudTransportFacade::HasMoreAudioToPlay() {
    IWaveDev* engine = m_neighbours->Engine();
    if (engine == nullptr) {
        return 0;
    }
    if (IRenderEngine* render = m_neighbours->RenderEngine(); render != nullptr && !render->IsSound()) {
        return 0;
    }
    if (engine->IsRecording()) {
        return 1;
    }
    CAudDocument* doc = m_active.load();
    const std::int32_t end = doc != nullptr ? doc->GetEndTime() : 0;
    if (engine->IsTransportRunning() && end != 0) {
        // A position source, when set, takes precedence over GetAudioPlayPosition, which folds
        // positions into the loop.
        CAudTimeMaster* source = m_positionSource.load();
        const std::int32_t pos = source != nullptr
                                     ? static_cast<std::int32_t>(source->GetTimePosition())
                                     : GetAudioPlayPosition();
        return pos < end ? 1 : 0;
    }
    return 0;
}

BOOL CAudTransportFacade::HasMoreVideoToPlay() {
    IVideoPlayer* video = m_neighbours->VideoPlayer();
    return video != nullptr && video->IsBeforeVideoEnd(nullptr, nullptr) ? 1 : 0;
}

// The armed flag is cleared on every way out, including failures. Recording is stopped before the
// engine, and the takes are finished only after the engine has stopped; keepRecording skips both
// recording steps.
BOOL CAudTransportFacade::StopAudioTransport(std::int32_t stopMode, BOOL keepRecording) {
    IWaveDev* engine = m_neighbours->Engine();
    CAudDocument* doc = m_active.load();
    if (engine == nullptr || doc == nullptr) {
        m_armed.store(0);
        return 1;
    }
    if (!keepRecording && engine->IsRecording()) {
        engine->StopRecording();
    }
    if (FAILED(engine->StopEngine(stopMode)) || (!keepRecording && FAILED(engine->FinishTakes()))) {
        m_armed.store(0);
        return 0;
    }
    HRESULT hr = S_OK;
    if (IVideoPlayer* video = m_neighbours->VideoPlayer()) {
        hr = video->StopVideo(static_cast<IAudioDocument*>(doc));
    }
    m_armed.store(0);
    return Succeeded(hr);
}

BOOL CAudTransportFacade::SetAudioLoop(std::int32_t start, std::int32_t end) {
    if (m_recordLoopOn.load()) {
        // The loop recording keeps its loop; this one comes back after it.
        m_waitingPlayLoop = start < 0 || end < 0 ? PackLoop(-1, -1) : PackLoop(start, end);
        return start < 0 || end < 0 ? 0 : 1;
    }
    return ApplyAudioLoop(start, end);
}

BOOL CAudTransportFacade::ApplyAudioLoop(std::int32_t start, std::int32_t end) {
    // The engine takes a negative bound as "no loop" yet would leave the loop
    // enabled, wrapping every position to -1: such a range clears the loop.
    if (start < 0 || end < 0) {
        ApplyNoAudioLoop();
        return 0;
    }
    if (IWaveDev* engine = m_neighbours->Engine(); engine != nullptr) {
        if (SUCCEEDED(engine->SetLoopRange(start, end))) {
            // The range is stored before the flag, so a reader that sees the loop newly enabled
            // finds its bounds already in place.
            m_loop.store(PackLoop(start, end));
            m_loopEnabled.store(1);
        }
    }
    CAudDocument* doc = m_active.load();
    IVideoPlayer* video = m_neighbours->VideoPlayer();
    if (doc != nullptr && video != nullptr) {
        IVideoPlayerList* list = doc->GetVideoPlayerList();
        if (list != nullptr && list->GetCount(1) > 0) {
            // A missing sample rate is replaced by 1 to keep the divisions below defined. At 44100
            // Hz a bound of 88200 samples becomes 20,000,000 units, which is 2 seconds.
            const std::int64_t rate = doc->GetSampleRate() > 0 ? doc->GetSampleRate() : 1;
            const HRESULT hr = video->SetLoopRange(std::int64_t(start) * kUnitsPerSecond / rate,
                                                   std::int64_t(end) * kUnitsPerSecond / rate);
            m_loopEnabled.store(Succeeded(hr));
        }
    }
    CancelVideoSync();
    return m_loopEnabled.load();
}

// While a recording loop is on, only the parked play loop is dropped, so nothing is restored when
// the recording loop ends.
BOOL CAudTransportFacade::ClearAudioLoop() {
    if (m_recordLoopOn.load()) {
        m_waitingPlayLoop = PackLoop(-1, -1);
        return 1;
    }
    return ApplyNoAudioLoop();
}

// Stricter than the play loop: an empty range is refused too. Without an engine the recording loop
// is still marked as on, so play loop changes are parked.
BOOL CAudTransportFacade::SetAudioRecordLoop(std::int32_t start, std::int32_t end) {
    if (start < 0 || end <= start)
        return 0;
    // Only the first call parks the play loop. With a play loop of 0 to 1000, changing the
    // recording loop from 2000-3000 to 2000-4000 must not park 2000-3000 as if it were the play
    // loop.
    if (!m_recordLoopOn.exchange(1))
        m_waitingPlayLoop = m_loopEnabled.load() ? m_loop.load() : PackLoop(-1, -1);
    if (m_neighbours->Engine() == nullptr)
        return 1;
    return ApplyAudioLoop(start, end);
}

// Puts back the parked play loop, including one set during the recording, or clears the loop if
// none was parked. Calling it with no recording loop on changes nothing and returns 1.
BOOL CAudTransportFacade::ClearAudioRecordLoop() {
    if (!m_recordLoopOn.exchange(0))
        return 1;
    const std::uint64_t waiting = m_waitingPlayLoop;
    m_waitingPlayLoop = PackLoop(-1, -1);
    if (LoopStart(waiting) >= 0 && LoopEnd(waiting) >= 0) {
        ApplyAudioLoop(LoopStart(waiting), LoopEnd(waiting));
        return 1;
    }
    return ApplyNoAudioLoop();
}

BOOL CAudTransportFacade::ApplyNoAudioLoop() {
    // The flag drops first and the range is reset at the end, so position readers stop wrapping
    // before the bounds go away.
    m_loopEnabled.store(0);
    BOOL result = 1;
    if (IWaveDev* engine = m_neighbours->Engine()) {
        result = Succeeded(engine->ClearLoopRange());
    }
    CAudDocument* doc = m_active.load();
    IVideoPlayer* video = m_neighbours->VideoPlayer();
    if (doc != nullptr && video != nullptr) {
        IVideoPlayerList* list = doc->GetVideoPlayerList();
        if (list != nullptr && list->GetCount(1) > 0) {
            result = Succeeded(video->SetLoopRange(-1, -1));
        }
    }
    CancelVideoSync();
    m_loop.store(PackLoop(-1, -1));
    return result;
}

// The punch and recording calls from here on report success when there is no engine, so 1 does not
// prove that anything was set or started.
BOOL CAudTransportFacade::SetAudioPunchRange(std::int32_t punchIn, std::int32_t punchOut) {
    IWaveDev* engine = m_neighbours->Engine();
    return engine == nullptr ? 1 : Succeeded(engine->SetPunchRange(punchIn, punchOut));
}

BOOL CAudTransportFacade::ClearAudioPunchRange() {
    IWaveDev* engine = m_neighbours->Engine();
    return engine == nullptr ? 1 : Succeeded(engine->ClearPunchRange());
}

BOOL CAudTransportFacade::StartAudioRecording() {
    IWaveDev* engine = m_neighbours->Engine();
    return engine == nullptr ? 1 : Succeeded(engine->StartRecording());
}

BOOL CAudTransportFacade::StopAudioRecording() {
    IWaveDev* engine = m_neighbours->Engine();
    return engine == nullptr ? 1 : Succeeded(engine->StopRecording());
}

CAudTransportFacade& GetAudioTransport() {
    // Built on the first call, and C++ guarantees that concurrent first calls construct it once.
    // The free functions below and the interface accessor all reach this same object, so they
    // share one active document and one loop.
    static CAudTransportFacade facade;
    return facade;
}

IAudioTransportFacade& GetAudioLayerTransport() {
    return GetAudioTransport();
}

BOOL SetActiveAudioDocument(CAudDocument* doc, std::int32_t unused) {
    return GetAudioTransport().SetActiveAudioDocument(doc, unused);
}

CAudDocument* GetActiveAudioDocument() {
    return GetAudioTransport().GetActiveAudioDocument();
}
