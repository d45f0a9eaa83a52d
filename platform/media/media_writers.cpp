// The ASF and QuickTime writer filters.
#include "platform/media/ffmpeg_calls.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/com/class_registry.h"
#include "platform/com/task_mem.h"
#include "platform/media/base_renderer.h"
#include "platform/media/media_file_internal.h"
#include "platform/media/media_writers.h"
#include "platform/system/dynlib.h"
#include "platform/system/text.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

// The media runtime the ASF writer works through, loaded by name once for
// the rest of the process.
struct WriterRuntime {
    WMCreateProfileManagerFn profileManager = nullptr;
    WMCreateWriterFn writer = nullptr;
    WMCreateIndexerFn indexer = nullptr;
};

const WriterRuntime& Runtime() {
    // The initialiser runs once, even with several threads arriving together, and a failed load is
    // remembered too: the pointers then stay null for good, so callers test them before use.
    static const WriterRuntime runtime = [] {
        WriterRuntime r;
        void* module = platform::loadLibrary("WMVCore.DLL", nullptr);
        if (module != nullptr) {
            r.profileManager = reinterpret_cast<WMCreateProfileManagerFn>(
                platform::findSymbol(module, "WMCreateProfileManager", nullptr));
            r.writer = reinterpret_cast<WMCreateWriterFn>(platform::findSymbol(module, "WMCreateWriter", nullptr));
            r.indexer = reinterpret_cast<WMCreateIndexerFn>(platform::findSymbol(module, "WMCreateIndexer", nullptr));
        }
        return r;
    }();
    return runtime;
}

class CMediaWriterFilter;

// A writer's video input: uncompressed RGB pictures of 24 or 32 bits in a
// video-info format, each stamped with its start time.
class CWriterVideoPin final : public CPoolInputPin {
public:
    CWriterVideoPin(CMediaWriterFilter* writer, std::recursive_mutex* lock, HRESULT* status, const WCHAR* name);

    HRESULT CheckMediaType(const CMediaType* type) override;
    // Offers the major type alone, so that the pin is found by it.
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

private:
    // Not counted: the pin is a member of this filter, and a counted reference would be a cycle
    // that keeps the filter alive.
    CMediaWriterFilter* m_writer;
};

// The common part: the input pins' types, the file name, the open/close
// around the stopped state and the end once every connected pin has ended.
class CMediaWriterFilter : public CBaseRenderer, public IFileSinkFilter {
public:
    // The video pin is constructed in every case, whatever HasVideoPin says; hiding it only
    // changes what GetPinCount and GetPin answer.
    CMediaWriterFilter(const CLSID& clsid, const char* name, const WCHAR* videoPin, HRESULT* status)
        : CBaseRenderer(clsid, name, status), m_video(this, &m_interfaceLock, status, videoPin) {}

