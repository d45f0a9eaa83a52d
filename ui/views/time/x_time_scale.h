// CXTimeScale: the horizontal model that the track view's time ruler owns for its column: the
// zoom in pixels per quarter note (0.25 to 3,200,000), the scale in pixels per 48.16 time unit
// derived from it, the time at the left edge, the conversions between pixels and times that the
// linked panes use for every coordinate, the zoom steps of the zoom commands and the table of
// samples per pixel of each tempo region. A plain value; UI thread only.
#pragma once

#include <cstdint>
#include <vector>

class CSeq;

class CXTimeScale {
public:
    static constexpr float kDefaultZoom = 10.0f;
    static constexpr float kMinZoom = 0.25f;
    static constexpr float kMaxZoom = 3200000.0f;
    // 48.16 units of a quarter note.
    static constexpr std::int64_t kQuarter = 62914560;

    CXTimeScale() { SetZoomValue(kDefaultZoom); }

    float GetZoom() const { return m_zoom; }
    double GetScale() const { return m_scale; }
    // Sets the zoom and the scale with it, unchecked (the callers check the limits).
    void SetZoomValue(float zoom);
    // True for a zoom within the limits.
    static bool IsZoomInRange(float zoom) { return zoom >= kMinZoom && zoom <= kMaxZoom; }
    // The zoom after one step in or out; with Shift the limit. The zoom itself when it is at
    // the limit already.
    float ZoomInStep(bool shift) const;
    float ZoomOutStep(bool shift) const;

    std::int64_t GetOrigin() const { return m_origin; }
    void SetOrigin(std::int64_t origin) { m_origin = origin < 0 ? 0 : origin; }

    // Pixels to a time span (add the origin for a position).
    std::int64_t PixelToTime(std::int32_t x) const;
    // A time to pixels, halves away from zero; a position's x is TimeToPixel(t) -
    // TimeToPixel(origin).
    std::int64_t TimeToPixel(std::int64_t t) const;
    // A time span to pixels truncated, held in 16 bits.
    std::int32_t TimeToPixel16(std::int64_t span) const;
    // A time span to pixels rounded (half up, then truncated), held in 16 bits.
    std::int32_t TimeToPixelChecked(std::int64_t span) const;
    // Whole ticks and pixels through the float zoom.
    std::int32_t TickToPixel(std::int32_t ticks) const;
    std::int32_t PixelToTick(std::int32_t x) const;

    // Sets the zoom when it is within the limits and differs (true). When the now time was in
    // view (clientWidth pixels from the origin) it stays centred; else the origin is kept.
    bool SetZoom(float zoom, std::int32_t clientWidth, std::int64_t now);
    // The zoom that shows [first, last] across the width; false (no zoom) for an empty or
    // negative span or a zoom outside the limits.
    static bool ZoomForTimeRange(std::int32_t clientWidth, std::int64_t first, std::int64_t last, float* zoom);
    static bool ZoomForTickRange(std::int32_t clientWidth, std::int32_t first, std::int32_t last, float* zoom);

    // The scroll line of a page: a 16th of it, at most a quarter note, in whole pixels.
    std::int64_t GetLineStep(std::int64_t page) const;
    // The column's scroll rules for a scroll-bar code (low byte) on an origin: true when the
    // origin would change; it changes only with doScroll. Thumb positions (ticks) land on whole
    // samples of the project; the right end is the project's end.
    bool HandleScroll(std::uint32_t code, std::int32_t position, bool doScroll, std::int64_t* origin,
                      std::int32_t clientWidth, std::int32_t lineFactor, CSeq* seq) const;
    // Ticks as a time on the project's sample grid.
    static std::int64_t TicksToSampleTime(CSeq* seq, std::int32_t ticks);

    // Following the now time. What the ruler knows of the transport and the input when the now
    // time moves: playing, the playing project's loop (active, its end), Scroll Lock, and
    // whether a window that must not be disturbed (a linked pane, the navigator, a scroll bar)
    // holds the mouse capture.
    struct FollowState {
        bool playing = false;
        bool loopActive = false;
        std::int64_t loopEnd = 0;
        bool scrollLock = false;
        bool captureHeld = false;
    };
    // What to do about the now line drawn at lineTime when the now time becomes now: erase the
    // old line, draw the new one, and page the column to newOrigin.
    struct FollowPlan {
        bool eraseOld = false;
        bool drawNew = false;
        bool page = false;
        std::int64_t newOrigin = 0;
    };
    // While playing the column pages once the now time reaches the last tenth of the view
    // (except while a loop end in view lies ahead), leaving a tenth of the view before it;
    // stopped, once it leaves the view.
    FollowPlan PlanFollow(std::int64_t lineTime, std::int64_t now, std::int32_t clientWidth,
                          const FollowState& state) const;

    // A stretch of the time row in pixels.
    struct Band {
        std::int32_t left = 0;
        std::int32_t right = 0;
        bool operator==(const Band&) const = default;
    };
    // The bands of the time row to repaint when the selection's time range changes from one
    // range to another (48.16 times): of each range's stretch (held within the width) the part
    // outside the other's, widened by a pixel either side; a stretch from which the overlap
    // would leave two parts is repainted whole. Empty bands are left out.
    std::vector<Band> SelectionBands(std::int64_t beforeFrom, std::int64_t beforeThru, std::int64_t afterFrom,
                                     std::int64_t afterThru, std::int32_t clientWidth) const;

    // One value per tempo region of the project; empty without a project.
    void RebuildSamplesPerPixel(CSeq* seq);
    const std::vector<float>& GetSamplesPerPixelTable() const { return m_samplesPerPixel; }
    // The value of the tempo region holding the time; 1.0 without a project or outside the
    // table.
    float GetSamplesPerPixelAt(CSeq* seq, std::int64_t t) const;

private:
    float m_zoom = kDefaultZoom;
    double m_scale = 0.0;
    std::int64_t m_origin = 0;
    std::vector<float> m_samplesPerPixel;
};
