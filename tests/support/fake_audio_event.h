// Test doubles for the audio layer as the event record sees it: a clip that
// is a plain frame count and writes itself as a 4-byte record, and a layer
// that makes such clips, reads them back and registers itself with the data
// model for its lifetime. Used on the test's thread only.
#pragma once

#include <cstdint>
#include <set>

#include "foundation/persist/persist_io.h"
#include "interfaces/audio_event_payload.h"
#include "model/events/audio_event_layer.h"

namespace vexil_test {

class FakeAudioEvent final : public IAudioEventPayload {
public:
    explicit FakeAudioEvent(std::int32_t frames = 0) : length(frames) { Live().insert(this); }
    // A copy cuts (or fails to cut) as its original does.
    FakeAudioEvent(const FakeAudioEvent& other)
        : length(other.length),
          groove(other.groove),
          scale(other.scale),
          failDelete(other.failDelete) {
        Live().insert(this);
    }
    ~FakeAudioEvent() { Live().erase(this); }

    IAudioEventPayload* CloneEvent() const override {
        return failClone ? nullptr : new FakeAudioEvent(*this);
    }
    void DeleteEvent() override { delete this; }
    std::int32_t GetLength() const override { return length; }
    bool IsGrooveClip() const override { return groove; }
    double GetGrooveTimeScale() const override { return scale; }
    // Keeps the frames outside [start, end).
    int DeleteRange(std::int32_t start, std::int32_t end) override {
        if (failDelete || start < 0 || start > end || end > length)
            return 0;
        length -= end - start;
        return 1;
    }
    int CopyFrom(const IAudioEventPayload& other) override {
        const auto* clip = dynamic_cast<const FakeAudioEvent*>(&other);
        if (!clip)
            return 0;
        length = clip->length;
        groove = clip->groove;
        scale = clip->scale;
        ++copiesTaken;
        return 1;
    }
    HRESULT WriteRecord(IStream* stream) const override {
        const std::uint32_t v = static_cast<std::uint32_t>(length);
        return persist_io::WriteExact(stream, &v, sizeof v);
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
