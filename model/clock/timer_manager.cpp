/*
 * Keeps the core supplied with MIDI by filling two play packets in turn, and starts and stops the
 * audio, video and automation transports around it. Activate comes first, as it fetches the packet
 * block and sets the core's mode. Start then locates, prepares the transports and fills the first
 * packet; Run lets the core play, and repeated Pump calls refill the packet whose turn it is. Stop
 * empties the packets and clears the run's flags. The selector, starved and ready words carry the
 * state of the packets between these calls, and the relocate flag carries an edit into the next
 * refill.
 */
#include "model/clock/timer_manager.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "model/clock/clock_services.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/seq_services.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"

namespace {

using seqpkt::PlayPacket;
using seqpkt::PlayPacketBlock;

// The media-time format of the video player: 100-ns units.
constexpr GUID kMediaTimeFormat{
    0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};

constexpr std::int32_t kMinPumpMsec = 20;
// Ticks before the loop boundary at which the video is told where the wrap falls.
constexpr std::int32_t kVideoSyncTicks = 10;
// Rounds of pure spinning before the waiter starts yielding, and the largest
// round (the count stops doubling there).
constexpr int kSpinRoundsBeforeYield = 6;
constexpr std::uint32_t kMaxSpinRound = 1u << 10;

std::atomic<std::int32_t> gPumpIntervalMsec{500};
std::atomic<bool> gRelocate{false};
std::atomic<std::int32_t> gPumpSpin{0};
// The tick played when a window wrapped at the loop end (video resync).
std::atomic<std::int32_t> gVideoWrapTick{0};
std::atomic<CTimerManager*> gCurrentClock{nullptr};
// The core whose packet block was fetched, and the block.
std::atomic<ISeqCore*> gStateCore{nullptr};
// Null until Init has run with a core registered; Start fails while it is null.
std::atomic<PlayPacketBlock*> gPumpState{nullptr};

// Rounds a tick value with 16 fraction bits to the nearest whole tick, halves going up, by adding
// the highest fraction bit: 0x18000 (1.5) gives 2 and 0x17FFF gives 1.
std::int32_t RoundTicks(std::int64_t uticks) {
    return static_cast<std::int32_t>((uticks >> 16) + ((uticks >> 15) & 1));
}

// Holds the spin word for a scope, early returns included. The word has no owner or depth, so a
// second hold on the same thread would spin forever; PumpWindows and FillWindow therefore rely on
// their caller's hold.
class PumpSpinHold {
public:
    PumpSpinHold() { AcquirePumpSpin(gPumpSpin); }
    ~PumpSpinHold() { ReleasePumpSpin(gPumpSpin); }
    PumpSpinHold(const PumpSpinHold&) = delete;
    PumpSpinHold& operator=(const PumpSpinHold&) = delete;
};

// The engine time lock, shared with CSeq::SetNow.
class EngineTimeHold {
public:
    EngineTimeHold() : m_state(GetSeqEngineState()) {
        if (m_state)
            m_state->LockEngine();
    }
    ~EngineTimeHold() {
        if (m_state)
            m_state->UnlockEngine();
    }
    EngineTimeHold(const EngineTimeHold&) = delete;
    EngineTimeHold& operator=(const EngineTimeHold&) = delete;

private:
    // Fetched once, so the unlock reaches the same object that was locked even if another is
    // registered meanwhile. Null means no lock was taken.
    ISeqEngineState* m_state;
};

// A missing player, project or list counts as no video, and so does a list of total length 0.
bool HasVideo(CSeq* seq) {
    IVideoPlayer* player = GetVideoPlayer();
    if (!player || !seq)
        return false;
    IVideoPlayerList* list = player->GetVideoPlayerList(seq);
    return list && list->GetTotalLength() != 0;
}

// The kinds 0 to 3 given to the constructors match the indexes of GetTimerManager.
CInternalTimerManager gInternal;
CMidiTimerManager gMidi;
CSmpteTimerManager gSmpte;
CAudioTimerManager gAudio;

}  // namespace

