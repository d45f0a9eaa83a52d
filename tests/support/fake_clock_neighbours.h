// Fakes of what the clock sources drive: a MIDI core with a real pair of play
// packets, the engine's transport side, the audio transport and the video
// player. Each registers itself with the clock services for its lifetime and
// writes the calls it receives into a shared, thread-safe journal. The
// packet windows that the engine is asked to pump are kept in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/audio_transport_facade.h"
#include "interfaces/clock_engine.h"
#include "interfaces/seq_packets.h"
#include "interfaces/video_players.h"
#include "model/clock/clock_services.h"
#include "tests/support/null_seq_core.h"

namespace vexil_test {

class ClockJournal {
public:
    void Add(std::string entry) {
        // Clock threads and the test thread may add and read at the same time, so each access to
        // the entries takes this lock.
        std::lock_guard<std::mutex> lock(m_lock);
        m_entries.push_back(std::move(entry));
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> out;
        // Swapping under the lock hands over the entries and empties the journal in one step: an
        // entry added meanwhile lands in the next Take, neither lost nor reported twice.
        out.swap(m_entries);
        return out;
    }
    // Matches whole entries only, so "locate 48" does not find "locate 480". Entries stay in
    // place, unlike with Take.
    bool Contains(const std::string& entry) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& e : m_entries)
            if (e == entry)
                return true;
        return false;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_entries;
};

class FakeClockCore final : public NullSeqCore {
public:
    explicit FakeClockCore(ClockJournal* journal) : journal(journal) {
        // The block must point at both packets before the core is registered, because from then on
        // a clock source can fetch it through GetPlayPackets.
        block.packetA = &packets[0];
        block.packetB = &packets[1];
        SetClockSeqCore(this);
    }
    // Clears the registration whatever it currently holds, so keep only one fake core alive at a
    // time, and stop whatever still calls it before it goes.
    ~FakeClockCore() { SetClockSeqCore(nullptr); }
    // A copy's block would still point into the first object's packets, and destroying the copy
    // would clear the registration.
    FakeClockCore(const FakeClockCore&) = delete;
    FakeClockCore& operator=(const FakeClockCore&) = delete;

    seqpkt::PlayPacketBlock* GetPlayPackets() override { return &block; }
    std::int32_t SetSyncMode(std::int32_t index, const SyncStartParams* p) override {
        mode = index;
        // Copies the parameters, so a test can examine them after the caller's struct is gone. The
        // pointer must not be null.
        params = *p;
        journal->Add("mode " + std::to_string(index));
        // The mode and parameters are recorded even when the test has set a failing result.
        return syncModeResult;
    }
    std::int32_t Locate(std::int32_t tick) override {
        journal->Add("locate " + std::to_string(tick));
        return locateResult;
    }
    std::int32_t Play(std::int32_t tick) override {
        journal->Add("play " + std::to_string(tick));
        return 1;
    }
    std::int32_t Stop() override {
        journal->Add("core stop");
        return 1;
    }
    // The sync queries return different constants (13 here, 11 for started, 17 for the position),
    // so a value handed on by the caller shows which query it came from.
    std::int32_t ArmSync() override { return 13; }
    std::int32_t TakePendingLocate(std::int32_t* tick) override {
        *tick = 480;
        return 1;
    }
    std::int32_t HasSyncStarted() override { return 11; }
    std::int32_t HasSyncStopped() override { return syncStopped; }
    std::int32_t GetSyncPosition() override { return 17; }
    std::int32_t SetSyncRate(std::int32_t rate) override {
        journal->Add("sync rate " + std::to_string(rate));
        // Echoes the requested rate as the accepted one, as the tick calls below do with their
        // argument.
        return rate;
    }
    std::uint32_t GetClockPosition() override { return 1234; }
    std::uint32_t GetClockIncrement() override { return 56; }
    std::uint32_t GetClockTicksPerQuarter() override { return ticksPerQuarter; }
    std::int32_t ClockStop() override {
        journal->Add("clock stop");
        return 1;
    }
    std::uint32_t ClockAdvance(std::uint32_t t) override {
        journal->Add("advance " + std::to_string(t));
        return t;
    }
    std::uint32_t ClockJump(std::uint32_t t) override {
        journal->Add("jump " + std::to_string(t));
        return t;
    }
    std::uint32_t ClockSetBase(std::uint32_t t) override {
        journal->Add("base " + std::to_string(t));
        return t;
    }
    std::int32_t ClockRun() override {
        journal->Add("clock run");
        return 1;
    }
    std::int32_t SetStateWord(std::int32_t value) override {
        // Stored atomically and not journalled; GetStateWord reads back the last value.
        stateWord.store(value);
        return value;
    }
    std::int32_t GetStateWord() override { return stateWord.load(); }

