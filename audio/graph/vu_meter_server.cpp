/*
 * Cuts incoming audio into frames of equal length, measures each channel and keeps finished frames
 * in a ring for later lookup. AddSample leads through AddFrames or AddPoly to Measure; a complete
 * frame goes through CompleteFrame to Commit, which feeds the clients, the history and the ring.
 * LookupFrame hands frames out by clock time or in order. main_ serialises the producer and the
 * setters, lookupLock_ protects ring frames being read, and clientSection_ protects the client
 * set. Measuring needs a format, a clock, a client or capture, and at least one wanted measure.
 */
#include "audio/graph/vu_meter_server.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/graph/vector/cpu_features.h"
#include "audio/graph/vu_meter_client.h"
#include "audio/graph/graph_engine_values.h"
#include "audio/plugins/alloc/aud_media_sample.h"
#include "foundation/threads/debug_log.h"

namespace {

// One day in 100-ns units: 86,400 seconds times 10,000,000.
constexpr std::int64_t kDayUnits = 864'000'000'000;
constexpr std::int32_t kMaxFrameLength = std::numeric_limits<std::int32_t>::max();
constexpr VUMeterLevel kFreshRecord{kVUMeterFloor, 0.0f, kVUMeterFloor};

// Meters are built on several threads; one lock keeps each channel registered once.
std::mutex& MeterSetupLock() {
    // A function-local static is built on first use, so the lock exists however early the first
    // meter is made.
    static std::mutex lock;
    return lock;
}

VUMeterLogChannels& LogChannels() {
    static VUMeterLogChannels channels{-1, -1, -1, -1};
    return channels;
}

// Registers `name` on the application's log unless it already has a number. Without a
// log server nothing happens and the number stays -1, so a later meter tries again.
void RegisterOnce(std::int32_t& channel, const WCHAR* name) {
    if (channel != -1) return;
    std::int32_t number = -1;
    if (SUCCEEDED(CDebugLog::LogRegisterChannel(foundation::AppLog().GetServer(), name, &number)))
        channel = number;
}

// Hold is left as it was; peak and sum are the fields that start over with a new frame.
void ResetRecords(std::vector<VUMeterLevel>& records) {
    for (VUMeterLevel& r : records) {
        r.peak = kVUMeterFloor;
        r.sum = 0.0f;
    }
}

// The sample size and the two flags do not take part. Format blocks are compared byte by byte once
// their sizes match and both pointers are set.
bool SameType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype ||
        a.cbFormat != b.cbFormat)
        return false;
    if (a.cbFormat == 0) return true;
    if (!a.pbFormat || !b.pbFormat) return a.pbFormat == b.pbFormat;
    return std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

// The size test accepts a format block without the trailing 16-bit field, as plain PCM types may
// have.
bool WaveType(const AM_MEDIA_TYPE* type) {
    return type->formattype == FORMAT_WaveFormatEx && type->pbFormat &&
           type->cbFormat >= sizeof(WAVEFORMATEX) - sizeof(std::uint16_t);
}

// Copies no more than the block holds, so a field missing at the end reads as zero. Callers check
// with WaveType first.
WAVEFORMATEX ReadWave(const AM_MEDIA_TYPE* type) {
    WAVEFORMATEX wave{};
    std::memcpy(&wave, type->pbFormat, std::min<std::size_t>(type->cbFormat, sizeof wave));
    return wave;
}

CMediaType CopyType(const AM_MEDIA_TYPE* type) {
    CMediaType copy;
    copy.majortype = type->majortype;
    copy.subtype = type->subtype;
    copy.bFixedSizeSamples = type->bFixedSizeSamples;
    copy.bTemporalCompression = type->bTemporalCompression;
    copy.lSampleSize = type->lSampleSize;
    copy.formattype = type->formattype;
    // When no block is allocated, the copy is left without format data and nothing is read from
    // the source pointer.
    if (BYTE* block = copy.AllocFormatBuffer(type->cbFormat)) std::memcpy(block, type->pbFormat, type->cbFormat);
    return copy;
}

float Db(float linear) {
    const float a = std::fabs(linear);
    return a < 1e-30f ? kVUMeterNoSignal : 20.0f * std::log10(a);
}

}  // namespace

// Rounds odd counts above two up to even, so that the last sample of a chain, measured as a pair,
// has a second record: 5 gives 6, while 1 stays 1.
std::int32_t VUMeterRecordCount(std::int32_t channels) {
    if (channels <= 0) return 0;
    return channels > 2 ? (channels + 1) & ~1 : channels;
}

// ---- frame ring ----

void CVUMeterFrameRing::Allocate(std::int32_t length, std::size_t records) {
    // A length of zero or less gives a ring without slots, which Push leaves alone; FreeBuffers
    // uses this to empty the ring.
    const auto slots = static_cast<std::size_t>(std::max(length, 0));
    starts_.clear();
    levels_.clear();
    records_ = records;
    // Room for the ring to double by growing without moving.
    starts_.reserve(slots * 2);
    levels_.reserve(slots * 2 * records);
    starts_.assign(slots, -1);
    levels_.assign(slots * records, kFreshRecord);
    Clear();
}

