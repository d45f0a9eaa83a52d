/*
 * Changes the level or the frame order of audio one buffer at a time. The fade works out its gain
 * from the buffer's position within the context's range, so it keeps nothing between buffers.
 * Normalising needs two passes over the same range: the first records a peak per clip in Begin,
 * the second looks that peak up in Begin and scales by it in ProcessBuffer. Reversing turns round
 * the frames of one buffer and relies on the clip walk to read and lay out the buffers from the
 * end.
 */
#include "audio/data/aud_fx_gain.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_list.h"
#include "audio/data/aud_track.h"
#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/samples/sample_blocks.h"
#include "foundation/containers/memory_utils.h"
#include "model/streams/clip.h"

namespace {

// Equal start and end gains hold the level constant: 14142 / 10000 is about 1.414, or +3 dB, and
// 7071 / 10000 is about 0.707, or -3 dB.
constexpr FadePoint kLouder[] = {{1, 14142, 14142, 10000}, {0, 0, 0, 0}};
constexpr FadePoint kSofter[] = {{1, 7071, 7071, 10000}, {0, 0, 0, 0}};
constexpr FadePoint kFadeIn[] = {{1, 0, 100, 100}, {0, 0, 0, 0}};
constexpr FadePoint kFadeOut[] = {{1, 100, 0, 100}, {0, 0, 0, 0}};
// Nine equal weights give each segment a ninth of the range. From the second segment on the end
// gain doubles each time, so half gain (128 / 256) is reached only after eight ninths.
constexpr FadePoint kFadeInSlow[] = {
    {1, 0, 1, 256},   {1, 1, 2, 256},   {1, 2, 4, 256},    {1, 4, 8, 256},     {1, 8, 16, 256},
    {1, 16, 32, 256}, {1, 32, 64, 256}, {1, 64, 128, 256}, {1, 128, 256, 256}, {0, 0, 0, 0}};
constexpr FadePoint kFadeOutFast[] = {
    {1, 256, 128, 256}, {1, 128, 64, 256}, {1, 64, 32, 256}, {1, 32, 16, 256}, {1, 16, 8, 256},
    {1, 8, 4, 256},     {1, 4, 2, 256},    {1, 2, 1, 256},   {1, 1, 0, 256},   {0, 0, 0, 0}};
constexpr FadePoint kFadeInFast[] = {{1, 0, 128, 256},   {1, 128, 192, 256}, {1, 192, 224, 256},
                                     {1, 224, 240, 256}, {1, 240, 248, 256}, {1, 248, 252, 256},
                                     {1, 252, 254, 256}, {1, 254, 255, 256}, {1, 255, 256, 256},
                                     {0, 0, 0, 0}};
constexpr FadePoint kFadeOutSlow[] = {{1, 256, 255, 256}, {1, 255, 254, 256}, {1, 254, 252, 256},
                                      {1, 252, 248, 256}, {1, 248, 240, 256}, {1, 240, 224, 256},
                                      {1, 224, 192, 256}, {1, 192, 128, 256}, {1, 128, 0, 256},
                                      {0, 0, 0, 0}};

// The order here is the index that GetStockGainCurve takes, so moving an entry changes what its
// callers get.
constexpr const FadePoint* kStockCurves[] = {kLouder,     kSofter,      kFadeIn,     kFadeOut,
                                             kFadeInSlow, kFadeOutFast, kFadeInFast, kFadeOutSlow};

// The start of the segment after point i: F + (T - F) x (weights 0..i) / total.
std::int32_t FadeBoundary(std::int32_t from, std::int32_t to, std::uint32_t weights,
                          std::uint32_t total) {
    // Starting from the running weight sum keeps rounding from piling up: over 0 to 1000 with nine
    // equal weights the boundaries are 111, 222, 333 and so on, and the last is exactly 1000. The
    // product is formed in 64 bits because span x weights can exceed 32.
    const std::int64_t span = std::int64_t(to) - from;
    return from + static_cast<std::int32_t>(span * std::int64_t(weights) / std::int64_t(total));
}

}  // namespace

const FadePoint* GetStockGainCurve(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(kStockCurves)))
        return nullptr;
    return kStockCurves[index];
}

// --- Fade ---------------------------------------------------------------------

CFadeFx::CFadeFx(const FadePoint* points) {
    // Without a list there are no points, and ProcessBuffer then leaves the audio as it is.
    if (points == nullptr)
        return;
    for (const FadePoint* p = points; p->weight != 0; ++p) {
        m_points.push_back(*p);
        m_weightTotal += p->weight;
    }
}