    int GetPinCount() override { return HasVideoPin() ? 2 : 1; }
    CBasePin* GetPin(int n) override { return n == 1 && HasVideoPin() ? &m_video : CBaseRenderer::GetPin(n); }

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        if (riid == uuidof<IFileSinkFilter>()) {
            *out = static_cast<IFileSinkFilter*>(this);
            AddRef();
            return S_OK;
        }
        return CBaseRenderer::QueryInterface(riid, out);
    }
    // IUnknown is inherited along two paths, from the renderer and from IFileSinkFilter, so both
    // are led to the renderer's one count.
    ULONG AddRef() override { return CBaseRenderer::AddRef(); }
    ULONG Release() override { return CBaseRenderer::Release(); }

    HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE*) override {
        if (fileName == nullptr)
            return E_POINTER;
        if (fileName[0] == 0)
            return E_INVALIDARG;
        std::lock_guard hold(m_interfaceLock);
        // The name may change only while stopped: the ASF writer reads m_file again in CloseFile
        // for the indexer, so a change in between would index another file.
        if (!IsStopped())
            return VFW_E_WRONG_STATE;
        m_file = fileName;
        return S_OK;
    }
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override {
        if (fileName == nullptr)
            return E_POINTER;
        std::lock_guard hold(m_interfaceLock);
        *fileName = nullptr;
        if (m_file.empty())
            return E_FAIL;
        // The extra character is the terminator: a name of 5 characters takes 12 bytes. The caller
        // owns the copy and frees it with CoTaskMemFree.
        auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((m_file.size() + 1) * sizeof(WCHAR)));
        if (copy == nullptr)
            return E_OUTOFMEMORY;
        std::memcpy(copy, m_file.c_str(), (m_file.size() + 1) * sizeof(WCHAR));
        *fileName = copy;
        if (type != nullptr)
            *type = AM_MEDIA_TYPE{};
        return S_OK;
    }

    HRESULT CheckMediaType(const CMediaType* type) override {
        int channels = 0;
        int rate = 0;
        return platform::media::detail::PcmWidth(*type, &channels, &rate) != 0 && channels <= 2
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Offers the major type alone, so that the pin is found by it.
    HRESULT GetMediaType(int position, CMediaType* type) override {
        return MajorTypeOnly(position, MEDIATYPE_Audio, FORMAT_WaveFormatEx, type);
    }
    // Position 0 is the single entry, with two GUIDs filled in and defaults elsewhere; position 1
    // and up end the enumeration. It is static and shared by the audio input and the video pin.
    static HRESULT MajorTypeOnly(int position, const GUID& major, const GUID& format, CMediaType* type) {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = CMediaType();
        type->majortype = major;
        type->formattype = format;
        return S_OK;
    }
    // The video pin's CheckMediaType ends here. ReceivePicture and the QuickTime AddVideoStream
    // copy a header out of pbFormat without checking it again, so they rely on the size test
    // below.
    HRESULT CheckVideoType(const CMediaType* type) const {
        WMVIDEOINFOHEADER info{};
        if (type->majortype != MEDIATYPE_Video || type->formattype != WMFORMAT_VideoInfo ||
            type->pbFormat == nullptr || type->cbFormat < sizeof(info))
            return VFW_E_TYPE_NOT_ACCEPTED;
        std::memcpy(&info, type->pbFormat, sizeof(info));
        const WM_BITMAPINFOHEADER& b = info.bmiHeader;
        // Compression 0 is plain RGB. A negative height means top-down rows, so the height is
        // bounded at both ends: 1080 and -1080 pass, 0 and -20000 do not. The lower bound also
        // keeps the later std::abs from overflowing.
        return b.biCompression == 0 && (b.biBitCount == 24 || b.biBitCount == 32) && b.biWidth > 0 &&
                       b.biHeight != 0 && b.biWidth <= kMaxPictureSide && b.biHeight <= kMaxPictureSide &&
                       b.biHeight >= -kMaxPictureSide
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }

    // Opens the file on the way out of the stopped state, before the base class pauses, so that
    // samples find it open. The interface lock is taken before the renderer lock, as in Stop;
    // opposite orders in the two could deadlock.
    HRESULT Pause() override {
        std::lock_guard hold(m_interfaceLock);
        if (IsStopped() && HasConnectedInput() && !m_open) {
            if (m_file.empty())
                return E_UNEXPECTED;
            std::lock_guard render(m_rendererLock);
            const WAVEFORMATEX* wave =
                InputPin()->IsConnected() ? InputPin()->CurrentMediaType().WaveFormat() : nullptr;
            m_blockAlign = wave != nullptr ? wave->nBlockAlign : 0;
            m_rate = wave != nullptr ? wave->nSamplesPerSec : 44100;
            m_frames = 0;
            m_pictures = 0;
            m_audioEnded = m_videoEnded = false;
            const HRESULT hr = OpenFile(InputPin()->CurrentMediaType());
            if (FAILED(hr))
                return hr;
            // Set only after a successful open, so that Stop does not call CloseFile for a file
            // that OpenFile gave up.
            m_open = true;
        }
        return CBaseRenderer::Pause();
    }

    HRESULT Stop() override {
        std::lock_guard hold(m_interfaceLock);
        const HRESULT hr = CBaseRenderer::Stop();
        std::lock_guard render(m_rendererLock);
        if (m_open) {
            // Cleared before the close, so that a second Stop does not repeat a failed CloseFile
            // and late samples get VFW_E_WRONG_STATE from OpenSampleData.
            m_open = false;
            const HRESULT closed = CloseFile();
            // A failure to finish the file outranks the base class's result, since it tells the
            // caller that the file may be incomplete.
            if (FAILED(closed))
                return closed;
        }
        return hr;
    }

    HRESULT DoRenderSample(IMediaSample* sample) override {
        BYTE* data = nullptr;
        LONG bytes = 0;
        if (const HRESULT hr = OpenSampleData(sample, &data, &bytes); hr != S_OK)
            return SUCCEEDED(hr) ? S_OK : hr;
        if (m_blockAlign == 0)
            return S_OK;
        // Only whole frames are written: 10 bytes at a block align of 4 give 2 frames, 8 bytes,
        // and the last 2 bytes are dropped.
        const std::int64_t frames = bytes / m_blockAlign;
        // The running position of what was written: samples follow each other.
        const REFERENCE_TIME at = m_frames * 10'000'000 / m_rate;
        // The time comes from the total frame count, not from adding up sample lengths, so
        // rounding does not pile up: 22,050 frames at 44,100 Hz give 5,000,000 units, half a
        // second. The sample's own times are not consulted.
        const HRESULT hr = WriteData(data, static_cast<DWORD>(frames * m_blockAlign), at, m_frames);
        m_frames += frames;
        return hr;
    }

    // One picture, at its start time or, without one, after the pictures
    // before it at the type's frame time; it lasts to its stop time or, when
    // it has none, one frame time.
    HRESULT ReceivePicture(IMediaSample* sample) {
        // Pictures arrive straight from the video pin, so the lock is taken here; it keeps Stop
        // from closing the file in the middle of a write.
        std::lock_guard hold(m_rendererLock);
        BYTE* data = nullptr;
        LONG bytes = 0;
        if (const HRESULT hr = OpenSampleData(sample, &data, &bytes); hr != S_OK)
            return SUCCEEDED(hr) ? S_OK : hr;
        WMVIDEOINFOHEADER info{};
        std::memcpy(&info, m_video.CurrentMediaType().pbFormat, sizeof(info));
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        // S_FALSE means a start without a stop; the placeholder stop that came with it is then
        // replaced by one frame time. At 400,000 units a frame, a third picture without times
        // (m_pictures is 2) runs from 800,000 to 1,200,000.
        const HRESULT timed = sample->GetTime(&start, &stop);
        if (FAILED(timed))
            start = m_pictures * info.AvgTimePerFrame;
        if (timed != S_OK || stop <= start)
            stop = start + info.AvgTimePerFrame;
        ++m_pictures;
        // Negative times are raised to 0, since the ASF writer casts the start to an unsigned
        // value.
        return WritePicture(data, static_cast<DWORD>(bytes), std::max<REFERENCE_TIME>(start, 0),
                            std::max<REFERENCE_TIME>(stop, 0));
    }
    // The end is reported once every connected input has ended.
    HRESULT EndOfStream() override {
        std::lock_guard hold(m_rendererLock);
        m_audioEnded = true;
        return ReportAllEnded();
    }
    // The video pin's counterpart to EndOfStream, which serves the audio input. Both set their
    // mark under the same lock, so the later of the two sees both marks and reports the end.
    HRESULT EndOfVideo() {
        std::lock_guard hold(m_rendererLock);
        m_videoEnded = true;
        return ReportAllEnded();
    }

protected:
    ~CMediaWriterFilter() override = default;
    // Whether the filter shows its video pin now.
    virtual bool HasVideoPin() const = 0;
    // The file is opened when one of the inputs is connected.
    bool HasConnectedInput() { return InputPin()->IsConnected() || m_video.IsConnected(); }
    bool IsOpen() const { return m_open; }
    // The kind's file: opened with the audio input's type (empty while that
    // is not connected), fed, finished.
    virtual HRESULT OpenFile(const CMediaType& type) = 0;
    // The time is in 100 ns units and the frame is the same position counted in audio frames; the
    // ASF writer uses the first, the QuickTime writer the second.
    virtual HRESULT WriteData(const BYTE* data, DWORD bytes, REFERENCE_TIME time, std::int64_t frame) = 0;
    // Times in 100 ns units.
    virtual HRESULT WritePicture(const BYTE* data, DWORD bytes, REFERENCE_TIME start, REFERENCE_TIME stop) = 0;
    // Follows a successful OpenFile only, so an OpenFile that fails must release what it took.
    virtual HRESULT CloseFile() = 0;

    // The largest picture side taken, in pixels.
    static constexpr LONG kMaxPictureSide = 16384;
    std::u16string m_file;
    CWriterVideoPin m_video;

private:
    // A sample's data while the file is open: S_FALSE when it holds none.
    HRESULT OpenSampleData(IMediaSample* sample, BYTE** data, LONG* bytes) const {
        if (!m_open)
            return VFW_E_WRONG_STATE;
        if (FAILED(sample->GetPointer(data)))
            return E_POINTER;
        *bytes = sample->GetActualDataLength();
        return *bytes > 0 ? S_OK : S_FALSE;
    }
    HRESULT ReportAllEnded() {
        if ((InputPin()->IsConnected() && !m_audioEnded) || (m_video.IsConnected() && !m_videoEnded))
            return S_OK;
        return CBaseRenderer::EndOfStream();
    }

    bool m_open = false;
    DWORD m_blockAlign = 0;
    DWORD m_rate = 44100;
    std::int64_t m_frames = 0;
    // Under the renderer lock.
    bool m_audioEnded = false;
    bool m_videoEnded = false;
    std::int64_t m_pictures = 0;
};