// Fits any frame to the slot width: surplus records are cut, and missing ones are filled with
// fresh records so that nothing of the slot's former frame remains.
void CVUMeterFrameRing::WriteSlot(std::size_t index, const CVUMeterFrame& frame) {
    starts_[index] = frame.start;
    const auto slot = levels_.begin() + static_cast<std::ptrdiff_t>(index * records_);
    const std::size_t given = std::min(frame.levels.size(), records_);
    std::copy_n(frame.levels.begin(), given, slot);
    std::fill(slot + static_cast<std::ptrdiff_t>(given), slot + static_cast<std::ptrdiff_t>(records_), kFreshRecord);
}

void CVUMeterFrameRing::Clear() {
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
    // Stored last with release order, so a thread that sees the zero count also sees the reset
    // positions.
    count_.store(0, std::memory_order_release);
}

// Writes the slot before raising the count, so a reader that sees the new count finds the frame
// complete. In a full ring the frame overwrites the oldest and the head moves on; that touches a
// slot a lookup may be reading, so Commit holds the lookup lock for it. Positions wrap: with five
// slots, 4 is followed by 0.
void CVUMeterFrameRing::Push(const CVUMeterFrame& frame) {
    const std::int32_t capacity = Capacity();
    if (capacity == 0) return;
    const std::int32_t tail = tail_.load(std::memory_order_relaxed);
    WriteSlot(static_cast<std::size_t>(tail), frame);
    if (count_.load(std::memory_order_acquire) >= capacity)
        head_.store((head_.load(std::memory_order_relaxed) + 1) % capacity, std::memory_order_release);
    else
        count_.fetch_add(1, std::memory_order_release);
    tail_.store((tail + 1) % capacity, std::memory_order_release);
}

void CVUMeterFrameRing::PopOldest() {
    if (count_.load(std::memory_order_acquire) <= 0) return;
    const std::int32_t capacity = Capacity();
    // Head first, then the count: the producer only writes at the tail, which the
    // lowered count makes free.
    head_.store((head_.load(std::memory_order_relaxed) + 1) % capacity, std::memory_order_release);
    count_.fetch_sub(1, std::memory_order_release);
}

void CVUMeterFrameRing::Grow(const CVUMeterFrame& frame) {
    // A ring with a free slot needs no growing; inserting at the head there would leave the
    // free slot inside the counted frames and put the tail on the oldest one.
    if (!Full()) {
        Push(frame);
        return;
    }
    // Full: head == tail. The new frame goes in before the oldest, so it is the newest.
    const std::int32_t at = head_.load(std::memory_order_relaxed);
    // Room first (the one step that may throw), so that the two inserts cannot part.
    if (starts_.size() == starts_.capacity()) {
        const std::size_t room = starts_.size() * 2 + 1;
        starts_.reserve(room);
        levels_.reserve(room * records_);
    }
    // Take three slots with head and tail at 1: the oldest frame is in 1, the next in 2, the
    // latest in 0. After the insert the new frame is in 1 and the oldest in 2, and walking from 2
    // visits 2, 3, 0, 1, which is time order.
    starts_.insert(starts_.begin() + at, frame.start);
    levels_.insert(levels_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(at) * records_), records_,
                   kFreshRecord);
    WriteSlot(static_cast<std::size_t>(at), frame);
    // The oldest moved up one slot; head and tail stay equal in the full ring.
    head_.store(at + 1, std::memory_order_relaxed);
    tail_.store(at + 1, std::memory_order_relaxed);
    count_.fetch_add(1, std::memory_order_release);
}

// ---- server ----

VUMeterLogChannels GetVUMeterLogChannels() {
    std::lock_guard guard(MeterSetupLock());
    return LogChannels();
}

void RegisterVUMeterClientLogChannel() {
    std::lock_guard guard(MeterSetupLock());
    RegisterOnce(LogChannels().client, u"VUMeterClient");
}

// With TIME_FORMAT_SAMPLE the low word is the frame length in samples and the high word is
// ignored. Otherwise both words form a 64-bit duration in 100-ns units. The missing one of length
// and duration follows in SetFormat, when the sample rate is known.
CVUMeterServer::CVUMeterServer(std::uint32_t durationLow, std::int32_t durationHigh,
                               const GUID& timeFormat, IReferenceClock* clock)
    : sampleTimeFormat_(timeFormat == TIME_FORMAT_SAMPLE), clock_(clock) {
    if (sampleTimeFormat_) {
        frameLength_ = static_cast<std::int32_t>(std::min<std::uint32_t>(durationLow, kMaxFrameLength));
    } else {
        frameDuration_ = static_cast<std::int64_t>((static_cast<std::uint64_t>(
                                                        static_cast<std::uint32_t>(durationHigh))
                                                    << 32) |
                                                   durationLow);
    }
    if (clock_) clock_->AddRef();
    hasClock_ = clock_ != nullptr;
    useSse_ = HasSimdSupport() != 0;

    StartVUMeterScheduleThread();
    std::lock_guard guard(MeterSetupLock());
    VUMeterLogChannels& channels = LogChannels();
    RegisterOnce(channels.addFrame, u"VUMeterSvrAddFrame");
    RegisterOnce(channels.lookupFrame, u"VUMeterSvrLookupFrame");
    RegisterOnce(channels.historyRecorder, u"VUMeterHistoryRecorder");
}