// --- Process-wide words --------------------------------------------------------------------

CTimerManager* GetTimerManager(std::int32_t index) {
    switch (index) {
    case 0:
        return &gInternal;
    case 1:
        return &gMidi;
    case 2:
        return &gSmpte;
    case 3:
        return &gAudio;
    default:
        return nullptr;
    }
}

CAudioTimerManager& GetAudioTimerManager() {
    return gAudio;
}

void SetCurrentTimerManager(CTimerManager* clock) {
    gCurrentClock.store(clock);
}

CTimerManager* GetCurrentTimerManager() {
    return gCurrentClock.load();
}

void StorePumpIntervalMsec(std::int32_t ms) {
    gPumpIntervalMsec.store(std::max(ms, kMinPumpMsec));
}

std::int32_t GetPumpIntervalMsec() {
    return gPumpIntervalMsec.load();
}

void RaiseClockRelocate() {
    gRelocate.store(true);
}

BOOL IsClockRelocatePending() {
    return gRelocate.load() ? 1 : 0;
}

// After a failed exchange the inner loop just reads the word, and the exchange is tried again once
// it reads 0. Rounds of 1, 2, 4, 8, 16 and 32 iterations pass without a yield; the seventh, of 64,
// is the first to yield. The round count carries over when another thread wins the exchange.
void AcquirePumpSpin(std::atomic<std::int32_t>& word, const std::function<void()>& yield) {
    std::uint32_t round = 1;
    int rounds = 0;
    for (;;) {
        std::int32_t expected = 0;
        if (word.compare_exchange_weak(expected, 1, std::memory_order_acquire))
            return;
        do {
            // A compiler barrier without a lock or a memory access; it keeps the otherwise empty
            // loop from being optimised away.
            for (std::uint32_t i = 0; i < round; ++i)
                std::atomic_signal_fence(std::memory_order_seq_cst);
            round = std::min(round * 2, kMaxSpinRound);
            if (++rounds > kSpinRoundsBeforeYield) {
                if (yield)
                    yield();
                else
                    std::this_thread::yield();
            }
        } while (word.load(std::memory_order_relaxed) != 0);
    }
}

// Changes the word just from 1, so releasing a free word leaves it at 0. The release order pairs
// with the acquire above: packet writes made under the hold are visible to the next holder.
void ReleasePumpSpin(std::atomic<std::int32_t>& word) {
    std::int32_t expected = 1;
    word.compare_exchange_strong(expected, 0, std::memory_order_release);
}

// --- CTimerManager -------------------------------------------------------------------------

CTimerManager::~CTimerManager() = default;

PlayPacketBlock* CTimerManager::PumpState() {
    return gPumpState.load();
}

// The single place that writes m_usesAudio, so the engine's copy follows the clock's flag.
void CTimerManager::SetUsesAudioFlag(bool on) {
    m_usesAudio.store(on);
    if (IClockEngine* engine = GetClockEngine())
        engine->SetUsesAudio(on ? 1 : 0);
}

void CTimerManager::Init() {
    // The packet block is fetched once per core (tests swap cores).
    ISeqCore* core = GetClockSeqCore();
    // Without a core the earlier block is kept; Start tests the core separately and fails.
    if (core && gStateCore.load() != core) {
        gPumpState.store(core->GetPlayPackets());
        gStateCore.store(core);
    }
    SetUsesAudioFlag(false);
    m_usesVideo.store(false);
    m_videoResyncPending.store(false);
    m_started.store(false);
}

void CTimerManager::SetSampleRate(std::int32_t) {}

BOOL CTimerManager::IsRunOver() {
    ISeqCore* core = GetClockSeqCore();
    return core && core->HasSyncStopped() != 0 ? 1 : 0;
}

