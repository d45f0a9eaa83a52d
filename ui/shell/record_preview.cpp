/*
 * Draws a recording in progress as a band of quads, one lane per channel, from peaks read anew at
 * each Draw. CreateGdiObjects must succeed before a waveform can appear, since it makes the pen
 * and brush and fetches the channel count and first sample. Draw clips the requested span to the
 * extent, turns it into peak indices, reads the peaks into the buffer shared by all previews and
 * reports how far it got. Stop or the destructor ends the use of the source.
 */
#include "ui/shell/record_preview.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/data/aud_layer.h"
#include "foundation/ui/drawing.h"
#include "interfaces/aud_config.h"
#include "interfaces/audio_record_source.h"
#include "platform/ui/gdi.h"
#include "platform/ui/system_info.h"
#include "ui/framework/controls/console_services.h"

namespace {

// The peaks every preview reads into. Only the user-interface thread uses it.
std::vector<float>& PeakBuffer() {
    static std::vector<float> buffer;
    return buffer;
}

// Entries per pixel of the virtual screen's width.
constexpr std::size_t kPeaksPerPixel = 32;
constexpr std::int64_t kRefTimePerSecond = 10'000'000;

// The input latency of the audio engine's current input device, in 100-ns units.
std::int64_t InputLatency() {
    IAudConfig* config = GetEngineConfig();
    if (!config)
        return 0;
    std::int32_t device = -1, ms = 0;
    std::int64_t latency = 0;
    // Any failing step leaves the latency at 0. One millisecond is 10,000 units of 100 ns, so 12
    // ms gives 120,000.
    if (SUCCEEDED(config->GetEnabledInputDevice(0, &device)) && device >= 0 &&
        SUCCEEDED(config->GetLatencyMsec(device, &ms)))
        latency = static_cast<std::int64_t>(ms) * 10000;
    config->Release();
    return latency;
}

}  // namespace

HRESULT InitRecordPreviewBuffer() {
    std::vector<float>& buffer = PeakBuffer();
    // A buffer that already exists keeps its size, even if a drawing has grown it.
    if (buffer.empty()) {
        const int width = std::max(0, GetSystemMetrics(SM_CXVIRTUALSCREEN));
        // A width of 1920 gives 1921 * 32 = 61,472 values. The extra pixel keeps the buffer
        // non-empty at width 0, because Draw takes an empty buffer to mean that only the shade can
        // be drawn.
        buffer.assign((static_cast<std::size_t>(width) + 1) * kPeaksPerPixel, 0.0f);
    }
    return S_OK;
}

HRESULT FreeRecordPreviewBuffer() {
    // Swapping with a temporary releases the memory; clear() would keep the capacity.
    std::vector<float>().swap(PeakBuffer());
    return S_OK;
}

std::size_t GetRecordPreviewBufferSize() { return PeakBuffer().size(); }

CRecordPreviewEvent::CRecordPreviewEvent(IAudioRecordSource* source, std::int32_t laneCount, std::int64_t start,
                                         std::int64_t length, BOOL compensateLatency, COLORREF colour)
    : m_start(start), m_length(length), m_source(source), m_laneCount(laneCount), m_colour(colour) {
    if (m_source)
        m_source->AddRef();
    if (compensateLatency)
        m_latency = InputLatency();
}

CRecordPreviewEvent::CRecordPreviewEvent(const CRecordPreviewEvent& other)
    : m_start(other.m_start),
      m_length(other.m_length),
      m_source(other.m_source),
      m_channels(other.m_channels),
      m_laneCount(other.m_laneCount),
      m_firstSample(other.m_firstSample),
      m_started(other.m_started),
      m_latency(other.m_latency),
      m_colour(other.m_colour) {
    // The copy's pen and brush are its own, made when it starts.
    if (m_source)
        m_source->AddRef();
}

CRecordPreviewEvent::~CRecordPreviewEvent() {
    if (m_source) {
        if (m_started)
            m_source->Stop(0, 0);
        m_source->Release();
    }
    // Draw puts the device context's old pen and brush back, so neither object is still selected
    // there when it is deleted.
    if (m_brush)
        ::DeleteObject(m_brush);
    if (m_pen)
        ::DeleteObject(m_pen);
}

