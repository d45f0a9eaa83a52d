/*
 * Implements a filter with one input and one output pin that changes the length and pitch of audio
 * with Rubber Band and reports the pitch of its input with aubio. The input pin hands each sample
 * to Process, which splits it into channels, analyses it, stretches or copies it into a pending
 * queue and delivers from there through the output pin on the same thread. A run starts with the
 * first buffer, on a copy of the settings, and ends at end of stream, flush or stop. The control
 * methods and the streaming code use separate locks, so settings can change while a run is under
 * way without affecting it.
 */
#include "audio/plugins/offline/pitch_time_component.h"

#include <aubio/aubio.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "audio/plugins/offline/offline_graph.h"
#include "platform/com/class_registry.h"
#include "platform/media/base_filter.h"
#include "platform/media/mem_allocator.h"

using platform::com::ComPtr;

namespace {

// The detectors an algorithm index chooses from (index modulo their count;
// 0 is the default, YIN, whose confidence also holds for pure tones).
constexpr const char* kPitchMethods[] = {"yin", "yinfast", "yinfft", "mcomb", "fcomb", "schmitt", "specacf"};
constexpr std::int32_t kPitchMethodCount = sizeof(kPitchMethods) / sizeof(kPitchMethods[0]);
// Analysis window and step in frames: a window holds several periods of the
// lowest pitch worth finding (about 40 Hz at 44.1 kHz).
constexpr std::uint32_t kPitchWindow = 2048;
constexpr std::uint32_t kPitchStep = 512;
// Frames handed to the stretcher at a time.
constexpr std::size_t kStretchChunk = 1024;
constexpr std::int32_t kOutputBuffers = 2;

// Objects made by aubio's own constructors must go back through its matching functions, not
// through delete; these two let unique_ptr do that.
struct AubioPitchDeleter {
    void operator()(aubio_pitch_t* p) const { del_aubio_pitch(p); }
};
struct FvecDeleter {
    void operator()(fvec_t* v) const { del_fvec(v); }
};

class CPitchTimeComponent;

// Receiving side: checks the format and passes samples, end of stream and flushes on to the
// component, which does the work.
class CPitchTimeInput final : public CBaseInputPin {
public:
    CPitchTimeInput(CPitchTimeComponent* c, std::recursive_mutex* lock, HRESULT* status);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;

private:
    // Plain pointer without a reference. The pin is a member of the component, so it cannot
    // outlive it, and a counted pointer would keep the component alive for ever.
    CPitchTimeComponent* m_c;
};

// Sending side: offers and accepts just the input's format, so the input has to be connected
// first.
class CPitchTimeOutput final : public CBaseOutputPin {
public:
    CPitchTimeOutput(CPitchTimeComponent* c, std::recursive_mutex* lock, HRESULT* status);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT InitAllocator(IMemAllocator** allocator) override;

private:
    CPitchTimeComponent* m_c;
};

// What a run was started with.
struct PitchTimeSettings {
    double ratio = 1.0;
    double semitones = 0.0;
    std::int32_t mode = kPitchTimeProcessOnly;
    std::int32_t algorithm = 0;
    IPitchAdviseSink* sink = nullptr;
    double lowHz = 0.0;
    double highHz = 0.0;
    std::int32_t flags = 0;
};

// Both pins are members, and one reference count covers the filter face and the control face.
// Where the stream lock and the settings lock are both needed, the stream lock is taken first, as
// in BeginRun; the setters take the settings lock alone.
class CPitchTimeComponent final : public CBaseFilter, public IPitchTimeControl {
public:
    CPitchTimeComponent()
        : CBaseFilter("CPitchTimeComponent", &m_filterLock, CLSID_PitchTimeComponent),
          m_in(this, &m_filterLock, &m_status),
          m_out(this, &m_filterLock, &m_status) {}

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (riid == platform::com::uuidof<IPitchTimeControl>()) {
            *out = static_cast<IPitchTimeControl*>(this);
            AddRef();
            return S_OK;
        }
        return CBaseFilter::QueryInterface(riid, out);
    }
    // Both bases declare the counting methods, so these overrides send either face to the single
    // count in CBaseFilter.
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override {
        return n == 0 ? static_cast<CBasePin*>(&m_in) : n == 1 ? &m_out : nullptr;
    }
    // The base stop runs without the stream lock. Taking the lock afterwards waits for a Process
    // or Finish on another thread to leave before the buffers and engines they use are destroyed.
    HRESULT Stop() override {
        const HRESULT hr = CBaseFilter::Stop();
        std::lock_guard hold(m_streamLock);
        EndRun();
        return hr;
    }

