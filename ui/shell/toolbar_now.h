// CToolBarNow: the toolbar project's now time as measure:beat:tick (field 50, bold) and as
// SMPTE time (field 51), each typed into in place, and a slider (52) over the project's
// measures that moves the now time by beats and measures. The idle refresh is throttled on
// the platform clock (100 ms, 80 ms for the SMPTE field); during playback the main frame
// pushes the now time through SetNowTime, which formats only when the tick changed.
// UI thread only.
#pragma once

#include <cstdint>

#include "ui/shell/bar_sliders.h"
#include "ui/shell/toolbar_family.h"

class CToolBarNow final : public CToolBarFamily {
public:
    static constexpr UINT kResource = 395;
    static constexpr UINT kMbtField = 50, kSmpteField = 51, kSliderId = 52;

    explicit CToolBarNow(const ToolbarServices& services);

    virtual CCDSliderCtrl* GetSlider() { return &m_slider; }
    CFakeEdit& GetField(UINT id) { return id == kMbtField ? m_mbt : m_smpte; }
    // The now time while the project plays: texts and slider position when the tick changed.
    void SetNowTime(std::int32_t ticks, CSeq* seq);
    // Edits field 50 or 51 in place and moves the now time through the project's document.
    void EditNowField(UINT id);

protected:
    BOOL CreateControls() override;
    void UpdateControls() override;

private:
    void onScroll(WPARAM code);
    CString formatField(UINT id, std::int32_t ticks);
    void setSliderPosition(CSeq* seq, std::int32_t ticks);

    CFakeEdit m_mbt;
    CFakeEdit m_smpte;
    CCDSliderCtrl m_slider;
    int m_lastEndMeasure = 0;
    std::int32_t m_lastPushed = -1;
    // Clock stamps (ms) of the last refresh of field 50, field 51 and the slider.
    std::int64_t m_stamps[3] = {0, 0, 0};
};