BOOL CTimerManager::Activate() {
    Init();
    // Must follow Init, which has just cleared the flag. The audio clock counts as using audio
    // even when the project has no audio of its own.
    if (m_kind == kAudio)
        SetUsesAudioFlag(true);
    ISeqCore* core = GetClockSeqCore();
    CSeq* seq = CurrentEngineSeq();
    if (!core || !seq || !seq->GetTempoMap())
        return 0;
    const CTempoMap& map = *seq->GetTempoMap();
    const double rate = map.GetFrameRate();
    const std::uint32_t format = map.GetSmpteFormat();
    SyncStartParams params;
    // The hundredfold rate is cut to an integer, while the whole rate is rounded by adding a half:
    // 25 gives 2500 and 25, and 29.97 gives 30 for the second value.
    params.frameRate100 = static_cast<std::int32_t>(rate * 100.0);
    params.framesPerSecond = static_cast<std::int32_t>(rate + 0.5);
    params.dropFrame = (format == 2 || format == 4) ? 1 : 0;
    params.smpteOffsetFrames = map.GetSmpteOffset();
    params.rateCode = static_cast<std::uint8_t>(map.GetMtcRateCode() & 0xFF);
    return core->SetSyncMode(m_kind, &params) != 0 ? 1 : 0;
}

void CTimerManager::Deactivate() {}

// The flag sticks: once on, it stays on until Init or StopCommon clears it, so a project that
// stops using audio during a run still gets its transport serviced and stopped.
BOOL CTimerManager::UpdateUsesAudio() {
    CSeq* seq = CurrentEngineSeq();
    const bool on = m_usesAudio.load() || (seq && seq->UsesAudio());
    SetUsesAudioFlag(on);
    return on ? 1 : 0;
}

BOOL CTimerManager::UpdateUsesVideo() {
    // The player is asked just while the flag is clear; like the audio flag, it then holds for the
    // rest of the run.
    if (!m_usesVideo.load() && HasVideo(CurrentEngineSeq()))
        m_usesVideo.store(true);
    return m_usesVideo.load() ? 1 : 0;
}

// Call with the spin word held and a block that is not null. Selector 0 means that neither packet
// is in turn, and ready 0 marks a packet as unfilled.
void CTimerManager::ResetPumpState(PlayPacketBlock* block) {
    seqpkt::store16(block->selector, 0);
    if (block->packetA)
        block->packetA->store16(seqpkt::kReady, 0);
    if (block->packetB)
        block->packetB->store16(seqpkt::kReady, 0);
}

// Prepares in a fixed order: locate the core, stop the audio transport, prepare automation, fill
// the first packet, preroll the audio. A failing step returns 0 at once, undoes none of the
// earlier ones and leaves m_started as it was.
BOOL CTimerManager::Start(std::int32_t startTick, std::int32_t audioStart) {
    // An edit made before this start is already covered by startTick; a leftover request would
    // send the second window to the now time.
    gRelocate.store(false);
    ISeqCore* core = GetClockSeqCore();
    IClockEngine* engine = GetClockEngine();
    CSeq* seq = CurrentEngineSeq();
    PlayPacketBlock* block = PumpState();
    if (!core || !engine || !seq || !block || !block->packetA || !block->packetB)
        return 0;
    if (core->Locate(startTick) == 0)
        return 0;
    IAudioTransportFacade* audio = GetAudioTransportFacade();
    const bool usesAudio = UpdateUsesAudio() != 0;
    const bool usesVideo = UpdateUsesVideo() != 0;
    if ((usesAudio || usesVideo) && audio) {
        // Read before the stop, so that the armed state can be put back whatever the stop does to
        // it.
        const bool armed = audio->IsAudioTransportArmed() != 0;
        if (!audio->StopAudioTransport(0, audioStart))
            return 0;
        if (armed)
            audio->ArmAudioTransport();
    }
    if (!engine->PrepareAutomationTransport(startTick))
        return 0;
    {
        // One hold covers the reset and the fill, so a pump cannot meet a half-prepared block. The
        // starved word has to be cleared here, as PumpWindows returns 0 for as long as it is set.
        PumpSpinHold hold;
        ResetPumpState(block);
        seqpkt::store16(block->starved, 0);
        seqpkt::store16(block->selector, 1);  // the second packet is refilled next
        // Packet A gets the first window with the start flag set; selector 1 sends the next refill
        // to packet B, which continues from A's end tick.
        FillWindow(block->packetA, startTick, 1, 0);
    }
    if ((usesAudio || usesVideo) && audio) {
        // The preroll is placed by the project's now time and not by startTick, so the two agree
        // just when now already stands at the start.
        CXTime now;
        seq->GetNow(&now);
        const auto samples = static_cast<std::int32_t>(now.GetSamples(nullptr, 0));
        if (!audio->PrerollAudioAt(samples, audioStart))
            return 0;
    }
    m_videoResyncPending.store(false);
    // Set last, so a Run that follows a completed Start goes straight on to playing.
    m_started.store(true);
    return 1;
}

