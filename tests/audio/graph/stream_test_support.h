// Helpers of the track-stream and disk-reader tests: a render engine whose
// loop, scrub state, block size and open flag the test sets; a project clip
// with fades and flags; and a fixture holding an audio document over the
// fake audio layer, a topology with its audio source, real WAVE files on
// disk and a disk cache large enough for the tests' reads.
#pragma once

#include <atomic>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/aud_track.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/engine/render_engine_state.h"
#include "audio/engine/synth_streaming.h"
#include "audio/graph/audio_source.h"
#include "audio/graph/topology_manager.h"
#include "audio/graph/track_stream.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/engine_transport.h"
#include "tests/support/inert_render_engine.h"
#include "interfaces/clip_automation.h"
#include "model/streams/clip.h"
#include "tests/support/fake_aud_param_collection.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/audio/graph/node_test_support.h"

namespace stream_test {

class StreamEngine final : public vexil_test::InertRenderEngine {
public:
    StreamEngine() { SetGuardRenderEngine(this); }
    ~StreamEngine() { SetGuardRenderEngine(nullptr); }
    StreamEngine(const StreamEngine&) = delete;
    StreamEngine& operator=(const StreamEngine&) = delete;

    std::uint32_t GetRunState() override { return state.GetRunState(); }
    void SetRunState(std::uint32_t run) override { state.SetRunState(run); }
    BOOL ConsumeRestartRequest() override { return state.ConsumeRestartRequest(); }
    BOOL IsOpen() override { return open; }
    ITopologyManager* GetTopology() override { return current; }
    std::uint32_t GetEngineBlockSize() override { return blockSize; }
    void GetEngineLoopRange(std::int32_t* start, std::int32_t* end) override {
        *start = loopStart;
        *end = loopEnd;
    }
    void SetEngineLoopRange(std::int32_t start, std::int32_t end) override {
        loopStart = start;
        loopEnd = end;
    }
    BOOL IsScrubbing() override { return scrubbing; }
    double GetScrubRate() override { return scrubRate; }
    void SignalDiskWork() override { ++diskSignals; }
    std::int32_t GetEngineTime() override { return engineTime; }
    std::int32_t GetPrimingRoundCount() override { return primingRounds; }
    BOOL IsExternalSyncActive() override { return externalSync; }
    HRESULT CorrectClockDrift(std::int32_t, std::int32_t* adjustment, std::int32_t* drift,
                              BOOL) override {
        ++corrections;
        *adjustment = correction;
        *drift = measuredDrift;
        return S_OK;
    }
    void AddSyncDriftSample(std::int32_t frames) override { driftSamples.push_back(frames); }
    BOOL HasStartListener() override { return startListener; }
    void NotifyPlaybackStarted(std::int32_t time) override {
        ++starts;
        lastStart = time;
    }
    void NotifyPrerollOff() override { ++prerollOffs; }
    // The engine's own synth pass over the test's rack (none: no synths).
    HRESULT StreamAllSynths(std::int64_t start, std::int32_t frames, BOOL discontinuity,
                            BOOL drain, BOOL useWorkers) override {
        ++synthPasses;
        return StreamRackSynths(synthRack, useWorkers ? synthSchedule : nullptr, start, frames,
                                discontinuity, drain);
    }

    // Input devices of two channels each, inputChannels channels in all;
    // every mark a rebuild makes is kept in order.
    std::int32_t GetInputChannelCount() override { return inputChannels; }
    std::int32_t GetInputDeviceForChannel(std::int32_t channel) override {
        return channel >= 0 && channel < inputChannels ? channel / 2 : -1;
    }
    HRESULT SetInputDeviceInUse(std::int32_t device, BOOL inUse) override {
        inputMarks.emplace_back(device, inUse);
        return S_OK;
    }

