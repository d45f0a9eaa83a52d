// CBaseAudioFileRenderer: the common part of the mixdown renderers that write
// files (WAVE, MP3). A node of the audio graph with one input and no
// outputs: the graph (or the media-graph render filter) pushes buffers into
// it; it converts each to the file's sample format (rate, depth, channel
// layout), optionally splits the channels into one mono file each, and hands
// the result to its subclass, which writes it.
//
// Files are written under a temporary name beside their final one and take
// the final name only when they were closed soundly, so a failed or
// cancelled mixdown never destroys a file it was to replace: until the
// renderer is forgotten (Cleanup without deleting, or destruction) the
// replaced file is kept aside and Cleanup(true) puts it back.
//
// Configured on the user-interface thread while closed; PutInput runs on a
// rendering thread under one lock shared by every file renderer. The caller
// never lets Stop overlap a PutInput of the same node.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/samples/dither.h"
#include "audio/graph/nodes/audio_processor.h"
#include "interfaces/audio_renderer.h"
#include "platform/media/media_sample.h"
#include "platform/media/wave_format.h"

class CAudResampler;
class CSurroundConfig;

class CBaseAudioFileRenderer : public CAudioProcessor,
                               public virtual IAudioRenderer,
                               public IFileRendererNode {
public:
    // The state word. Bits 5 to 7 belong to the media-graph render filter.
    static constexpr std::uint32_t kOpen = 0x01;
    static constexpr std::uint32_t kOpenFailed = 0x02;
    static constexpr std::uint32_t kWriteFailed = 0x04;
    static constexpr std::uint32_t kCloseFailed = 0x10;
    static constexpr std::uint32_t kErrorMask = 0x1E;
    // What a failed write or close reports.
    static constexpr HRESULT kWriteError = static_cast<HRESULT>(0x8CA00106);

    ~CBaseAudioFileRenderer() override;
    CBaseAudioFileRenderer(const CBaseAudioFileRenderer&) = delete;
    CBaseAudioFileRenderer& operator=(const CBaseAudioFileRenderer&) = delete;

    // IAudioProcessor
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run() override;
    HRESULT SetSampleRate(std::uint32_t rate) override;
    // The channel count of the input: the input becomes 32-bit float of that
    // many channels at the node's rate.
    HRESULT SetInputChannels(std::uint32_t index, std::uint32_t channels) override;
    HRESULT AddInputStream(std::int32_t* id) override;
    HRESULT AddOutputStream(std::int32_t*) override { return E_FAIL; }
    HRESULT IsOutputDisabled(std::uint32_t) override { return E_FAIL; }
    HRESULT EnableOutput(std::uint32_t, std::uint32_t) override { return E_FAIL; }
    HRESULT GetOutput(std::uint32_t, IMediaSample**) override { return S_FALSE; }
    HRESULT PutInput(std::uint32_t index, IMediaSample* sample) override;

    // IAudioRenderer
    HRESULT GetProperties(IUnknown** object) override;
    std::uint32_t GetRendererId() override { return static_cast<std::uint32_t>(m_rendererId); }
    HRESULT SetFormat(const void* format, std::uint32_t split, std::uint32_t keepExtensible) override;
    HRESULT GetFormat(void* format, std::uint32_t* split) override;
    HRESULT SetFileName(std::uint32_t index, const WCHAR* name) override;
    // A copy from the task allocator that the caller frees (CoTaskMemFree).
    HRESULT GetFileName(std::uint32_t index, WCHAR** name) override;
    // A new clip (a CAudEvent the caller deletes with CAudEvent::Delete)
    // holding finished file `index`, imported into the active audio document.
    // S_FALSE (null) while not open; any failure after that deletes the
    // run's files and leaves the event null.
    HRESULT CreateAudioEvent(std::uint32_t index, void** event) override;

    // IFileRendererNode
    void SetRendererId(std::int32_t id) override { m_rendererId = id; }
    using CAudioProcessor::SetOutputTarget;
    HRESULT SetOutputTarget(CSurroundConfig* config) override;
    CSurroundConfig* GetOutputTarget() override { return m_surround; }
    bool HasFailed() override { return (m_flags & kErrorMask) != 0; }
    // Deletes the files when asked or when an error is recorded, forgets the
    // names and clears the state; a file the run was to replace comes back
    // when the run's files are deleted.
    void Cleanup(bool deleteFiles) override;

    virtual const WAVEFORMATEX* GetInputFormat() const;
    virtual const WAVEFORMATEXTENSIBLE* GetFileFormat() const { return &m_fileFormat; }
    // Implemented by each kind.
    HRESULT CloseFile() override = 0;
    virtual HRESULT OpenFile() = 0;
    // 1 when output `index` cannot take data, 0 while it can; E_INVALIDARG
    // after an error or for a bad index, E_ACCESSDENIED when it does not exist.
    virtual HRESULT IsStreamClosed(std::uint32_t index) = 0;
    virtual HRESULT WriteFrames(std::uint32_t index, const void* data, std::int32_t* frames) = 0;
    // Room in output `index`'s own write buffer for converting the next
    // frames straight into it, and how many whole frames of the file format
    // fit there; null (0 frames) when there is none now or the kind keeps no
    // such buffer: the frames then go through WriteFrames.
    virtual BYTE* GetFrameSpace(std::uint32_t index, std::int32_t* frames) = 0;
    // Makes `frames` frames stored in that room part of output `index`;
    // 0x8CA00106 when they cannot be taken.
    virtual HRESULT CommitFrameSpace(std::uint32_t index, std::int32_t frames) = 0;

    // The input as a media type (the render filter hands over its pin's).
    HRESULT SetInputFormat(const AM_MEDIA_TYPE* type);
    // The time written so far in 100-ns units; E_FAIL (copied all the same)
    // after an error.
    HRESULT GetPosition(std::int64_t* position) const;
    HRESULT GetFileNameAt(std::uint32_t index, const std::u16string** name) const;
    std::uint32_t GetFlags() const { return m_flags; }
    void SetFlags(std::uint32_t bits) { m_flags |= bits; }
    void ClearFlags(std::uint32_t bits) { m_flags &= ~bits; }
    std::uint32_t GetFileCount() const { return m_fileCount; }
    std::uint32_t GetPairCount() const { return m_pairCount; }
    bool IsResampling() const { return !m_resamplers.empty(); }

protected:
    CBaseAudioFileRenderer();
    // The kind's settings object, which GetProperties hands out.
    virtual IUnknown* PropertiesObject() = 0;
    // The path output `index` is written under while the run lasts.
    const std::u16string& GetWritePathAt(std::uint32_t index) const;
    // Closes what is open and forgets it; the destructors of the kinds call
    // it before the base forgets the names.
    void FinishForDestruction();

private:
    HRESULT Open();
    HRESULT NameFiles();
    // Moves each finished file to its final name (keeping a file that was
    // there aside); false when one cannot be moved.
    bool CommitFiles();
    // With `written` given, a pair that goes alone into file 0 may be
    // converted straight into the file's buffer and written: *written then
    // says that its frames went to the file (the result tells whether the
    // write succeeded) and *data is null.
    HRESULT ConvertBuffer(IMediaSample* sample, std::int32_t* frames, CAudResampler* resampler,
                          const BYTE** data, bool* written);
    HRESULT ConvertData(const BYTE* in, std::int32_t frames, std::int32_t inBits, bool inFloat,
                        bool zero, const BYTE** data, bool* written);
    HRESULT EnsureBuffers(std::int32_t frames);
    HRESULT InterleavePair(const BYTE* data, std::uint32_t pair, std::int32_t frames);
    HRESULT WritePair(const BYTE* data, std::uint32_t firstFile, std::int32_t frames);
    HRESULT FlushResamplers();
    void ReleaseResamplers();
    void AdvancePosition(std::int32_t frames);
    const WAVEFORMATEX& OutputFormat() const;
    bool Interleaving() const;

    struct FileSlot {
        std::u16string name;     // the final name
        std::u16string writing;  // the temporary name while the run lasts
        std::u16string keptAside;  // a replaced file, until the run is forgotten
        bool committed = false;
    };

    std::uint32_t m_flags = 0;
    WAVEFORMATEXTENSIBLE m_fileFormat{};
    WAVEFORMATEX m_pairFormat{};
    std::int32_t m_rendererId = -1;
    CMediaType m_inputType;
    WAVEFORMATEXTENSIBLE m_input{};
    bool m_hasInput = false;
    std::vector<std::unique_ptr<CAudResampler>> m_resamplers;
    std::vector<FileSlot> m_files;
    std::uint32_t m_split = 0;
    std::uint32_t m_fileCount = 1;
    std::uint32_t m_channels = 2;
    std::uint32_t m_pairCount = 1;
    std::vector<BYTE> m_convert;
    std::vector<BYTE> m_interleave;
    std::vector<BYTE> m_work;
    std::vector<BYTE> m_planes;
    std::int64_t m_position = 0;
    std::vector<IMediaSample*> m_pending;
    CSurroundConfig* m_surround = nullptr;
    std::unique_ptr<CDitherState> m_dither;
};

// The lock that every file renderer's PutInput holds for its whole length.
class CRecursiveLock;
CRecursiveLock& FileRendererLock();

// Reduces an extensible format to its plain tag: IEEE float stays float,
// PCM stays PCM, anything else is PCM at 16 bits and float otherwise.
WAVEFORMATEX ReduceExtensibleFormat(const WAVEFORMATEXTENSIBLE& format);
