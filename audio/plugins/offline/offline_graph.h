// The filters of an offline plug-in graph and the loop that pumps it. The
// source filter (CPlugInSrc, pin "Plug-in src") reads a range of a data
// source buffer by buffer as float (or 16-bit) audio; the renderer
// (CPlugInDst) appends what the plug-in makes to two new project wave files
// (one mono, one stereo) as 16- or 24-bit PCM, and lays the part that comes
// after the range (the effect's tail) over the unprocessed audio that
// follows it. RunOfflineGraph drives a system filter graph through one
// range with progress and cancel.
//
// Everything runs on the thread that calls RunOfflineGraph: delivery is
// synchronous, so the plug-in processes and the renderer writes inside the
// source's delivery. Failing steps leave their status in the audio status
// word before returning it.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/media/base_filter.h"
#include "platform/media/base_renderer.h"
#include "platform/media/media_event.h"

class CAudDocument;
class CAudEvent;
class CAudProgress;
class CFileRef;

inline constexpr CLSID CLSID_PlugInSrc =
    platform::com::guidOf("6F6FCB80-B891-11CF-BBF8-00AA00A8658E");
inline constexpr CLSID CLSID_PlugInDst =
    platform::com::guidOf("6F6FCB81-B891-11CF-BBF8-00AA00A8658E");

// Bytes of every buffer the source delivers.
inline constexpr std::int32_t kOfflineBufferBytes = 65536;

// An audio type around `format` (the PCM subtype also for float data, an
// 18-byte wave-format block).
void InitAudioMediaType(CMediaType* type, const WAVEFORMATEX& format);
// 32-bit float at `rate` with `channels`, into `format` and `type`.
void BuildFloatMediaType(std::int32_t rate, std::int32_t channels, CMediaType* type,
                         WAVEFORMATEX* format);
// Both filters take 32-bit float and 16-bit PCM audio of fixed-size samples;
// anything else is E_INVALIDARG.
HRESULT CheckOfflineAudioType(const CMediaType* type);

// What a source pin reads: frames [start, end) as interleaved samples.
class CAudDataSource {
public:
    virtual ~CAudDataSource() = default;
    // 32-bit floats; nonzero on success.
    virtual int Read(std::int32_t start, std::int32_t end, float* destination) = 0;
    virtual std::int32_t GetChannelCount() = 0;
    // 16-bit samples; 0 from a source that has no such read.
    virtual int ReadInt16(std::int32_t, std::int32_t, std::int16_t*) { return 0; }

    std::int32_t startFrame = 0;
    std::int32_t endFrame = 0;
    std::int32_t length = 0;
};

// One audio clip as a data source; a length of -1 takes the clip's own.
class CAudioEventSource final : public CAudDataSource {
public:
    CAudioEventSource(const CAudEvent* event, std::int32_t frames = -1);
    int Read(std::int32_t start, std::int32_t end, float* destination) override;
    std::int32_t GetChannelCount() override;
    int ReadInt16(std::int32_t start, std::int32_t end, std::int16_t* destination) override;
    const CAudEvent* Event() const { return m_event; }

private:
    const CAudEvent* m_event;  // borrowed
};

// Told how many frames the source pin has just delivered.
class ISourceAdvise {
public:
    virtual std::int32_t OnSamplesDelivered(std::int32_t frames) = 0;

protected:
    ~ISourceAdvise() = default;
};

class CSourceAdvise final : public ISourceAdvise {
public:
    std::int32_t OnSamplesDelivered(std::int32_t frames) override {
        delivered += frames;
        return frames;
    }
    std::int32_t delivered = 0;
};

class CPlugInSrc;

class CPlugInSrcStream final : public CBaseOutputPin {
public:
    CPlugInSrcStream(CPlugInSrc* filter, std::recursive_mutex* filterLock, HRESULT* status,
                     const WAVEFORMATEX& format, std::int32_t bufferBytes);

    // The source and the frames [start, end) to deliver next; the next
    // buffer is marked as a discontinuity.
    void SetSourceRange(CAudDataSource* source, std::int32_t start, std::int32_t end);
    void SetAdviseSink(ISourceAdvise* sink);
    // The format offered and required from now on (the pin's channel count).
    void SetFormat(const WAVEFORMATEX& format);
    WAVEFORMATEX GetFormat();
    void SetBuilderFlag(bool built) { m_builderFlag = built; }
    CAudDataSource* GetSource();
    std::int32_t GetCurrentFrame();

    // One buffer of the range downstream: S_FALSE (1) when the range is
    // done, a failure, or what the receiving pin answered.
    HRESULT DeliverNextBuffer();

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // The pin brings its own pool when the receiving pin has none.
    HRESULT InitAllocator(IMemAllocator** allocator) override;

private:
    HRESULT FillBuffer(BYTE* data, std::int32_t* frames);

