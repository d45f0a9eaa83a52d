// The file source over libavformat: a demultiplexer with one output pin per
// audio and video stream, streaming packets from its own thread.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/ffmpeg_calls.h"

#include "platform/com/task_mem.h"
#include "platform/media/base_filter.h"
#include "platform/media/media_file.h"
#include "platform/media/media_file_internal.h"
#include "platform/media/mem_allocator.h"
#include "platform/system/text.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

// Opens a media file, or a copy of one in memory, with libavformat and offers its audio and video
// streams as output pins. Load runs Open, which builds a pin with a compressed media type for each
// usable stream. Pause from the stopped state starts a thread on Stream, which reads packets,
// finds the pin by stream index and hands them to DeliverPacket; Stop joins that thread first.
// Start and stop positions belong to the whole file, whichever pin they are set through, and
// change only while stopped. The functions at the end build and read back the format block and
// create sources.
constexpr REFERENCE_TIME kUnits = 10'000'000;  // 100-ns units a second
// The least size of one pool buffer, and so the bound on a packet: the bytes and the 16-byte
// trailer must fit together, which leaves 2,097,136 bytes for the packet in a buffer of exactly
// this size.
constexpr LONG kSourceBufferBytes = 2 * 1024 * 1024;
constexpr LONG kSourceBuffers = 3;
// Extra codec bytes a stream may carry into its format block.
constexpr std::uint32_t kMaxExtraBytes = 1u << 20;

// Converts a stream's time stamp to 100-ns units: 96000 in a base of 1/48000 is 2 seconds, so
// 20,000,000. A missing stamp gives 0, which looks like a real time, so a caller that must tell
// them apart has to test the stamp itself.
REFERENCE_TIME ToReferenceTime(std::int64_t ts, AVRational base) {
    if (ts == AV_NOPTS_VALUE)
        return 0;
    return ffmpeg::av_rescale_q(ts, base, AVRational{1, static_cast<int>(kUnits)});
}

// Reads from a private copy of the bytes (the memory source).
struct MemoryReader {
    std::vector<std::uint8_t> bytes;
    // Stays between 0 and bytes.size(): Read advances by no more than what is left and Seek
    // refuses anything outside, so the subtraction in Read cannot wrap.
    std::size_t position = 0;

    static int Read(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<MemoryReader*>(opaque);
        const std::size_t left = self->bytes.size() - self->position;
        // The end has to be reported as AVERROR_EOF; libavformat does not take a count of 0 as the
        // end of the input.
        if (left == 0)
            return AVERROR_EOF;
        const std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(size));
        std::memcpy(buffer, self->bytes.data() + self->position, n);
        self->position += n;
        return static_cast<int>(n);
    }
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<MemoryReader*>(opaque);
        const auto size = static_cast<std::int64_t>(self->bytes.size());
        // A question about the size, not a move: position stays where it is.
        if (whence & AVSEEK_SIZE)
            return size;
        std::int64_t target = offset;
        // AVSEEK_FORCE is only a hint that may be set beside the origin, so it is masked off
        // before the comparison. With 1000 bytes, SEEK_END and an offset of -128 lead to 872.
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: break;
        case SEEK_CUR: target = static_cast<std::int64_t>(self->position) + offset; break;
        case SEEK_END: target = size + offset; break;
        default: return -1;
        }
        // A target equal to the size is allowed; the next Read then answers the end of the file.
        if (target < 0 || target > size)
            return -1;
        self->position = static_cast<std::size_t>(target);
        return target;
    }
};

class CMediaFileSource;