CTimerManager::PlayLoop CTimerManager::ReadPlayLoop(const CSeq* seq) const {
    PlayLoop loop;
    if (!seq)
        return loop;
    // The range-on and the repeat flag together, read with the points.
    const CSeq::LoopPoints points = seq->ReadPlayLoopPoints();
    // The MIDI and SMPTE clocks answer 0 to CanLoop, so their windows are not cut even when the
    // project's loop is on.
    loop.on = points.on && CanLoop();
    loop.startTick = RoundTicks(points.from);
    loop.endTick = RoundTicks(points.thru);
    return loop;
}

BOOL CTimerManager::FillWindow(PlayPacket* window, std::int32_t from, BOOL first,
                               BOOL newPosition) {
    return FillWindow(window, from, first, newPosition, ReadPlayLoop(CurrentEngineSeq()));
}

// Fills one packet under the caller's spin hold. The length is added in milliseconds and converted
// back, so a window spans the same time at different tempos: at 960 ticks a second, a start at 960
// with a 500 ms window ends at 1440. On failure the packet stays unready.
BOOL CTimerManager::FillWindow(PlayPacket* window, std::int32_t from, BOOL first, BOOL newPosition,
                               const PlayLoop& loop) {
    CSeq* seq = CurrentEngineSeq();
    IClockEngine* engine = GetClockEngine();
    if (!window || !seq || !engine || !seq->GetTempoMap())
        return 0;
    const CTempoMap& map = *seq->GetTempoMap();
    std::int32_t start = from;
    const std::int64_t ms =
        std::int64_t{map.TicksToSamples(from, 1000)} + engine->GetPumpWindowMsec();
    std::int32_t end = map.SamplesToTicks(ms, 1000);
    std::uint16_t loopEnd = 0;
    if (loop.on) {
        const std::int64_t loopEndTick = loop.endTick;
        // True when less than one further window would fit between this end and the loop end, so
        // the short rest is joined to this window. From 0 to 480, a loop end of 900 stretches the
        // end to 899, while 960 leaves it at 480 and the next window ends at 959. The sum is done
        // in 64 bits because doubling a large tick could overflow 32.
        if (loopEndTick < 2 * std::int64_t{end} - start) {
            // The last tick played is the one before the loop end, and not below 0.
            end = loopEndTick - 1 < 1 ? 0 : static_cast<std::int32_t>(loopEndTick - 1);
            // The loop end may have been moved behind the play position: start 1000 with loop end
            // 500 gives 499 for both, so the start does not lie after the end.
            start = std::min(start, end);
            loopEnd = 1;
        }
    }
    // Ready is cleared before the header changes and set again after the engine has filled the
    // packet, so a reader that tests it does not take a half-written window. If the engine fails,
    // it stays 0 and a later cycle can try again.
    window->store16(seqpkt::kReady, 0);
    window->store32(seqpkt::kStartTick, static_cast<std::uint32_t>(start));
    window->store32(seqpkt::kEndTick, static_cast<std::uint32_t>(end));
    window->store16(seqpkt::kStartFlag, first ? 1 : 0);
    window->store16(seqpkt::kLocateFlag, newPosition ? 1 : 0);
    window->store16(seqpkt::kSecondLocate, newPosition ? 1 : 0);
    window->store16(seqpkt::kLoopFlag, loopEnd);
    window->store16(seqpkt::kReadIndex, 0);
    window->store16(seqpkt::kCount, 0);
    if (!engine->PumpPlayback(window))
        return 0;
    window->store16(seqpkt::kReady, 1);
    return 1;
}

