/*
 * Turns zoom, left edge and tempo into the numbers a scrolling time column needs. Every conversion
 * reads the zoom or the scale derived from it, so both are set together in SetZoomValue. The
 * zoom-step, range-zoom and follow methods only compute an answer for the caller to apply, and
 * HandleScroll edits the caller's origin rather than the stored one. The samples-per-pixel table
 * is a cache built from the current zoom and tempo map, so RebuildSamplesPerPixel has to run after
 * either changes.
 */
#include "ui/views/time/x_time_scale.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"

namespace {


// Clamping comes before the cast because converting an out-of-range double to an integer is
// undefined; far-off times pile up at the 16-bit limits instead of wrapping back into view.
std::int32_t ScaleClamp16(double pixels) {
    return static_cast<std::int32_t>(std::clamp(pixels, -32768.0, 32767.0));
}

}  // namespace

void CXTimeScale::SetZoomValue(float zoom) {
    m_zoom = zoom;
    // Exact in double precision, so that a quarter note at a whole zoom is a whole number of
    // pixels both ways (a single-precision factor would lose a few units a quarter).
    m_scale = static_cast<double>(zoom) / static_cast<double>(kQuarter);
}

float CXTimeScale::ZoomInStep(bool shift) const {
    if (m_zoom >= kMaxZoom)
        return m_zoom;
    if (shift)
        return kMaxZoom;
    // The factors 1.25 and 0.8 are reciprocal, so a step in and a step out return to about the
    // same zoom: 10 to 12.5 and back to 10.
    return std::min(m_zoom * 1.25f, kMaxZoom);
}

float CXTimeScale::ZoomOutStep(bool shift) const {
    if (m_zoom <= kMinZoom)
        return m_zoom;
    if (shift)
        return kMinZoom;
    return std::max(m_zoom * 0.8f, kMinZoom);
}

// Adding a half before the truncating cast rounds to the nearest unit for x of zero or more. At
// zoom 10 one pixel is 6291456 units.
std::int64_t CXTimeScale::PixelToTime(std::int32_t x) const {
    return static_cast<std::int64_t>(x / m_scale + 0.5);
}

std::int64_t CXTimeScale::TimeToPixel(std::int64_t t) const {
    const double pixels = static_cast<double>(t) * m_scale;
    return static_cast<std::int64_t>(t >= 0 ? pixels + 0.5 : pixels - 0.5);
}

std::int32_t CXTimeScale::TimeToPixel16(std::int64_t span) const {
    return ScaleClamp16(std::trunc(static_cast<double>(span) * m_scale));
}

// The half is added for negative spans too, so -1.2 pixels gives 0 here where TimeToPixel gives
// -1.
std::int32_t CXTimeScale::TimeToPixelChecked(std::int64_t span) const {
    return ScaleClamp16(std::trunc(static_cast<double>(span) * m_scale + 0.5));
}

// Only the upper end is held to 16 bits; negative results may go down to the 32-bit limit. At zoom
// 10, 480 ticks give 5 pixels.
std::int32_t CXTimeScale::TickToPixel(std::int32_t ticks) const {
    const double pixels = std::floor(static_cast<double>(m_zoom * static_cast<float>(ticks)) * (1.0 / 960.0) + 0.5);
    return pixels > 32767.0 ? 32767 : static_cast<std::int32_t>(std::max(pixels, -2147483648.0));
}

std::int32_t CXTimeScale::PixelToTick(std::int32_t x) const {
    const double ticks = std::floor(x * 960.0 / m_zoom + 0.5);
    return static_cast<std::int32_t>(std::clamp(ticks, -2147483648.0, 2147483647.0));
}

// Entry i of the table belongs to tempo entry i, the index GetSamplesPerPixelAt looks up. Without
// a tempo map the table stays empty.
void CXTimeScale::RebuildSamplesPerPixel(CSeq* seq) {
    m_samplesPerPixel.clear();
    CTempoMap* tempo = seq ? seq->GetTempoMap() : nullptr;
    if (!tempo)
        return;
    ITimeServer* server = seq->GetTimeServer();
    const int count = tempo->GetEntryCount();
    m_samplesPerPixel.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::int64_t start = static_cast<std::int64_t>(tempo->GetEntry(i)->tick) * 65536;
        std::int64_t span = kQuarter;
        // Stopping at the next tempo entry keeps the measured stretch inside one tempo. At 120
        // quarters a minute, 44100 Hz and zoom 10, a full quarter is 22050 samples over 10 pixels,
        // so 2205.
        if (i + 1 < count)
            span = std::min(static_cast<std::int64_t>(tempo->GetEntry(i + 1)->tick) * 65536 - start, kQuarter);
        const double pixels = static_cast<double>(span) * (1.0 / (static_cast<double>(kQuarter) / m_zoom));
        const CXTime from(server, start);
        const CXTime to(server, start + span);
        const double samples = static_cast<double>((to - from).GetSamples(&from, 0));
        m_samplesPerPixel.push_back(static_cast<float>(samples / pixels));
    }
}