// One stream's output pin. It offers exactly one media type, fixed when the file is opened, and
// answers only the duration itself; the other seeking calls go to the source, so all pins share
// one start, stop and current position.
class CMediaFilePin final : public CBaseOutputPin, public CMediaTimeSeeking {
public:
    CMediaFilePin(CBaseFilter* filter, CMediaFileSource* source, std::recursive_mutex* lock,
                  HRESULT* status, const std::u16string& name, int streamIndex, CMediaType type,
                  REFERENCE_TIME duration)
        : CBaseOutputPin("CMediaFilePin", filter, lock, status, name.c_str()),
          m_source(source), m_streamIndex(streamIndex), m_type(std::move(type)),
          m_duration(duration) {}

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (out && riid == uuidof<IMediaSeeking>()) {
            *out = static_cast<IMediaSeeking*>(this);
            AddRef();
            return S_OK;
        }
        return CBaseOutputPin::QueryInterface(riid, out);
    }
    // The pin has no count of its own: references to it are counted on the filter. Holding a pin
    // therefore keeps the whole source alive, and the pin's memory belongs to the source's m_pins.
    ULONG AddRef() override { return m_filter->AddRef(); }
    ULONG Release() override { return m_filter->Release(); }

    HRESULT CheckMediaType(const CMediaType* type) override {
        if (!type)
            return E_POINTER;
        // A peer has to take the stream's type as it is; there is no conversion here.
        return SameMediaType(*type, m_type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = m_type;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        // The wanted size is also passed as the least acceptable one, so an allocator that settles
        // for smaller buffers makes the connection fail now instead of a large packet failing
        // later.
        return platform::media::detail::SizePool(allocator, request, kSourceBuffers,
                                                 kSourceBufferBytes, kSourceBufferBytes);
    }
    HRESULT InitAllocator(IMemAllocator** allocator) override {
        CMemAllocator* pool = CMemAllocator::Create();
        if (!pool)
            return E_OUTOFMEMORY;
        *allocator = pool;
        return S_OK;
    }

    // ---- IMediaSeeking: the source's positions in media time.
    HRESULT GetCapabilities(DWORD* caps) override;
    HRESULT GetDuration(LONGLONG* duration) override {
        if (!duration)
            return E_POINTER;
        *duration = m_duration;
        // Without a known length the 0 is still written, but the status says that it means
        // nothing.
        return m_duration > 0 ? S_OK : E_NOTIMPL;
    }
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                         DWORD stopFlags) override;

    int StreamIndex() const { return m_streamIndex; }
    REFERENCE_TIME Duration() const { return m_duration; }

private:
    // Not counted: the source owns this pin, and a counted pointer back would keep both alive for
    // ever.
    CMediaFileSource* m_source;
    // The index in the file, not the position in m_pins; the two differ once Open has skipped a
    // stream.
    int m_streamIndex;
    CMediaType m_type;
    REFERENCE_TIME m_duration;
};