    // ---- control face ----
    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT SetTimeRatio(double ratio) override {
        // Written as a negated comparison so that NaN is refused as well; zero, negative and
        // infinite ratios fail too.
        if (!(ratio > 0.0) || !std::isfinite(ratio))
            return E_INVALIDARG;
        std::lock_guard hold(m_settingsLock);
        m_settings.ratio = ratio;
        return S_OK;
    }
    HRESULT GetTimeRatio(double* ratio) override {
        if (ratio == nullptr)
            return E_POINTER;
        std::lock_guard hold(m_settingsLock);
        *ratio = m_settings.ratio;
        return S_OK;
    }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT Reserved14() override { return E_NOTIMPL; }
    HRESULT Reserved15() override { return E_NOTIMPL; }
    HRESULT SetMode(std::int32_t mode) override {
        if (mode != kPitchTimeProcessOnly && mode != kPitchTimeAnalyse)
            return E_INVALIDARG;
        // Like the other setters, this changes only the stored settings. A run under way keeps its
        // own copy, and the new value counts from the next run.
        std::lock_guard hold(m_settingsLock);
        m_settings.mode = mode;
        return S_OK;
    }
    HRESULT GetMode(std::int32_t* mode) override {
        if (mode == nullptr)
            return E_POINTER;
        std::lock_guard hold(m_settingsLock);
        *mode = m_settings.mode;
        return S_OK;
    }
    // Takes any number, negative ones included, because BeginRun brings it into the range of the
    // method table.
    HRESULT SetAlgorithm(std::int32_t algorithm) override {
        std::lock_guard hold(m_settingsLock);
        m_settings.algorithm = algorithm;
        return S_OK;
    }
    HRESULT GetAlgorithm(std::int32_t* algorithm) override {
        if (algorithm == nullptr)
            return E_POINTER;
        std::lock_guard hold(m_settingsLock);
        *algorithm = m_settings.algorithm;
        return S_OK;
    }
    HRESULT SetPitchShift(double semitones) override {
        // The finite test is needed on its own, since a comparison with NaN is false and would let
        // it through. 48 semitones are four octaves, so the pitch factor stays between 1/16 and
        // 16.
        if (!std::isfinite(semitones) || std::fabs(semitones) > 48.0)
            return E_INVALIDARG;
        std::lock_guard hold(m_settingsLock);
        m_settings.semitones = semitones;
        return S_OK;
    }
    HRESULT GetPitchShift(double* semitones) override {
        if (semitones == nullptr)
            return E_POINTER;
        std::lock_guard hold(m_settingsLock);
        *semitones = m_settings.semitones;
        return S_OK;
    }
    HRESULT SetResultSink(void* sink) override {
        std::lock_guard hold(m_settingsLock);
        // The void pointer must have been made from an IPitchAdviseSink pointer, because this cast
        // adjusts nothing. No reference is taken, so the caller has to keep the sink alive for as
        // long as runs use it.
        m_settings.sink = static_cast<IPitchAdviseSink*>(sink);
        return S_OK;
    }
    HRESULT GetResultSink(void** sink) override {
        if (sink == nullptr)
            return E_POINTER;
        std::lock_guard hold(m_settingsLock);
        *sink = m_settings.sink;
        return S_OK;
    }
    // Zero for either limit leaves that side of the range open, as the range test in Analyse
    // shows.
    HRESULT SetAnalysisParams(double lowHz, double highHz) override {
        if (!std::isfinite(lowHz) || !std::isfinite(highHz) || lowHz < 0.0 || highHz < 0.0)
            return E_INVALIDARG;
        std::lock_guard hold(m_settingsLock);
        m_settings.lowHz = lowHz;
        m_settings.highHz = highHz;
        return S_OK;
    }
    HRESULT GetAnalysisParams(double* lowHz, double* highHz) override {
        if (lowHz == nullptr || highHz == nullptr)
            return E_POINTER;
        std::lock_guard hold(m_settingsLock);
        *lowHz = m_settings.lowHz;
        *highHz = m_settings.highHz;
        return S_OK;
    }
    HRESULT Initialise(std::int32_t flags) override {
        // Any bit other than the two known flags refuses the whole call and leaves the stored
        // flags as they were.
        if ((flags & ~(kPitchTimeFinerEngine | kPitchTimeKeepFormants)) != 0)
            return E_INVALIDARG;
        std::lock_guard hold(m_settingsLock);
        m_settings.flags = flags;
        return S_OK;
    }

