// CFretBoxCtl: a small picture of a guitar neck (24 frets, six strings) with the hand window,
// the frets a player reaches from the lowest fret over the span, framed. It stands in a dialog
// where a placeholder control of its id was. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/ui/wnd.h"

class CFretBoxCtl final : public CWnd {
public:
    static constexpr int kFrets = 24;
    static constexpr int kSpaces = 5;

    CFretBoxCtl(std::int32_t span, std::int32_t lowestFret);

    // Takes the place of the parent's child control with this id (which goes); FALSE when there
    // is none or the window cannot be made.
    BOOL Create(CWnd* parent, int id);
    // Each value that is not negative replaces the one shown; the box is drawn again.
    void SetWindow(std::int32_t span, std::int32_t lowestFret);
    // An inactive hand window is framed in the shadow colour.
    void SetActive(bool on);

    std::int32_t Span() const { return m_span; }
    std::int32_t LowestFret() const { return m_lowest; }
    bool IsActive() const { return m_active; }
    int CellWidth() const { return m_cellWidth; }
    int CellHeight() const { return m_cellHeight; }
    const RECT& Grid() const { return m_grid; }

private:
    void Measure();
    void Paint(HDC dc);

    std::int32_t m_span;
    std::int32_t m_lowest;
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    RECT m_grid{};
    bool m_active = true;
};