    std::recursive_mutex m_pinLock;
    WAVEFORMATEX m_format;
    std::int32_t m_start = 0;
    std::int32_t m_end = 0;
    std::int32_t m_current = 0;
    CAudDataSource* m_source = nullptr;
    ISourceAdvise* m_advise = nullptr;
    std::int32_t m_bufferBytes;
    bool m_builderFlag = false;
    bool m_discontinuity = true;
};

class CPlugInSrc final : public CBaseFilter {
public:
    // With one reference, its creator's. Without memory for the pin the
    // status is E_OUTOFMEMORY and the filter has no pin.
    CPlugInSrc(HRESULT* status, const WAVEFORMATEX& format, std::int32_t bufferBytes);

    int GetPinCount() override { return m_pin ? 1 : 0; }
    CBasePin* GetPin(int n) override;
    CPlugInSrcStream* Stream() { return m_pin; }

private:
    ~CPlugInSrc() override;

    std::recursive_mutex m_filterLock;
    CPlugInSrcStream* m_pin = nullptr;  // owned
};

class CPlugInDst final : public CBaseRenderer {
public:
    // With one reference, its creator's; the files go to `document`.
    CPlugInDst(CAudDocument* document, HRESULT* status);

    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    // Rendered at once: nothing is scheduled against a clock.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;

    // The unprocessed audio (may be null) and the processed range in it.
    void SetSourceRange(CAudDataSource* dry, std::int32_t start, std::int32_t end);
    // 16 or 24.
    void SetOutputBits(std::int32_t bits) { m_outputBits = bits == 24 ? 24 : 16; }
    std::int32_t GetOutputBits() const { return m_outputBits; }
    // Mono input is written as stereo and stereo as mono.
    void SetConvert(bool convert) { m_convert = convert; }
    bool GetConvert() const { return m_convert; }
    std::int32_t GetInputChannels() const { return m_inputFormat.nChannels; }
    std::int32_t GetOutputChannels() const {
        return m_convert ? 3 - m_inputFormat.nChannels : m_inputFormat.nChannels;
    }

    // Scratch buffers for the input pool's buffer size.
    HRESULT AllocateScratch();
    // Two new files (mono and stereo) at the output width: named for the
    // track with that key, or "FX" names for a negative key.
    HRESULT PrepareOutputFiles(std::int32_t trackKey);
    // Completes the written files and opens them for reading; a file that
    // got no frames goes with its record.
    HRESULT FinishOutputFiles();
    // Drops the scratch and this renderer's references on the files.
    void ReleaseOutputFiles();
    // Leaves both files to go with their last reference (a failed run).
    void DiscardOutputFiles();

    CFileRef* GetOutputFile(int index) const { return m_files[index]; }
    std::int32_t GetFramesWritten(int index) const { return m_written[index]; }
    std::int32_t GetCurrentFrame() const { return m_current; }

private:
    ~CPlugInDst() override;
    // Appends n frames of input-format data; `data` may be changed.
    HRESULT WriteFrames(BYTE* data, std::int32_t n);
    HRESULT Fail(HRESULT hr, bool notify);

    CAudDocument* m_document;
    WAVEFORMATEX m_inputFormat{};
    CFileRef* m_files[2] = {nullptr, nullptr};  // counted
    std::int32_t m_written[2] = {0, 0};
    std::int32_t m_start = 0;
    std::int32_t m_end = 0;
    std::int32_t m_current = 0;
    CAudDataSource* m_dry = nullptr;
    bool m_convert = false;
    std::int32_t m_outputBits = 16;
    std::vector<BYTE> m_scratchA;
    std::vector<float> m_scratchB;
    std::vector<BYTE> m_pcm;
};

// One event from the graph: 0 after a time-out or an ordinary event; for a
// user or error abort the graph is stopped and the event's first parameter
// returned (the error's status, 0 for a user abort).
HRESULT PollGraphEvent(IMediaEvent* events, IMediaControl* control, std::int32_t timeoutMs);

// Runs the graph through the source pin's range, reporting `*delivered` of
// `total` frames to the progress (may be null). 1 (S_FALSE) at the end,
// after end-of-stream (none for a groove clip, which keeps its length);
// when the progress was cancelled, the graph stops after the buffer in
// flight and a success code comes back; otherwise the failure.
HRESULT RunOfflineGraph(CPlugInSrc* source, CAudProgress* progress, IMediaControl* control,
                        IMediaEvent* events, const std::int32_t* delivered, std::int32_t total);