// The curve spans rangeStart to rangeEnd. CAudEventList::ApplyProcessorToRange narrows these to
// each clip part, so every part gets the whole curve rather than a share of it.
bool CFadeFx::ProcessBuffer(AudFxContext& context) {
    AudFxLayout layout;
    if (m_points.empty() || m_weightTotal == 0 || !GetFxSourceLayout(context, &layout))
        return true;
    CFileBuf::Imp* buffer = context.source->buffer;
    const std::int32_t n = buffer->frames;
    const std::int32_t from = context.rangeStart;
    const std::int32_t to = context.rangeEnd;
    const std::int32_t p0 = context.position;
    auto* bytes = static_cast<unsigned char*>(buffer->data);
    float* scratch = context.scratch.get();

    std::int32_t p = p0;
    std::int32_t remaining = n;
    std::int32_t segmentStart = from;
    std::uint32_t weights = 0;
    for (const FadePoint& point : m_points) {
        if (remaining <= 0)
            break;
        // The sum and segmentStart must move on for skipped segments too, or the later boundaries
        // would be wrong.
        weights += point.weight;
        const std::int32_t segmentEnd = FadeBoundary(from, to, weights, m_weightTotal);
        const std::int32_t L = segmentEnd - segmentStart;
        const std::int32_t begin = segmentStart;
        segmentStart = segmentEnd;
        // Skips segments that end before this buffer, and those that rounding left without a frame
        // in a very short range; L is a divisor below.
        if (segmentEnd <= p || L <= 0)
            continue;
        // The buffer starts ahead of the range here, so its frames keep their level.
        if (begin > p)
            break;
        // A buffer can straddle segments; each turn handles the frames up to the segment's end and
        // the next goes on from there.
        const std::int32_t m = std::min(remaining, segmentEnd - p);
        const std::int32_t count = m * layout.channels;
        unsigned char* at = bytes + std::size_t(p - p0) * std::size_t(layout.blockAlign);
        FxSamplesToFloat(scratch, at, count, layout.bits);

        // g = start + trunc(D x k / L), stepped with an integer error term so
        // that no frame needs a division.
        const std::int32_t D = point.endGain - point.startGain;
        const std::int64_t absD = std::llabs(std::int64_t(D));
        const std::int32_t step = D > 0 ? 1 : -1;
        const std::int32_t k0 = p - begin;
        const std::int32_t q = MulDivInt(D, k0, L);
        std::int32_t g = point.startGain + q;
        // The error is negative until the next unit of gain is due. For a gain of 0 to 100 over
        // 400 frames, entered at frame 8, q is 2 and the error 800 - 3 x 400 = -400; four frames
        // later it reaches 0 and g becomes 3, which is 100 x 12 / 400.
        std::int64_t error = absD * k0 - (std::int64_t(std::abs(q)) + 1) * L;
        const double divisor = point.divisor != 0 ? double(point.divisor) : 1.0;
        float* sample = scratch;
        for (std::int32_t f = 0; f < m; ++f) {
            const double gain = double(g) / divisor;
            for (std::int32_t c = 0; c < layout.channels; ++c, ++sample)
                *sample = static_cast<float>(double(*sample) * gain);
            error += absD;
            // A loop, because a steep segment moves several units per frame: 100 units over 50
            // frames takes two each time.
            while (error >= 0 && absD != 0) {
                g += step;
                error -= L;
            }
        }
        FxFloatToSamples(at, scratch, count, layout.bits);
        remaining -= m;
        p = segmentEnd;
    }
    return true;
}

CAudFxFade::CAudFxFade(const FadePoint* points) {
    processor.reset(new (std::nothrow) CFadeFx(points));
}

// --- Normalise ----------------------------------------------------------------

std::int64_t CNormalizeFx::GetPeak(IClip* clip) const {
    // A lookup with find adds no entry, and -1 keeps an unmeasured clip apart from a silent one,
    // whose peak is 0.
    const auto found = m_peaks.find(clip);
    return found == m_peaks.end() ? -1 : found->second;
}

