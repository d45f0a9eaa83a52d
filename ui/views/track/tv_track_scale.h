// CTrackScale: the narrow vertical ruler the track view's inner splitter draws in the bar between
// the strip column and the timeline column. Beside each audio track row it labels the vertical
// scale of the row's waveform in percent, decibels or as the row's zoom factor; dragging in it
// over an audio row zooms that row's waveform (one undo step of the strip sizes per drag), a
// double-click resets the zoom and the context menu chooses the label mode.
//
// What the ruler shows is worked out by LayoutTrackScale from the clips pane's row records, so
// that the labels can be checked without painting; Draw paints that picture. The splitter owns
// the scale, sets its rectangle at every layout and forwards paint and mouse events.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/clips_pane.h"
#include "platform/ui/cdc.h"
#include "platform/ui/win_types.h"

class CTVStateManager;
class CWnd;

// Label modes.
inline constexpr int kTrackScalePercent = 0;
inline constexpr int kTrackScaleDecibels = 1;
inline constexpr int kTrackScaleZoom = 2;
// The context menu's commands, in mode order.
inline constexpr UINT ID_TRACK_SCALE_PERCENT = 33247;
inline constexpr UINT ID_TRACK_SCALE_DECIBELS = 33248;
inline constexpr UINT ID_TRACK_SCALE_ZOOM = 33249;

struct TrackScaleRange {
    float minimum = 0.0f;
    float maximum = 0.0f;
};
// The range a label mode spans for a project of the given bit depth.
TrackScaleRange TrackScaleRangeOf(int mode, int bits);

// What the ruler paints: texts (centred, or right-aligned for mark values), the centre ticks and
// the tops of the row separators, in the splitter's coordinates.
struct TrackScaleText {
    RECT rect{};
    std::string text;
    BOOL rightAligned = FALSE;
};
struct TrackScalePicture {
    std::vector<TrackScaleText> texts;
    std::vector<int> centreTicks;    // y of each tick (x from 4/5 of the width to the right edge)
    std::vector<int> separatorTops;  // each a 2-pixel frame across the ruler
};
// Lays the rows (tops relative to the ruler's top) out in the ruler's rectangle with a font of
// line height f.
void LayoutTrackScale(const std::vector<ClipsScaleRow>& rows, const RECT& ruler, int lineHeight, int mode,
                      int bits, TrackScalePicture* out);

class CTrackScale {
public:
    // HitTest answers.
    enum Hit : int { kHitAudio = 0, kHitOther = 1, kHitNone = 2, kHitFolder = 3 };

    explicit CTrackScale(CWnd* splitter);
    virtual ~CTrackScale();
    CTrackScale(const CTrackScale&) = delete;
    CTrackScale& operator=(const CTrackScale&) = delete;

    void SetClipsPane(IClipsPane* pane) { m_pane = pane; }
    IClipsPane* GetClipsPane() const { return m_pane; }
    // The strip sizes whose undo list a drag adds to.
    void SetStateManager(CTVStateManager* manager) { m_manager = manager; }
    // The project's audio bit depth (16 until told).
    void SetBitDepth(int bits) { m_bits = bits; }

    void SetRect(const RECT& rect) { m_rect = rect; }
    const RECT& GetRect() const { return m_rect; }
    int GetLabelMode() const { return m_mode; }
    void SetLabelMode(int mode) { m_mode = mode; }
    BOOL IsDragging() const { return m_dragging; }

    // Paints the ruler (nothing when its rectangle is not visible on the device context).
    void Draw(CDC* dc);
    // The kind of row at y relative to the ruler's top.
    int HitTest(int y);

    void OnLButtonDown(UINT flags, POINT point);
    void OnMouseMove(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    void OnLButtonDblClk(UINT flags, POINT point);
    // The label-mode menu at a point of the splitter.
    void OnContextMenu(POINT point);
    // Takes a command of the label-mode menu; FALSE (mode kept) for any other.
    BOOL ApplyMenuChoice(UINT command);

    // The font's line height (its text height, at least 8).
    static int LineHeight();

private:
    // A point of the splitter as the clips pane's client point level with it.
    POINT ToPane(POINT point) const;
    void invalidate();

    IClipsPane* m_pane = nullptr;
    int m_mode = kTrackScaleDecibels;
    TrackScaleRange m_range;
    POINT m_dragStart{0, 0};
    POINT m_lastPoint{0, 0};
    RECT m_rect{};
    BOOL m_dragging = FALSE;
    CWnd* m_splitter;
    CTVStateManager* m_manager = nullptr;
    int m_bits = 16;
    std::vector<ClipsScaleRow> m_rows;
};
