// The drum row properties dialog as the piano roll reaches it: one modeless dialog that edits a
// row of a drum map. The dialog's subsystem registers its implementation at start-up; without
// one, asking for the dialog does nothing. User-interface thread only.
#pragma once

#include <cstdint>

class CDrumGridView;

class IDrumRowProps {
public:
    // Opens the dialog for a row of the drum grid (its top-left corner at the screen point left,
    // top the first time it opens), or points the open one at the row, and shows it. Rows past
    // the drum map's own are the grid's notes without a row of the map.
    virtual void ShowDrumRowProps(CDrumGridView* grid, std::int32_t row, std::int32_t left,
                                  std::int32_t top) = 0;
    // The grid goes: a dialog that works on it closes.
    virtual void DrumGridClosing(CDrumGridView* grid) = 0;

protected:
    ~IDrumRowProps() = default;
};

inline IDrumRowProps*& DrumRowPropsSlot() {
    static IDrumRowProps* props = nullptr;
    return props;
}
inline void SetDrumRowProps(IDrumRowProps* props) { DrumRowPropsSlot() = props; }
inline IDrumRowProps* GetDrumRowProps() { return DrumRowPropsSlot(); }