// The filter that owns the demultiplexer, the pins and the streaming thread. m_filterLock
// serialises loading, state changes and positioning. Stream does not take it itself: it relies on
// m_format and m_pins staying fixed while it runs, and shares the stop position, the current
// position and the quit flag as atomics.
class CMediaFileSource final : public CBaseFilter, public IFileSourceFilter, public CMediaTimeSeeking {
public:
    explicit CMediaFileSource(const CLSID& clsid)
        : CBaseFilter("CMediaFileSource", &m_filterLock, clsid) {}

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        if (riid == uuidof<IFileSourceFilter>()) {
            *out = static_cast<IFileSourceFilter*>(this);
            AddRef();
            return S_OK;
        }
        if (riid == uuidof<IMediaSeeking>()) {
            *out = static_cast<IMediaSeeking*>(this);
            AddRef();
            return S_OK;
        }
        return CBaseFilter::QueryInterface(riid, out);
    }
    // Several bases bring their own IUnknown, so both methods are overridden here to lead all of
    // them to the one count in CBaseFilter.
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }

    // Has to be called before Load, because Open chooses between memory and file by whether
    // m_memory is set.
    void UseMemory(std::vector<std::uint8_t> bytes) {
        m_memory = std::make_unique<MemoryReader>();
        m_memory->bytes = std::move(bytes);
    }

    // ---- IFileSourceFilter
    HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) override {
        if (!fileName)
            return E_POINTER;
        std::lock_guard hold(m_filterLock);
        // m_format doubles as the "loaded" mark. A failed Load sets it back to null through
        // CloseInput, so the same source can be tried again, while a loaded one keeps its file
        // until it is destroyed.
        if (m_format)
            return E_UNEXPECTED;  // one file per source
        m_fileName = fileName;
        const HRESULT hr = Open();
        if (FAILED(hr)) {
            // Open may fail after some pins were made; they are dropped so that a failed source
            // shows none.
            m_pins.clear();
            CloseInput();
        }
        return hr;
    }
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override {
        if (!fileName)
            return E_POINTER;
        *fileName = nullptr;
        std::lock_guard hold(m_filterLock);
        if (!m_format)
            return E_FAIL;
        // One more character for the terminating zero: a name of 5 characters takes 12 bytes.
        auto* copy = static_cast<WCHAR*>(
            ::CoTaskMemAlloc((m_fileName.size() + 1) * sizeof(WCHAR)));
        if (!copy)
            return E_OUTOFMEMORY;
        std::copy(m_fileName.begin(), m_fileName.end(), copy);
        copy[m_fileName.size()] = 0;
        *fileName = copy;
        if (type) {
            *type = AM_MEDIA_TYPE{};
            type->majortype = MEDIATYPE_Stream;
        }
        return S_OK;
    }

    // ---- IBaseFilter
    int GetPinCount() override { return static_cast<int>(m_pins.size()); }
    // The pointer is lent without a reference; an index out of range gives null.
    CBasePin* GetPin(int n) override {
        return n >= 0 && n < GetPinCount() ? m_pins[static_cast<std::size_t>(n)].get() : nullptr;
    }
    HRESULT Stop() override {
        std::lock_guard hold(m_filterLock);
        // Joining before the base class changes the state means that a stopped filter has no
        // thread running, which SetPositions depends on.
        StopThread();
        return CBaseFilter::Stop();
    }
    HRESULT Pause() override {
        std::lock_guard hold(m_filterLock);
        // Has to be read before the base call, which changes the state. Going from running to
        // paused must leave the thread alone; a restart there would send the stream from the start
        // position again.
        const bool wasStopped = IsStopped();
        const HRESULT hr = CBaseFilter::Pause();
        if (FAILED(hr) || !wasStopped)
            return hr;
        return StartThread();
    }

    // ---- IMediaSeeking: the whole file.
    HRESULT GetCapabilities(DWORD* caps) override {
        if (!caps)
            return E_POINTER;
        *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetCurrentPos |
                AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
        return S_OK;
    }
    HRESULT GetDuration(LONGLONG* duration) override {
        if (!duration)
            return E_POINTER;
        *duration = m_duration;
        return m_duration > 0 ? S_OK : E_NOTIMPL;
    }
    HRESULT GetStopPosition(LONGLONG* stop) override {
        if (!stop)
            return E_POINTER;
        *stop = m_stop.load() >= 0 ? m_stop.load() : m_duration;
        return S_OK;
    }
    HRESULT GetCurrentPosition(LONGLONG* current) override {
        if (!current)
            return E_POINTER;
        *current = m_position.load();
        return S_OK;
    }
    // Positions are taken while stopped; the next pause starts from them.
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                         DWORD stopFlags) override {
        std::lock_guard hold(m_filterLock);
        if (!IsStopped())
            return VFW_E_NOT_STOPPED;
        // Applies one position to a local copy. A relative value counts from the base: a start of
        // 20,000,000 moved by -5,000,000 becomes 15,000,000. With no positioning the pointer is
        // not looked at and may be null.
        const auto apply = [](LONGLONG* value, DWORD flags, REFERENCE_TIME base,
                              REFERENCE_TIME* out) -> HRESULT {
            switch (flags & AM_SEEKING_PositioningBitsMask) {
            case AM_SEEKING_NoPositioning: return S_OK;
            case AM_SEEKING_AbsolutePositioning:
                if (!value)
                    return E_POINTER;
                *out = *value;
                return S_OK;
            case AM_SEEKING_RelativePositioning:
                if (!value)
                    return E_POINTER;
                *out = base + *value;
                return S_OK;
            default: return E_INVALIDARG;
            }
        };
        // Both values are worked out on copies and checked before any member is written, so a
        // refused call leaves the old positions in place.
        REFERENCE_TIME start = m_seekStart;
        REFERENCE_TIME end = m_stop.load() >= 0 ? m_stop.load() : m_duration;
        if (HRESULT hr = apply(current, currentFlags, start, &start); FAILED(hr))
            return hr;
        if (HRESULT hr = apply(stop, stopFlags, end, &end); FAILED(hr))
            return hr;
        if (start < 0 || end < 0)
            return E_INVALIDARG;
        m_seekStart = start;
        // Written only when the caller really gave a stop. Otherwise m_stop would change from
        // "none" to the file's stated length, and packets beyond an understated length would be
        // cut off.
        if ((stopFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning)
            m_stop = end;
        m_position = start;
        return S_OK;
    }


private:
    // The thread goes first, since it uses the pins and m_format. Then both ends of each
    // connection are undone, the peer's while the pin still knows it, and the input is closed
    // last.
    ~CMediaFileSource() override {
        StopThread();
        for (auto& pin : m_pins)
            if (pin->IsConnected()) {
                if (IPin* peer = pin->GetConnected())
                    peer->Disconnect();
                pin->Disconnect();
            }
        m_pins.clear();
        CloseInput();
    }

    // Releases whatever Open got as far as creating, and does nothing when called with both
    // pointers null. The demultiplexer is closed before the I/O context it reads through.
    void CloseInput() {
        if (m_format) {
            ffmpeg::avformat_close_input(&m_format);
            m_format = nullptr;
        }
        if (m_io) {
            // libavformat leaves a caller's own I/O context to the caller. The buffer is freed
            // through the context, not through the pointer first allocated, because the library
            // may have replaced it meanwhile.
            ffmpeg::av_freep(&m_io->buffer);
            ffmpeg::avio_context_free(&m_io);
        }
    }

    // Opens the input, reads the stream information and makes the pins. On failure it returns at
    // once and leaves what it created in the members; Load cleans up.
    HRESULT Open() {
        m_format = ffmpeg::avformat_alloc_context();
        if (!m_format)
            return E_OUTOFMEMORY;
        // Bounded probing: a hostile file cannot make the open read for ever.
        m_format->probesize = 8 * 1024 * 1024;
        // Counted in AV_TIME_BASE units, so this is 20 seconds of stream time.
        m_format->max_analyze_duration = 20 * AV_TIME_BASE;
        std::string url;
        if (m_memory) {
            // Has to come from av_malloc, because libavformat may free or replace the buffer
            // itself.
            auto* buffer = static_cast<std::uint8_t*>(ffmpeg::av_malloc(32 * 1024));
            if (!buffer)
                return E_OUTOFMEMORY;
            m_io = ffmpeg::avio_alloc_context(buffer, 32 * 1024, 0, m_memory.get(), &MemoryReader::Read,
                                      nullptr, &MemoryReader::Seek);
            if (!m_io) {
                // Until the context exists nothing else refers to the buffer, so CloseInput could
                // not free it.
                ffmpeg::av_free(buffer);
                return E_OUTOFMEMORY;
            }
            m_format->pb = m_io;
        } else {
            // The prefix names the protocol, so a colon in the name, as after a drive letter, is
            // not read as the end of a protocol name.
            url = "file:" + platform::text::toUtf8(m_fileName);
        }
        // A failed avformat_open_input frees the context it was given and clears only this local
        // pointer. m_format must then be cleared by hand, or CloseInput would free the context a
        // second time.
        AVFormatContext* opened = m_format;
        int err = ffmpeg::avformat_open_input(&opened, m_memory ? "" : url.c_str(), nullptr, nullptr);
        if (err < 0) {
            m_format = nullptr;  // freed by the failed open
            return err == AVERROR(ENOENT) ? static_cast<HRESULT>(0x80070002u)
                                          : VFW_E_UNKNOWN_FILE_TYPE;
        }
        m_format = opened;
        err = ffmpeg::avformat_find_stream_info(m_format, nullptr);
        if (err < 0)
            return VFW_E_INVALID_FILE_FORMAT;
        // From microseconds to 100-ns units: 3,500,000 becomes 35,000,000. Without a usable length
        // m_duration is not set here.
        if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
            m_duration = ffmpeg::av_rescale(m_format->duration, kUnits, AV_TIME_BASE);
        int audio = 0;
        int video = 0;
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            AVStream* stream = m_format->streams[i];
            const AVCodecParameters* par = stream->codecpar;
            const bool isAudio = par->codec_type == AVMEDIA_TYPE_AUDIO;
            // Cover art is stored as a video stream holding a single picture; it gets no pin.
            const bool isVideo = par->codec_type == AVMEDIA_TYPE_VIDEO &&
                                 !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
            if (!isAudio && !isVideo)
                continue;
            if (isAudio && (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0 ||
                            par->ch_layout.nb_channels > 32))
                continue;  // nothing a decoder could be set up for
            // The same limit that ReadCodecFormat applies, so a type built here is not refused
            // there for its extra bytes.
            if (par->extradata_size < 0 ||
                static_cast<std::uint32_t>(par->extradata_size) > kMaxExtraBytes)
                continue;
            CMediaType type;
            if (!platform::media::detail::BuildCodecMediaType(par, stream, &type))
                return E_OUTOFMEMORY;
            REFERENCE_TIME duration = 0;
            // The stream's own length is preferred; the file's length stands in when the stream
            // states none.
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                duration = ToReferenceTime(stream->duration, stream->time_base);
            if (duration <= 0)
                duration = m_duration;
            // The first pin of a kind has no number and the next ones count from 2: "Audio",
            // "Audio 2", "Audio 3". Skipped streams use up no number.
            std::u16string name =
                isAudio ? u"Audio" + (audio ? platform::text::fromUtf8(" " + std::to_string(audio + 1))
                                            : std::u16string())
                        : u"Video" + (video ? platform::text::fromUtf8(" " + std::to_string(video + 1))
                                            : std::u16string());
            (isAudio ? audio : video)++;
            HRESULT status = S_OK;
            auto pin = std::make_unique<CMediaFilePin>(this, this, &m_filterLock, &status, name,
                                                       static_cast<int>(i), std::move(type),
                                                       duration);
            m_pins.push_back(std::move(pin));
        }
        // A file that opens but holds no usable audio or video stream counts as a failed load.
        if (m_pins.empty())
            return VFW_E_INVALID_FILE_FORMAT;
        return S_OK;
    }

    // Null for a stream that Open gave no pin; Stream drops the packets of such streams.
    CMediaFilePin* PinForStream(int index) {
        for (auto& pin : m_pins)
            if (pin->StreamIndex() == index)
                return pin.get();
        return nullptr;
    }

    HRESULT StartThread() {
        // Assigning to a std::thread that is still joinable ends the process, so an earlier thread
        // is joined even if it has already run to its end.
        StopThread();
        if (!m_format)
            return S_OK;
        // StopThread has just set the flag; without the reset the new thread would leave its loop
        // at once.
        m_quit = false;
        try {
            m_thread = std::thread([this] { Stream(); });
        } catch (const std::system_error&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    // Sets the flag and waits until Stream has returned. Calling it again, or with no thread, does
    // nothing more. It must not be called from the streaming thread, which cannot join itself.
    void StopThread() {
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // The streaming thread: packets to the connected pins from the start
    // position to the stop position, then end of stream on each.
    void Stream() {
        const REFERENCE_TIME start = m_seekStart;
        const REFERENCE_TIME stop = m_stop.load();
        // Seeks backwards to a point at or before the start, so that decoding can begin there; the
        // first packets may therefore be earlier than asked for. The unit changes to microseconds:
        // 25,000,000 becomes 2,500,000. A first run from 0 needs no seek, but a later one has to
        // rewind.
        if (start > 0)
            ffmpeg::av_seek_frame(m_format, -1, ffmpeg::av_rescale(start, AV_TIME_BASE, kUnits), AVSEEK_FLAG_BACKWARD);
        else if (m_started)
            ffmpeg::av_seek_frame(m_format, -1, 0, AVSEEK_FLAG_BACKWARD);
        m_started = true;
        for (auto& pin : m_pins)
            if (pin->IsConnected())
                if (IPin* peer = pin->GetConnected())
                    peer->NewSegment(start, stop >= 0 ? stop : std::numeric_limits<REFERENCE_TIME>::max(), 1.0);
        AVPacket* packet = ffmpeg::av_packet_alloc();
        HRESULT failure = packet ? S_OK : E_OUTOFMEMORY;
        // One flag for each pin, set once its stream has reached the stop position.
        std::vector<bool> ended(m_pins.size(), false);
        while (SUCCEEDED(failure) && !m_quit.load()) {
            const int err = ffmpeg::av_read_frame(m_format, packet);
            if (err < 0)
                break;  // the end, or the file ends in damage: what came is kept
            CMediaFilePin* pin = PinForStream(packet->stream_index);
            // av_read_frame fills the same packet each time, so every path round the loop has to
            // unref it before the next read.
            if (!pin || !pin->IsConnected() || packet->size <= 0) {
                ffmpeg::av_packet_unref(packet);
                continue;
            }
            const AVStream* stream = m_format->streams[packet->stream_index];
            // The decoding time stands in where the packet has no presentation time; ts stays
            // AV_NOPTS_VALUE when both are missing.
            const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            REFERENCE_TIME begin = ToReferenceTime(ts, stream->time_base);
            // Makes times count from the stream's own beginning. In a base of 1/48000, a stamp of
            // 96000 in a stream that starts at 48000 gives 10,000,000, one second.
            if (stream->start_time != AV_NOPTS_VALUE)
                begin -= ToReferenceTime(stream->start_time, stream->time_base);
            // A packet without a time stamp cannot be compared with the stop and is delivered.
            if (stop >= 0 && ts != AV_NOPTS_VALUE && begin >= stop) {
                // This stream is done; the others may still have packets before the stop.
                ffmpeg::av_packet_unref(packet);
                bool all = true;
                for (std::size_t p = 0; p < m_pins.size(); ++p) {
                    if (m_pins[p].get() == pin)
                        ended[p] = true;
                    // Only connected pins are waited for; an unconnected one gets no packets here
                    // and so would never be marked as ended.
                    if (m_pins[p]->IsConnected() && !ended[p])
                        all = false;
                }
                if (all)
                    break;
                continue;
            }
            failure = DeliverPacket(pin, packet, ts != AV_NOPTS_VALUE, begin,
                                    begin + ToReferenceTime(packet->duration, stream->time_base));
            if (ts != AV_NOPTS_VALUE)
                m_position = std::max(m_position.load(), begin);
            ffmpeg::av_packet_unref(packet);
        }
        ffmpeg::av_packet_free(&packet);
        // A requested stop is not the end of the stream, so neither an event nor an end of stream
        // is sent.
        if (m_quit.load())
            return;
        // Reports a real failure to the graph with its status as parameter 1. The two excepted
        // codes are not reported as errors and go on to the end of stream below.
        if (FAILED(failure) && failure != VFW_E_WRONG_STATE && failure != E_UNEXPECTED) {
            NotifyEvent(EC_ERRORABORT, failure, 0);
            return;
        }
        for (auto& pin : m_pins)
            if (pin->IsConnected())
                pin->DeliverEndOfStream();
    }

    // Copies one packet into a buffer of the pin's pool, adds the trailer and sends it on. The
    // sample is released on every path after it was obtained. `begin` and `end` count only when
    // `timed` is set.
    HRESULT DeliverPacket(CMediaFilePin* pin, const AVPacket* packet, bool timed,
                          REFERENCE_TIME begin, REFERENCE_TIME end) {
        IMediaSample* sample = nullptr;
        HRESULT hr = pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG total = packet->size + static_cast<LONG>(sizeof(MEDIA_PACKET_TRAILER));
        // Checked before anything is copied, with the trailer included. A packet that is too large
        // ends the stream with an error instead of being cut short.
        if (!data || total > sample->GetSize()) {
            sample->Release();
            return VFW_E_BUFFER_OVERFLOW;
        }
        std::memcpy(data, packet->data, static_cast<std::size_t>(packet->size));
        MEDIA_PACKET_TRAILER trailer{};
        trailer.packetBytes = static_cast<std::uint32_t>(packet->size);
        trailer.magic = MEDIA_PACKET_TRAILER::kMagic;
        std::size_t sideSize = 0;
        // The side data holds two little-endian 32-bit counts, first the samples to skip at the
        // start, then those to discard at the end. Bytes 40 04 00 00 (hexadecimal) give 64 + 4 *
        // 256 = 1088. The top byte is made unsigned before its shift, which could otherwise run
        // into the sign bit. Without this data both counts stay 0.
        if (const std::uint8_t* side =
                ffmpeg::av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
            side && sideSize >= 8) {
            trailer.skipStart = static_cast<std::uint32_t>(side[0]) | (side[1] << 8) |
                                (side[2] << 16) | (static_cast<std::uint32_t>(side[3]) << 24);
            trailer.discardEnd = static_cast<std::uint32_t>(side[4]) | (side[5] << 8) |
                                 (side[6] << 16) | (static_cast<std::uint32_t>(side[7]) << 24);
        }
        // Copied byte by byte, since the trailer starts wherever the packet ends and may not be
        // aligned.
        std::memcpy(data + packet->size, &trailer, sizeof trailer);
        sample->SetActualDataLength(total);
        // A packet of unknown length has an end equal to its begin; it is sent with a start time
        // only. The else branch clears the times, as a pool sample may be one used before.
        if (timed)
            sample->SetTime(&begin, end > begin ? &end : nullptr);
        else
            sample->SetTime(nullptr, nullptr);
        sample->SetSyncPoint((packet->flags & AV_PKT_FLAG_KEY) ? TRUE : FALSE);
        hr = pin->Deliver(sample);
        sample->Release();
        return hr == S_FALSE ? S_OK : hr;
    }

    std::recursive_mutex m_filterLock;
    std::u16string m_fileName;
    std::unique_ptr<MemoryReader> m_memory;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    // Filled only while loading, which succeeds once, so the streaming thread can walk it without
    // the lock.
    std::vector<std::unique_ptr<CMediaFilePin>> m_pins;
    REFERENCE_TIME m_duration = 0;
    // Needs no atomic: it is written only while stopped, when no thread runs, and read by Stream
    // in the thread started afterwards.
    REFERENCE_TIME m_seekStart = 0;
    // -1 stands for no stop: the file is played until reading ends.
    std::atomic<REFERENCE_TIME> m_stop{-1};
    std::atomic<REFERENCE_TIME> m_position{0};
    std::atomic<bool> m_quit{false};
    // Set by the first run of Stream; it tells later runs that the file has been read from and
    // must be rewound.
    bool m_started = false;
    std::thread m_thread;
};

HRESULT CMediaFilePin::GetCapabilities(DWORD* caps) { return m_source->GetCapabilities(caps); }
HRESULT CMediaFilePin::GetStopPosition(LONGLONG* stop) { return m_source->GetStopPosition(stop); }
HRESULT CMediaFilePin::GetCurrentPosition(LONGLONG* current) {
    return m_source->GetCurrentPosition(current);
}
HRESULT CMediaFilePin::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                    DWORD stopFlags) {
    return m_source->SetPositions(current, currentFlags, stop, stopFlags);
}

}  // namespace