    ClockJournal* journal;
    seqpkt::PlayPacket packets[2] = {};
    seqpkt::PlayPacketBlock block;
    std::int32_t mode = -1;
    SyncStartParams params;
    // Plain fields like this one need to be set before another thread starts calling the core;
    // only stateWord can be changed freely while it runs.
    std::int32_t syncModeResult = 1;
    std::int32_t locateResult = 1;
    std::int32_t syncStopped = 0;
    std::uint32_t ticksPerQuarter = 960;
    std::atomic<std::int32_t> stateWord{0};
};

// One pumped window as the engine saw its header.
struct PumpedWindow {
    std::int32_t start;
    std::int32_t end;
    // Filled from the packet's start flag word; newPosition and loopEnd come from its locate and
    // loop flag words in the same way.
    std::uint16_t first;
    std::uint16_t newPosition;
    std::uint16_t loopEnd;
    // True when the window was pumped from packetB, which lets a test check that the two packets
    // alternate.
    bool secondPacket;
};

class FakeClockEngine final : public IClockEngine {
public:
    // Pass the block of the core whose packets will be pumped: PumpPlayback reads its packetB on
    // each call and compares addresses, so a different block would mark no window as the second
    // packet.
    FakeClockEngine(ClockJournal* journal, const seqpkt::PlayPacketBlock* block)
        : journal(journal), block(block) {
        SetClockEngine(this);
    }
    ~FakeClockEngine() { SetClockEngine(nullptr); }
    FakeClockEngine(const FakeClockEngine&) = delete;
    FakeClockEngine& operator=(const FakeClockEngine&) = delete;

    BOOL IsPlaying() override { return playing.load(); }
    BOOL IsRecording() override { return recording; }
    std::int32_t GetPumpWindowMsec() override { return windowMsec; }
    BOOL PumpPlayback(seqpkt::PlayPacket* w) override {
        std::lock_guard<std::mutex> lock(windowsLock);
        // Clearing drops the whole list: the 4097th window leaves a list of one entry. On long
        // runs, look at the end of the list and do not rely on its size or on fixed indexes.
        if (windows.size() >= 4096)  // long runs keep only the latest windows
            windows.clear();
        // Copies the header values now, since the packet's memory can be refilled for a later
        // window. The ticks are loaded unsigned and cast to signed, so 0xFFFFFFFF is recorded as
        // -1.
        windows.push_back({static_cast<std::int32_t>(w->load32(seqpkt::kStartTick)),
                           static_cast<std::int32_t>(w->load32(seqpkt::kEndTick)),
                           w->load16(seqpkt::kStartFlag), w->load16(seqpkt::kLocateFlag),
                           w->load16(seqpkt::kLoopFlag), w == block->packetB});
        // The window is on record even when the test makes the pump report failure.
        return pumpResult.load();
    }
    // Returns a copy taken under the lock, so a test can walk it while pumping goes on.
    std::vector<PumpedWindow> Windows() {
        std::lock_guard<std::mutex> lock(windowsLock);
        return windows;
    }
    BOOL PrepareAutomationTransport(std::int32_t tick) override {
        journal->Add("automation prepare " + std::to_string(tick));
        // A zero prepareResult lets a test follow the path where preparation fails; the request is
        // journalled either way.
        return prepareResult;
    }
    void StartAutomationTransport() override { journal->Add("automation start"); }
    void StopAutomationTransport() override { journal->Add("automation stop"); }
    BOOL IsAutomationPumpArmed() override { return automationArmed; }
    // Counted instead of journalled, so repeated pumps do not crowd the entries whose order a test
    // compares.
    void PumpAutomationTransport() override { ++automationPumps; }
    void SendMmcLocate(CSeq*, std::int32_t tick) override {
        journal->Add("mmc locate " + std::to_string(tick));
    }
    void SendMmcLocateForChase(CSeq*, std::int32_t tick, BOOL rec) override {
        journal->Add("mmc chase " + std::to_string(tick) + " " + std::to_string(rec));
    }
    void SendMmcCommand(CSeq*) override { journal->Add("mmc stop"); }
    BOOL IsCountingIn() override { return countingIn; }
    void ClearCountIn() override {
        // Later IsCountingIn calls answer no, so a caller that polls it sees the count-in end
        // here.
        countingIn = 0;
        journal->Add("count-in cleared");
    }
    void StartClick(CSeq*, BOOL restart) override {
        journal->Add("click start " + std::to_string(restart));
    }
    void EnableClick(CSeq*, BOOL on) override { journal->Add("click " + std::to_string(on)); }
    void SetUsesAudio(BOOL on) override { usesAudio = on; }
    void SetAudioRate(std::int32_t rate) override { audioRate = rate; }
    std::int32_t GetPlayingTick() override { return playingTick.load(); }