// Expects the spin word to be held. A stopped engine gives 1, as there is nothing to do; 0 means a
// missing part, a starved block or a failed fill.
BOOL CTimerManager::PumpWindows(BOOL automation, BOOL force) {
    IClockEngine* engine = GetClockEngine();
    ISeqCore* core = GetClockSeqCore();
    if (!engine || !engine->IsPlaying())
        return 1;
    // Placed ahead of the packet tests, so automation is still pumped in a cycle that then finds
    // the block starved.
    if (automation && engine->IsAutomationPumpArmed() && core && core->GetStateWord() == 0)
        engine->PumpAutomationTransport();
    PlayPacketBlock* block = PumpState();
    CSeq* seq = CurrentEngineSeq();
    if (!block || !block->packetA || !block->packetB || !seq)
        return 0;
    if (seqpkt::load16(block->starved) != 0)
        return 0;
    const std::uint16_t refill = seqpkt::load16(block->selector);
    // No packet is in turn, so the supply has run dry. The starved word latches this: later cycles
    // stop at the test above until it is cleared, as Start does.
    if (refill == 0) {
        seqpkt::store16(block->starved, 1);
        return 0;
    }
    // Selector 1 refills packet B; another nonzero value refills packet A. The other packet
    // supplies the tick to continue from.
    PlayPacket* window = refill == 1 ? block->packetB : block->packetA;
    PlayPacket* other = refill == 1 ? block->packetA : block->packetB;
    // One setting of the loop for the whole cycle: the wrap, the cut and
    // the video resync agree even while the user moves the loop.
    const PlayLoop loop = ReadPlayLoop(seq);
    if (window->load16(seqpkt::kReady) == 0 || force) {
        // Keeps the now time still while it is read and the window is filled. The spin word is
        // already held here, so code that needs both must take the spin word first, or the two
        // threads could block each other.
        EngineTimeHold timeLock;
        const auto otherStart = static_cast<std::int32_t>(other->load32(seqpkt::kStartTick));
        const auto otherEnd = static_cast<std::int32_t>(other->load32(seqpkt::kEndTick));
        std::int32_t start = otherEnd;
        // Read and cleared in one step, so an edit that arrives just after it stays pending for
        // the next refill.
        const bool relocate = gRelocate.exchange(false);
        if (relocate)
            start = RoundTicks(seq->GetNowTicks());
        else if (force)
            start = otherEnd + (otherEnd - otherStart);
        BOOL filled;
        // The other window was cut at the loop end, so this one begins at the loop start and is
        // flagged as a new position.
        if (loop.on && other->load16(seqpkt::kLoopFlag) != 0) {
            filled = FillWindow(window, loop.startTick, 0, 1, loop);
            if (m_usesVideo.load()) {
                // The refill runs ahead of play, so this tick normally still lies before the loop
                // end. A later, smaller playing tick shows that play itself has wrapped.
                gVideoWrapTick.store(GetPlayingTick());
                m_videoResyncPending.store(true);
            }
        } else {
            filled = FillWindow(window, start, 0, relocate ? 1 : 0, loop);
        }
        if (!filled)
            return 0;
    }
    if (m_videoResyncPending.load()) {
        const std::int32_t t = GetPlayingTick();
        // A tick below the remembered one means the wrap has happened, and the distance turns
        // negative. With a loop from 960 to 1920, tick 1900 leaves 20 and tick 1915 leaves 5,
        // while tick 965 after the wrap gives -6.
        const std::int32_t remaining =
            t < gVideoWrapTick.load() ? loop.startTick - t - 1 : loop.endTick - t;
        if (remaining >= kVideoSyncTicks) {
            // Still too early: the remembered tick moves along with play, so that the next cycle
            // can detect the wrap. In the example, 20 waits, while 5 and -6 are sent.
            gVideoWrapTick.store(t);
        } else {
            m_videoResyncPending.store(false);
            IAudioTransportFacade* audio = GetAudioTransportFacade();
            if (audio && seq->GetTempoMap()) {
                // The size is converted without its sign, which is put back on the reference time:
                // positive before the wrap, negative after it.
                const std::int32_t magnitude = remaining < 0 ? -remaining : remaining;
                std::int64_t ref = seq->GetTempoMap()->TicksToRefTime(magnitude);
                audio->SetPendingVideoSync(remaining < 0 ? -ref : ref);
            }
        }
    }
    return 1;
}