namespace platform::media::detail {

// The libraries report damaged input on the process's error stream; the
// media layer answers status codes and says nothing itself.
void QuietLibraries() {
    // The static's initialiser runs once, on the first call, even when several threads arrive
    // together; the variable exists only for that.
    static const bool quiet = [] {
        ffmpeg::av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)quiet;
}

HRESULT SizePool(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, LONG buffers,
                 LONG bytes, LONG least) {
    // Only ever raises the request: a peer that asked for 5 buffers keeps 5 where 3 are wanted.
    request->cBuffers = std::max(request->cBuffers, buffers);
    request->cbBuffer = std::max(request->cbBuffer, bytes);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < least ? E_FAIL : S_OK;
}

// Lays the block out as the fixed structure followed directly by the codec's extra bytes, the form
// ReadCodecFormat expects. False means only that the block could not be allocated. `stream` may be
// null, and the frame rate then stays 0/0.
bool BuildCodecMediaType(const AVCodecParameters* par, const AVStream* stream, CMediaType* type) {
    const std::uint32_t extra = par->extradata && par->extradata_size > 0
                                    ? static_cast<std::uint32_t>(par->extradata_size)
                                    : 0;
    BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(sizeof(MEDIA_CODEC_FORMAT) + extra));
    if (!block)
        return false;
    MEDIA_CODEC_FORMAT f{};
    f.codecId = static_cast<std::uint32_t>(par->codec_id);
    f.codecTag = par->codec_tag;
    f.sampleRate = par->sample_rate;
    f.channels = par->ch_layout.nb_channels;
    // The mask is meaningful only for the native channel order; other orders keep something else
    // in the same union, so they are stored as 0.
    f.channelMask =
        par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
    f.sampleFormat = par->format;
    f.bitsPerCodedSample = par->bits_per_coded_sample;
    f.bitsPerRawSample = par->bits_per_raw_sample;
    f.blockAlign = par->block_align;
    f.frameSize = par->frame_size;
    f.initialPadding = par->initial_padding;
    f.bitRate = par->bit_rate;
    f.width = par->width;
    f.height = par->height;
    // The average rate is preferred and the library's estimated base rate is the fallback. Both
    // parts are tested, so a rate stored here has no zero denominator.
    if (stream && stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0) {
        f.frameRateNum = stream->avg_frame_rate.num;
        f.frameRateDen = stream->avg_frame_rate.den;
    } else if (stream && stream->r_frame_rate.num > 0 && stream->r_frame_rate.den > 0) {
        f.frameRateNum = stream->r_frame_rate.num;
        f.frameRateDen = stream->r_frame_rate.den;
    }
    f.extraBytes = extra;
    std::memcpy(block, &f, sizeof f);
    if (extra)
        std::memcpy(block + sizeof f, par->extradata, extra);
    type->majortype = par->codec_type == AVMEDIA_TYPE_AUDIO ? MEDIATYPE_Audio : MEDIATYPE_Video;
    type->subtype = MEDIASUBTYPE_CodecBase;
    // Puts the codec's number into the subtype, so streams of different codecs have different
    // subtypes.
    type->subtype.Data1 = static_cast<std::uint32_t>(par->codec_id);
    type->formattype = FORMAT_MediaCodec;
    type->bFixedSizeSamples = FALSE;
    type->bTemporalCompression = TRUE;
    type->lSampleSize = 0;
    return true;
}

