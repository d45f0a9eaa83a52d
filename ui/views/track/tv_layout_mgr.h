// CTVLayoutMgr: flows a run of strip controls into a strip. Controls go first into the header
// row beside the name, then into lines of the body, wrapping when one does not fit and hiding
// those that fall below the strip's bottom. The strip kinds call it once per group of
// controls from their relayout, carrying the position, the header and the body from one call
// to the next. User-interface thread only.
#pragma once

#include <vector>

#include "platform/ui/gdi.h"

class CNWControl;

class CTVLayoutMgr {
public:
    // The left margin of a line and the gap between cells.
    static constexpr int kLineMargin = 4;
    static constexpr int kCellGap = 3;

    // Reads "TVWidgetsStickInHeader" from the settings file on the first construction of the
    // process; later managers keep that value.
    CTVLayoutMgr();
    virtual ~CTVLayoutMgr();

    // Places the shown controls of the run. pos, header and body are updated in place. With
    // keepGroup the run starts where it fits as a whole (else on a new line) and its later
    // members follow the first on its line; with noWrap no control starts a new line.
    void LayoutControls(POINT* pos, RECT* header, RECT* body, const std::vector<CNWControl*>& controls, int spacing,
                        int lineGap, BOOL keepGroup, BOOL noWrap);

    // The largest count of cells, kCellGap apart, whose total is strictly less than width,
    // counted in the series of the mode: 1 odd counts, 2 every count, else even counts. When
    // not even the first of the series fits, one step below it.
    static int FitCellCount(int width, int mode);
    // The width of one cell: eight average characters of the strip font.
    static int CellWidth();

    // The setting as this process uses it.
    static int StickInHeader();
    // Reads the setting again at the next construction (for tests that run both settings).
    static void ForgetSettingForTesting();
};