    ClockJournal* journal;
    const seqpkt::PlayPacketBlock* block;
    // Starts as playing, and no call on this fake changes it; a test stores 0 to simulate the
    // engine stopping, even while another thread polls.
    std::atomic<BOOL> playing{1};
    BOOL recording = 0;
    std::int32_t windowMsec = 500;
    std::atomic<BOOL> pumpResult{1};
    BOOL prepareResult = 1;
    BOOL automationArmed = 0;
    std::atomic<int> automationPumps{0};
    BOOL countingIn = 0;
    std::atomic<BOOL> usesAudio{0};
    std::int32_t audioRate = 0;
    std::atomic<std::int32_t> playingTick{0};
    // Guards windows only and is separate from the journal's lock. While pumping may be under way,
    // read the list through Windows() and not directly.
    std::mutex windowsLock;
    std::vector<PumpedWindow> windows;
};

class FakeAudioTransport final : public IAudioTransportFacade {
public:
    explicit FakeAudioTransport(ClockJournal* journal) : journal(journal) {
        SetAudioTransportFacade(this);
    }
    // Unregisters unconditionally, so fakes of this kind must not overlap in lifetime.
    ~FakeAudioTransport() { SetAudioTransportFacade(nullptr); }
    FakeAudioTransport(const FakeAudioTransport&) = delete;
    FakeAudioTransport& operator=(const FakeAudioTransport&) = delete;

    std::int32_t StartAudioEngine(std::int32_t model) override {
        // Keeps the requested models in order. Starting does not touch engineRunning, so a test
        // that wants a stopped engine has to store 0 there itself.
        startedModels.push_back(model);
        return startResult;
    }
    void StopAudioEngine() override { ++audioStops; }
    BOOL IsKernelStreamingAvailable() override { return kernelStreaming; }
    std::int32_t startResult = 0;
    std::vector<std::int32_t> startedModels;
    int audioStops = 0;
    BOOL kernelStreaming = 0;
    std::int32_t audioInputChannels = 0;
    std::int32_t GetAudioInputChannelCount() override { return audioInputChannels; }
    BOOL IsAudioEngineRunning() override { return engineRunning.load(); }
    BOOL IsAudioTransportArmed() override { return armed.load(); }
    BOOL PrerollAudioAt(std::int32_t position, std::int32_t) override {
        journal->Add("audio preroll " + std::to_string(position));
        return prerollResult;
    }
    BOOL StartAudioTransport() override {
        // Starting leaves the armed flag alone; only ArmAudioTransport sets it and only
        // StopAudioTransport clears it.
        journal->Add("audio start");
        return transportStartResult;
    }
    BOOL transportStartResult = 1;
    BOOL ServiceAudioTransportTick() override {
        // Counts service calls even when the result says to stop, so the tick that ended playback
        // is included.
        ++ticks;
        return tickResult.load();
    }
    BOOL HasMoreAudioToPlay() override { return moreAudio; }
    BOOL HasMoreVideoToPlay() override { return moreVideo; }
    BOOL StopAudioTransport(std::int32_t, BOOL) override {
        journal->Add("audio stop");
        // Disarms even if stopResult is set to report failure.
        armed.store(0);
        return stopResult;
    }
    void SetPendingVideoSync(std::int64_t offset) override {
        journal->Add("video sync " + std::to_string(offset));
    }
    void ArmAudioTransport() override {
        journal->Add("audio arm");
        armed.store(1);
    }
    BOOL ResumeAudioTransport() override {
        journal->Add("audio resume");
        return resumeResult;
    }
    BOOL SuspendAudioTransport() override {
        journal->Add("audio suspend");
        return 1;
    }
    void SetAudioSyncPartners(void* sink, void* master, std::int32_t flag) override {
        // The partners are kept as bare addresses and never dereferenced here; a test can compare
        // them with the objects it expects.
        syncSink = sink;
        syncMaster = master;
        syncFlag = flag;
    }
    void SetPlayPositionSource(CAudTimeMaster* source) override { positionSource = source; }
    ISeqAudioLink* GetSeqAudioLink() override { return seqAudioLink; }
    BOOL CueAudioAt(std::int32_t position) override {
        journal->Add("audio cue " + std::to_string(position));
        return 1;
    }
    std::int32_t GetAudioPlayPosition() override { return 0; }
    std::int32_t GetActiveAudioEndTime() override { return 0; }
    std::int32_t GetVideoLengthSamples() override { return 0; }
    // Shares engineRunning with IsAudioEngineRunning, so the two answers cannot differ.
    BOOL IsAudioTransportActive() override { return engineRunning.load(); }
    BOOL IsVideoPlaying() override { return 0; }
    BOOL IsAudioRecording() override { return 0; }
    BOOL SetAudioScrub(BOOL, std::int32_t) override { return 1; }
    BOOL ScrubAudioTo(std::int32_t) override { return 1; }
    BOOL SetAudioLoop(std::int32_t start, std::int32_t end) override {
        journal->Add("audio loop " + std::to_string(start) + " " + std::to_string(end));
        return 1;
    }
    BOOL ClearAudioLoop() override {
        // Clearing the play loop only raises a counter, whereas clearing the record loop is
        // journalled; look for each in the right place.
        ++audioLoopClears;
        return 1;
    }
    BOOL SetAudioRecordLoop(std::int32_t start, std::int32_t end) override {
        journal->Add("audio record loop " + std::to_string(start) + " " + std::to_string(end));
        return 1;
    }
    BOOL ClearAudioRecordLoop() override {
        journal->Add("audio record loop clear");
        return 1;
    }
    BOOL IsAudioEngineOpen() override { return audioOpen; }
    BOOL IsRenderEngineReady() override { return renderReady; }
    BOOL SetAudioPunchRange(std::int32_t, std::int32_t) override { return 1; }
    BOOL ClearAudioPunchRange() override { return 1; }
    BOOL StartAudioRecording() override {
        ++recordStarts;
        return 1;
    }
    BOOL StopAudioRecording() override {
        ++recordStops;
        return 1;
    }
    void DetachActiveAudioDocument() override { ++documentDetaches; }