CWriterVideoPin::CWriterVideoPin(CMediaWriterFilter* writer, std::recursive_mutex* lock, HRESULT* status,
                                 const WCHAR* name)
    : CPoolInputPin("CWriterVideoPin", writer, lock, status, name), m_writer(writer) {}

HRESULT CWriterVideoPin::CheckMediaType(const CMediaType* type) {
    return m_writer->CheckVideoType(type);
}

HRESULT CWriterVideoPin::GetMediaType(int position, CMediaType* type) {
    return CMediaWriterFilter::MajorTypeOnly(position, MEDIATYPE_Video, WMFORMAT_VideoInfo, type);
}

HRESULT CWriterVideoPin::Receive(IMediaSample* sample) {
    // Only S_OK goes on to the writer; any other code, S_FALSE included, is returned as it is and
    // the picture is not written.
    const HRESULT hr = CPoolInputPin::Receive(sample);
    return hr != S_OK ? hr : m_writer->ReceivePicture(sample);
}

HRESULT CWriterVideoPin::EndOfStream() {
    if (!IsConnected() || m_filter->IsStopped())
        return VFW_E_WRONG_STATE;
    return m_writer->EndOfVideo();
}

// Waits for the indexer's close.
class IndexWait final : public platform::com::ComObject<IndexWait, IWMStatusCallback> {
public:
    // Called by the indexer, possibly on another thread. Only WMT_CLOSED ends the wait, and the hr
    // that comes with it becomes Wait's result.
    HRESULT OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void*) override {
        std::lock_guard hold(m_lock);
        if (status == WMT_CLOSED) {
            m_closed = true;
            m_result = hr;
            m_done.notify_all();
        }
        return S_OK;
    }
    HRESULT Wait() {
        std::unique_lock hold(m_lock);
        // The m_closed test covers a close that arrives before the wait begins, as well as
        // spurious wake-ups. There is no time limit.
        m_done.wait(hold, [&] { return m_closed; });
        return m_result;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_closed = false;
    HRESULT m_result = S_OK;
};