// ProcessRange calls this in the counting pass as well, which is what lets a count double as the
// measuring pass.
bool CNormalizeFx::Begin(std::int32_t eventPosition, CAudEventInTrack* entry, std::int32_t start,
                         std::int32_t end) {
    if (entry == nullptr || entry->event == nullptr)
        return false;
    std::int32_t peak = 0;
    if (m_measuring) {
        std::int32_t minimum = 0;
        std::int32_t maximum = 0;
        if (entry->event->GetPeakRange(start, end, &minimum, &maximum) == 0)
            return false;
        // The absolute value of the lowest 32-bit sample is 2147483648, one more than an int32
        // holds, so it is taken in 64 bits and then limited.
        const std::int64_t largest =
            std::max(std::llabs(std::int64_t(minimum)), std::llabs(std::int64_t(maximum)));
        peak = static_cast<std::int32_t>(std::min<std::int64_t>(largest, INT32_MAX));
    }
    IClip* clip = nullptr;
    if (FAILED(entry->GetAttachment(&clip)))
        return false;
    if (m_measuring) {
        // Several entries can share a clip; keeping the largest peak gives them all the same gain.
        const auto found = m_peaks.find(clip);
        if (found == m_peaks.end())
            m_peaks.emplace(clip, peak);
        else
            found->second = std::max(found->second, peak);
    } else {
        const auto found = m_peaks.find(clip);
        // A clip without a measured peak gets 0, which makes ProcessBuffer leave it alone.
        m_currentPeak = found == m_peaks.end() ? 0 : found->second;
    }
    // The map keeps only the address as a key, so the reference can go at once.
    if (clip != nullptr)
        clip->Release();
    return true;
}

bool CNormalizeFx::ProcessBuffer(AudFxContext& context) {
    AudFxLayout layout;
    if (m_measuring || m_currentPeak == 0 || !GetFxSourceLayout(context, &layout))
        return true;
    // Full scale is 2^31, or 2^23 after the shift. A peak of 2^30 gives P = 0.5 and a gain of 2; a
    // peak below 256 shifts to 0 and the audio stays unchanged.
    const double P = double(m_currentPeak >> 8) / 8388608.0;
    if (P <= 0.0)
        return true;
    CFileBuf::Imp* buffer = context.source->buffer;
    const std::int32_t count = buffer->frames * layout.channels;
    FxSamplesToFloat(context.scratch.get(), buffer->data, count, layout.bits, 1.0 / P);
    FxFloatToSamples(buffer->data, context.scratch.get(), count, layout.bits);
    return true;
}

CAudFxNormalize::CAudFxNormalize() {
    processor.reset(new (std::nothrow) CNormalizeFx);
}

bool CAudFxNormalize::ApplyToTrackRange(CAudTrack* track, const std::u16string& name,
                                        std::int32_t start, std::int32_t end) {
    // Zero means there is nothing to do and counts as success; a negative result is a failure. The
    // check may also change end.
    const int checked = CheckTrackRange(track, start, &end);
    if (checked <= 0)
        return checked == 0;
    auto* normalize = static_cast<CNormalizeFx*>(processor.get());
    normalize->SetMeasuring(true);
    normalize->ClearPeaks();
    {
        AudFxContext context(track->GetDocument());
        // ProcessRange takes only clips whose groove flag matches the context's selector, so both
        // values are needed to measure every clip.
        for (std::int32_t selector = 0; selector < 2; ++selector) {
            std::int32_t total = 0;
            if (!CountRange(track, context, selector, start, end, &total)) {
                normalize->SetMeasuring(false);
                cancelled = context.IsCancelled() ? 1 : 0;
                SetLastAudioError(E_FAIL);
                return false;
            }
        }
    }
    // Must be off before the second pass, or Begin would go on measuring and ProcessBuffer would
    // change nothing.
    normalize->SetMeasuring(false);
    if (!CAudFx::ApplyToTrackRange(track, name, start, end))
        return false;
    normalize->ClearPeaks();
    return true;
}

// --- Reverse ------------------------------------------------------------------

bool CReverseFx::ProcessBuffer(AudFxContext& context) {
    CFileBuf::Imp* in = context.source->buffer;
    const std::int32_t n = in->frames;
    AudFxLayout layout;
    AudFxHolder* destination = nullptr;
    if (GetFxSourceLayout(context, &layout)) {
        destination = context.DestinationFor(layout.channels);
    } else {
        // Silence: the destination that is in use.
        destination = context.mono && context.mono->file != nullptr ? context.mono.get()
                                                                    : context.stereo.get();
        // Silence has no format of its own, so the frame size follows the chosen destination.
        layout.blockAlign = destination == context.mono.get() ? 2 : 4;
    }
    if (destination == nullptr || destination->buffer == nullptr || destination->shared ||
        n > destination->capacity)
        return false;
    // The block walk writes as many frames as this count says.
    destination->buffer->frames = n;
    ReverseFrames(layout.blockAlign * 8, destination->buffer->data, in->data, n);
    return true;
}

CAudFxReverse::CAudFxReverse() {
    processor.reset(new (std::nothrow) CReverseFx);
}