// On success `extra` points into the type's own block and is valid only as long as that block; it
// is null when there are no extra bytes. On failure `format` may already have been written, so it
// must not be used. The codec values themselves are not checked here.
bool ReadCodecFormat(const AM_MEDIA_TYPE& type, MEDIA_CODEC_FORMAT* format,
                     const std::uint8_t** extra) {
    if (type.formattype != FORMAT_MediaCodec || !type.pbFormat ||
        type.cbFormat < sizeof(MEDIA_CODEC_FORMAT))
        return false;
    std::memcpy(format, type.pbFormat, sizeof *format);
    // The length was tested against the structure above, so the subtraction cannot wrap. With a
    // structure of 80 bytes and a block of 90, 10 bytes are left, and a claim of 12 is refused.
    if (format->extraBytes > kMaxExtraBytes ||
        type.cbFormat - sizeof(MEDIA_CODEC_FORMAT) < format->extraBytes)
        return false;
    *extra = format->extraBytes ? type.pbFormat + sizeof(MEDIA_CODEC_FORMAT) : nullptr;
    return true;
}

// Gives the caller an empty source with the reference it was created with. Logging is turned down
// first, before the source can call the library.
HRESULT CreateSource(const CLSID& clsid, IBaseFilter** filter) {
    if (!filter)
        return E_POINTER;
    QuietLibraries();
    *filter = nullptr;
    auto* source = new (std::nothrow) CMediaFileSource(clsid);
    if (!source)
        return E_OUTOFMEMORY;
    *filter = source;
    return S_OK;
}

}  // namespace platform::media::detail