float CXTimeScale::GetSamplesPerPixelAt(CSeq* seq, std::int64_t t) const {
    CTempoMap* tempo = seq ? seq->GetTempoMap() : nullptr;
    if (!tempo)
        return 1.0f;
    // Bit 15 is the half tick, so adding it rounds to the nearest tick: 1.5 ticks looks up tick 2.
    const std::int64_t tick = (t >> 16) + ((t >> 15) & 1);
    const int index = tempo->FindEntryByTick(static_cast<std::int32_t>(std::clamp<std::int64_t>(tick, INT32_MIN, INT32_MAX)));
    if (index < 0 || index >= static_cast<int>(m_samplesPerPixel.size()))
        return 1.0f;
    return m_samplesPerPixel[static_cast<std::size_t>(index)];
}

bool CXTimeScale::SetZoom(float zoom, std::int32_t clientWidth, std::int64_t now) {
    if (!IsZoomInRange(zoom) || zoom == m_zoom)
        return false;
    // Tested before the zoom changes, since PixelToTime must still measure the old view. The new
    // origin below needs the new scale: with 800 pixels, origin 0 and now at quarter 40, going
    // from zoom 10 to 20 moves the origin to quarter 20 and now stays at x 400. SetOrigin stops at
    // 0, so a now time near the start may end up left of centre.
    const bool keepNow = m_origin <= now && now <= m_origin + PixelToTime(clientWidth);
    SetZoomValue(zoom);
    if (keepNow)
        SetOrigin(now - PixelToTime(clientWidth / 2));
    return true;
}

bool CXTimeScale::ZoomForTimeRange(std::int32_t clientWidth, std::int64_t first, std::int64_t last, float* zoom) {
    if (first == last)
        return false;
    // Whole ticks are compared, so a range under one tick counts as empty and cannot divide by
    // zero. For 800 pixels and 3840 ticks the zoom is 200.
    const auto span = static_cast<std::int32_t>((last - first) >> 16);
    if (span == 0)
        return false;
    const float z = static_cast<float>(clientWidth * 960.0) / static_cast<float>(span);
    if (!IsZoomInRange(z))
        return false;
    *zoom = z;
    return true;
}

bool CXTimeScale::ZoomForTickRange(std::int32_t clientWidth, std::int32_t first, std::int32_t last, float* zoom) {
    if (first == last)
        return false;
    // The subtraction is done in 64 bits so that distant ticks cannot overflow. A reversed range
    // gives a negative zoom, which the limit check refuses.
    const float z = static_cast<float>(clientWidth * 960.0) /
                    static_cast<float>(static_cast<std::int64_t>(last) - first);
    if (!IsZoomInRange(z))
        return false;
    *zoom = z;
    return true;
}

// The trip to pixels and back drops any fraction of a pixel. With 800 pixels at zoom 100 a page is
// 8 quarters, so a line is half a quarter, 50 pixels; at zoom 10 the quarter-note cap applies and
// gives 10 pixels.
std::int64_t CXTimeScale::GetLineStep(std::int64_t page) const {
    return PixelToTime(TimeToPixel16(std::min(page / 16, kQuarter)));
}

std::int64_t CXTimeScale::TicksToSampleTime(CSeq* seq, std::int32_t ticks) {
    const std::int64_t uticks = static_cast<std::int64_t>(ticks) * 65536;
    ITimeServer* server = seq ? seq->GetTimeServer() : nullptr;
    if (!server)
        return uticks;
    // Reading the time as samples and converting it back to ticks is what moves it onto the sample
    // grid.
    const CXTime time(server, uticks);
    CXTime samples(server, std::int32_t{0});
    samples.SetSamples(time.GetSamples(nullptr, 0), 0);
    samples.MakeTicks();
    return samples.GetTicks64();
}