// History stops before the buffers go, and the buffers are freed under the lookup lock. Clients
// still in the set lose their server pointer rather than keep one to a destroyed object.
CVUMeterServer::~CVUMeterServer() {
    std::lock_guard main(main_);
    history_.Stop();
    lookupLock_.Enter();
    FreeBuffers();
    lookupLock_.Leave();
    if (clock_) clock_->Release();
    std::lock_guard section(clientSection_);
    for (CVUMeterClient* c : clients_) c->DetachServer();
    clients_.clear();
    clientCount_ = 0;
}

HRESULT CVUMeterServer::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    // Both interfaces give the same pointer, which keeps the COM rule that one object has one
    // IUnknown identity.
    if (riid == platform::com::uuidof<IUnknown>() || riid == platform::com::uuidof<IVUMeterHistory>()) {
        *out = static_cast<IVUMeterHistory*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CVUMeterServer::AddRef() { return refs_.fetch_add(1) + 1; }

// The value returned by the atomic subtraction decides, so just one of several releasing threads
// sees zero and deletes.
ULONG CVUMeterServer::Release() {
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

// Reads atomics alone, so LookupFrame can ask without taking main_.
bool CVUMeterServer::IsActive() const {
    return (clientCount_.load(std::memory_order_acquire) > 0 || captureUsers_.load(std::memory_order_acquire) > 0) && formatValid_.load(std::memory_order_acquire) &&
           hasClock_.load(std::memory_order_acquire);
}

// Does as little as the change needs. The same type restarts the sample count of the current
// frame; a type with equal rate, channels and sample kind replaces the stored type as well;
// anything else rebuilds the buffers and passes the format on to the clients.
HRESULT CVUMeterServer::SetFormat(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    if (!WaveType(type)) return E_INVALIDARG;
    std::lock_guard main(main_);
    if (formatValid_ && SameType(*type, format_)) {
        samplesLeft_ = frameLength_;
        return S_OK;
    }
    Touch();
    const WAVEFORMATEX wave = ReadWave(type);
    // The rate is kept as an int; a larger one is no sample rate.
    if (wave.nSamplesPerSec > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return E_INVALIDARG;
    if (formatValid_ && wave.nSamplesPerSec == static_cast<std::uint32_t>(sampleRate_) &&
        wave.nChannels == channels_ && (wave.wFormatTag == 1) == pcm16_) {
        format_ = CopyType(type);
        samplesLeft_ = frameLength_;
        return S_OK;
    }
    // Held until the clients have the new format, so a lookup cannot meet buffers of one format
    // and a rate or channel count of another.
    lookupLock_.Enter();
    FreeBuffers();
    format_ = CopyType(type);
    formatValid_ = true;
    channels_ = wave.nChannels;
    sampleRate_ = static_cast<std::int32_t>(wave.nSamplesPerSec);
    pcm16_ = wave.wFormatTag == 1;
    // Bytes for one sample time in a media sample, which carries at most two channels; further
    // pairs arrive as chained samples. Six-channel float audio gives 4 × 2 = 8.
    blockBytes_ = (pcm16_ ? 2 : 4) * std::min(channels_, 2);
    if (sampleTimeFormat_) {
        // Length to duration: 480 samples at 48000 Hz last 100,000 units, or 10 ms.
        frameDuration_ = sampleRate_ > 0 ? static_cast<std::int64_t>(frameLength_) * kUnitsPerSecond / sampleRate_ : 0;
    } else if (frameDuration_ >= kDayUnits) {
        // A frame of a day or more gets the largest length without multiplying. Below that, a
        // product such as one day at 192 kHz, about 1.66e17, still fits in 64 bits.
        frameLength_ = kMaxFrameLength;
    } else {
        // Duration to length, rounded down: 100,000 units at 44100 Hz give 441 samples.
        const std::int64_t length = frameDuration_ * sampleRate_ / kUnitsPerSecond;
        frameLength_ = static_cast<std::int32_t>(std::min<std::int64_t>(length, kMaxFrameLength));
    }
    // A frame is at least one sample: a zero length would divide by zero below.
    frameLength_ = std::max(frameLength_, 1);
    history_.SetRecordCount(channels_);
    if (!AllocateBuffers()) {
        // Without a valid format IsActive is false, so samples are ignored until a later SetFormat
        // succeeds.
        formatValid_ = false;
        lookupLock_.Leave();
        return E_OUTOFMEMORY;
    }
    history_.Rewind();
    HRESULT hr = S_OK;
    for (CVUMeterClient* c : ClientsSnapshot()) {
        hr = c->SetFormat(&format_);
        if (FAILED(hr)) break;
    }
    lookupLock_.Leave();
    samplesLeft_ = frameLength_;
    return FAILED(hr) ? hr : S_OK;
}

// The ring holds about four seconds of frames and no fewer than five: 48000 Hz with 480-sample
// frames gives 4 × 100 = 400 slots. A frame longer than a second makes the quotient 0, and the
// lower bound applies.
bool CVUMeterServer::AllocateBuffers() {
    // Wide, then held to the int range: a stored format may carry any rate.
    bufferLength_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        4 * (std::int64_t{sampleRate_} / frameLength_), 5, std::numeric_limits<std::int32_t>::max()));
    const std::size_t records = static_cast<std::size_t>(VUMeterRecordCount(channels_));
    try {
        ring_.Allocate(bufferLength_, records);
        current_.levels.assign(records, kFreshRecord);
        lastLevels_.levels.assign(records, kFreshRecord);
        // One slot per channel pair, the sample itself included: six channels need three.
        polyScratch_.assign(static_cast<std::size_t>((channels_ + 1) / 2), nullptr);
    } catch (const std::bad_alloc&) {
        return false;
    }
    hasBuffer_ = true;
    return true;
}

void CVUMeterServer::FreeBuffers() {
    current_.levels.clear();
    lastLevels_.levels.clear();
    polyScratch_.clear();
    ring_.Allocate(0, 0);
    hasBuffer_ = false;
}

HRESULT CVUMeterServer::SetClock(IReferenceClock* clock) {
    std::lock_guard main(main_);
    Touch();
    clockLock_.Enter();
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot drop its last reference. The clock lock keeps LookupFrame, which does not hold main_,
    // from reading a clock being replaced.
    if (clock) clock->AddRef();
    if (clock_) clock_->Release();
    clock_ = clock;
    hasClock_.store(clock != nullptr, std::memory_order_release);
    clockLock_.Leave();
    return S_OK;
}

// Nonzero keeps Commit from growing the ring. Zero moves the mark left by a successful Reset from
// resetFresh_ to restarted_, which IsRestartedWith tests; the exchange uses that mark up, so it
// counts once.
HRESULT CVUMeterServer::SetFixedBuffer(std::int32_t fixed) {
    std::lock_guard main(main_);
    fixedBuffer_ = fixed;
    if (fixed != 0)
        Touch();
    else if (resetFresh_.exchange(false, std::memory_order_relaxed))
        restarted_.store(true, std::memory_order_release);
    return S_OK;
}

// Mode 0 picks frames by clock time; mode 1 drains them in order, whatever the time.
HRESULT CVUMeterServer::SetLookupMode(std::int32_t mode) {
    if (mode != 0 && mode != 1) return E_INVALIDARG;
    std::lock_guard main(main_);
    Touch();
    lookupMode_ = mode;
    return S_OK;
}

// Tries the sample as a chain of channel pairs first. Without further samples in the chain it is
// measured alone, as interleaved data.
HRESULT CVUMeterServer::AddSample(IMediaSample* sample) {
    if (!sample) return E_INVALIDARG;
    std::lock_guard main(main_);
    Touch();
    if (!IsActive()) return S_OK;

    IPolyMediaSample* poly = nullptr;
    if (SUCCEEDED(sample->QueryInterface(platform::com::uuidof<IPolyMediaSample>(), reinterpret_cast<void**>(&poly))) && poly &&
        !polyScratch_.empty()) {
        // The sample takes slot 0 and GetChain fills the rest. A failed query, or a scratch array
        // with room for the first sample alone, sets count to 0 and leads to the single-sample
        // path.
        polyScratch_[0] = sample;
        std::uint32_t count = static_cast<std::uint32_t>(polyScratch_.size() - 1);
        if (count == 0 || FAILED(poly->GetChain(polyScratch_.data() + 1, &count))) count = 0;
        HRESULT hr = S_OK;
        if (count > 0) hr = AddPoly(polyScratch_.data(), count + 1);
        // Slot 0 balances the reference the interface query took.
        for (std::uint32_t i = 0; i <= count; ++i) {
            if (i == 0)
                poly->Release();
            else if (polyScratch_[i])
                polyScratch_[i]->Release();
            polyScratch_[i] = nullptr;
        }
        if (count > 0) return hr;
    } else if (poly) {
        poly->Release();
    }

    BYTE* data = nullptr;
    IDeferZeroFill* defer = nullptr;
    bool silent = false;
    if (SUCCEEDED(sample->QueryInterface(platform::com::uuidof<IDeferZeroFill>(), reinterpret_cast<void**>(&defer))) && defer) {
        // A sample marked for a deferred zero fill counts as silence. Its memory may not have been
        // cleared yet, so its pointer is not even fetched.
        silent = defer->GetZeroFill() != FALSE;
        defer->Release();
    }
    if (!silent) {
        const HRESULT hr = sample->GetPointer(&data);
        if (FAILED(hr)) return hr;
    }
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(sample->GetTime(&start, &stop))) start = 0;
    // Byte length to sample times: 3840 bytes of stereo float audio, 8 bytes each, are 480.
    const std::int64_t frames = blockBytes_ > 0 ? sample->GetActualDataLength() / blockBytes_ : 0;
    return AddFrames(silent ? nullptr : data, frames, start);
}