HRESULT CRecordPreviewEvent::CreateGdiObjects(BOOL enable) {
    // 1 is a success code to SUCCEEDED, so a caller must compare with S_OK to know that the
    // picture started.
    if (!m_source || !enable || m_started)
        return 1;
    const COLORREF colour = GetColour();
    if (!m_pen)
        m_pen = ::CreatePen(PS_SOLID, 1, colour);
    if (!m_brush)
        m_brush = ::CreateSolidBrush(colour);
    std::int32_t channels = 0;
    // On a failure here or below, m_started stays FALSE and the call can be repeated; the pen and
    // brush already made are reused.
    HRESULT hr = m_source->GetChannelCount(&channels);
    if (hr != S_OK)
        return hr;
    m_channels = channels;
    if (m_laneCount == 0)
        m_laneCount = channels;
    hr = m_source->GetFirstSample(&m_firstSample);
    if (hr != S_OK)
        return hr;
    m_started = TRUE;
    return S_OK;
}

HRESULT CRecordPreviewEvent::Stop() {
    if (!m_source || !m_started)
        return 1;
    const HRESULT hr = m_source->Stop(0, 0);
    // After a failed stop the preview still counts as started, so the destructor tries once more.
    if (hr == S_OK)
        m_started = FALSE;
    return hr;
}

HRESULT CRecordPreviewEvent::SetExtent(std::int64_t start, std::int64_t length) {
    m_start = start;
    m_length = length;
    return S_OK;
}

COLORREF CRecordPreviewEvent::GetColour() const {
    // Black is also 0 as a COLORREF, so it cannot be chosen as the picture's own colour.
    return m_colour != 0 ? m_colour : GetColorFromTable(kWaveColour);
}

std::int64_t CRecordPreviewEvent::GetPeakPeriod() const { return m_source ? m_source->GetPeakPeriod() : 0; }