BOOL CTimerManager::Pump(BOOL automation, BOOL force) {
    BOOL result;
    {
        // The inner scope frees the spin word before the audio transport is serviced, so a slow
        // transport does not keep Stop spinning.
        PumpSpinHold hold;
        result = PumpWindows(automation, force);
    }
    if (result && (m_usesAudio.load() || m_usesVideo.load())) {
        IAudioTransportFacade* audio = GetAudioTransportFacade();
        if (audio && !audio->ServiceAudioTransportTick())
            return 0;
    }
    return result;
}

BOOL CTimerManager::RunExternal(std::int32_t startTick) {
    ISeqCore* core = GetClockSeqCore();
    IClockEngine* engine = GetClockEngine();
    if (!core || !engine)
        return 0;
    // Start may have been called ahead of Run; repeating it would locate again and reset the
    // packets.
    if (!m_started.load() && !Start(startTick, 0))
        return 0;
    engine->StartAutomationTransport();
    return core->Play(startTick) != 0 ? 1 : 0;
}

BOOL CTimerManager::ResumeAudio(bool always) {
    IAudioTransportFacade* audio = GetAudioTransportFacade();
    if (!audio || !(always || m_usesAudio.load()))
        return 1;
    return audio->ResumeAudioTransport() ? 1 : 0;
}

BOOL CTimerManager::SuspendAudio(bool always) {
    IAudioTransportFacade* audio = GetAudioTransportFacade();
    if (!audio || !(always || m_usesAudio.load()))
        return 1;
    return audio->SuspendAudioTransport() ? 1 : 0;
}

BOOL CTimerManager::Resume(BOOL) {
    return ResumeAudio(false);
}

BOOL CTimerManager::Suspend(BOOL) {
    return SuspendAudio(false);
}

void CTimerManager::SetTempoRatio(std::int32_t) {}

std::int32_t CTimerManager::GetPlayingTick() {
    IClockEngine* engine = GetClockEngine();
    return engine ? engine->GetPlayingTick() : 0;
}

// Hands out the block's loopCount word, or 0 before a block has been fetched.
std::uint16_t CTimerManager::GetPumpStatus() {
    PlayPacketBlock* block = PumpState();
    return block ? seqpkt::load16(block->loopCount) : 0;
}

std::int32_t CTimerManager::SyncStartSignal() {
    ISeqCore* core = GetClockSeqCore();
    return core ? core->HasSyncStarted() : 0;
}

// Without a core the answer is 0 and *tick is left untouched, so use the tick just after a nonzero
// answer.
std::int32_t CTimerManager::SyncLocate(std::int32_t* tick) {
    ISeqCore* core = GetClockSeqCore();
    return core ? core->TakePendingLocate(tick) : 0;
}

std::int32_t CTimerManager::SyncStarted() {
    ISeqCore* core = GetClockSeqCore();
    return core ? core->ArmSync() : 0;
}

std::int32_t CTimerManager::SyncLead() {
    ISeqCore* core = GetClockSeqCore();
    return core ? core->GetSyncPosition() : 0;
}