// Adds one run of samples to the records. The offset counts sample times and is scaled by the
// stride to reach the first value; the kernel is chosen by sample kind and by the processor
// support found at construction.
void CVUMeterServer::Measure(VUMeterLevel* records, std::int32_t channels, const BYTE* data, std::int64_t offset,
                             std::int32_t frames, std::int32_t stride) {
    const std::uint32_t flags = wanted_.load(std::memory_order_relaxed);
    if (pcm16_) {
        const auto* p = reinterpret_cast<const std::int16_t*>(data) + offset * stride;
        (useSse_ ? LevelKernelPcm16Sse : LevelKernelPcm16)(records, channels, flags, p, frames);
    } else {
        const auto* p = reinterpret_cast<const float*>(data) + offset * stride;
        (useSse_ ? LevelKernelFloatSse : LevelKernelFloat)(records, channels, flags, p, frames);
    }
}

void CVUMeterServer::AdvanceFrame() {
    // The start moves by the nominal duration and not by the next sample's time stamp, so frames
    // follow one another without gaps.
    current_.start += frameDuration_;
    ResetRecords(current_.levels);
    samplesLeft_ = frameLength_;
}

// A commit that returns S_FALSE counts as done: the frame may have been dropped, yet the next one
// begins. After a real failure the records and the start time stay for another try.
HRESULT CVUMeterServer::CompleteFrame() {
    const HRESULT hr = Commit();
    // A frame whose commit failed stays complete and is committed before further data.
    commitPending_ = FAILED(hr);
    if (!commitPending_) AdvanceFrame();
    return hr;
}