HRESULT CRecordPreviewEvent::Draw(HDC dc, const RECT& rect, const CXTime& fromTime, const CXTime& toTime,
                                  CXTime* end) {
    // Set first, so that the early returns for a bad span or for nothing to read leave a defined
    // value.
    if (end)
        *end = fromTime;
    std::vector<float>& buffer = PeakBuffer();
    const std::int64_t period = GetPeakPeriod();
    // A period of 0 has no peaks to place: the picture is the shade, as before any data.
    if (!m_source || buffer.empty() || m_source->HasNoData() || period <= 0) {
        CShadeOverlay shade(dc, 32, 32, 0, 0, 2, 128, GetColorFromTable(kShadeColour));
        shade.Draw(dc, &rect);
        if (end)
            *end = toTime;
        return S_OK;
    }

    ITimeConvert* converter = fromTime.GetConverter() ? fromTime.GetConverter() : toTime.GetConverter();
    std::int64_t from = fromTime.GetTicks64();
    std::int64_t to = toTime.GetTicks64();
    // With start 1000 and length 500, a request for 800..1700 becomes 1000..1500.
    from = std::min(std::max(from, m_start), m_start + m_length - 1);
    to = std::min(to, m_start + m_length);
    if (to < m_start)
        return E_INVALIDARG;

    // Peaks lie a fixed time apart, so the tick positions are converted to 100-ns time before
    // dividing by the period.
    const std::int64_t startRt = CXTime(converter, m_start).GetRefTime();
    const std::int64_t fromRt = CXTime(converter, from).GetRefTime();
    const std::int64_t toRt = CXTime(converter, to).GetRefTime();
    const std::int64_t first = (m_latency - startRt + fromRt) / period;
    const std::int64_t last = (toRt - startRt) / period;
    // The span does not reach a further peak yet: nothing is read and *end stays at fromTime.
    if (last <= first)
        return S_OK;

    const std::int64_t channels = std::max<std::int32_t>(m_channels, 1);
    // Without latency, a period of 10 ms and a span of 50 to 200 ms after the start give first 5,
    // last 20 and 17 peaks, numbers 4 to 20. The buffer gets room for one more, which the doubled
    // first peak needs.
    const std::int64_t wanted = first == 0 ? last + 1 : (last - first) + 2;
    const std::size_t needed = static_cast<std::size_t>(channels * (wanted + 1));
    if (buffer.size() < needed)
        buffer.resize(needed, 0.0f);
    std::int32_t delivered = 0;
    HRESULT hr = S_OK;
    std::int64_t peaks = 0;
    if (first == 0) {
        // The picture starts at the recording's start: the first peak stands at both ends of
        // the first step.
        hr = m_source->ReadPeaks(m_firstSample, static_cast<std::int32_t>(wanted), buffer.data() + channels,
                                 &delivered);
        if (delivered > 0)
            std::copy_n(buffer.data() + channels, channels, buffer.data());
        peaks = delivered + 1;
    } else {
        // Reading begins one peak early so that the left edge has a value to join to; peak n then
        // ends its step at the same place as in the other branch.
        hr = m_source->ReadPeaks(m_firstSample + first - 1, static_cast<std::int32_t>(wanted), buffer.data(),
                                 &delivered);
        peaks = delivered;
    }

    // A quad joins two neighbouring peaks, so a single one draws nothing.
    if (peaks >= 2 && toRt > fromRt) {
        const int width = rect.right - rect.left;
        // Pixels per peak: 10 ms peaks over a 150 ms span in 300 pixels stand 20 pixels apart.
        const double step = static_cast<double>(period) * width / static_cast<double>(toRt - fromRt);
        const std::int32_t lanes = std::max<std::int32_t>(m_laneCount, 1);
        const int laneHeight = (rect.bottom - rect.top) / lanes;
        const HGDIOBJ oldPen = ::SelectObject(dc, m_pen);
        const HGDIOBJ oldBrush = ::SelectObject(dc, m_brush);
        // Lanes beyond the channel count stay empty, and channels beyond the lane count are not
        // drawn.
        const std::int64_t drawn = std::min<std::int64_t>(lanes, channels);
        for (std::int64_t c = 0; c < drawn; ++c) {
            const int centre = rect.top + static_cast<int>(c) * laneHeight + laneHeight / 2;
            POINT previousTop{}, previousBottom{};
            for (std::int64_t i = 0; i < peaks; ++i) {
                const int x = rect.left + static_cast<int>(std::lround(static_cast<double>(i) * step));
                // The channels are interleaved: all values of peak i stand together, channel c at
                // offset c.
                const float value = buffer[static_cast<std::size_t>(i * channels + c)];
                // In a lane 40 pixels high, a value of 0.5 reaches 10 pixels either side of the
                // centre. The min and max below keep top above bottom for a negative value too.
                const int half = static_cast<int>(std::lround(laneHeight / 2.0 * value));
                const POINT top{x, std::min(centre - half, centre + half)};
                const POINT bottom{x, std::max(centre - half, centre + half)};
                if (i > 0) {
                    const POINT quad[4] = {previousTop, top, bottom, previousBottom};
                    ::Polygon(dc, quad, 4);
                }
                previousTop = top;
                previousBottom = bottom;
            }
        }
        ::SelectObject(dc, oldBrush);
        ::SelectObject(dc, oldPen);
    }

    if (end) {
        CXTime reached(converter, from);
        CXTime span;
        span.SetConverter(converter);
        // At a rate of 10,000,000 per second one sample is one 100-ns unit, so the span can be
        // given as peak steps times the period. It is added to the clipped start, and the result
        // is capped at the clipped end.
        span.SetSamples((peaks - 1) * period, static_cast<std::uint32_t>(kRefTimePerSecond));
        reached += span;
        reached.MakeTicks();
        *end = reached.GetTicks64() < to ? reached : CXTime(converter, to);
    }
    // The read's status is returned even though the peaks that did arrive have been drawn.
    return hr;
}