    // ---- streaming (the delivering thread) ----
    const WAVEFORMATEX* InputFormat() const { return m_in.CurrentMediaType().WaveFormat(); }
    const CMediaType& InputType() const { return m_in.CurrentMediaType(); }

    // Takes one buffer through the whole chain before it returns. The stream lock is held
    // throughout, so calls to the sink and deliveries downstream happen under it.
    HRESULT Process(const BYTE* data, std::int32_t bytes) {
        std::lock_guard hold(m_streamLock);
        // The run starts here and not when the filter is started, so format and settings are those
        // in force at the first buffer. After a failure m_running stays false and the next buffer
        // tries again.
        if (!m_running) {
            const HRESULT hr = BeginRun();
            if (FAILED(hr))
                return hr;
        }
        // Whole frames only; odd bytes at the end are left out. A 65536-byte buffer of stereo
        // float has 8 bytes a frame and gives 8192 frames.
        const std::int32_t frames = bytes / m_blockAlign;
        if (frames <= 0)
            return S_OK;
        Deinterleave(data, frames);
        m_inFrames += frames;
        // The detector sees the input before any stretching, so the reported pitch is that of the
        // original audio whatever ratio and shift are set.
        if (m_detector)
            Analyse(frames);
        if (m_stretcher) {
            // The stretcher was promised at most kStretchChunk frames a call, so 8192 frames go in
            // as eight calls of 1024.
            for (std::int32_t done = 0; done < frames;) {
                const std::int32_t n = std::min<std::int32_t>(frames - done, kStretchChunk);
                Stretch(done, n, false);
                done += n;
            }
        } else {
            for (std::int32_t c = 0; c < m_channels; ++c)
                m_pending[c].insert(m_pending[c].end(), m_planar[c].begin(),
                                    m_planar[c].begin() + frames);
        }
        return DeliverPending(false);
    }

    // Ends the stream: the stretcher is flushed, the rest is delivered, and only then does end of
    // stream go downstream. If that delivery fails, its status is returned and no end of stream is
    // sent. Without a run, as when no buffer came, end of stream is still passed on.
    HRESULT Finish() {
        std::lock_guard hold(m_streamLock);
        HRESULT hr = S_OK;
        if (m_running) {
            if (m_stretcher)
                Stretch(0, 0, true);
            hr = DeliverPending(true);
        }
        // Done on failure too, so that the next buffer starts a new run with fresh counters and
        // settings.
        EndRun();
        if (FAILED(hr))
            return hr;
        return m_out.IsConnected() ? m_out.DeliverEndOfStream() : S_OK;
    }