    CRenderEngineState state;
    std::int32_t inputChannels = 0;
    std::vector<std::pair<std::int32_t, BOOL>> inputMarks;
    ISynthRack* synthRack = nullptr;
    IMixSchedule* synthSchedule = nullptr;
    int synthPasses = 0;
    // The topology edit guards act on (none: they do nothing).
    ITopologyManager* current = nullptr;
    BOOL open = 0;
    std::uint32_t blockSize = 256;
    std::int32_t loopStart = -1;
    std::int32_t loopEnd = -1;
    BOOL scrubbing = 0;
    double scrubRate = 1.0;
    // Rounds signal from the audio thread while edits signal from the caller's.
    std::atomic<std::int32_t> diskSignals{0};
    std::int32_t engineTime = 0;
    std::int32_t primingRounds = 2;
    // The external clock: each corrected round gets `correction` frames
    // more and reports `measuredDrift`.
    BOOL externalSync = 0;
    std::int32_t correction = 0;
    std::int32_t measuredDrift = 0;
    int corrections = 0;
    std::vector<std::int32_t> driftSamples;
    // The engine's own start listener (the sequencer's time sink).
    BOOL startListener = 0;
    int starts = 0;
    std::int32_t lastStart = -1;
    int prerollOffs = 0;
};

// A project clip whose fades, fade shapes and flags the test sets; the
// inner range is counted from the clip's start.
class StreamTestClip final : public IClip {
public:
    explicit StreamTestClip(std::int32_t length) : length(length) {}
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClip)
            return E_NOINTERFACE;
        *out = static_cast<IClip*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetGuid(GUID* out) override {
        *out = GUID{};
        return S_OK;
    }
    HRESULT HasAutomationTargets() override { return targets != nullptr ? S_OK : S_FALSE; }
    HRESULT GetAutomationTargets(IClipParamCollection** out) override {
        *out = targets;
        if (targets == nullptr)
            return S_FALSE;
        targets->AddRef();
        return S_OK;
    }
    HRESULT CreateAutomationTargets(IClipAutomationHost*) override { return E_NOTIMPL; }
    HRESULT SetRange(std::int32_t, std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetRange(std::int32_t* start, std::int32_t* end) override {
        *start = 0;
        *end = length;
        return S_OK;
    }
    HRESULT SetFades(std::int32_t in, std::int32_t out) override {
        fadeIn = in;
        fadeOut = out;
        return S_OK;
    }
    HRESULT GetInnerRange(std::int32_t* start, std::int32_t* end) override {
        *start = fadeIn;
        *end = length - fadeOut;
        return S_OK;
    }
    HRESULT GetFades(std::int32_t* in, std::int32_t* out) override {
        *in = fadeIn;
        *out = fadeOut;
        return S_OK;
    }
    HRESULT SetFadeCurves(std::int32_t in, std::int32_t out) override {
        inShape = in;
        outShape = out;
        return S_OK;
    }
    HRESULT GetFadeCurves(std::int32_t* in, std::int32_t* out) override {
        *in = inShape;
        *out = outShape;
        return S_OK;
    }
    BOOL GetLoopClipMirror() override { return 0; }
    HRESULT SetLoopClipMirror(BOOL) override { return E_NOTIMPL; }
    HRESULT GetContentOffset(std::int64_t*) override { return E_NOTIMPL; }
    HRESULT SetContentOffset(std::int64_t) override { return E_NOTIMPL; }
    HRESULT AddStream(CStream*) override { return E_NOTIMPL; }
    HRESULT RemoveStream(CStream*) override { return E_NOTIMPL; }
    HRESULT CheckStreams(IStreamTrack*) override { return E_NOTIMPL; }
    HRESULT GetStreamCount(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetStream(std::int32_t, CStream**) override { return E_NOTIMPL; }
    HRESULT CopyAttributesTo(IClip*) override { return E_NOTIMPL; }
    HRESULT SetFlags(std::uint32_t mask, std::uint32_t value) override {
        flags = (flags & ~mask) | (value & mask);
        return S_OK;
    }
    std::int32_t TestFlags(std::uint32_t mask) override { return (flags & mask) != 0 ? 1 : 0; }
    BOOL IsEnvelopeExcluded() override { return FALSE; }
    HRESULT SetEnvelopeExcluded(BOOL) override { return E_NOTIMPL; }

    ULONG refs = 1;
    std::int32_t length;
    std::int32_t fadeIn = 0;
    std::int32_t fadeOut = 0;
    std::int32_t inShape = 0;
    std::int32_t outShape = 0;
    std::uint32_t flags = 0;
    IClipParamCollection* targets = nullptr;  // not owned
};

// A clip's parameter collection whose envelope player the test scripts.
class StreamTestTargets final : public IClipParamCollection {
public:
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT AddParameter(const WCHAR*, double, const GUID&, const GUID&, std::uint32_t, const GUID&,
                         const GUID&, const GUID&, const GUID&, std::int32_t,
                         std::int32_t) override {
        return E_NOTIMPL;
    }
    void DisconnectParameters() override {}
    void DisconnectDocument() override {}
    IAudParamCollection* GetEnvelopePlayer() override { return &player; }

    ULONG refs = 1;
    vexil_test::FakeAudParamCollection player;
};

// Sample k (counted over channels) of the test waves, as a 16-bit value.
inline std::int32_t WaveValue(std::int64_t k) {
    return static_cast<std::int32_t>(((k * 7919) % 30011) - 15005);
}

inline WAVEFORMATEX FloatFormat(std::uint16_t channels, std::uint32_t rate) {
    WAVEFORMATEX f = file_ref_test::PcmFormat(channels, rate, 32);
    f.wFormatTag = 3;
    return f;
}

class StreamFixture : public file_ref_test::FileRefFixture {
protected:
    void SetUp() override {
        FileRefFixture::SetUp();
        ASSERT_TRUE(ConfigureDiskBufferPool(64));
        ResetDiskBufferPool();
    }
    void TearDown() override {
        for (CAudTrack* track : tracks)
            track->ClearEvents();
        tracks.clear();
        clips.clear();
        for (CAudEvent* event : events)
            CAudEvent::Delete(event);
        events.clear();
        topology.reset();
        if (doc != nullptr)
            doc->Delete();
        doc = nullptr;
        FileRefFixture::TearDown();
    }
    // The document (at a bit depth) with its topology and source; the source
    // plays, its block sizes sized for `block` frames.
    void MakeGraph(std::int32_t bits = 16, std::int32_t block = 1024) {
        doc = NewDocument(44100, bits);
        ASSERT_NE(doc, nullptr);
        ITopologyManager* made = nullptr;
        ASSERT_EQ(CreateTopologyManager(&made, doc, 1), S_OK);
        topology.reset(static_cast<CTopologyManager*>(made));
        source = topology->GetSource();
        ASSERT_EQ(source->SetSampleRate(44100), S_OK);
        ASSERT_EQ(source->SetBlockSizes(static_cast<std::uint32_t>(block),
                                        static_cast<std::uint32_t>(block)),
                  S_OK);
        source->SetState(TRUE);
    }
    CAudTrack* AddTrack(std::int32_t id) {
        CAudTrack* track = doc->GetTrack(id, true, 0);
        tracks.push_back(track);
        return track;
    }
    CTrackStream* AddStream(std::int32_t trackId) {
        std::int32_t id = 0;
        EXPECT_EQ(source->AddStream(0, trackId, &id), S_OK);
        return static_cast<CTrackStream*>(source->GetStream(source->GetStreamCount() - 1));
    }
    // An audio event of the file's frames [offset, offset + length) (all
    // when length < 0); the caller owns it.
    CAudEvent* MakeEvent(const std::u16string& path, std::int32_t offset = 0,
                         std::int32_t length = -1) {
        CAudEvent* event = CAudEvent::Create();
        CRegion block;
        EXPECT_EQ(block.BindToFile(doc, path.c_str()), 1);
        block.fileOffset += offset;
        if (length >= 0)
            block.length = length;
        else
            block.length -= offset;
        event->GetImp()->SetBlocks({block});
        return event;
    }
    // A project clip that outlives the track's entries.
    StreamTestClip& NewClip(std::int32_t length) {
        clips.push_back(std::make_unique<StreamTestClip>(length));
        return *clips.back();
    }
    // A wave of `frames` frames whose sample k (over channels) is value(k).
    std::u16string Wave(const std::string& leaf, const WAVEFORMATEX& format, std::int32_t frames,
                        const std::function<std::int32_t(std::int64_t)>& value) {
        const std::u16string path = Path(leaf);
        file_ref_test::WriteWave(path, format, frames, value);
        return path;
    }
    // A clip of the file's frames [offset, offset + length) placed at
    // `start` on the track.
    CAudEvent* AddClip(CAudTrack* track, std::int32_t start, const std::u16string& path,
                       IClip* clip = nullptr, std::int32_t offset = 0, std::int32_t length = -1) {
        CAudEvent* event = MakeEvent(path, offset, length);
        events.push_back(event);
        track->InsertEvent(start, event, clip, nullptr, false);
        return event;
    }
    // Fills one sample of n frames; the floats it holds, and the result.
    std::vector<float> Fill(CBaseAudioStream* stream, std::int32_t n, HRESULT* result = nullptr,
                            std::int32_t adjustment = 0) {
        IMediaSample* sample = pool.Make(std::vector<float>(std::size_t(2 * (n + 8)), 9.0f));
        EXPECT_NE(sample, nullptr);
        const HRESULT hr = stream->FillMediaSample(&sample, n, adjustment);
        if (result != nullptr)
            *result = hr;
        const std::size_t floats =
            static_cast<std::size_t>(stream->GetChannels()) * std::size_t(n + adjustment);
        std::vector<float> out = node_test::Floats(sample, floats);
        sample->Release();
        return out;
    }

    StreamEngine engine;
    node_test::EnginePool pool{8, 65536};
    file_ref_test::ScopedFakeAudioLayer layer;
    CAudDocument* doc = nullptr;
    std::unique_ptr<CTopologyManager> topology;
    CAudioSource* source = nullptr;
    std::vector<CAudTrack*> tracks;
    std::vector<CAudEvent*> events;
    std::vector<std::unique_ptr<StreamTestClip>> clips;
};

}  // namespace stream_test
