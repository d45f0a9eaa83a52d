/*
 * Snaps times to a musical grid, an absolute grid or a list of points taken from markers, events
 * or clips. SnapTime is the hub: it picks the method by m_mode, and the tick, range and drag
 * variants build on it. The point modes read m_points, which has to be sorted and is filled by
 * BeginSnapAt; SetMode empties it, and an empty list returns the time unchanged. Times are 48.16
 * ticks and the absolute amount is in 100-ns units. The zero-crossing search is separate and works
 * on sample positions.
 */
#include "ui/views/time/snap_grid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "audio/data/aud_event.h"
#include "interfaces/project_document.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "platform/ui/dialog.h"
#include "ui/views/time/snap_dlg.h"

namespace {

// A 48.16 value rounded to the nearest whole tick (the fraction's top bit rounds up), held in
// the 32-bit tick range.
std::int32_t SnapRoundedTick(std::int64_t uticks) {
    // 98304 is 1.5 ticks, so 1 plus the set fraction bit gives 2; -32768 is -0.5 and gives -1 + 1
    // = 0. Halves go up for negative times too.
    const std::int64_t tick = (uticks >> 16) + ((uticks >> 15) & 1);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        tick, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int64_t SnapTickToFixed(std::int32_t tick) { return static_cast<std::int64_t>(tick) * 65536; }

// A seconds-form time bound to the project's converter.
CXTime SnapSecondsTime(ITimeServer* server, double seconds) {
    CXTime time(server, std::int32_t{0});
    // The raw value holds the bit pattern of the double, so it is copied bit for bit; a numeric
    // conversion would store a different time.
    time.SetRawValue(std::bit_cast<std::uint64_t>(seconds));
    return time;
}

bool SnapHasEnd(std::uint8_t kind) {
    return kind == CEvent::NOTE || kind == CEvent::WAVE || kind == CEvent::HAIRPIN ||
           kind == CEvent::SHAPE;
}

// The index of the crossing nearest to `from` searching in one direction over one channel of
// interleaved frames, or -1. A crossing is a sample that is exactly zero or whose sign differs
// from its neighbour in the direction of the search.
std::int32_t SnapCrossingFrom(const float* frames, std::int32_t count, std::int32_t channels,
                              std::int32_t channel, std::int32_t from, bool forward) {
    const auto sample = [&](std::int32_t k) { return frames[static_cast<std::size_t>(k) * channels + channel]; };
    if (forward) {
        for (std::int32_t k = from; k < count; ++k) {
            if (sample(k) == 0.0f)
                return k;
            // With the sign change between k and k + 1, the sample nearer the start of the search
            // is returned: for 0.3, -0.2 going forward, the index of 0.3. The last sample has no
            // neighbour and counts just when it is zero.
            if (k + 1 < count && (sample(k) > 0.0f) != (sample(k + 1) > 0.0f))
                return k;
        }
    } else {
        for (std::int32_t k = from; k >= 0; --k) {
            if (sample(k) == 0.0f)
                return k;
            if (k - 1 >= 0 && (sample(k) > 0.0f) != (sample(k - 1) > 0.0f))
                return k;
        }
    }
    return -1;
}

}  // namespace

CSnapGrid::CSnapGrid(BOOL listFlagA, BOOL listFlagB) : m_listFlagA(listFlagA), m_listFlagB(listFlagB) {}

CSnapGrid::~CSnapGrid() = default;

CSeq* CSnapGrid::Seq() const { return m_owner ? m_owner->GetSeq() : nullptr; }

ITimeServer* CSnapGrid::Server() const {
    CSeq* seq = Seq();
    return seq ? seq->GetTimeServer() : nullptr;
}

void CSnapGrid::SetMode(std::int32_t mode) {
    m_mode = mode;
    m_points.clear();
}

std::int64_t CSnapGrid::ToSampleGrid(std::int64_t uticks) const {
    ITimeServer* server = Server();
    if (!server)
        return uticks;
    const CXTime time(server, uticks);
    const std::int64_t samples = time.GetSamples(nullptr, 0);
    // Converts to a whole sample number and back, so the returned time is that of an exact sample.
    // SnapTime does this even with snapping off.
    CXTime snapped(server, std::int32_t{0});
    snapped.SetSamples(samples, 0);
    snapped.MakeTicks();
    return snapped.GetTicks64();
}

std::int64_t CSnapGrid::SnapTime(std::int64_t uticks, BOOL force) const {
    // An amount of 1 or less turns snapping off in each mode, even with force set.
    if ((m_enabled || force) && m_amount > 1) {
        switch (m_mode) {
        case kMusical:
            return SnapMusical(uticks, force);
        case kSamples:
        case kSeconds:
        case kFrames:
            return SnapAbsolute(uticks, force);
        case kMarkers:
        case kEventBounds:
        case kClipBounds:
            return FindNearestPoint(uticks);
        default:
            return uticks;
        }
    }
    return ToSampleGrid(uticks);
}

std::int64_t CSnapGrid::SnapMusical(std::int64_t uticks, BOOL force) const {
    const std::int32_t t = std::max(0, SnapRoundedTick(uticks));
    CSeq* seq = Seq();
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    if (!(m_enabled || force) || m_amount < 2 || !meters)
        return SnapTickToFixed(t);
    std::int32_t start = 0;
    meters->MbtToTicks(&start, meters->TicksToMeasure(t), 1, 0);
    std::int32_t next = 0;
    meters->NextMeasureStart(&next, t);
    const std::int64_t unit = std::min<std::int64_t>(m_amount, meters->GetTicksPerMeasureAt(t));
    if (unit < 1)
        return SnapTickToFixed(t);
    // Rounds to the nearest multiple of the unit counted from the measure start, halves upward.
    // With start 3840 and unit 960, t = 4300 gives 940 / 960 = 0 and so 3840, while t = 4320 gives
    // 1 and so 4800.
    const std::int64_t snapped = (unit / 2 - start + t) / unit * unit + start;
    // When the unit does not divide the measure, rounding can pass the next bar line, which then
    // wins: unit 1500 in a first measure of 3840 takes t = 3750 to 4500, cut to 3840.
    return SnapTickToFixed(static_cast<std::int32_t>(std::min<std::int64_t>(snapped, next)));
}

std::int64_t CSnapGrid::SnapAbsolute(std::int64_t uticks, BOOL force) const {
    ITimeServer* server = Server();
    if (!(m_enabled || force) || m_absAmount <= 1 || !server)
        return uticks;
    const CXTime time(server, uticks);
    const std::int64_t ref = time.GetRefTime();
    // Adding 0.5 and truncating rounds to the nearest multiple: with an amount of 1 s, 1.4 s gives
    // 1.9 and k = 1, while 1.6 s gives 2.1 and k = 2.
    const auto k = static_cast<std::int64_t>(static_cast<double>(ref) / static_cast<double>(m_absAmount) + 0.5);
    CXTime snapped = SnapSecondsTime(server, static_cast<double>(k) * static_cast<double>(m_absAmount) * 1e-7);
    snapped.MakeTicks();
    return snapped.GetTicks64();
}

std::int64_t CSnapGrid::FindNearestPoint(std::int64_t uticks) const {
    if (m_points.empty())
        return uticks;
    std::int64_t result;
    if (m_points.size() == 1) {
        result = m_points.front();
    } else {
        // b: the first point after the time; a: the one before it.
        const auto after = std::upper_bound(m_points.begin(), m_points.end(), uticks);
        if (after == m_points.end())
            result = m_points.back();
        else if (after == m_points.begin())
            result = *after;
        else {
            const std::int64_t a = *(after - 1);
            const std::int64_t b = *after;
            // A time exactly halfway goes to the later point: between 100 and 200, 149 gives 100
            // and 150 gives 200.
            result = (uticks - a < b - uticks) ? a : b;
        }
    }
    return std::max<std::int64_t>(0, result);
}

void CSnapGrid::SnapTick(std::int32_t* tick) const {
    if (!tick || !m_enabled || m_amount < 2)
        return;
    *tick = SnapRoundedTick(SnapTime(SnapTickToFixed(*tick), FALSE));
}

std::int32_t CSnapGrid::SnapTickRange(std::int32_t tick, std::int32_t factor, std::int32_t range) const {
    if (range == -1)
        range = m_magnetRange;
    const std::int32_t snapped = SnapTick(tick);
    // Widened to 64 bits so that the product cannot overflow. With factor 10 and range 5 the reach
    // is 50: on a grid of 960, tick 1000 moves to 960 and tick 1020 stays.
    const std::int64_t reach = static_cast<std::int64_t>(factor) * range;
    return std::llabs(static_cast<std::int64_t>(snapped) - tick) <= reach ? snapped : tick;
}

std::int64_t CSnapGrid::SnapDragTime(std::int64_t uticks, std::int64_t distance, std::int32_t range) const {
    if (range == -1)
        range = m_magnetRange;
    const std::int64_t snapped = SnapTime(uticks, FALSE);
    const std::int64_t gap = snapped >= uticks ? snapped - uticks : uticks - snapped;
    if (gap <= static_cast<std::int64_t>(range) * distance)
        return snapped;
    // Out of reach, the time still lands on a whole sample, unlike SnapTickRange, which returns
    // its input.
    return ToSampleGrid(uticks);
}

std::int32_t CSnapGrid::GetStepAt(std::int32_t tick) const {
    if (!m_enabled || m_amount < 2)
        return 0;
    CSeq* seq = Seq();
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    const std::int32_t measure = meters ? meters->GetTicksPerMeasureAt(tick) : 3840;
    if (m_mode == kMusical)
        return std::min(m_amount, measure);
    ITimeServer* server = Server();
    if (!server)
        return measure;
    return std::min(measure, SnapSecondsTime(server, static_cast<double>(m_absAmount) * 1e-7).GetTick());
}

HRESULT CSnapGrid::AddPoint(std::int64_t uticks) {
    try {
        m_points.push_back(uticks);
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
    return S_OK;
}

void CSnapGrid::BeginSnapAt(std::int32_t anchor) {
    m_active = 1;
    m_anchor = anchor;
    // The marker list covers the whole sequence and ignores the anchor; event and clip points come
    // from the one track whose id is the anchor.
    if (m_mode == kMarkers)
        BuildMarkerList();
    else
        BuildPointList(anchor);
}

void CSnapGrid::MoveAnchor(std::int32_t anchor) {
    // Rebuilds just when the anchor changes, so repeated calls over the same track do not scan it
    // again. The other modes do not depend on the anchor.
    if (m_active && anchor != m_anchor && (m_mode == kEventBounds || m_mode == kClipBounds))
        BeginSnapAt(anchor);
}

void CSnapGrid::Rebuild() {
    // Event and clip points are only dropped here: BeginSnapAt has to run again to refill them, as
    // MoveAnchor does nothing for an unchanged anchor.
    if (m_mode == kMarkers)
        BuildMarkerList();
    else
        m_points.clear();
}

void CSnapGrid::BuildMarkerList() {
    m_points.clear();
    CSeq* seq = Seq();
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    if (markers)
        for (int i = 0; i < markers->GetCount(); ++i)
            AddPoint(markers->GetMarkerTicks(*markers->GetMarker(i)));
    std::sort(m_points.begin(), m_points.end());
}

void CSnapGrid::BuildPointList(std::int32_t anchor) {
    m_points.clear();
    CSeq* seq = Seq();
    CTrack* track = nullptr;
    if (!seq || (m_mode != kEventBounds && m_mode != kClipBounds) ||
        FAILED(seq->GetTrackById(anchor, &track)) || !track)
        return;
    ITimeServer* server = seq->GetTimeServer();
    for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
        CStream* clip = track->GetStreamAt(s);
        if (!clip)
            continue;
        CXTime first(server, std::int32_t{0});
        CXTime last(server, std::int32_t{0});
        clip->GetContentRange(&first, &last, 1);
        const std::int64_t cs = first.GetTicks64();
        const std::int64_t ce = last.GetTicks64();
        if (m_mode == kClipBounds) {
            AddPoint(cs);
            AddPoint(ce);
            continue;
        }
        const bool loops = clip->IsLoopEnabled();
        for (std::int32_t i = 0; i < clip->GetEventCount(); ++i) {
            std::int64_t start = 0;
            const CEvent* event = clip->ReadEvent(i, &start);
            if (!event)
                continue;
            // Relies on the clip's events being ordered by start, so that nothing after this one
            // can begin within the clip.
            if (start > ce)
                break;
            const std::uint8_t kind = event->GetKind();
            const bool hasEnd = SnapHasEnd(kind);
            std::int64_t end = start;
            if (hasEnd) {
                // The duration is converted at the event's own start, since a length in seconds
                // covers a different number of ticks under another tempo.
                const CXTime at(server, start);
                end = start + event->GetDuration(server, false).GetTicks64(&at);
            }
            if ((hasEnd ? end : start) < cs)
                continue;
            // A wave in a clip without looping is trimmed to the clip's range, so its points do
            // not fall outside the clip; other kinds keep their own start and end.
            if (kind == CEvent::WAVE && !loops) {
                start = std::clamp(start, cs, ce);
                end = std::clamp(end, cs, ce);
            }
            AddPoint(start);
            if (hasEnd)
                AddPoint(end);
        }
    }
    std::sort(m_points.begin(), m_points.end());
}

std::int64_t CSnapGrid::NextGridPoint(std::int64_t uticks, std::int32_t direction) const {
    std::int64_t result = uticks;
    // Direction 0 looks forward, other values look back. Both searches are strict, so duplicates
    // are passed over: in 100, 200, 200, 300, from 200 the answers are 300 and 100. With no point
    // on that side the time stays, except that a negative one becomes 0.
    if (direction == 0) {
        const auto after = std::upper_bound(m_points.begin(), m_points.end(), uticks);
        if (after != m_points.end())
            result = *after;
    } else {
        const auto at = std::lower_bound(m_points.begin(), m_points.end(), uticks);
        if (at != m_points.begin())
            result = *(at - 1);
    }
    return std::max<std::int64_t>(0, result);
}

// Turning the option on keeps an existing buffer or allocates one for two channels. If the
// allocation fails the pointer stays null and FindZeroCrossing returns its position unchanged.
void CSnapGrid::SetZeroCrossing(BOOL on) {
    m_zeroCrossing = on;
    if (!on)
        m_sampleBuffer.reset();
    else if (!m_sampleBuffer)
        m_sampleBuffer.reset(new (std::nothrow) float[static_cast<std::size_t>(kZeroCrossingFrames) * 2]);
}

std::int32_t CSnapGrid::FindZeroCrossing(const CAudEvent* event, std::int32_t position) {
    if (!event)
        return position;
    return FindZeroCrossing(
        event->GetLength(), event->GetChannelCount(),
        [event](std::int32_t start, std::int32_t end, float* out) {
            return event->ReadFloatSamples(start, end, out);
        },
        position);
}

std::int32_t CSnapGrid::FindZeroCrossing(std::int32_t length, std::int32_t channels, const FrameReader& read,
                                         std::int32_t position) {
    if (!m_zeroCrossing || !m_sampleBuffer || !read)
        return position;
    // The buffer holds two channels; wider audio would be read past its end.
    if (channels < 1 || channels > 2)
        return position;
    const std::int32_t lo = std::max(0, position - kZeroCrossingReach);
    const std::int32_t hi = static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(position) + kZeroCrossingReach, length));
    if (hi <= lo || !read(lo, hi, m_sampleBuffer.get()))
        return position;
    const float* frames = m_sampleBuffer.get();
    const std::int32_t count = hi - lo;
    // p is the position within the window. One at or just past the end of the audio starts from
    // the last frame, and a negative one is returned unchanged.
    const std::int32_t p = std::min(position - lo, count - 1);
    if (p < 0)
        return position;
    if (channels == 1) {
        const std::int32_t forward = SnapCrossingFrom(frames, count, 1, 0, p, true);
        const std::int32_t backward = SnapCrossingFrom(frames, count, 1, 0, p, false);
        if (forward < 0 && backward < 0)
            return position;
        std::int32_t best = backward;
        // The nearer crossing wins and a tie goes backward: with p = 100, forward 107 and backward
        // 96 give 96.
        if (backward < 0 || (forward >= 0 && forward - p < p - backward))
            best = forward;
        return lo + best;
    }
    // Stereo: a crossing of one channel scores by how quiet the other channel is there.
    const std::int32_t candidates[4] = {
        SnapCrossingFrom(frames, count, 2, 0, p, true),
        SnapCrossingFrom(frames, count, 2, 1, p, true),
        SnapCrossingFrom(frames, count, 2, 0, p, false),
        SnapCrossingFrom(frames, count, 2, 1, p, false),
    };
    std::int32_t best = -1;
    float bestScore = 0.0f;
    std::int32_t bestDistance = 0;
    for (int c = 0; c < 4; ++c) {
        const std::int32_t k = candidates[c];
        if (k < 0)
            continue;
        const int other = (c == 0 || c == 2) ? 1 : 0;
        const float score = -std::fabs(frames[static_cast<std::size_t>(k) * 2 + other]);
        const std::int32_t distance = std::abs(k - p);
        // Scores are zero or negative and the highest wins: a crossing with the other channel at
        // 0.05 beats one with it at 0.2, even if it is farther away. Distance decides between
        // equal scores, and the earlier candidate stays if that is equal too.
        if (best < 0 || score > bestScore || (score == bestScore && distance < bestDistance)) {
            best = k;
            bestScore = score;
            bestDistance = distance;
        }
    }
    return best < 0 ? position : lo + best;
}

BOOL CSnapGrid::RunSnapDialog(std::int32_t first, std::int32_t last, std::int32_t* option, const POINT* position,
                              BOOL allowZeroCrossing, CWnd* parent) {
    CSnapDlg::Settings settings;
    settings.amount = m_amount;
    settings.mode = m_mode;
    settings.absAmount = m_absAmount;
    settings.zeroCrossing = m_zeroCrossing;
    settings.listFlagA = m_listFlagA;
    settings.listFlagB = m_listFlagB;
    CSnapDlg dialog(Seq(), settings, first, last, option, position, allowZeroCrossing, parent);
    if (dialog.DoModal() != IDOK)
        return FALSE;
    m_amount = dialog.GetAmount();
    // SetMode also empties the point list, so a point mode needs BeginSnapAt again before it
    // snaps. Cancel returns earlier and changes nothing.
    SetMode(dialog.GetMode());
    m_absAmount = dialog.GetAbsAmount();
    SetZeroCrossing(dialog.GetZeroCrossing());
    // Settings confirmed by the user are meant to apply.
    m_enabled = TRUE;
    if (option)
        *option = dialog.GetPlacement();
    return TRUE;
}