    ClockJournal* journal;
    int documentDetaches = 0;
    int recordStarts = 0;
    int recordStops = 0;
    void* syncSink = nullptr;
    void* syncMaster = nullptr;
    // Starts at -1, so a test can tell that no partners were set from a call that passed flag 0.
    std::int32_t syncFlag = -1;
    int audioLoopClears = 0;
    BOOL audioOpen = 0;
    BOOL renderReady = 0;
    // Atomic, like armed, tickResult and ticks, because a clock thread can poll these while the
    // test changes or reads them.
    std::atomic<BOOL> engineRunning{1};
    std::atomic<BOOL> armed{0};
    BOOL prerollResult = 1;
    std::atomic<BOOL> tickResult{1};
    std::atomic<int> ticks{0};
    BOOL moreAudio = 0;
    BOOL moreVideo = 0;
    BOOL stopResult = 1;
    BOOL resumeResult = 1;
    CAudTimeMaster* positionSource = nullptr;
    ISeqAudioLink* seqAudioLink = nullptr;
};

// Plays both the video player and its list. Only the player side is registered; callers reach the
// list through GetVideoPlayerList, which returns this same object, so calls through either
// interface share one set of fields and one journal.
class FakeVideoPlayer final : public IVideoPlayer, public IVideoPlayerList {
public:
    explicit FakeVideoPlayer(ClockJournal* journal) : journal(journal) { SetVideoPlayer(this); }
    ~FakeVideoPlayer() { SetVideoPlayer(nullptr); }
    FakeVideoPlayer(const FakeVideoPlayer&) = delete;
    FakeVideoPlayer& operator=(const FakeVideoPlayer&) = delete;

    std::int64_t GetTotalLength() override { return totalLength; }
    // The count of 0 and the index of -1 agree with each other: the list looks empty although its
    // transport calls work.
    std::int32_t GetCount(BOOL) override { return 0; }
    std::int32_t GetCurrentIndex() override { return -1; }
    HRESULT RemoveAll() override { return S_OK; }
    // Setting hasList to false returns null and exercises the path for a project without video.
    IVideoPlayerList* GetVideoPlayerList(CSeq*) override { return hasList ? this : nullptr; }
    HRESULT StopVideo(CSeq*) override {
        journal->Add("video stop");
        return S_OK;
    }
    HRESULT CueVideo(CSeq*, std::int64_t position, const GUID& format) override {
        journal->Add("video cue " + std::to_string(position));
        // Keeps the time format next to the journalled position, since the position means nothing
        // without its unit. GUID_NULL means no cue has arrived yet.
        cueFormat = format;
        return S_OK;
    }
    HRESULT PauseVideo(CSeq*) override {
        journal->Add("video pause");
        return S_OK;
    }

    ClockJournal* journal;
    bool hasList = true;
    std::int64_t totalLength = 0;
    GUID cueFormat = GUID_NULL;
};

}  // namespace vexil_test
