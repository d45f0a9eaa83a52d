#include "ui/views/track/tv_track_view.h"

#include "ui/views/track/tv_strip_base.h"

void CTrackView::AddArmedStrip() { ++m_armedStrips; }

void CTrackView::RemoveArmedStrip() {
    if (m_armedStrips > 0)
        --m_armedStrips;
}

void CTrackView::UpdateInputMeterFlag() {
    m_anyInputMeters = FALSE;
    for (CTVStripBase* strip : GetStrips())
        if (strip->HasInputMeterOption() && strip->AreInputMetersOn()) {
            m_anyInputMeters = TRUE;
            break;
        }
}