// Shared end of the four Stop methods. They stop the core first, so that the packets are not
// emptied under a core still playing. The uses flags choose what to stop here and are therefore
// cleared at the end.
void CTimerManager::StopCommon() {
    IAudioTransportFacade* audio = GetAudioTransportFacade();
    CSeq* seq = CurrentEngineSeq();
    const bool usesVideo = m_usesVideo.load();
    if ((m_usesAudio.load() || usesVideo) && audio)
        audio->StopAudioTransport(0, 0);
    if (usesVideo && seq) {
        if (IVideoPlayer* player = GetVideoPlayer()) {
            // The video is cued again at the project's now time, or at 0 without a tempo map, and
            // then paused there.
            player->StopVideo(seq);
            const std::int64_t at =
                seq->GetTempoMap() ? seq->GetTempoMap()->TicksToRefTime(RoundTicks(seq->GetNowTicks()))
                                   : 0;
            player->CueVideo(seq, at, kMediaTimeFormat);
            player->PauseVideo(seq);
        }
    }
    if (PlayPacketBlock* block = PumpState()) {
        // Waits for a refill in progress to finish; otherwise the pump could mark a packet ready
        // again after the reset.
        PumpSpinHold hold;
        ResetPumpState(block);
    }
    if (IClockEngine* engine = GetClockEngine())
        engine->StopAutomationTransport();
    // Makes the next Run go through Start again, which refills the packets emptied above.
    m_started.store(false);
    m_videoResyncPending.store(false);
    SetUsesAudioFlag(false);
    m_usesVideo.store(false);
}

// --- The four kinds ------------------------------------------------------------------------

BOOL CInternalTimerManager::IsRunOver() {
    // With neither audio nor video in use there is nothing to drain, so the run is over at once.
    // Otherwise both must have run out.
    if (!m_usesAudio.load() && !m_usesVideo.load())
        return 1;
    IAudioTransportFacade* audio = GetAudioTransportFacade();
    if (!audio)
        return 1;
    return !audio->HasMoreAudioToPlay() && !audio->HasMoreVideoToPlay() ? 1 : 0;
}

BOOL CInternalTimerManager::Run(std::int32_t startTick) {
    ISeqCore* core = GetClockSeqCore();
    IClockEngine* engine = GetClockEngine();
    CSeq* seq = CurrentEngineSeq();
    if (!core || !engine)
        return 0;
    if (seq && seq->GetTempoMap()) {
        const CTempoMap& map = *seq->GetTempoMap();
        // Sent to the core before it plays, so a ratio selected since the last run takes effect
        // from the first tick. The cast drops any fraction.
        SetTempoRatio(static_cast<std::int32_t>(map.GetTempoRatio(map.GetSelectedTempoRatio())));
    }
    if (!m_started.load() && !Start(startTick, 0))
        return 0;
    engine->StartAutomationTransport();
    const BOOL played = core->Play(startTick) != 0 ? 1 : 0;
    // An audio transport that did not start fails the run: the caller stops what did start,
    // rather than playing the MIDI beside silent audio.
    if (m_usesAudio.load() || m_usesVideo.load()) {
        if (IAudioTransportFacade* audio = GetAudioTransportFacade();
            audio && !audio->StartAudioTransport())
            return 0;
    }
    return played;
}

BOOL CInternalTimerManager::Stop() {
    ISeqCore* core = GetClockSeqCore();
    // A core that is missing or refuses to stop gives 0, yet StopCommon still runs, so the
    // transports and flags are reset in either case.
    const BOOL stopped = core && core->Stop() != 0 ? 1 : 0;
    StopCommon();
    return stopped;
}

void CInternalTimerManager::SetTempoRatio(std::int32_t ratio) {
    if (ISeqCore* core = GetClockSeqCore())
        core->SetSyncRate(ratio);
}

BOOL CMidiTimerManager::Run(std::int32_t startTick) {
    return RunExternal(startTick);
}

BOOL CMidiTimerManager::Stop() {
    ISeqCore* core = GetClockSeqCore();
    const BOOL stopped = core && core->Stop() != 0 ? 1 : 0;
    StopCommon();
    return stopped;
}