    void Flush() {
        std::lock_guard hold(m_streamLock);
        EndRun();
    }

    CPitchTimeOutput& Out() { return m_out; }

private:
    ~CPitchTimeComponent() override = default;

    // Prepares all state of a run under the stream lock that Process holds. m_running is set last,
    // so a failed start does not count as a run; whatever it left behind is replaced by the next
    // start or dropped by EndRun.
    HRESULT BeginRun() {
        const WAVEFORMATEX* format = InputFormat();
        if (format == nullptr || format->nChannels < 1 || format->nBlockAlign == 0)
            return VFW_E_NOT_CONNECTED;
        {
            // Copied in one go under the lock, so the run sees a consistent set and the streaming
            // code needs no settings lock afterwards. A sink may therefore call the setters from
            // inside OnPitch without blocking on that lock.
            std::lock_guard hold(m_settingsLock);
            m_run = m_settings;
        }
        m_channels = format->nChannels;
        m_rate = format->nSamplesPerSec;
        m_blockAlign = format->nBlockAlign;
        m_isFloat = format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
        m_planar.assign(m_channels, {});
        m_pending.assign(m_channels, {});
        m_inFrames = 0;
        m_outFrames = 0;
        m_reporting = true;
        m_detector.reset();
        m_stretcher.reset();
        if (m_run.mode == kPitchTimeAnalyse && m_run.sink != nullptr) {
            // C++ keeps the sign of the dividend, so negative values are shifted up: 9 gives 2
            // (yinfft), and -3 gives -3 and then 4 (fcomb).
            std::int32_t index = m_run.algorithm % kPitchMethodCount;
            if (index < 0)
                index += kPitchMethodCount;
            m_detector.reset(new_aubio_pitch(kPitchMethods[index], kPitchWindow, kPitchStep, m_rate));
            m_step.reset(new_fvec(kPitchStep));
            m_found.reset(new_fvec(1));
            if (!m_detector || !m_step || !m_found)
                return E_OUTOFMEMORY;
            // The range test and the period in Analyse both need the result in hertz.
            aubio_pitch_set_unit(m_detector.get(), "Hz");
            m_stepFill = 0;
        }
        // With ratio 1 and no shift there is no stretcher, and a null m_stretcher is what makes
        // Process and DeliverPending pass the audio through unchanged.
        if (m_run.ratio != 1.0 || m_run.semitones != 0.0) {
            using RB = RubberBand::RubberBandStretcher;
            RB::Options options = RB::OptionProcessRealTime | RB::OptionPitchHighQuality;
            options |= (m_run.flags & kPitchTimeFinerEngine) ? RB::OptionEngineFiner : RB::OptionEngineFaster;
            if (m_run.flags & kPitchTimeKeepFormants)
                options |= RB::OptionFormantPreserved;
            // The pitch goes in as a frequency factor: 12 semitones give 2.0, -12 give 0.5, and 7
            // give about 1.498.
            m_stretcher = std::make_unique<RB>(m_rate, static_cast<std::size_t>(m_channels), options,
                                               m_run.ratio, std::pow(2.0, m_run.semitones / 12.0));
            // Has to be set before the first process call, which the lead-in below already makes.
            m_stretcher->setMaxProcessSize(kStretchChunk);
            // Lead-in silence so that the first frames come out whole; the
            // delay it leaves is dropped from the front of the output.
            const std::size_t pad = m_stretcher->getPreferredStartPad();
            std::vector<std::vector<float>> zeros(m_channels, std::vector<float>(kStretchChunk, 0.0f));
            std::vector<const float*> in(m_channels);
            // The padding keeps to the same chunk limit: a pad of 2500 frames would go in as 1024,
            // 1024 and 452. It is not added to m_inFrames, so it does not lengthen the target in
            // DeliverPending.
            for (std::size_t done = 0; done < pad;) {
                const std::size_t n = std::min(pad - done, kStretchChunk);
                for (std::int32_t c = 0; c < m_channels; ++c)
                    in[c] = zeros[c].data();
                m_stretcher->process(in.data(), n, false);
                done += n;
            }
            m_skip = static_cast<std::int64_t>(m_stretcher->getStartDelay());
        }
        m_running = true;
        return S_OK;
    }