// Writes through one IWMWriter, kept for the filter's life. A profile set by the caller decides
// the streams and whether the video pin shows; without one, OpenFile builds a profile with a
// single audio stream. OpenFile also finds the writer's input number for each connected pin, and
// the write methods send their samples to it.
class CAsfWriterFilter final : public CMediaWriterFilter, public IServiceProvider, public IConfigAsfWriter2 {
public:
    CAsfWriterFilter(IWMWriter* writer, HRESULT* status)
        : CMediaWriterFilter(CLSID_WMAsfWriter, "CAsfWriterFilter", u"Video Input 01", status), m_writer(writer) {}

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        if (riid == uuidof<IServiceProvider>()) {
            *out = static_cast<IServiceProvider*>(this);
        } else if (riid == uuidof<IConfigAsfWriter2>() || riid == uuidof<IConfigAsfWriter>()) {
            *out = static_cast<IConfigAsfWriter2*>(this);
        } else {
            return CMediaWriterFilter::QueryInterface(riid, out);
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return CMediaWriterFilter::AddRef(); }
    ULONG Release() override { return CMediaWriterFilter::Release(); }

    HRESULT QueryService(REFGUID service, REFIID riid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        // The service is named by the IID of IWMWriterAdvanced2, but riid picks the interface,
        // which is asked of the writer object and not of the filter. The reference handed out is
        // therefore one on the writer.
        if (service != uuidof<IWMWriterAdvanced2>())
            return E_NOINTERFACE;
        return m_writer->QueryInterface(riid, out);
    }

    HRESULT ConfigureFilterUsingProfile(IWMProfile* profile) override {
        if (profile == nullptr)
            return E_POINTER;
        std::lock_guard hold(m_interfaceLock);
        if (!IsStopped())
            return VFW_E_WRONG_STATE;
        DWORD count = 0;
        HRESULT hr = profile->GetStreamCount(&count);
        bool video = false;
        // Looks for a video stream among all streams. The first failure ends the loop, and the
        // earlier profile and pin layout stay in place.
        for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
            ComPtr<IWMStreamConfig> stream;
            GUID type{};
            hr = profile->GetStream(i, stream.ReleaseAndGetAddressOf());
            if (SUCCEEDED(hr))
                hr = stream->GetStreamType(&type);
            video = video || (SUCCEEDED(hr) && type == WMMEDIATYPE_Video);
        }
        if (FAILED(hr))
            return hr;
        // The video pin goes with the video stream, never while connected.
        if (!video && m_video.IsConnected())
            return VFW_E_ALREADY_CONNECTED;
        m_profile = profile;
        m_hasVideo = video;
        return S_OK;
    }
    HRESULT SetIndexMode(BOOL index) override {
        m_index = index != FALSE;
        return S_OK;
    }
    HRESULT SetParam(DWORD param, DWORD value, DWORD) override {
        if (param != AM_CONFIGASFWRITER_PARAM_MULTIPASS)
            return E_INVALIDARG;
        return value == FALSE ? S_OK : E_NOTIMPL;
    }

