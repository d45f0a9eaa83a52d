// A WAVE mixdown renderer (kind 2) for tests: it writes every sample the
// graph hands its input to a 32-bit float RIFF WAVE file through the
// program's own wave-file writer. The file is created with the first sample
// (the channel count is known by then) and closed by Stop, CloseFile or
// destruction; a closed renderer has ended and writes no more. Failures can
// be scripted: a write past a frame count, or the close itself.
// `Install` makes the topology's file-renderer maker hand these out.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "audio/data/riff_wave_file.h"
#include "audio/graph/nodes/audio_processor.h"
#include "interfaces/audio_renderer.h"
#include "audio/graph/topology_manager.h"
#include "audio/plugins/alloc/aud_media_sample.h"
#include "platform/system/text.h"

namespace vexil_test {

class WaveFileRenderer final : public CAudioProcessor, public IAudioRenderer, public IFileRendererNode {
public:
    // The state word's bits as the topology reads them.
    static constexpr std::uint32_t kStateOpen = 0x01;
    static constexpr std::uint32_t kStateOpenFailed = 0x02;
    static constexpr std::uint32_t kStateWriteFailed = 0x04;
    static constexpr std::uint32_t kStateCloseFailed = 0x10;
    static constexpr std::uint32_t kStateFailedMask = 0x1E;
    static constexpr HRESULT kWriteCloseError = static_cast<HRESULT>(0x8CA00106);

    WaveFileRenderer() { RebuildFormat(2); }
    // Closes, then forgets the file, deleting it only after a recorded error.
    ~WaveFileRenderer() override {
        CloseFile();
        Cleanup(false);
    }

    static HRESULT Make(std::uint32_t kind, IFileRendererNode** out) {
        if (kind != 2)
            return E_NOTIMPL;
        *out = new WaveFileRenderer();
        return S_OK;
    }
    // Installs the maker for the life of the object.
    struct Install {
        Install() { SetFileRendererMaker(&WaveFileRenderer::Make); }
        ~Install() { SetFileRendererMaker(nullptr); }
    };