    // Can be called without a run and more than once. The counters are left alone, as BeginRun
    // sets them again. Callers hold the stream lock.
    void EndRun() {
        m_running = false;
        m_stretcher.reset();
        m_detector.reset();
        m_step.reset();
        m_found.reset();
        m_pending.clear();
        m_planar.clear();
    }

    // Fills m_planar with one float vector for each channel, sized to exactly this buffer. What is
    // not float is read as 16-bit PCM, the only other kind the input pin accepts.
    void Deinterleave(const BYTE* data, std::int32_t frames) {
        for (std::int32_t c = 0; c < m_channels; ++c)
            m_planar[c].resize(static_cast<std::size_t>(frames));
        if (m_isFloat) {
            const auto* f = reinterpret_cast<const float*>(data);
            for (std::int32_t i = 0; i < frames; ++i)
                for (std::int32_t c = 0; c < m_channels; ++c)
                    m_planar[c][i] = f[i * m_channels + c];
        } else {
            for (std::int32_t i = 0; i < frames; ++i)
                for (std::int32_t c = 0; c < m_channels; ++c) {
                    std::int16_t s;
                    std::memcpy(&s, data + 2 * (i * m_channels + c), 2);
                    // Dividing by 32768 maps the samples to -1.0 up to just below 1.0. Interleave
                    // multiplies by the same number, so unstretched 16-bit audio comes out with
                    // the values it went in with.
                    m_planar[c][i] = static_cast<float>(s) / 32768.0f;
                }
        }
    }

    // The mono mix of the new frames, step by step through the detector.
    void Analyse(std::int32_t frames) {
        for (std::int32_t i = 0; i < frames && m_reporting; ++i) {
            float v = 0.0f;
            for (std::int32_t c = 0; c < m_channels; ++c)
                v += m_planar[c][i];
            // Averaging the channels keeps the mix within the range of the input. m_stepFill
            // carries over between buffers: 700 frames complete one step of 512 and leave 188 for
            // the next buffer. A rest shorter than a step at the end of the run is not analysed.
            m_step->data[m_stepFill++] = v / static_cast<float>(m_channels);
            if (m_stepFill < kPitchStep)
                continue;
            m_stepFill = 0;
            aubio_pitch_do(m_detector.get(), m_step.get(), m_found.get());
            const double hz = m_found->data[0];
            double confidence = aubio_pitch_get_confidence(m_detector.get());
            // A confidence that is not finite becomes 0, because clamp alone would let NaN through
            // to the sink.
            confidence = std::clamp(std::isfinite(confidence) ? confidence : 0.0, 0.0, 1.0);
            std::int32_t period = 0;
            // A limit of 0 is no limit. With 80 and 1000 Hz, 440 Hz passes, while 60 Hz is
            // reported as no pitch.
            const bool inRange = hz > 0.0 && (m_run.lowHz <= 0.0 || hz >= m_run.lowHz) &&
                                 (m_run.highHz <= 0.0 || hz <= m_run.highHz);
            // The period is in frames, rounded to the nearest: 440 Hz at 44100 gives 100.23 and so
            // 100.
            if (inRange)
                period = static_cast<std::int32_t>(std::lround(m_rate / hz));
            // The sink is called for every completed step, with period 0 and confidence 0 where no
            // pitch was accepted, so the number of calls tells the position: call k ends at frame
            // 512 x k. A nonzero answer ends the analysis for the rest of this run, while the
            // audio goes on.
            if (m_run.sink->OnPitch(period, period > 0 ? confidence : 0.0) != 0)
                m_reporting = false;
        }
    }

