// CTrackView: the track pane of the track view, the strip-hosting view of the track and folder
// rows. Here it keeps what the track strips ask of their pane: the count of armed audio strips
// and whether any strip shows input meters. Laying the rows out, building the strips and the
// folder operations belong to the pane's subclass. User-interface thread only; the armed count
// changes under the pane's strip-list lock.
#pragma once

#include "ui/views/track/tv_base_view.h"

class CTrackView : public CTVBaseView {
public:
    int GetStripKind() override { return 0; }

    // An audio strip armed for recording registers itself, and leaves when disarmed.
    void AddArmedStrip();
    void RemoveArmedStrip();
    int GetArmedStripCount() const { return m_armedStrips; }

    // Recomputes whether any strip offers and shows input meters.
    void UpdateInputMeterFlag();
    BOOL IsAnyInputMeterShown() const { return m_anyInputMeters; }

private:
    int m_armedStrips = 0;
    BOOL m_anyInputMeters = FALSE;
};
