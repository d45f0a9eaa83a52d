// The take recorder's view of a document at 44.1 kHz, 16 bits, stereo inputs, whose takes are
// numbered files in a test's folder and are imported with the default audio import.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "audio/data/aud_wave_import.h"
#include "audio/engine/take_recorder.h"
#include "platform/system/text.h"

namespace vexil_test {

class FolderTakeContext final : public CTakeRecorder::Context {
public:
    // Takes are named <prefix>1.wav, <prefix>2.wav, ...; transportActive is what the recorder
    // is told of the transport.
    FolderTakeContext(std::string prefix, bool transportActive)
        : prefix_(std::move(prefix)), transportActive_(transportActive) {}

    bool IsScrubbing() override { return false; }
    void GetLoopRange(std::int32_t* start, std::int32_t* end) override {
        *start = -1;
        *end = -1;
    }
    std::int32_t PlayPosition() override { return 0; }
    bool IsTransportActive() override { return transportActive_; }
    std::int32_t InputChoiceCount() override { return 3; }
    std::int32_t BufferFrames() override { return frames; }
    HRESULT DocumentStatus() override { return S_OK; }
    HRESULT FreeDiskBytes(std::uint64_t* bytes) override {
        *bytes = 1u << 30;
        return S_OK;
    }
    void ReportError(std::uint32_t code) override { reports.push_back(code); }
    void SetRecordingFailed(bool f) override { failed = f; }
    bool IsRecordingFailed() override { return failed; }
    void InputShape(std::int32_t, std::int32_t* c, std::int32_t* wp) override {
        *c = 2;
        *wp = 0;
    }
    std::int32_t EngineBits() override { return 16; }
    std::int32_t FirstChoiceOf(std::int32_t) override { return 0; }
    HRESULT DocumentFormat(std::int32_t* rate, std::int32_t* bits) override {
        *rate = 44100;
        *bits = 16;
        return S_OK;
    }
    HRESULT CreateTakePath(std::u16string* path) override {
        *path = platform::text::fromUtf8((folder / (prefix_ + std::to_string(++named) + ".wav")).string());
        return S_OK;
    }
    bool ImportTake(const std::u16string& path, CAudEvent* event) override {
        return ImportAudioFileDefault(nullptr, path.c_str(), event, nullptr) != 0;
    }

    std::filesystem::path folder;
    std::int32_t frames = 0;
    std::int32_t named = 0;
    bool failed = false;
    std::vector<std::uint32_t> reports;

private:
    std::string prefix_;
    bool transportActive_;
};

}  // namespace vexil_test