    // Frames [first, first + n) of the planar input into the stretcher, and
    // what it has ready out of it.
    void Stretch(std::int32_t first, std::int32_t n, bool final) {
        std::vector<const float*> in(m_channels);
        for (std::int32_t c = 0; c < m_channels; ++c)
            in[c] = m_planar.empty() || m_planar[c].empty() ? nullptr : m_planar[c].data() + first;
        if (n > 0 || final) {
            std::vector<float> none(1, 0.0f);
            // The final call brings no frames, but the stretcher still gets a valid pointer for
            // each channel.
            if (n == 0)
                for (auto& p : in)
                    p = none.data();
            m_stretcher->process(in.data(), static_cast<std::size_t>(n), final);
        }
        std::vector<float*> out(m_channels);
        // Asked again after each retrieve, because reading can make more output ready. Zero and
        // the negative value that marks a finished stretcher both end the loop.
        for (int avail = m_stretcher->available(); avail > 0; avail = m_stretcher->available()) {
            std::vector<std::vector<float>> got(m_channels, std::vector<float>(avail));
            for (std::int32_t c = 0; c < m_channels; ++c)
                out[c] = got[c].data();
            const std::size_t n2 = m_stretcher->retrieve(out.data(), static_cast<std::size_t>(avail));
            // The start delay can span several batches. With 1500 frames to skip and batches of
            // 1024, the first is dropped whole, the second loses 476 and keeps 548, and later ones
            // are kept entirely.
            const std::size_t drop = static_cast<std::size_t>(std::min<std::int64_t>(m_skip, n2));
            m_skip -= static_cast<std::int64_t>(drop);
            for (std::int32_t c = 0; c < m_channels; ++c)
                m_pending[c].insert(m_pending[c].end(), got[c].begin() + drop, got[c].begin() + n2);
        }
    }