    std::uint32_t GetRendererType() override { return 2; }
    std::uint32_t GetRendererId() override { return static_cast<std::uint32_t>(id_); }
    void SetRendererId(std::int32_t id) override { id_ = id; }
    using CAudioProcessor::SetOutputTarget;
    HRESULT SetOutputTarget(CSurroundConfig* config) override {
        if (config == nullptr)
            return E_POINTER;
        surround_ = config;
        return S_OK;
    }
    CSurroundConfig* GetOutputTarget() override { return surround_; }
    // A renderer that has ended (its file closed after a complete mixdown)
    // takes nothing more; the topology counts that as a failed render, but
    // its file is sound and is kept.
    bool HasFailed() override { return (state_ & kStateFailedMask) != 0 || ended_; }
    bool HasEnded() const { return ended_; }
    bool CanRender() { return !HasFailed(); }
    void Cleanup(bool deleteFiles) override {
        if ((deleteFiles || (state_ & kStateFailedMask) != 0) && !path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(platform::text::toUtf8(path_), ignored);
        }
        path_.clear();
        state_ = 0;
        ended_ = false;
    }
    HRESULT SetInputChannels(std::uint32_t index, std::uint32_t channels) override {
        const HRESULT hr = CAudioProcessor::SetInputChannels(index, channels);
        if (SUCCEEDED(hr))
            RebuildFormat(channels);
        return hr;
    }
    HRESULT SetSampleRate(std::uint32_t rate) override {
        const HRESULT hr = CAudioProcessor::SetSampleRate(rate);
        if (SUCCEEDED(hr))
            RebuildFormat(format_.nChannels);
        return hr;
    }
    HRESULT AddOutputStream(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetOutput(std::uint32_t, IMediaSample**) override { return E_NOTIMPL; }
    // The input's format: interleaved 32-bit float at the node's rate.
    const WAVEFORMATEX& RenderFormat() const { return format_; }
    std::uint32_t RenderState() const { return state_; }
    HRESULT GetProperties(IUnknown**) override { return E_NOTIMPL; }
    HRESULT SetFormat(const void*, std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT GetFormat(void* format, std::uint32_t* flag) override {
        if (format == nullptr)
            return E_POINTER;
        std::memcpy(format, &RenderFormat(), sizeof(WAVEFORMATEX));
        if (flag != nullptr)
            *flag = 0;
        return S_OK;
    }
    HRESULT SetFileName(std::uint32_t index, const WCHAR* name) override {
        if (index != 0)
            return E_INVALIDARG;
        if (name == nullptr)
            return E_POINTER;
        if (file_.IsOpen())
            return E_UNEXPECTED;
        path_ = name;
        return S_OK;
    }
    HRESULT GetFileName(std::uint32_t, WCHAR**) override { return E_NOTIMPL; }
    HRESULT CreateAudioEvent(std::uint32_t, void**) override { return E_NOTIMPL; }

    HRESULT PutInput(std::uint32_t index, IMediaSample* sample) override {
        if (sample == nullptr)
            return E_POINTER;
        if (index != 0 || !CanRender())
            return E_FAIL;
        if (!file_.IsOpen()) {
            if (closed_) {
                // A closed mixdown is never reopened over itself.
                ended_ = true;
                return E_FAIL;
            }
            const WAVEFORMATEX format = RenderFormat();
            const std::u16string& path = path_;
            if (path.empty() || FAILED(file_.Open(path.c_str(), kWaveCreate, format.nBlockAlign, 0)) ||
                FAILED(file_.SetFormat(&format))) {
                state_ |= kStateOpenFailed;
                return E_FAIL;
            }
            blockAlign_ = format.nBlockAlign;
            state_ |= kStateOpen;
        }
        const auto bytes = static_cast<std::size_t>(sample->GetActualDataLength());
        const auto frames = static_cast<std::int32_t>(bytes / blockAlign_);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const void* from = data;
        // A sample that still waits for its silence holds stale bytes.
        if (IsZeroFilled(sample, FALSE)) {
            silence_.assign(bytes, 0);
            from = silence_.data();
        }
        if (failAfterFrames >= 0 && written_ + frames > failAfterFrames) {
            // The disk filled up under the render.
            state_ |= kStateWriteFailed;
            return E_FAIL;
        }
        if (frames > 0 && file_.Write(from, frames) != frames) {
            state_ |= kStateWriteFailed;
            return E_FAIL;
        }
        written_ += frames;
        return S_OK;
    }
    // The close's outcome is the renderer's state, not the stop's answer.
    HRESULT Stop() override {
        CloseFile();
        return CAudioProcessor::Stop();
    }
    HRESULT CloseFile() override {
        if (!Close())
            state_ |= kStateCloseFailed;
        return (state_ & kStateCloseFailed) != 0 ? static_cast<HRESULT>(0x8CA00106) : S_OK;
    }

    std::int64_t FramesWritten() const { return written_; }
    // When set, a write that would pass this many frames fails, as on a
    // full disk.
    std::int64_t failAfterFrames = -1;
    // When set, closing the open file fails, as when its last bytes cannot
    // reach the disk.
    bool failClose = false;

private:
    // False when the open file could not be closed cleanly.
    bool Close() {
        if (!file_.IsOpen())
            return true;
        const bool closed = SUCCEEDED(file_.Close()) && !failClose;
        closed_ = true;
        return closed;
    }

    void RebuildFormat(std::uint32_t channels) {
        std::uint32_t rate = 0;
        GetSampleRate(&rate);
        format_.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        format_.nChannels = static_cast<std::uint16_t>(channels);
        format_.nSamplesPerSec = rate;
        format_.wBitsPerSample = 32;
        format_.nBlockAlign = static_cast<std::uint16_t>(4 * channels);
        format_.nAvgBytesPerSec = rate * format_.nBlockAlign;
        format_.cbSize = 0;
    }

    CRiffWaveFile file_;
    WAVEFORMATEX format_{};
    std::u16string path_;
    std::int32_t id_ = -1;
    std::uint32_t state_ = 0;
    bool ended_ = false;
    CSurroundConfig* surround_ = nullptr;
    std::uint32_t blockAlign_ = 8;
    std::int64_t written_ = 0;
    bool closed_ = false;
    std::vector<std::uint8_t> silence_;
};

}  // namespace vexil_test