BOOL CSmpteTimerManager::Run(std::int32_t startTick) {
    IClockEngine* engine = GetClockEngine();
    CSeq* seq = CurrentEngineSeq();
    if (!engine)
        return 0;
    // One locate goes out before the run and the chase locate after it, whatever RunExternal
    // answered; the second also carries the recording state.
    engine->SendMmcLocate(seq, startTick);
    const BOOL ran = RunExternal(startTick);
    engine->SendMmcLocateForChase(seq, startTick, engine->IsRecording());
    return ran;
}

BOOL CSmpteTimerManager::Stop() {
    ISeqCore* core = GetClockSeqCore();
    // Sent ahead of the core's stop, and also when no core is registered.
    if (IClockEngine* engine = GetClockEngine())
        engine->SendMmcCommand(CurrentEngineSeq());
    const BOOL stopped = core && core->Stop() != 0 ? 1 : 0;
    StopCommon();
    return stopped;
}

void CAudioTimerManager::SetSampleRate(std::int32_t rate) {
    // CTimeAdvise::TimeOfPosition divides by this rate. It is 0 until the first call, and until
    // then sample positions give no core time.
    m_sampleRate.store(rate);
    if (IClockEngine* engine = GetClockEngine())
        engine->SetAudioRate(rate);
}

BOOL CAudioTimerManager::IsRunOver() {
    CSeq* seq = CurrentEngineSeq();
    IAudioTransportFacade* audio = GetAudioTransportFacade();
    // A project without an audio bridge is not reported as over. With a bridge but no transport
    // there is nothing left to play, so the answer is 1.
    if (!seq || !seq->GetAudioBridge())
        return 0;
    if (!audio)
        return 1;
    return !audio->HasMoreAudioToPlay() && !audio->HasMoreVideoToPlay() ? 1 : 0;
}

BOOL CAudioTimerManager::Run(std::int32_t startTick) {
    ISeqCore* core = GetClockSeqCore();
    IClockEngine* engine = GetClockEngine();
    if (!core || !engine)
        return 0;
    // The audio time update: the core's clock holds until the engine runs.
    core->ClockStop();
    if (!m_started.load() && !Start(startTick, 0))
        return 0;
    engine->StartAutomationTransport();
    IAudioTransportFacade* audio = GetAudioTransportFacade();
    // The clock would wait for an audio transport that did not start: the run fails instead.
    if (audio && !audio->StartAudioTransport())
        return 0;
    // If the engine is not running yet, the clock stays stopped here and CTimeAdvise::OnAudioStart
    // sets it going when the engine reports its start.
    if (audio && audio->IsAudioEngineRunning())
        core->ClockRun();
    return core->Play(startTick) != 0 ? 1 : 0;
}

BOOL CAudioTimerManager::Pump(BOOL automation, BOOL force) {
    BOOL result;
    {
        PumpSpinHold hold;
        result = PumpWindows(automation, force);
    }
    if (!result)
        return 0;
    // The transport is serviced without asking the uses flags, unlike in the base Pump, because
    // this clock takes its time from the audio engine.
    IAudioTransportFacade* audio = GetAudioTransportFacade();
    return !audio || audio->ServiceAudioTransportTick() ? 1 : 0;
}

BOOL CAudioTimerManager::Stop() {
    ISeqCore* core = GetClockSeqCore();
    const BOOL stopped = core && core->Stop() != 0 ? 1 : 0;
    StopCommon();
    // Otherwise a run ending at sample 96000 would make a first report of 0 in the next one look
    // like a step backwards.
    m_lastAudioPosition.store(0);
    // StopCommon has just cleared the flag; it is raised again as in Activate, so the clock can be
    // run again without a new activation.
    SetUsesAudioFlag(true);
    return stopped;
}

BOOL CAudioTimerManager::Resume(BOOL) {
    return ResumeAudio(true);
}

BOOL CAudioTimerManager::Suspend(BOOL) {
    return SuspendAudio(true);
}
