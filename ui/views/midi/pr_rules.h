// Small drawing pieces the note grids share: the vertical measure, beat and grid rules behind
// notes and controller values (one set of pens for the whole process), the note box painter in
// its four shapes, and the hatch pen of the drum grid's velocity strip. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/cdc.h"

class CMeterMap;
class ITimeRuler;

class CRulesGrid {
public:
    CRulesGrid();

    // The measure lines from `from` to `to`, and with a step wider than 2 pixels the beat and
    // grid lines, across the clip box of the DC within rect's top and bottom.
    static void DrawRules(HDC dc, ITimeRuler* ruler, CMeterMap* meters, std::int32_t from,
                          std::int32_t to, const RECT& rect, std::int32_t step);
    // The lines DrawRules draws, in its order: each line's x from `from`'s pixel and its pen.
    struct RuleLine {
        int x;
        HPEN pen;
        bool operator==(const RuleLine&) const = default;
    };
    static std::vector<RuleLine> RuleLines(ITimeRuler* ruler, CMeterMap* meters, std::int32_t from,
                                           std::int32_t to, std::int32_t step);
    // Draws such lines across the clip box of the DC within rect's top and bottom.
    static void DrawRuleLines(HDC dc, const std::vector<RuleLine>& rules, const RECT& rect);
    // Deletes the shared pens and makes them again from the current colours.
    static void CreateRulePens();

    static HPEN GridPen();
    static HPEN BeatPen();
    static HPEN MeasurePen();
};

class CNotePainter {
public:
    // Modes: 0 bevelled box, 1 arrow hit, 2 plain box, 3 diamond.
    CNotePainter(HDC dc, int mode);
    ~CNotePainter();
    CNotePainter(const CNotePainter&) = delete;
    CNotePainter& operator=(const CNotePainter&) = delete;

    void SetFillColor(COLORREF colour);
    // Coordinates are limited to the 16-bit range first.
    void Draw(int x1, int y1, int x2, int y2);
    // Fills a rectangle in the frame colour: what Draw paints for a box without an inside.
    void FillFrame(const RECT& r);

private:
    HDC m_dc;
    int m_mode;
    HPEN m_highlight;
    HPEN m_shadow;
    HPEN m_frame;
    HPEN m_linePen;
    HBRUSH m_frameBrush;
    HBRUSH m_highlightBrush;
    HBRUSH m_shadowBrush;
    HBRUSH m_fill;
    HGDIOBJ m_oldBrush;
    HGDIOBJ m_oldPen;
};

class CHatchPen {
public:
    CHatchPen(HDC dc, COLORREF colour);
    ~CHatchPen();
    CHatchPen(const CHatchPen&) = delete;
    CHatchPen& operator=(const CHatchPen&) = delete;

    // A horizontal line at every second y from the top to the bottom inclusive.
    void HatchRect(const RECT& r);

private:
    HDC m_dc;
    HGDIOBJ m_oldPen = nullptr;
    HPEN m_pen;
};
