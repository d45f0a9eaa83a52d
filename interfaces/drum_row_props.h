// The drum row properties dialog as the piano roll reaches it: one modeless dialog that edits a
// row of a drum map. The dialog's subsystem registers its implementation at start-up; without
// one, asking for the dialog does nothing. User-interface thread only.
#pragma once

#include <cstdint>

#include "interfaces/per_project_host.h"

class IDrumRowProps {
public:
    // Opens the dialog for the map's row (its top-left corner at the screen point left, top the
    // first time it opens), or points the open one at the row, and shows it.
    virtual void ShowDrumRowProps(IDrumMap* map, std::int32_t row, std::int32_t left,
                                  std::int32_t top) = 0;

protected:
    ~IDrumRowProps() = default;
};

inline IDrumRowProps*& DrumRowPropsSlot() {
    static IDrumRowProps* props = nullptr;
    return props;
}
inline void SetDrumRowProps(IDrumRowProps* props) { DrumRowPropsSlot() = props; }
inline IDrumRowProps* GetDrumRowProps() { return DrumRowPropsSlot(); }