namespace platform::media {

HRESULT CreateMediaFileSource(IBaseFilter** filter) {
    return detail::CreateSource(CLSID_MediaFileSource, filter);
}

HRESULT OpenMediaFile(const WCHAR* path, IBaseFilter** filter) {
    if (!path || !filter)
        return E_POINTER;
    *filter = nullptr;
    // The smart pointer releases the source on each early return; only Detach, after a successful
    // Load, hands it to the caller.
    ComPtr<IBaseFilter> source;
    HRESULT hr = CreateMediaFileSource(source.GetAddressOf());
    if (FAILED(hr))
        return hr;
    ComPtr<IFileSourceFilter> load;
    if (FAILED(hr = source->QueryInterface(uuidof<IFileSourceFilter>(),
                                           platform::com::ppvArg(load.GetAddressOf()))))
        return hr;
    if (FAILED(hr = load->Load(path, nullptr)))
        return hr;
    *filter = source.Detach();
    return S_OK;
}

HRESULT CreateMediaMemorySource(std::span<const std::uint8_t> bytes, const WCHAR* name,
                                IBaseFilter** filter) {
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    detail::QuietLibraries();
    auto* source = new (std::nothrow) CMediaFileSource(CLSID_MediaFileSource);
    if (!source)
        return E_OUTOFMEMORY;
    try {
        // The copy lets the caller free its bytes as soon as this returns. It may throw, and no
        // exception may leave this function, so the source is released and a status returned.
        source->UseMemory(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    } catch (const std::bad_alloc&) {
        source->Release();
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = source->Load(name ? name : u"memory", nullptr);
    if (FAILED(hr)) {
        source->Release();
        return hr;
    }
    *filter = source;
    return S_OK;
}

}  // namespace platform::media