    // Sends what is pending. A stretched run sends no more than
    // round(input x ratio) frames; at the end it fills up to that length.
    HRESULT DeliverPending(bool final) {
        // limit and m_outFrames both count frames from the start of the run, and m_pending starts
        // at frame m_outFrames.
        std::int64_t limit = m_outFrames + static_cast<std::int64_t>(m_pending.empty() ? 0 : m_pending[0].size());
        if (m_stretcher) {
            const std::int64_t target = std::llround(static_cast<double>(m_inFrames) * m_run.ratio);
            if (final) {
                // Cuts or fills the queue to exactly what is owed. For 10000 frames at ratio 1.5
                // the target is 15000; with 14200 sent and 300 pending, the queue grows to 800,
                // the last 500 of them silence.
                for (auto& p : m_pending)
                    p.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, target - m_outFrames)), 0.0f);
                limit = target;
            } else {
                // Output beyond the target waits in the queue: after 8192 input frames at ratio
                // 1.5 the target is 12288, so of 13000 ready frames 712 stay for a later call.
                limit = std::min(limit, target);
            }
        }
        // An analysis needs no output connection; the audio is then dropped so that the queue does
        // not grow with the clip.
        if (!m_out.IsConnected()) {
            for (auto& p : m_pending)
                p.clear();
            return S_OK;
        }
        std::size_t sent = 0;
        HRESULT hr = S_OK;
        while (m_outFrames < limit) {
            IMediaSample* sample = nullptr;
            hr = m_out.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(hr))
                break;
            BYTE* dst = nullptr;
            sample->GetPointer(&dst);
            const std::int64_t room = sample->GetSize() / m_blockAlign;
            // The downstream buffer sets the size of each delivery, so one call may send several
            // samples, the last of them partly filled.
            const std::int32_t n = static_cast<std::int32_t>(std::min(room, limit - m_outFrames));
            Interleave(sent, n, dst);
            sample->SetActualDataLength(n * m_blockAlign);
            hr = m_out.Deliver(sample);
            // Gives back the reference that came with GetDeliveryBuffer, whether or not the
            // delivery succeeded; without this the pool would run out of buffers.
            sample->Release();
            sent += static_cast<std::size_t>(n);
            m_outFrames += n;
            if (FAILED(hr))
                break;
        }
        // Removes what was sent from the front, so that the queue again starts at frame
        // m_outFrames.
        for (auto& p : m_pending)
            p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(std::min(sent, p.size())));
        return FAILED(hr) ? hr : S_OK;
    }

    void Interleave(std::size_t first, std::int32_t n, BYTE* dst) const {
        if (m_isFloat) {
            auto* f = reinterpret_cast<float*>(dst);
            for (std::int32_t i = 0; i < n; ++i)
                for (std::int32_t c = 0; c < m_channels; ++c)
                    f[i * m_channels + c] = m_pending[c][first + i];
        } else {
            for (std::int32_t i = 0; i < n; ++i)
                for (std::int32_t c = 0; c < m_channels; ++c) {
                    // Stretching can overshoot full scale, and even 1.0 becomes 32768, one more
                    // than 16 bits can hold. The clamp makes that 32767, where a bare cast could
                    // not represent it.
                    const float v = std::nearbyint(m_pending[c][first + i] * 32768.0f);
                    const auto s = static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
                    std::memcpy(dst + 2 * (i * m_channels + c), &s, 2);
                }
        }
    }

    // The lock and the status stand before the pins because members are initialised in this order
    // and the pins' constructors are given the addresses of both.
    std::recursive_mutex m_filterLock;
    HRESULT m_status = S_OK;
    CPitchTimeInput m_in;
    CPitchTimeOutput m_out;

    std::mutex m_settingsLock;
    PitchTimeSettings m_settings;

    // Guards everything below it, which belongs to the current run.
    std::recursive_mutex m_streamLock;
    PitchTimeSettings m_run;
    bool m_running = false;
    std::int32_t m_channels = 0;
    std::uint32_t m_rate = 0;
    std::int32_t m_blockAlign = 0;
    bool m_isFloat = false;
    std::int64_t m_inFrames = 0;
    std::int64_t m_outFrames = 0;
    std::int64_t m_skip = 0;
    std::vector<std::vector<float>> m_planar;
    std::vector<std::vector<float>> m_pending;
    std::unique_ptr<aubio_pitch_t, AubioPitchDeleter> m_detector;
    std::unique_ptr<fvec_t, FvecDeleter> m_step;
    std::unique_ptr<fvec_t, FvecDeleter> m_found;
    std::uint32_t m_stepFill = 0;
    bool m_reporting = true;
    std::unique_ptr<RubberBand::RubberBandStretcher> m_stretcher;
};

CPitchTimeInput::CPitchTimeInput(CPitchTimeComponent* c, std::recursive_mutex* lock, HRESULT* status)
    : CBaseInputPin("CPitchTimeInput", c, lock, status, u"In"), m_c(c) {}

HRESULT CPitchTimeInput::CheckMediaType(const CMediaType* type) {
    const HRESULT hr = CheckOfflineAudioType(type);
    if (FAILED(hr))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX* w = type->WaveFormat();
    // One or two channels only. A zero rate is refused, as the detector, the stretcher and the
    // period are all worked out from it.
    return w->nChannels >= 1 && w->nChannels <= 2 && w->nSamplesPerSec > 0 ? S_OK
                                                                           : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CPitchTimeInput::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Tests for S_OK and not just for failure, so a success code such as S_FALSE, with which a pin
    // turns a sample away while flushing, also keeps the sample from being processed.
    if (hr != S_OK)
        return hr;
    BYTE* data = nullptr;
    if (FAILED(hr = sample->GetPointer(&data)))
        return hr;
    return m_c->Process(data, sample->GetActualDataLength());
}

