// The flags both time rulers paint in their marker row: markers with their labels, the loop and
// punch points and the aux-time flag, each a small triangle on a one-pixel staff. The painter
// is handed the visible time range and the ruler's own time-to-x conversion, so the track
// view's 48.16 ruler and the grid editors' whole-tick ruler share one drawing.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui/cdc.h"

class CSeq;

class CRulerFlagPainter {
public:
    // Colour-table entries.
    static constexpr int kColorBack = 20, kColorMarker = 22, kColorPitchMarker = 23, kColorLoop = 24,
                         kColorPunch = 25, kColorAux = 26;

    // `from` and `to` bound the visible times (48.16); `xOf` gives a time's x in the ruler.
    CRulerFlagPainter(CDC* dc, const RECT& clip, int rowH, std::int64_t from, std::int64_t to,
                      std::function<int(std::int64_t)> xOf)
        : m_dc(dc), m_clip(clip), m_rowH(rowH), m_from(from), m_to(to), m_xOf(std::move(xOf)) {}

    // A triangle at x pointing right or left, filled or hollow, on its staff down to the clip
    // bottom with a shadow edge beside it.
    void Flag(int x, COLORREF colour, bool right, bool filled);
    // Starting at the last marker at or before the origin, so a flag reaching in is drawn.
    void Markers(CSeq* seq);
    // Filled when the loop is active, hollow while only one of its flags is set.
    void Loop(CSeq* seq);
    void Punch(CSeq* seq);
    // Always, when its time is visible.
    void Aux(CSeq* seq);

private:
    bool Visible(std::int64_t t) const { return t >= m_from && t <= m_to; }

    CDC* m_dc;
    RECT m_clip;
    int m_rowH;
    std::int64_t m_from;
    std::int64_t m_to;
    std::function<int(std::int64_t)> m_xOf;
};
