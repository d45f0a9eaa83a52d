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
#include <string>
#include <vector>

#include "audio/data/riff_wave_file.h"
#include "audio/graph/file_renderer.h"
#include "audio/graph/topology_manager.h"
#include "audio/plugins/alloc/aud_media_sample.h"

namespace vexil_test {

class WaveFileRenderer final : public CBaseAudioFileRenderer {
public:
    WaveFileRenderer() = default;
    // Closes first; the base then forgets the files, deleting them only
    // after a recorded error.
    ~WaveFileRenderer() override { CloseFile(); }

    static HRESULT Make(std::uint32_t kind, CAudioProcessor** out) {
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

    std::uint32_t GetRendererKind() override { return 2; }
    HRESULT GetRendererObject(IUnknown**) override { return E_NOTIMPL; }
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
        StoreFileName(0, name);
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
                MarkEnded();
                return E_FAIL;
            }
            const WAVEFORMATEX format = RenderFormat();
            const std::u16string& path = FileNameAt(0);
            if (path.empty() || FAILED(file_.Open(path.c_str(), kWaveCreate, format.nBlockAlign, 0)) ||
                FAILED(file_.SetFormat(&format))) {
                MarkState(kStateOpenFailed);
                return E_FAIL;
            }
            blockAlign_ = format.nBlockAlign;
            MarkState(kStateOpen);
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
            MarkState(kStateWriteFailed);
            return E_FAIL;
        }
        if (frames > 0 && file_.Write(from, frames) != frames) {
            MarkState(kStateWriteFailed);
            return E_FAIL;
        }
        written_ += frames;
        return S_OK;
    }
    // The close's outcome is the renderer's state, not the stop's answer.
    HRESULT Stop() override {
        CloseFile();
        return CBaseAudioFileRenderer::Stop();
    }
    HRESULT CloseFile() override { return CloseOutcome(Close()); }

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

    CRiffWaveFile file_;
    std::uint32_t blockAlign_ = 8;
    std::int64_t written_ = 0;
    bool closed_ = false;
    std::vector<std::uint8_t> silence_;
};

}  // namespace vexil_test