// Null data means silence. The first sample after a reset sets the time of the first frame, for
// which -1 stands as not set yet. Samples are counted even when no measure is wanted.
HRESULT CVUMeterServer::AddFrames(const BYTE* data, std::int64_t frames, std::int64_t start) {
    if (!IsActive()) return S_OK;
    if (firstSampleTime_ == -1) {
        firstSampleTime_ = start;
        current_.start = start;
    }
    samplesSeen_ += frames;
    if (wanted_.load(std::memory_order_relaxed) == 0) return S_OK;
    if (commitPending_) {
        const HRESULT hr = CompleteFrame();
        if (FAILED(hr)) return hr;
    }
    if (!data) return AddSilence(frames);
    const std::int32_t stride = std::min(channels_, 2);
    std::int64_t done = 0;
    while (done < frames) {
        // A run stops at the end of the data or of the frame. It cannot exceed the frame length,
        // an int, so the cast below keeps its value.
        const std::int64_t m = std::min(frames - done, samplesLeft_);
        Measure(current_.levels.data(), stride, data, done, static_cast<std::int32_t>(m), stride);
        done += m;
        samplesLeft_ -= m;
        if (samplesLeft_ == 0) {
            const HRESULT hr = CompleteFrame();
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// Passes silence by arithmetic, without measuring. With 200 samples left of a 480-sample frame,
// 1000 silent ones give span 1280: two frames complete, 320 samples fall in the third, and 160
// remain. The first of these frames keeps the levels measured before the silence.
HRESULT CVUMeterServer::AddSilence(std::int64_t n) {
    const std::int64_t length = frameLength_;
    const std::int64_t span = n - samplesLeft_ + length;
    const std::int64_t k = span / length;
    if (k == 0) {
        samplesLeft_ -= n;
        return S_OK;
    }
    for (std::int64_t i = 0; i < k; ++i) {
        const HRESULT hr = CompleteFrame();
        if (FAILED(hr)) return hr;
    }
    samplesLeft_ = length - span % length;
    return S_OK;
}

// Measures a chain in which sample i carries channels 2i and 2i+1. The first sample supplies the
// start time and the length for the whole chain, and each run is measured in every sample before
// the frame may complete, so all pairs cover the same time.
HRESULT CVUMeterServer::AddPoly(IMediaSample** samples, std::uint32_t count) {
    if (count == 0 || count > polyScratch_.size()) return E_INVALIDARG;
    if (firstSampleTime_ == -1) {
        REFERENCE_TIME start = 0, stop = 0;
        if (FAILED(samples[0]->GetTime(&start, &stop))) start = 0;
        firstSampleTime_ = start;
        current_.start = start;
    }
    const std::int64_t frames = blockBytes_ > 0 ? samples[0]->GetActualDataLength() / blockBytes_ : 0;
    samplesSeen_ += frames;
    if (wanted_.load(std::memory_order_relaxed) == 0 || frames == 0) return S_OK;
    if (commitPending_) {
        const HRESULT hr = CompleteFrame();
        if (FAILED(hr)) return hr;
    }
    std::int64_t done = 0;
    while (done < frames) {
        const std::int64_t m = std::min(samplesLeft_, frames - done);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Records 2i and 2i+1 exist: the record count is even above two channels.
            if (2 * i + 1 >= current_.levels.size() && channels_ <= 2 && i > 0) break;
            IDeferZeroFill* defer = nullptr;
            bool silent = false;
            if (SUCCEEDED(samples[i]->QueryInterface(platform::com::uuidof<IDeferZeroFill>(), reinterpret_cast<void**>(&defer))) &&
                defer) {
                silent = defer->GetZeroFill() != FALSE;
                defer->Release();
            }
            if (silent) continue;
            BYTE* data = nullptr;
            if (FAILED(samples[i]->GetPointer(&data)) || !data) return E_POINTER;
            // Two for a full pair, one when a single record is left, as with mono.
            const std::int32_t pair = std::min<std::int32_t>(2, static_cast<std::int32_t>(current_.levels.size()) - 2 * static_cast<std::int32_t>(i));
            Measure(current_.levels.data() + 2 * i, pair, data, done, static_cast<std::int32_t>(m), pair);
        }
        samplesLeft_ -= m;
        done += m;
        if (samplesLeft_ == 0) {
            const HRESULT hr = CompleteFrame();
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// Returns a copy so that client methods run without the section held. The callers hold main_,
// which RemoveClient takes as well, so no client leaves the set while the copy is in use.
std::vector<CVUMeterClient*> CVUMeterServer::ClientsSnapshot() {
    // The count changes only with the set, under the section: a meter without
    // clients (most mixer inputs) skips the section.
    if (clientCount_.load(std::memory_order_acquire) == 0) return {};
    std::lock_guard section(clientSection_);
    return {clients_.begin(), clients_.end()};
}

// Publishes the current frame. What can fail comes first: once the clock has answered, the result
// is success or S_FALSE, so a retried commit cannot add the same frame to the accumulators or the
// history twice.
HRESULT CVUMeterServer::Commit() {
    if (wanted_.load(std::memory_order_relaxed) == 0) return S_FALSE;
    if (!clock_) return E_FAIL;
    REFERENCE_TIME now = 0;
    const HRESULT clockHr = clock_->GetTime(&now);
    if (FAILED(clockHr)) return clockHr;
    Touch();
    {
        std::lock_guard section(clientSection_);
        for (CVUMeterClient* c : clients_) c->AccumulateCommitted(current_.levels.data());
    }
    ++framesCommitted_;
    if (captureUsers_.load(std::memory_order_relaxed) > 0) history_.AddFrame(current_.levels.data(), framesCommitted_);

    // With a free slot the producer writes without the lookup lock, since a lookup reads just the
    // counted frames.
    if (!ring_.Full()) {
        ring_.Push(current_);
        return clockHr;
    }
    if (ring_.Count() == 0 || ring_.Head() < 0) return S_FALSE;
    // Replacing or inserting touches frames a lookup may be reading: only when the
    // lookup lock is free, never waiting for it.
    if (!lookupLock_.TryEnter()) return S_FALSE;
    HRESULT hr = clockHr;
    if (!ring_.Full()) {
        // A lookup consumed frames between the test above and taking the lock.
        ring_.Push(current_);
    } else if (ring_.At(ring_.Head()).start + frameDuration_ < now) {
        // The oldest frame already ended before the current time, so its slot is reused and the
        // ring need not grow.
        ring_.Push(current_);
    } else if (fixedBuffer_) {
        hr = S_FALSE;
    } else {
        try {
            ring_.Grow(current_);
        } catch (const std::bad_alloc&) {
            hr = S_FALSE;
        }
    }
    lookupLock_.Leave();
    return hr;
}

// Fills the output in every case with a valid pointer: with the frame that covers the requested
// time, or else with the latest levels known. Passing *time as -1 in mode 0 asks for the current
// clock time, which is written back.
HRESULT CVUMeterServer::LookupFrame(std::int64_t* time, std::int32_t count, VUMeterLevel* out) {
    if (!out) return E_POINTER;
    Touch();
    lookupLock_.Enter();
    HRESULT result = S_FALSE;
    REFERENCE_TIME now = 0;
    bool go = true;
    if (lookupMode_ == 0) {
        // The lookup does not wait for a clock being replaced; it skips the search and returns the
        // previous levels.
        if (!clockLock_.TryEnter()) {
            go = false;
        } else {
            if (!clock_ || FAILED(clock_->GetTime(&now)))
                go = false;
            else if (*time == -1)
                *time = now;
            clockLock_.Leave();
        }
    }
    if (go && IsActive() && wanted_.load(std::memory_order_relaxed) != 0 && hasBuffer_) {
        const std::int32_t capacity = ring_.Capacity();
        // The count is taken once, so frames pushed during the walk are left for the next lookup.
        const std::int32_t frames = ring_.Count();
        std::int32_t index = ring_.Head();
        for (std::int32_t i = 0; i < frames && capacity > 0; ++i) {
            const CVUMeterSlot frame = ring_.At(index);
            const std::int64_t s = frame.start;
            const std::int64_t e = s + frameDuration_;
            // In mode 0, frames over before now are consumed: clients accumulate them and their
            // slots are freed. With 100,000-unit frames starting at 0, 100,000 and 200,000 and a
            // lookup at 250,000, the first two go and the third, ending at 300,000, is the match.
            if (lookupMode_ == 1 || e < now) {
                lastLevels_.start = s;
                std::copy(frame.levels.begin(), frame.levels.end(), lastLevels_.levels.begin());
                {
                    std::lock_guard section(clientSection_);
                    for (CVUMeterClient* c : clients_) c->AccumulateConsumed(lastLevels_);
                }
                if (lookupMode_ == 1) *time = s;
                ring_.PopOldest();
                index = (index + 1) % capacity;
                continue;
            }
            // Frames are in time order, so a frame starting after the requested time ends the
            // search.
            if (s > *time) break;
            // Copied before the end is tested: if no frame covers the time, the last one before it
            // is still returned.
            std::copy(frame.levels.begin(), frame.levels.end(), lastLevels_.levels.begin());
            lastLevels_.start = s;
            if (*time <= e) {
                result = S_OK;
                break;
            }
            index = (index + 1) % capacity;
        }
    }
    // Outputs beyond the real channels, including the padding record of an odd count, get the
    // floor and a zero sum.
    for (std::int32_t i = 0; i < count; ++i) {
        if (i < channels_ && static_cast<std::size_t>(i) < lastLevels_.levels.size()) {
            out[i] = lastLevels_.levels[static_cast<std::size_t>(i)];
        } else {
            out[i].peak = kVUMeterFloor;
            out[i].sum = 0.0f;
        }
    }
    lookupLock_.Leave();
    return result;
}

HRESULT CVUMeterServer::Reset() {
    std::lock_guard main(main_);
    Touch();
    lookupLock_.Enter();
    const HRESULT hr = ResetLocked();
    lookupLock_.Leave();
    // Stored after the work, and false when the reset failed, so SetFixedBuffer reacts to a
    // completed reset alone.
    resetFresh_.store(SUCCEEDED(hr), std::memory_order_relaxed);
    return hr;
}

// True for a server that was reset and released with nobody using it and the same format set. The
// first test avoids main_ in the common case; the flag is read again under the lock because it may
// have changed while waiting.
bool CVUMeterServer::IsRestartedWith(const AM_MEDIA_TYPE* type) {
    if (!type || !restarted_.load(std::memory_order_acquire)) return false;
    std::lock_guard main(main_);
    return restarted_.load(std::memory_order_relaxed) && fixedBuffer_ == 0 &&
           clientCount_.load(std::memory_order_acquire) == 0 &&
           captureUsers_.load(std::memory_order_acquire) == 0 && formatValid_ && SameType(*type, format_);
}

// Needs main_ for the producer's fields and lookupLock_ for the ring and the last levels. Without
// a format it changes nothing and returns E_FAIL. The -1 in firstSampleTime_ lets the next sample
// set the time base anew.
HRESULT CVUMeterServer::ResetLocked() {
    if (!formatValid_) return E_FAIL;
    framesCommitted_ = 0;
    history_.ZeroEntriesWritten();
    ring_.Clear();
    samplesLeft_ = frameLength_;
    firstSampleTime_ = -1;
    samplesSeen_ = 0;
    commitPending_ = false;
    for (CVUMeterClient* c : ClientsSnapshot()) {
        const HRESULT hr = c->ResetLevels();
        if (FAILED(hr)) return hr;
    }
    current_.start = -1;
    lastLevels_.start = -1;
    ResetRecords(current_.levels);
    ResetRecords(lastLevels_.levels);
    return S_OK;
}

HRESULT CVUMeterServer::ResetClientAccumulators() {
    std::lock_guard main(main_);
    Touch();
    for (CVUMeterClient* c : ClientsSnapshot()) {
        const HRESULT hr = c->ResetAccumulated();
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CVUMeterServer::CreateClient(IVUMeter** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    CVUMeterClient* client = new (std::nothrow) CVUMeterClient(this);
    if (!client) return E_OUTOFMEMORY;
    std::lock_guard main(main_);
    Touch();
    if (formatValid_) {
        // The client learns the format before it joins the set, so a commit does not reach a
        // client without channel buffers.
        const HRESULT hr = client->SetFormat(&format_);
        if (FAILED(hr)) {
            client->Release();
            return hr;
        }
    }
    {
        std::lock_guard section(clientSection_);
        clients_.insert(client);
        clientCount_.store(static_cast<std::int32_t>(clients_.size()), std::memory_order_release);
    }
    // The creation reference becomes the caller's.
    *out = client;
    return S_OK;
}

// S_FALSE when the client is not in the set. Otherwise the wanted measures are worked out again
// without it, since it may have been the only one asking for some of them.
HRESULT CVUMeterServer::RemoveClient(CVUMeterClient* client) {
    if (!client) return E_INVALIDARG;
    std::lock_guard main(main_);
    Touch();
    {
        std::lock_guard section(clientSection_);
        if (clients_.erase(client) == 0) return S_FALSE;
        clientCount_.store(static_cast<std::int32_t>(clients_.size()), std::memory_order_release);
    }
    HRESULT hr = UpdateWantedMeasures();
    if (FAILED(hr)) return hr;
    // Nobody needs the frames any more, so a server with a format drops them and the next user
    // starts from an empty ring.
    if (!(IsActive() && WantedMeasures() != 0)) {
        lookupLock_.Enter();
        hr = formatValid_ ? ResetLocked() : hr;
        lookupLock_.Leave();
    }
    return hr;
}

// Joins the flags of all clients, plus the peak while a capture runs. The result is stored in one
// step at the end, so the producer does not see a partial set, and a failing client leaves the old
// value. RemoveClient calls this with main_ held, so that lock has to be recursive.
HRESULT CVUMeterServer::UpdateWantedMeasures() {
    std::lock_guard main(main_);
    Touch();
    std::uint32_t wanted = captureUsers_.load(std::memory_order_relaxed) > 0 ? kVUMeterPeak : 0;
    for (CVUMeterClient* c : ClientsSnapshot()) {
        std::uint32_t flags = 0;
        const HRESULT hr = c->GetFlags(&flags);
        if (FAILED(hr)) return hr;
        wanted |= flags;
    }
    wanted_.store(wanted, std::memory_order_relaxed);
    return S_OK;
}

// Converts one record in place, so it must not be applied twice to the same record. Without the
// hold flag, hold simply repeats the peak; without the RMS flag, sum keeps its linear value.
HRESULT CVUMeterServer::LevelsToDb(CVUMeterClient* client, VUMeterLevel* record, bool useClientCount) const {
    std::uint32_t flags = 0;
    const HRESULT hr = client->GetFlags(&flags);
    if (FAILED(hr)) return hr;
    if (pcm16_) {
        // PCM peaks are plain sample values, so 32767 comes out at about 0 dB.
        constexpr float kScale = 3.0518509e-05f;  // 1 / 32767
        record->peak = Db(record->peak * kScale);
        record->hold = (flags & kVUMeterPeakHold) ? Db(record->hold * kScale) : record->peak;
    } else {
        // Float peaks are squares, and halving the decibels takes the root: 0.25, from an
        // amplitude of 0.5, gives about -6.02 dB.
        record->peak = 0.5f * Db(record->peak);
        record->hold = (flags & kVUMeterPeakHold) ? 0.5f * Db(record->hold) : record->peak;
    }
    if (flags & kVUMeterRms) {
        // The sum covers one frame, or all accumulated frames with useClientCount: ten frames of
        // 480 samples divide by 4800. A count of zero makes the divisor zero, which is reported as
        // no signal.
        double n = frameLength_;
        if (useClientCount) n *= static_cast<double>(client->FramesAccumulated());
        // The PCM factor is 32767 squared as the nearest float, which brings the mean square to
        // the range 0 to 1.
        const float divisor = pcm16_ ? static_cast<float>(n) * 1073676288.0f : static_cast<float>(n);
        record->sum = divisor == 0.0f ? kVUMeterNoSignal : 0.5f * Db(record->sum / divisor);
    }
    return hr;
}

bool CVUMeterServer::LevelsWithin(const VUMeterLevel& a, const VUMeterLevel& b, float threshold) const {
    // A zero threshold asks for exact equality, so the smallest change counts.
    if (threshold == 0.0f) return a.peak == b.peak && a.sum == b.sum;
    const float limit = pcm16_ ? threshold * 32767.0f : threshold * threshold;
    return std::fabs(a.peak - b.peak) <= limit &&
           std::fabs(a.sum - b.sum) / static_cast<float>(frameLength_) <= limit;
}

bool CVUMeterServer::IsNearClip(const VUMeterLevel& record) const {
    const float clip = pcm16_ ? 32729.285f : 0.998849f;
    return record.peak > clip || record.sum > clip;
}

// ---- level history ----

HRESULT CVUMeterServer::StartRecording(std::int32_t pagesPerBlock, std::int32_t framesPerEntry, const WCHAR* folder) {
    std::lock_guard main(main_);
    Touch();
    // While the channel count is zero, Start refuses with E_INVALIDARG, as an entry would have no
    // size.
    return history_.Start(pagesPerBlock, framesPerEntry, channels_, folder);
}

HRESULT CVUMeterServer::StopRecording() {
    std::lock_guard main(main_);
    Touch();
    const HRESULT hr = history_.Stop();
    // The recorder forgets its users on Stop, and this copy, which IsActive and Commit read
    // without a lock, has to follow.
    captureUsers_ = 0;
    return hr;
}

HRESULT CVUMeterServer::Rewind() {
    Touch();
    // Runs without main_ because the recorder has its own locks and may wait here for a block
    // being written.
    return history_.Rewind();
}

HRESULT CVUMeterServer::IsRecording() { return history_.Recording() ? S_OK : S_FALSE; }

HRESULT CVUMeterServer::GetChannelCount(std::int32_t* channels) {
    if (!channels) return E_POINTER;
    *channels = channels_;
    return S_OK;
}

HRESULT CVUMeterServer::GetEntryDuration(std::int64_t* duration) {
    if (!duration) return E_POINTER;
    *duration = history_.FramesPerEntry() * frameDuration_;
    return S_OK;
}

HRESULT CVUMeterServer::GetEntryCount(std::int64_t* count) {
    if (!count) return E_POINTER;
    std::lock_guard main(main_);
    *count = history_.EntriesWritten();
    return S_OK;
}

HRESULT CVUMeterServer::GetPagesPerBlock(std::int32_t* pages) {
    if (!pages) return E_INVALIDARG;
    *pages = history_.PagesPerBlock();
    return S_OK;
}

HRESULT CVUMeterServer::BeginCapture(std::int64_t* firstEntry) {
    std::lock_guard main(main_);
    Touch();
    const HRESULT hr = history_.BeginCapture(firstEntry);
    if (hr == S_OK) {
        captureUsers_ = history_.CaptureUsers();
        // With no wanted measure AddFrames returns before measuring, so a capture without clients
        // has to ask for the peak itself.
        if (wanted_.load(std::memory_order_relaxed) == 0) wanted_.store(kVUMeterPeak, std::memory_order_relaxed);
    }
    return hr;
}

HRESULT CVUMeterServer::EndCapture(std::int64_t* endEntry) {
    std::lock_guard main(main_);
    Touch();
    const HRESULT hr = history_.EndCapture(endEntry);
    // Copied even after S_FALSE, so the server's count matches the recorder's in each case.
    captureUsers_ = history_.CaptureUsers();
    return hr;
}

HRESULT CVUMeterServer::ReadEntries(std::int64_t first, std::int32_t count, float* buffer, std::int32_t* read) {
    Touch();
    // The read may wait for the disk, so main_ is not held and the recorder's locks do the
    // guarding.
    return history_.Read(first, count, buffer, read);
}

// Copies the buffered frames, oldest first. It takes no lock, so no producer or lookup may run
// meanwhile.
std::vector<CVUMeterFrame> CVUMeterServer::BufferedFramesForTest() const {
    std::vector<CVUMeterFrame> frames;
    const std::int32_t capacity = ring_.Capacity();
    std::int32_t index = ring_.Head();
    for (std::int32_t i = 0; i < ring_.Count(); ++i) {
        const CVUMeterSlot slot = ring_.At(index);
        frames.push_back({slot.start, {slot.levels.begin(), slot.levels.end()}});
        index = (index + 1) % capacity;
    }
    return frames;
}
