// The console's channel-EQ controls: CNWEqPlotCtrl draws the EQ's magnitude response over a dB
// and logarithmic frequency grid; CNWEqHorizGradient (a band parameter), CNWEqFilterTypeCtrl (a
// band's filter type, in quarters 0..1) and CNWEqBandEnableButton pass user edits on and mark
// the plot for a new fetch. The EQ itself is an IEqProxy of the effects chain. UI thread only.
#pragma once

#include <cstdint>

#include "audio/plugins/eq_proxy.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_sliders.h"

inline constexpr int kEqResponsePoints = 80;

class CNWEqPlotCtrl : public CNWControl {
public:
    static constexpr UINT kActiveBitmap = 1307;
    static constexpr UINT kBypassedBitmap = 1301;

    // The control takes the size of the active background bitmap.
    CNWEqPlotCtrl(CNWControlSite* site, IEqProxy* eq, EqPlotSettings* settings);
    ~CNWEqPlotCtrl() override;

    void Draw(CDC* dc) override;
    void OnRectChanged() override;
    void OnLButtonDblClk(UINT flags, POINT* point) override;
    void OnRButtonUp(UINT flags, POINT* point) override;
    BOOL StepValue(int command) override;

    // Fetches the response when the EQ reports a change for this plot or a band control marked
    // it, and sets the dB scale. 1 without an EQ, the EQ's failure unchanged, else 0.
    virtual HRESULT UpdateResponse();

    // Coordinates of the plot.
    int FrequencyToX(double hz) const;
    int DbToY(double dB) const;
    int PointToX(int i, int n) const;

    void MarkDirty() { m_bDirty = TRUE; }
    void MarkBandsChanged() { m_bBandsChanged = TRUE; }
    BOOL TakeBandsChanged() {
        const BOOL was = m_bBandsChanged;
        m_bBandsChanged = FALSE;
        return was;
    }
    BOOL IsDirty() const { return m_bDirty; }
    IEqProxy* GetEq() const { return m_pEq; }
    float GetRangeDb() const { return m_fRange; }
    double GetPixPerDb() const { return m_dPixPerDb; }
    const RECT& GetPlotRect() const { return m_rcPlot; }
    const float* GetResponse() const { return m_response; }
    // Whether the EQ is shown as bypassed (no EQ, or IsEqActive answers other than S_OK).
    BOOL IsBypassed() const;

private:
    void LayoutPlot();

    double m_dPixPerDb = 0.0;
    double m_dPixPerHz = 0.0;
    int m_nInner = 0;
    int m_nMargin = 4;
    int m_cxBitmap = 0;
    int m_cyBitmap = 0;
    RECT m_rcPlot{};
    float m_fRange = 12.0f;
    double m_dLogScale;
    double m_dLogMin;
    BOOL m_bDirty = TRUE;
    BOOL m_bBandsChanged = TRUE;
    float m_response[kEqResponsePoints] = {};
    IEqProxy* m_pEq;
    EqPlotSettings* m_pSettings;
    // The largest absolute gain of the last fetch.
    float m_fLargest = 6.0f;
    // This plot's key in the EQ's per-client refresh flags.
    std::uint32_t m_nClientKey;
};

// Deletes and recreates the pens all plots share (after a change of the system colours); nothing
// while no plot exists.
void RecreateEqPlotPens();

class CNWEqHorizGradient : public CNWHorizGradientCtrl {
public:
    CNWEqHorizGradient(CNWControlSite* site, UINT bitmapId, int stretchBorder, int barMode, CNWEqPlotCtrl* plot,
                       std::int32_t param);

    void SetValue(double value, BOOL notify) override;
    // While the plot's bands are marked changed: reads the parameter back from the EQ.
    virtual void RefreshFromEq();

    std::int32_t GetParam() const { return m_nParam; }

private:
    std::int32_t m_nParam;
    CNWEqPlotCtrl* m_pPlot;
};

class CNWEqFilterTypeCtrl : public CNWBitmapDropDownCtrl {
public:
    CNWEqFilterTypeCtrl(IMixerEqStrip* owner, UINT bitmapId, int option, std::int32_t param);

    void SetValue(double value, BOOL notify) override;
    // Steps by a quarter (1, 3, 5 down; 2, 4, 6 up), 7 opens the menu, 8 to 12 are ignored.
    BOOL StepValue(int command) override;

private:
    std::int32_t m_nParam;
    IMixerEqStrip* m_pOwner;
};

class CNWEqBandEnableButton : public CNWBitmapButton {
public:
    CNWEqBandEnableButton(CNWControlSite* site, UINT bitmapId, UINT pressedId, CNWEqPlotCtrl* plot);

    void SetValue(double value, BOOL notify) override;

private:
    CNWEqPlotCtrl* m_pPlot;
};