protected:
    // A second pin while the profile has a video stream.
    bool HasVideoPin() const override { return m_hasVideo; }

    HRESULT OpenFile(const CMediaType& type) override {
        // A local copy, so that a default profile is not kept: it is chosen anew for each file's
        // audio type, while m_profile holds only what the caller set.
        ComPtr<IWMProfile> profile = m_profile;
        HRESULT hr = profile ? S_OK : DefaultProfile(type, &profile);
        if (SUCCEEDED(hr))
            hr = m_writer->SetOutputFilename(m_file.c_str());
        if (SUCCEEDED(hr))
            hr = m_writer->SetProfile(profile.Get());
        // Each connected pin feeds the first input of its kind.
        DWORD inputs = 0;
        // The inputs come from the profile, so they can be counted only after SetProfile.
        if (SUCCEEDED(hr))
            hr = m_writer->GetInputCount(&inputs);
        m_audioInput = m_videoInput = kNoInput;
        for (DWORD i = 0; SUCCEEDED(hr) && i < inputs; ++i) {
            ComPtr<IWMInputMediaProps> props;
            hr = m_writer->GetInputProps(i, props.ReleaseAndGetAddressOf());
            // The first GetMediaType call asks for the size, the second fills the buffer. The
            // format bytes follow the WM_MEDIA_TYPE in the same block, hence a byte vector and not
            // the bare struct.
            DWORD size = 0;
            if (SUCCEEDED(hr))
                hr = props->GetMediaType(nullptr, &size);
            std::vector<BYTE> bytes(size);
            if (SUCCEEDED(hr))
                hr = props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(bytes.data()), &size);
            if (FAILED(hr))
                break;
            const bool video = reinterpret_cast<const WM_MEDIA_TYPE*>(bytes.data())->majortype ==
                               WMMEDIATYPE_Video;
            CBaseInputPin* pin = video ? static_cast<CBaseInputPin*>(&m_video) : InputPin();
            DWORD& input = video ? m_videoInput : m_audioInput;
            if (input != kNoInput || !pin->IsConnected())
                continue;
            // Only the plain struct is copied; pbFormat still points at the block owned by the
            // pin's type, which stays alive through the call.
            WM_MEDIA_TYPE taken =
                video ? static_cast<const AM_MEDIA_TYPE&>(m_video.CurrentMediaType()) : type;
            hr = props->SetMediaType(&taken);
            if (SUCCEEDED(hr))
                hr = m_writer->SetInputProps(i, props.Get());
            input = i;
        }
        // A connected pin whose kind the profile has no stream of.
        if (SUCCEEDED(hr) && ((InputPin()->IsConnected() && m_audioInput == kNoInput) ||
                              (m_video.IsConnected() && m_videoInput == kNoInput)))
            hr = VFW_E_TYPE_NOT_ACCEPTED;
        if (SUCCEEDED(hr))
            hr = m_writer->BeginWriting();
        return hr;
    }
    HRESULT WriteData(const BYTE* data, DWORD bytes, REFERENCE_TIME time, std::int64_t) override {
        if (m_audioInput == kNoInput)
            return VFW_E_WRONG_STATE;
        return WriteWmSample(m_writer.Get(), data, bytes, static_cast<QWORD>(time), m_audioInput);
    }
    HRESULT WritePicture(const BYTE* data, DWORD bytes, REFERENCE_TIME start, REFERENCE_TIME) override {
        if (m_videoInput == kNoInput)
            return VFW_E_WRONG_STATE;
        return WriteWmSample(m_writer.Get(), data, bytes, static_cast<QWORD>(start), m_videoInput);
    }
    // Finishes the file first, because the indexer works on the finished file. Without the
    // indexer's entry point the file stays unindexed, and the result is that of EndWriting.
    HRESULT CloseFile() override {
        HRESULT hr = m_writer->EndWriting();
        if (SUCCEEDED(hr) && m_index && Runtime().indexer != nullptr) {
            ComPtr<IWMIndexer> indexer;
            hr = Runtime().indexer(indexer.ReleaseAndGetAddressOf());
            auto wait = platform::com::MakeComObject<IndexWait>();
            if (SUCCEEDED(hr) && !wait)
                hr = E_OUTOFMEMORY;
            if (SUCCEEDED(hr))
                hr = indexer->StartIndexing(m_file.c_str(), wait.Get(), nullptr);
            // StartIndexing returns before the work is done, so its close is waited for. The wait
            // comes only after a successful start, as otherwise no close would arrive to end it.
            if (SUCCEEDED(hr))
                hr = wait->Wait();
        }
        return hr;
    }

private:
    // One stereo stream of the input's rate when the codec has one, else of
    // 44,100 Hz; the highest bit rate of those.
    HRESULT DefaultProfile(const CMediaType& type, ComPtr<IWMProfile>* profile) {
        if (Runtime().profileManager == nullptr)
            return E_ACCESSDENIED;
        ComPtr<IWMProfileManager> manager;
        HRESULT hr = Runtime().profileManager(manager.ReleaseAndGetAddressOf());
        ComPtr<IWMCodecInfo3> info;
        if (SUCCEEDED(hr))
            hr = manager.As(&info);
        DWORD count = 0;
        if (SUCCEEDED(hr))
            hr = info->GetCodecFormatCount(MEDIATYPE_Audio, 0, &count);
        if (FAILED(hr))
            return hr;
        // WaveFormat returns null for a type without a wave format, so this relies on a connected
        // audio input. The video pin shows only once a profile is set, and with a profile this
        // method is not called.
        const DWORD rate = type.WaveFormat()->nSamplesPerSec;
        ComPtr<IWMStreamConfig> best;
        DWORD bestRate = 0;
        DWORD bestBits = 0;
        for (DWORD f = 0; f < count; ++f) {
            ComPtr<IWMStreamConfig> config;
            ComPtr<IWMMediaProps> props;
            DWORD size = 0;
            if (FAILED(info->GetCodecFormat(MEDIATYPE_Audio, 0, f, config.ReleaseAndGetAddressOf())) ||
                FAILED(config.As(&props)) || FAILED(props->GetMediaType(nullptr, &size)))
                continue;
            std::vector<BYTE> bytes(size);
            auto* media = reinterpret_cast<WM_MEDIA_TYPE*>(bytes.data());
            if (FAILED(props->GetMediaType(media, &size)) || media->pbFormat == nullptr)
                continue;
            const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(media->pbFormat);
            if (wave->nChannels != 2 || (wave->nSamplesPerSec != rate && wave->nSamplesPerSec != 44100))
                continue;
            // A format wins when there is none yet, when it is the first at the input's rate, or
            // when it matches the best one's rate with more bytes per second. For a 48,000 Hz
            // input, 44,100 Hz at 16,000 bytes is taken, 48,000 Hz at 8,000 then replaces it, and
            // 44,100 Hz at 24,000 no longer can.
            const bool better = best == nullptr || (wave->nSamplesPerSec == rate && bestRate != rate) ||
                                (wave->nSamplesPerSec == bestRate && wave->nAvgBytesPerSec > bestBits);
            if (better) {
                best = config;
                bestRate = wave->nSamplesPerSec;
                bestBits = wave->nAvgBytesPerSec;
            }
        }
        if (!best)
            return VFW_E_TYPE_NOT_ACCEPTED;
        hr = manager->CreateEmptyProfile(WMT_VER_9_0, profile->ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr))
            hr = best->SetStreamNumber(1);
        if (SUCCEEDED(hr))
            hr = (*profile)->AddStream(best.Get());
        return hr;
    }

    // Marks a kind of input that the profile lacks or whose pin is not connected.
    static constexpr DWORD kNoInput = 0xFFFFFFFF;
    ComPtr<IWMWriter> m_writer;
    ComPtr<IWMProfile> m_profile;
    bool m_index = true;
    bool m_hasVideo = false;
    DWORD m_audioInput = kNoInput;
    DWORD m_videoInput = kNoInput;
};