HRESULT CPitchTimeInput::EndOfStream() {
    return m_c->Finish();
}

HRESULT CPitchTimeInput::BeginFlush() {
    const HRESULT hr = CBaseInputPin::BeginFlush();
    // Drops the run with its queued audio, so nothing from before the flush is delivered later. It
    // waits for a Process on another thread to finish.
    m_c->Flush();
    return hr;
}

CPitchTimeOutput::CPitchTimeOutput(CPitchTimeComponent* c, std::recursive_mutex* lock, HRESULT* status)
    : CBaseOutputPin("CPitchTimeOutput", c, lock, status, u"Out"), m_c(c) {}

// The output carries the input's format exactly.
HRESULT CPitchTimeOutput::CheckMediaType(const CMediaType* type) {
    const WAVEFORMATEX* in = m_c->InputFormat();
    if (in == nullptr || FAILED(CheckOfflineAudioType(type)))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX* w = type->WaveFormat();
    return w->wFormatTag == in->wFormatTag && w->wBitsPerSample == in->wBitsPerSample &&
                   w->nChannels == in->nChannels && w->nSamplesPerSec == in->nSamplesPerSec
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CPitchTimeOutput::GetMediaType(int position, CMediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    // Just one type is offered, the input's own, at position 0.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (m_c->InputFormat() == nullptr)
        return VFW_E_NOT_CONNECTED;
    *type = m_c->InputType();
    return S_OK;
}

HRESULT CPitchTimeOutput::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // Raises the request and never lowers it, so a receiving pin that asks for more or larger
    // buffers gets them.
    request->cBuffers = std::max<LONG>(request->cBuffers, kOutputBuffers);
    request->cbBuffer = std::max<LONG>(request->cbBuffer, kOfflineBufferBytes);
    ALLOCATOR_PROPERTIES got{};
    const HRESULT hr = allocator->SetProperties(request, &got);
    if (FAILED(hr))
        return hr;
    const WAVEFORMATEX* in = m_c->InputFormat();
    // The allocator may grant less than was asked. A buffer must hold at least one frame, or the
    // loop in DeliverPending would send empty samples without ever advancing.
    return in != nullptr && got.cbBuffer >= in->nBlockAlign ? S_OK : E_FAIL;
}

HRESULT CPitchTimeOutput::InitAllocator(IMemAllocator** allocator) {
    if (allocator == nullptr)
        return E_POINTER;
    *allocator = CMemAllocator::Create();
    return *allocator ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreatePitchTimeInstance(IUnknown* outer, REFIID riid, void** out) {
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    IUnknown* component = CreatePitchTimeComponent();
    if (component == nullptr)
        return E_OUTOFMEMORY;
    // The query takes its own reference, and the creator's is then given up. If the interface is
    // not supported, that release destroys the component.
    const HRESULT hr = component->QueryInterface(riid, out);
    component->Release();
    return hr;
}

}  // namespace

IUnknown* CreatePitchTimeComponent() {
    auto* c = new (std::nothrow) CPitchTimeComponent();
    // The cast goes by way of IBaseFilter because the class reaches IUnknown through both of its
    // bases and a direct conversion would be ambiguous.
    return c != nullptr ? static_cast<IBaseFilter*>(c) : nullptr;
}

// Puts the class factory into the process's class registry, or takes it out when `on` is false.
HRESULT RegisterPitchTimeComponent(bool on) {
    if (!on)
        return platform::com::RevokeClassFactory(CLSID_PitchTimeComponent);
    ComPtr<platform::com::ClassFactory> factory =
        platform::com::MakeComObject<platform::com::ClassFactory>(&CreatePitchTimeInstance);
    if (!factory)
        return E_OUTOFMEMORY;
    return platform::com::RegisterClassFactory(CLSID_PitchTimeComponent, factory.Get());
}
