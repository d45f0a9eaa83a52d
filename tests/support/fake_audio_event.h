// Test doubles for the audio layer as the event record sees it: a clip that
// is a plain frame count and writes itself as a 4-byte record, and a layer
// that makes such clips, reads them back and registers itself with the data
// model for its lifetime. Used on the test's thread only.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "foundation/persist/persist_io.h"
#include "interfaces/audio_event_payload.h"
#include "model/events/audio_event_layer.h"

namespace vexil_test {

class FakeAudioEvent final : public IAudioEventPayload {
public:
    explicit FakeAudioEvent(std::int32_t frames = 0) : length(frames) { Live().insert(this); }
    // A copy cuts (or fails to cut) as its original does and plays the
    // same stretch of the same source.
    FakeAudioEvent(const FakeAudioEvent& other)
        : length(other.length),
          groove(other.groove),
          scale(other.scale),
          failDelete(other.failDelete),
          source(other.source),
          fileOffset(other.fileOffset),
          loop(other.loop),
          gain(other.gain),
          pan(other.pan),
          pitch(other.pitch),
          position(other.position),
          transients(other.transients),
          startOffsets(other.startOffsets),
          formatless(other.formatless) {
        Live().insert(this);
    }
    ~FakeAudioEvent() { Live().erase(this); }

    IAudioEventPayload* CloneEvent() const override {
        return failClone ? nullptr : new FakeAudioEvent(*this);
    }
    void DeleteEvent() override { delete this; }
    std::int32_t GetLength() const override { return length; }
    bool HasDataWithoutFormat() const override { return formatless; }
    bool IsGrooveClip() const override { return groove; }
    double GetGrooveTimeScale() const override { return scale; }
    // Keeps the frames outside [start, end); cutting the head moves the
    // stretch of the source that the clip plays.
    int DeleteRange(std::int32_t start, std::int32_t end) override {
        if (failDelete || start < 0 || start > end || end > length)
            return 0;
        length -= end - start;
        if (start == 0)
            fileOffset += end;
        return 1;
    }
    int CopyFrom(const IAudioEventPayload& other) override {
        const auto* clip = dynamic_cast<const FakeAudioEvent*>(&other);
        if (!clip)
            return 0;
        length = clip->length;
        groove = clip->groove;
        scale = clip->scale;
        source = clip->source;
        fileOffset = clip->fileOffset;
        ++copiesTaken;
        return 1;
    }
    HRESULT WriteRecord(IStream* stream) const override {
        const std::uint32_t v = static_cast<std::uint32_t>(length);
        return persist_io::WriteExact(stream, &v, sizeof v);
    }

    void SetLoopClip(bool on) override { loop.loopClip = on; }
    void SetLooping(bool on) override { loop.looping = on; }
    void SetFollowPitch(bool on) override { loop.followPitch = on; }
    void SetBeats(std::uint32_t beats) override { loop.beats = beats; }
    void SetRootNote(std::uint32_t note) override { loop.rootNote = note; }
    void SetNativeTempo(double bpm) override { loop.tempo = bpm; }
    void SetGrooveTimeScale(double value) override { scale = value; }
    void SetClipPitchRatio(double ratio) override { loop.clipPitch = ratio; }
    float GetGain() const override { return gain; }
    void SetGain(float value) override { gain = value; }
    float GetPan() const override { return pan; }
    void SetPan(float value) override { pan = value; }
    double GetPitchRatio() const override { return pitch; }
    void SetPitchRatio(double ratio) override { pitch = ratio; }
    std::int64_t GetPosition() const override { return position; }
    void SetPosition(std::int64_t value) override { position = value; }
    bool IsInLoopForm() const override { return groove; }
    void EnterLoopForm() override { groove = true; }
    void LeaveLoopForm() override { groove = false; }
    int ExtendRange(std::int32_t frames) override {
        if (frames < 0)
            return 0;
        length += frames;
        return 1;
    }
    bool ContinuesFrom(const IAudioEventPayload& previous) const override {
        const auto* p = dynamic_cast<const FakeAudioEvent*>(&previous);
        return p && p->source == source && p->fileOffset + p->length == fileOffset;
    }
    int JoinFollowing(IAudioEventPayload& next) override {
        auto* n = dynamic_cast<FakeAudioEvent*>(&next);
        if (!n || !n->ContinuesFrom(*this))
            return 0;
        length += n->length;
        n->length = 0;
        return 1;
    }
    std::int32_t GetTransientCount() const override {
        return static_cast<std::int32_t>(transients.size());
    }
    void GetTransient(std::int32_t index, std::int32_t* samplePosition,
                      float* strength) const override {
        *samplePosition = transients[std::size_t(index)].first;
        *strength = transients[std::size_t(index)].second;
    }

    void GetStartOffsets(std::int32_t* first, std::int32_t* second) const override {
        *first = startOffsets.first;
        *second = startOffsets.second;
    }

    // Every clip alive, so that tests can see copies and leaks.
    static std::set<const FakeAudioEvent*>& Live() {
        static std::set<const FakeAudioEvent*> live;
        return live;
    }

    std::int32_t length;
    bool groove = false;
    double scale = 0.0;
    bool failDelete = false;
    bool failClone = false;
    int copiesTaken = 0;
    // The audio the clip plays: a source and the frame it starts at there.
    std::int32_t source = 0;
    std::int32_t fileOffset = 0;
    struct LoopSettings {
        bool loopClip = false;
        bool looping = false;
        bool followPitch = false;
        std::uint32_t beats = 0;
        std::uint32_t rootNote = 0;
        double tempo = 0.0;
        double clipPitch = 1.0;
    } loop;
    float gain = 1.0f;
    float pan = 0.5f;
    double pitch = 1.0;
    std::int64_t position = 0;
    std::vector<std::pair<std::int32_t, float>> transients;
    // Frames the audio begins ahead of the event's time (older projects).
    std::pair<std::int32_t, std::int32_t> startOffsets{0, 0};
    // Audio whose files give no wave format.
    bool formatless = false;
};

class FakeAudioEventLayer final : public IAudioEventLayer {
public:
    FakeAudioEventLayer() { SetAudioEventLayer(this); }
    ~FakeAudioEventLayer() { SetAudioEventLayer(nullptr); }
    FakeAudioEventLayer(const FakeAudioEventLayer&) = delete;
    FakeAudioEventLayer& operator=(const FakeAudioEventLayer&) = delete;

    IAudioEventPayload* CreateEvent() override { return new FakeAudioEvent(0); }
    void ClearLastError() override {
        ++clears;
        lastError = 0;
    }
    // Reads the 4-byte record: a frame count; 0 names no clip.
    HRESULT ReadRecord(IStream* stream, IAudioEventPayload** event,
                       std::uint8_t* velocity) override {
        *event = nullptr;
        if (velocity)
            *velocity = 103;
        std::uint32_t v = 0;
        if (FAILED(persist_io::ReadExact(stream, &v, sizeof v))) {
            lastError = errorOnShortRead;
            return S_FALSE;
        }
        if (v == 0)
            return S_FALSE;
        *event = new FakeAudioEvent(static_cast<std::int32_t>(v));
        return S_OK;
    }
    HRESULT TakeLastErrorResult() override {
        const HRESULT e = lastError;
        lastError = 0;
        return e;
    }

    int clears = 0;
    HRESULT lastError = 0;
    HRESULT errorOnShortRead = static_cast<HRESULT>(0x80030109);
};

}  // namespace vexil_test