// The pictures go into the file as QuickTime Animation (run-length coded
// RGB, lossless), the audio as it comes (PCM or float).
class CQuickTimeWriterFilter final : public CMediaWriterFilter {
public:
    explicit CQuickTimeWriterFilter(HRESULT* status)
        : CMediaWriterFilter(CLSID_QuickTimeWriter, "CQuickTimeWriterFilter", u"Video In", status) {}

protected:
    // Covers a filter destroyed while a file is still open: memory and file handle are released,
    // but no trailer is written. The base destructor could not do this, as the members here are
    // gone by then.
    ~CQuickTimeWriterFilter() override { FreeMuxer(); }

    bool HasVideoPin() const override { return true; }

    HRESULT OpenFile(const CMediaType& type) override {
        const std::string path = platform::text::toUtf8(m_file);
        if (ffmpeg::avformat_alloc_output_context2(&m_format, nullptr, "mov", path.c_str()) < 0 || m_format == nullptr)
            return E_OUTOFMEMORY;
        m_packet = ffmpeg::av_packet_alloc();
        HRESULT hr = m_packet != nullptr ? S_OK : E_OUTOFMEMORY;
        // The streams must exist before the header is written. Audio is added first, so it is
        // stream 0 when both inputs are connected.
        if (SUCCEEDED(hr) && InputPin()->IsConnected())
            hr = AddAudioStream(type);
        if (SUCCEEDED(hr) && m_video.IsConnected())
            hr = AddVideoStream(m_video.CurrentMediaType());
        if (SUCCEEDED(hr) && ffmpeg::avio_open(&m_format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
            hr = E_FAIL;
        if (FAILED(hr)) {
            FreeMuxer();
            return hr;
        }
        if (ffmpeg::avformat_write_header(m_format, nullptr) < 0) {
            // Freeing the muxer also closes the file, which has to happen before the removal,
            // since Windows does not normally delete an open file.
            FreeMuxer();
            std::remove(path.c_str());
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        return S_OK;
    }
    HRESULT WriteData(const BYTE* data, DWORD bytes, REFERENCE_TIME, std::int64_t frame) override {
        if (m_audio == nullptr)
            return VFW_E_WRONG_STATE;
        // The packet gets its own buffer because the interleaving muxer may hold it back until the
        // other stream catches up, when the caller's data may be gone.
        if (ffmpeg::av_new_packet(m_packet, static_cast<int>(bytes)) < 0)
            return E_OUTOFMEMORY;
        std::memcpy(m_packet->data, data, bytes);
        const AVRational rate{1, m_audio->codecpar->sample_rate};
        const std::int64_t frames = bytes / static_cast<DWORD>(m_audio->codecpar->block_align);
        // The frame count is converted to the stream's clock, which avformat_write_header may have
        // changed from the 1/rate set in AddAudioStream. PCM is not reordered, so pts and dts are
        // equal.
        m_packet->pts = m_packet->dts = ffmpeg::av_rescale_q(frame, rate, m_audio->time_base);
        m_packet->duration = ffmpeg::av_rescale_q(frames, rate, m_audio->time_base);
        m_packet->stream_index = m_audio->index;
        // The call takes over the packet's data and leaves m_packet blank, also on failure, so the
        // same packet serves the next write.
        return ffmpeg::av_interleaved_write_frame(m_format, m_packet) < 0 ? E_FAIL : S_OK;
    }
    // One picture, its rows turned top-down into RGB order, coded and
    // stamped with its time; a picture whose time would not follow the one
    // before it comes right after it.
    HRESULT WritePicture(const BYTE* data, DWORD bytes, REFERENCE_TIME start, REFERENCE_TIME stop) override {
        if (m_encoder == nullptr)
            return VFW_E_WRONG_STATE;
        const int width = m_encoder->width;
        const int height = m_encoder->height;
        // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes are 15, plus 3 is 18,
        // rounded down to 16.
        const std::size_t stride = (static_cast<std::size_t>(width) * m_pixelBytes + 3) & ~std::size_t{3};
        if (bytes < stride * static_cast<std::size_t>(height))
            return E_INVALIDARG;  // a short picture
        // The encoder may still hold a reference to the last picture's buffer; writing without
        // this call could change data in use.
        if (ffmpeg::av_frame_make_writable(m_frame) < 0)
            return E_OUTOFMEMORY;
        for (int y = 0; y < height; ++y) {
            // A bottom-up picture stores its last row first: with a height of 480, output row 0 is
            // read from source row 479.
            const BYTE* src = data + stride * static_cast<std::size_t>(m_bottomUp ? height - 1 - y : y);
            std::uint8_t* dst = m_frame->data[0] + static_cast<std::ptrdiff_t>(y) * m_frame->linesize[0];
            // The source order is blue, green, red, so the three bytes are swapped round; the
            // fourth byte of a 32-bit pixel is skipped.
            for (int x = 0; x < width; ++x, src += m_pixelBytes, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
        }
        constexpr AVRational kUnits{1, 10'000'000};
        // At 90 kHz a start of 333,333 units becomes 3,000 ticks and a stop of 666,666 becomes
        // 6,000. Had the picture before ended at 3,010, this one would start there instead, which
        // keeps the times rising as the muxer demands.
        const std::int64_t pts = std::max(ffmpeg::av_rescale_q(start, kUnits, m_encoder->time_base), m_nextPts);
        const std::int64_t end = std::max(ffmpeg::av_rescale_q(stop, kUnits, m_encoder->time_base), pts + 1);
        m_nextPts = end;
        m_frame->pts = pts;
        if (ffmpeg::avcodec_send_frame(m_encoder, m_frame) < 0)
            return E_FAIL;
        // The codec has no delay: the picture's packet comes out at once.
        while (ffmpeg::avcodec_receive_packet(m_encoder, m_packet) == 0) {
            // Set while pts is still in the encoder's time base, the one that end is measured in;
            // the rescale below then converts times and duration together.
            m_packet->duration = end - m_packet->pts;
            ffmpeg::av_packet_rescale_ts(m_packet, m_encoder->time_base, m_videoStream->time_base);
            m_packet->stream_index = m_videoStream->index;
            if (ffmpeg::av_interleaved_write_frame(m_format, m_packet) < 0)
                return E_FAIL;
        }
        return S_OK;
    }
    HRESULT CloseFile() override {
        // The trailer carries the index that players need, so its failure is kept even when the
        // close succeeds. avio_closep sets pb to null, so FreeMuxer does not close it again.
        HRESULT hr = ffmpeg::av_write_trailer(m_format) < 0 ? E_FAIL : S_OK;
        if (ffmpeg::avio_closep(&m_format->pb) < 0 && SUCCEEDED(hr))
            hr = E_FAIL;
        FreeMuxer();
        return hr;
    }

private:
    HRESULT AddAudioStream(const CMediaType& type) {
        int channels = 0;
        int rate = 0;
        const int width = platform::media::detail::PcmWidth(type, &channels, &rate);
        m_audio = ffmpeg::avformat_new_stream(m_format, nullptr);
        if (m_audio == nullptr)
            return E_OUTOFMEMORY;
        AVCodecParameters* p = m_audio->codecpar;
        p->codec_type = AVMEDIA_TYPE_AUDIO;
        // A width of 32 is written as float, 24 as integers, and any other width as 16-bit
        // integers.
        p->codec_id = width == 32 ? AV_CODEC_ID_PCM_F32LE : width == 24 ? AV_CODEC_ID_PCM_S24LE : AV_CODEC_ID_PCM_S16LE;
        p->sample_rate = rate;
        ffmpeg::av_channel_layout_default(&p->ch_layout, channels);
        p->bits_per_coded_sample = width;
        p->block_align = type.WaveFormat()->nBlockAlign;
        m_audio->time_base = AVRational{1, rate};
        return S_OK;
    }
    HRESULT AddVideoStream(const CMediaType& type) {
        WMVIDEOINFOHEADER info{};
        std::memcpy(&info, type.pbFormat, sizeof(info));
        const AVCodec* codec = ffmpeg::avcodec_find_encoder(AV_CODEC_ID_QTRLE);
        if (codec == nullptr)
            return VFW_E_TYPE_NOT_ACCEPTED;
        m_encoder = ffmpeg::avcodec_alloc_context3(codec);
        m_frame = ffmpeg::av_frame_alloc();
        m_videoStream = ffmpeg::avformat_new_stream(m_format, nullptr);
        // Whatever was created before a failure stays in the members, and OpenFile calls FreeMuxer
        // to release it.
        if (m_encoder == nullptr || m_frame == nullptr || m_videoStream == nullptr)
            return E_OUTOFMEMORY;
        m_encoder->width = info.bmiHeader.biWidth;
        // The sign of the height gives only the row order, kept in m_bottomUp; the encoder takes
        // the plain size.
        m_encoder->height = std::abs(info.bmiHeader.biHeight);
        m_encoder->pix_fmt = AV_PIX_FMT_RGB24;
        m_encoder->time_base = kVideoTimeBase;
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
            m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (ffmpeg::avcodec_open2(m_encoder, codec, nullptr) < 0)
            return VFW_E_TYPE_NOT_ACCEPTED;
        m_frame->format = AV_PIX_FMT_RGB24;
        m_frame->width = m_encoder->width;
        m_frame->height = m_encoder->height;
        // The frame's buffer can be allocated only once format and size are set, and the codec
        // parameters are copied after avcodec_open2 has settled them.
        if (ffmpeg::av_frame_get_buffer(m_frame, 0) < 0 ||
            ffmpeg::avcodec_parameters_from_context(m_videoStream->codecpar, m_encoder) < 0)
            return E_OUTOFMEMORY;
        m_videoStream->time_base = kVideoTimeBase;
        m_pixelBytes = info.bmiHeader.biBitCount / 8;
        m_bottomUp = info.bmiHeader.biHeight > 0;
        m_nextPts = 0;
        return S_OK;
    }
    // May be called at any point, also twice or after half an OpenFile: the FFmpeg free functions
    // accept null and clear the pointer they are given.
    void FreeMuxer() {
        ffmpeg::av_packet_free(&m_packet);
        ffmpeg::av_frame_free(&m_frame);
        ffmpeg::avcodec_free_context(&m_encoder);
        if (m_format != nullptr) {
            if (m_format->pb != nullptr)
                ffmpeg::avio_closep(&m_format->pb);
            ffmpeg::avformat_free_context(m_format);
            m_format = nullptr;
        }
        // The streams belonged to the format context and went with it, so the pointers are only
        // cleared; a later file without audio then has m_audio null, as WriteData expects.
        m_audio = m_videoStream = nullptr;
    }

    // The pictures' clock: 90 kHz, fine enough for any frame rate's times.
    static constexpr AVRational kVideoTimeBase{1, 90000};
    AVFormatContext* m_format = nullptr;
    AVPacket* m_packet = nullptr;
    AVStream* m_audio = nullptr;
    AVStream* m_videoStream = nullptr;
    AVCodecContext* m_encoder = nullptr;
    AVFrame* m_frame = nullptr;
    int m_pixelBytes = 3;
    bool m_bottomUp = true;
    // The earliest time the next picture may have, in ticks of kVideoTimeBase.
    std::int64_t m_nextPts = 0;
};

// Takes over the new filter's first reference and drops it at the end. A successful QueryInterface
// has added the caller's own by then; otherwise this Release is the last one and the filter goes.
template <class Filter>
HRESULT HandOut(Filter* filter, HRESULT status, REFIID riid, void** out) {
    if (filter == nullptr)
        return E_OUTOFMEMORY;
    HRESULT hr = status;
    if (SUCCEEDED(hr))
        hr = filter->QueryInterface(riid, out);
    static_cast<IBaseFilter*>(filter)->Release();
    return hr;
}

HRESULT CreateAsfWriter(IUnknown* outer, REFIID riid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    if (Runtime().writer == nullptr)
        return E_ACCESSDENIED;  // the runtime is missing
    ComPtr<IWMWriter> writer;
    HRESULT hr = Runtime().writer(nullptr, writer.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    HRESULT status = S_OK;
    return HandOut(new (std::nothrow) CAsfWriterFilter(writer.Get(), &status), status, riid, out);
}

HRESULT CreateQuickTimeWriter(IUnknown* outer, REFIID riid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    HRESULT status = S_OK;
    return HandOut(new (std::nothrow) CQuickTimeWriterFilter(&status), status, riid, out);
}

HRESULT RegisterWriterClass(const CLSID& clsid) {
    // A CLSID other than the ASF writer's gets the QuickTime creator, so callers must pass one of
    // the two.
    const platform::com::ClassFactory::Creator creator =
        clsid == CLSID_WMAsfWriter ? &CreateAsfWriter : &CreateQuickTimeWriter;
    ComPtr<platform::com::ClassFactory> factory = platform::com::MakeComObject<platform::com::ClassFactory>(creator);
    return factory ? platform::com::RegisterClassFactory(clsid, factory.Get()) : E_OUTOFMEMORY;
}

}  // namespace

namespace platform::media {

HRESULT RegisterMediaWriterFilters() {
    // Runs once per process; later calls return the stored result.
    static const HRESULT status = [] {
        HRESULT result = S_OK;
        for (const CLSID* clsid : {&CLSID_WMAsfWriter, &CLSID_QuickTimeWriter}) {
            HRESULT hr = RegisterWriterClass(*clsid);
            // A class that is already registered does not count as a failure. After a real failure
            // the other class is still tried, and the first failure is what is returned.
            if (hr == CO_E_OBJISREG)
                hr = S_FALSE;
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
        return result;
    }();
    return status;
}

// Registers the class anew on each call and passes CO_E_OBJISREG through. An unknown CLSID is
// turned away before RegisterWriterClass, which would take it for the QuickTime writer.
HRESULT RegisterMediaWriterClass(const CLSID& clsid) {
    RegisterMediaWriterFilters();
    if (clsid != CLSID_WMAsfWriter && clsid != CLSID_QuickTimeWriter)
        return E_INVALIDARG;
    return RegisterWriterClass(clsid);
}

}  // namespace platform::media
