// The fret menu of the staff view: a popup of the fret numbers 0 to the highest fret, in four
// columns, each item's command 33288 + its fret. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/ui/cmenu.h"

class CTabMenu : public CMenu {
public:
    static constexpr UINT kFirstFretCommand = 33288;
    static constexpr UINT kLastFretCommand = 33312;
    // The frets the commands reach: 0 to 24.
    static constexpr std::int32_t kMostFrets = static_cast<std::int32_t>(kLastFretCommand - kFirstFretCommand);

    CTabMenu() = default;
    ~CTabMenu() override;
    // Makes the popup with one item per fret 0..highestFret (24 at most), a new column every
    // (highestFret + 4) / 4 items; FALSE when the popup or an item cannot be made.
    BOOL Create(std::int32_t highestFret);
    // The number of items and each one's fret.
    std::int32_t ItemCount() const { return m_count; }
    std::int32_t FretAt(std::int32_t index) const;
    // The column length of a menu for highestFret.
    static std::int32_t ColumnLength(std::int32_t highestFret) { return (highestFret + 4) / 4; }

private:
    std::int32_t m_count = 0;
    std::int32_t* m_frets = nullptr;
};