// The codes are the Windows scroll-bar request values. The position is read only for the two thumb
// codes; other codes work from the caller's origin.
bool CXTimeScale::HandleScroll(std::uint32_t code, std::int32_t position, bool doScroll, std::int64_t* origin,
                               std::int32_t clientWidth, std::int32_t lineFactor, CSeq* seq) const {
    const std::int64_t page = PixelToTime(clientWidth);
    const std::int64_t line = GetLineStep(page) * lineFactor;
    std::int64_t target = *origin;
    bool changed = false;
    const auto toStart = [&] {
        changed = *origin > 0;
        target = 0;
    };
    switch (code & 0xFF) {
    case 0:  // line left
        if (*origin > 0) {
            changed = true;
            target = std::max<std::int64_t>(0, *origin - line);
        }
        break;
    case 1:  // line right
        changed = true;
        target = *origin + line;
        break;
    case 2:  // page left
        if (*origin < page)
            toStart();
        else {
            changed = true;
            target = *origin - page;
        }
        break;
    case 3:  // page right
        changed = true;
        target = *origin + page;
        break;
    case 4:  // thumb position
    case 5:  // thumb track
        target = TicksToSampleTime(seq, position);
        changed = target != *origin;
        break;
    case 6:  // left end
        toStart();
        break;
    case 7: {  // right end: the project's end
        // The project's end becomes the left edge of the view, not its right edge.
        target = seq ? static_cast<std::int64_t>(seq->GetEndTicks(0)) * 65536 : *origin;
        changed = target != *origin;
        break;
    }
    default:
        break;
    }
    if (changed && doScroll)
        *origin = target;
    // Runs even when doScroll is false, so a negative origin passed in is corrected by a mere
    // query as well.
    if (*origin < 0)
        *origin = 0;
    return changed;
}

CXTimeScale::FollowPlan CXTimeScale::PlanFollow(std::int64_t lineTime, std::int64_t now, std::int32_t clientWidth,
                                                const FollowState& state) const {
    constexpr float kFollowMargin = 0.1f;
    constexpr float kPageBack = 0.1f;
    FollowPlan plan;
    const std::int64_t width = PixelToTime(clientWidth);
    const auto widthF = static_cast<float>(width);
    const auto margin = static_cast<std::int64_t>(std::floor(widthF * kFollowMargin + 0.5f));
    std::int64_t right = m_origin + width;
    if (state.playing) {
        // A loop end still ahead and in view sends playback back before the edge is reached, so
        // the margin is dropped and the column does not page needlessly.
        const bool loopWrapsInView = state.loopActive && state.loopEnd >= now && state.loopEnd <= m_origin + width;
        if (!loopWrapsInView)
            right = m_origin + width - margin;
    }
    if (m_origin <= now && now < right) {
        // Moves within the same pixel leave the plan empty, which avoids redrawing the line in
        // place.
        if (TimeToPixel(lineTime) != TimeToPixel(now))
            plan.eraseOld = plan.drawNew = true;
        return plan;
    }
    plan.eraseOld = m_origin <= lineTime && lineTime < right;
    // The column stays put here, so at most the erase remains in the plan. A held capture blocks
    // paging only during playback.
    if (state.scrollLock || (state.playing && state.captureHeld))
        return plan;
    plan.drawNew = true;
    plan.page = true;
    // For a view 1000 units wide at origin 0, playing without a loop, now at 899 stays and now at
    // 900 pages to origin 800, which puts the line a tenth of the way in.
    plan.newOrigin = std::max<std::int64_t>(0, now - static_cast<std::int64_t>(std::floor(widthF * kPageBack + 0.5f)));
    return plan;
}

std::vector<CXTimeScale::Band> CXTimeScale::SelectionBands(std::int64_t beforeFrom, std::int64_t beforeThru,
                                                           std::int64_t afterFrom, std::int64_t afterThru,
                                                           std::int32_t clientWidth) const {
    const std::int64_t originX = TimeToPixel(m_origin);
    const auto stretch = [&](std::int64_t from, std::int64_t thru) {
        Band band;
        // Each edge is rounded to a pixel before the origin's pixel is subtracted, as for any
        // position. Ranges wholly outside the view collapse to zero width and are skipped below.
        band.left = static_cast<std::int32_t>(std::clamp<std::int64_t>(TimeToPixel(from) - originX, 0, clientWidth));
        band.right = static_cast<std::int32_t>(std::clamp<std::int64_t>(TimeToPixel(thru) - originX, 0, clientWidth));
        return band;
    };
    const Band before = stretch(beforeFrom, beforeThru);
    const Band after = stretch(afterFrom, afterThru);
    const Band overlap{std::max(before.left, after.left), std::min(before.right, after.right)};
    std::vector<Band> bands;
    for (const Band& source : {before, after}) {
        if (source.left >= source.right)
            continue;
        Band rest = source;
        // Going from 10-50 to 30-70 leaves 10-30 and 50-70, returned as 9-31 and 49-71. Going from
        // 30-50 to 10-80 skips the old stretch and keeps the new one whole, 9-81.
        if (overlap.left < overlap.right) {
            if (overlap.left <= source.left && overlap.right >= source.right)
                continue;  // wholly inside the other stretch
            if (overlap.left <= source.left)
                rest.left = overlap.right;
            else if (overlap.right >= source.right)
                rest.right = overlap.left;
        }
        // Widening follows the clamp, so a band may reach from -1 to one pixel past the width.
        bands.push_back(Band{rest.left - 1, rest.right + 1});
    }
    return bands;
}
