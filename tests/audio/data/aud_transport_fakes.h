// Neighbours of the audio transport facade for its tests: an engine facade
// with its scrub face, a render engine and a video player with one player
// list and a video engine. Each answers what the test sets and records the
// calls it receives; the answers the play thread reads are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio/data/aud_transport.h"
#include "interfaces/aud_engine.h"
#include "interfaces/engine_transport.h"
#include "tests/support/inert_render_engine.h"
#include "interfaces/video_players.h"
#include "tests/support/fake_aud_engine.h"

namespace aud_transport_test {

// Lets a test script the answers the facade receives and check, in order, the calls it makes. The
// engine and video fakes append text to one shared log, so a single Take shows how their calls
// interleave, such as "video cue 1000" before "cue 1000". FakeNeighbours is what the facade is
// built with; it owns none of the pointers it hands out, so the fakes and the log must outlive
// their use. Atomic answers may change while another thread runs; plain ones must be set while no
// other thread is calling.
class CallLog {
public:
    void Add(std::string call) {
        // The play thread can add an entry, such as a video resync from the tick, while the test
        // thread adds or takes.
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back(std::move(call));
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(m_lock);
        // Moves the entries out and leaves an empty vector in the same locked step, so no call is
        // lost or returned twice.
        return std::exchange(m_calls, {});
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// The constant counts mean that no Release destroys this object, which has to hold because it
// lives as a plain member of the engine fake.
class NullOuter final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

class FakeTransportEngine final : public vexil_test::FakeWaveDevBase, public IScrub {
public:
    // Bases are constructed before members, so the base receives the address of an m_outer that
    // does not exist yet; it may keep the pointer but must not call through it during
    // construction.
    explicit FakeTransportEngine(CallLog* log) : FakeWaveDevBase(&m_outer), log(log) {}

    HRESULT SelectFormat(std::int32_t rate, std::int32_t bits) override {
        log->Add("format " + std::to_string(rate) + " " + std::to_string(bits));
        return S_OK;
    }
    HRESULT SetSyncTargets(void*, void*, std::int32_t flag) override {
        log->Add("sync partners " + std::to_string(flag));
        return S_OK;
    }
    HRESULT StartTransport() override {
        log->Add("start");
        return startResult;
    }
    HRESULT StopEngine(std::int32_t mode) override {
        log->Add("stop " + std::to_string(mode));
        return stopResult;
    }
    std::int32_t IsTransportRunning() override { return running.load(); }
    std::int32_t IsRecording() override { return recording.load(); }
    // A cue is only recorded. `position` keeps the value the test set, so a later GetPosition does
    // not follow the cue.
    HRESULT SetPosition(std::int32_t position, std::int32_t) override {
        log->Add("cue " + std::to_string(position));
        return S_OK;
    }
    // The position is written even when the result is a failure, so a caller that ignored the
    // result would read a plausible value; the tests expect -1 from the facade then.
    HRESULT GetPosition(std::int32_t* position) override {
        *position = this->position.load();
        return positionResult.load();
    }
    HRESULT SetPunchRange(std::int32_t in, std::int32_t out) override {
        log->Add("punch " + std::to_string(in) + " " + std::to_string(out));
        return S_OK;
    }
    HRESULT ClearPunchRange() override { return S_OK; }
    // Does not raise `recording`; a test that needs IsRecording to answer yes sets the field
    // itself.
    HRESULT StartRecording() override {
        log->Add("record");
        return S_OK;
    }
    HRESULT StopRecording() override {
        log->Add("stop recording");
        return S_OK;
    }
    HRESULT SetLoopRange(std::int32_t start, std::int32_t end) override {
        log->Add("loop " + std::to_string(start) + " " + std::to_string(end));
        return loopResult.load();
    }
    HRESULT ClearLoopRange() override {
        log->Add("clear loop");
        return S_OK;
    }
    HRESULT PrepareAt(std::int32_t position, std::int32_t flag) override {
        log->Add("prepare " + std::to_string(position) + " " + std::to_string(flag));
        return S_OK;
    }
    HRESULT FinishTakes() override {
        log->Add("finish takes");
        return finishResult;
    }
    std::int32_t GetEnabledInputChannelCount() override { return inputChannels; }

    HRESULT SetScrub(std::int32_t on, std::int32_t mode) override {
        log->Add("scrub " + std::to_string(on) + " " + std::to_string(mode));
        return scrubResult;
    }
    HRESULT ScrubTo(std::int32_t position) override {
        log->Add("scrub to " + std::to_string(position));
        return S_OK;
    }

    CallLog* log;
    std::atomic<std::int32_t> position{0};
    std::atomic<HRESULT> positionResult{S_OK};
    std::atomic<HRESULT> loopResult{S_OK};
    std::atomic<std::int32_t> running{0};
    std::atomic<std::int32_t> recording{0};
    HRESULT startResult = S_OK;
    HRESULT stopResult = S_OK;
    HRESULT finishResult = S_OK;
    std::int32_t inputChannels = 0;
    HRESULT scrubResult = S_OK;

private:
    NullOuter m_outer;
};

class FakeRender final : public vexil_test::InertRenderEngine {
public:
    std::uint32_t GetRunState() override { return kRunStopped; }
    void SetRunState(std::uint32_t) override {}
    BOOL ConsumeRestartRequest() override { return 0; }
    HRESULT SetDocument(IAudioDocument* doc) override {
        document.store(doc);
        return S_OK;
    }
    std::int32_t IsSound() override { return sound.load(); }
    BOOL IsOpen() override { return open.load() ? 1 : 0; }

    std::atomic<IAudioDocument*> document{nullptr};
    // With 0 here the facade reports no more audio to play, even while the engine runs and
    // records.
    std::atomic<std::int32_t> sound{1};
    std::atomic<bool> open{false};
};

// One object answers for all three interfaces, which is why a test passes it twice to SetVideo and
// why the list it returns is itself.
class FakeVideo final : public IVideoPlayer, public IVideoPlayerList, public IVideoEngine {
public:
    explicit FakeVideo(CallLog* log) : log(log) {}

    // The list.
    std::int64_t GetTotalLength() override { return totalLength.load(); }
    std::int32_t GetCount(BOOL) override { return count.load(); }
    std::int32_t GetCurrentIndex() override { return -1; }
    HRESULT RemoveAll() override { return S_OK; }
    // The engine.
    BOOL NeedsRebuild() override { return needsRebuild; }
    HRESULT Build(std::int32_t) override { return S_OK; }
    BOOL IsVideoEnabled() override { return 1; }
    void SetVideoEnabled(BOOL) override {}
    // The player.
    IVideoPlayerList* GetVideoPlayerList(CSeq*) override { return this; }
    HRESULT StopVideo(CSeq*) override { return S_OK; }
    HRESULT CueVideo(CSeq*, std::int64_t, const GUID&) override { return S_OK; }
    HRESULT PauseVideo(CSeq*) override { return S_OK; }
    HRESULT CueVideo(IAudioDocument*, std::int64_t position, const GUID&) override {
        log->Add("video cue " + std::to_string(position));
        return cueResult;
    }
    HRESULT GetVideoPosition(IAudioDocument*, std::int64_t* out, const GUID&) override {
        *out = position.load();
        return positionResult;
    }
    HRESULT RunVideo(IAudioDocument*) override {
        log->Add("video run");
        return S_OK;
    }
    HRESULT StopVideo(IAudioDocument*) override {
        log->Add("video stop");
        return S_OK;
    }
    BOOL IsVideoGraphBuilt() override { return graphBuilt; }
    // Refuses a reversed range before storing or logging it; equal bounds pass. The values are
    // 100-ns units: samples 48000 to 96000 at 48 kHz arrive as 10000000 to 20000000.
    HRESULT SetLoopRange(std::int64_t start, std::int64_t end) override {
        if (start > end)
            return E_INVALIDARG;
        loopStart.store(start);
        log->Add("video loop " + std::to_string(start) + " " + std::to_string(end));
        return S_OK;
    }
    // Only the start is kept, so the end reads -1 whatever was set. A start of -1 stands for no
    // range, and a pending sync then waits.
    HRESULT GetLoopRange(std::int64_t* start, std::int64_t* end) override {
        *start = loopStart.load();
        *end = -1;
        return S_OK;
    }
    // The adjustment arrives already corrected for elapsed time: a sync of 3000000 set at 1000 ms
    // and serviced at 1040 ms is logged as 2600000, since 40 ms are 400000 units.
    HRESULT ResyncLoop(std::int32_t forced, std::int64_t adjustment) override {
        log->Add("video resync " + std::to_string(forced) + " " + std::to_string(adjustment));
        return S_OK;
    }

    CallLog* log;
    std::atomic<std::int64_t> totalLength{0};
    std::atomic<std::int32_t> count{0};
    std::atomic<std::int64_t> position{0};
    std::atomic<std::int64_t> loopStart{-1};
    HRESULT positionResult = S_OK;
    HRESULT cueResult = S_OK;
    BOOL graphBuilt = 1;
    BOOL needsRebuild = 0;
};

// Hands the facade the fakes that are switched on.
class FakeNeighbours final : public CAudTransportFacade::Neighbours {
public:
    // One switch governs this and Scrub, so the engine and its scrub face appear and vanish
    // together.
    IWaveDev* Engine() override { return withEngine.load() ? engine : nullptr; }
    IScrub* Scrub() override { return withEngine.load() ? static_cast<IScrub*>(engine) : nullptr; }
    IRenderEngine* RenderEngine() override { return render; }
    IVideoPlayer* VideoPlayer() override { return video; }
    std::int64_t TimeMsec() override { return nowMs.load(); }

    FakeTransportEngine* engine = nullptr;
    std::atomic<bool> withEngine{true};
    FakeRender* render = nullptr;
    FakeVideo* video = nullptr;
    std::atomic<std::int64_t> nowMs{0};
};

}  // namespace aud_transport_test
