// The windowless level meters of the console and track-view strips. CNWMeterCtrl polls a level
// source (IVUMeter) when its host asks, keeps the last records of up to 11 channels, works out
// which part of itself changed and drives a peak readout; CNWBitmapVUMeter draws segmented bars
// from one cached bitmap (CNWHorizBitmapVUMeter grows left to right, CNWVertBitmapVUMeter bottom
// to top); CNWMeterTextDisplay is the numeric peak readout. Hosts poll; nothing starts a timer.
// UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/graph/vu_meter.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_control.h"

class CNWMeterTextDisplay;

inline constexpr int kMeterMaxChannels = 11;
// The level a meter shows before its first poll, and the floor of its peak readout.
inline constexpr float kMeterSilentDb = -100.0f;
inline constexpr float kMeterReadoutFloorDb = -144.0f;

// A stored span in dB (the setting) to the range index 0..5, and back (other indices give 60).
int MeterRangeIndexFromDb(int spanDb);
int GetMeterRangeDb(int index);
// The floor of a range index in dB (-60 for an index outside 0..5).
int MeterRangeFloorDb(int index);

class CNWMeterCtrl : public CNWControl {
public:
    // Mode bits: peak shown, RMS computed and shown, separate held peak computed.
    static constexpr int kModePeak = 1;
    static constexpr int kModeRms = 2;
    static constexpr int kModeHold = 4;

    explicit CNWMeterCtrl(CNWControlSite* site);
    ~CNWMeterCtrl() override;

    // The active field: switching it on clears the source's stored levels first.
    void SetVisible(int visible) override;
    void OnLButtonDown(UINT flags, POINT* point) override;
    void OnRButtonUp(UINT flags, POINT* point) override;
    BOOL StepValue(int command) override;

    virtual void UpdateLevels();
    virtual void ResetPeaks();
    virtual void SetMeterMode(int mode);
    virtual void SetHoldDisplay(int flags);
    virtual BOOL HasLevelChanged();
    virtual void ComputeFractions();
    virtual void BuildTicks();
    virtual int GetMeterLength() = 0;
    virtual void GetUpdateRect(RECT* rect);
    virtual void SetChannelCount(int channels);

    using CNWControl::SetRange;
    // Stores the range index; a change rebuilds the ticks and repaints the whole control.
    virtual void SetRange(int index);
    void SetVUMeter(IVUMeter* meter);
    IVUMeter* GetVUMeter() const { return m_pVUMeter; }
    // Columns drawn: at least 2.
    int GetChannelCount() const { return m_nChannels < 2 ? 2 : m_nChannels; }
    void AttachPeakDisplay(CNWControl* label);
    void SetTextDisplay(CNWMeterTextDisplay* display) { m_pTextDisplay = display; }
    void SetClipThreshold(float dB) { m_fClip = dB; }
    void SetShowScale(BOOL show);
    BOOL IsScaleShown() const { return m_bShowScale; }

    struct Tick {
        int pixel;
        float dB;
    };
    const std::vector<Tick>& GetTicks() const { return m_ticks; }
    int GetRangeIndex() const { return m_nRange; }
    int GetMode() const { return m_nMode; }
    int GetChannelsInUse() const { return m_nChannels; }
    float GetLastMax() const { return m_fLastMax; }
    BOOL IsDirty() const { return m_bDirty; }
    const VUMeterLevel& Current(int channel) const { return m_cur[channel]; }
    float PeakFraction(int channel) const { return m_fracPeak[channel]; }

protected:
    // Value v (dB) as a position 0..1 on the scale (0 dB is 1, the floor 0).
    float Fraction(float v) const;
    float Floor() const { return static_cast<float>(MeterRangeFloorDb(m_nRange)); }
    // The context menu, filled and tracked by the host.
    void OpenContextMenu(UINT flags, const POINT& point);

    IVUMeter* m_pVUMeter = nullptr;
    VUMeterLevel m_cur[kMeterMaxChannels];
    VUMeterLevel m_prev[kMeterMaxChannels];
    VUMeterLevel m_max[kMeterMaxChannels];
    VUMeterLevel m_prevMax[kMeterMaxChannels];
    int m_nRange = 4;
    int m_nHoldFlags = 1;
    int m_nMode = kModePeak | kModeHold;
    float m_fracPeak[kMeterMaxChannels] = {};
    float m_fracRms[kMeterMaxChannels] = {};
    float m_fracHold[kMeterMaxChannels] = {};
    CNWControl* m_pPeakLabel = nullptr;
    CNWMeterTextDisplay* m_pTextDisplay = nullptr;
    float m_fLastMax = kMeterReadoutFloorDb;
    int m_nChannels = 2;
    float m_fClip = 0.0f;
    CString m_strLabel;
    SIZE m_sizeLabel{0, 0};
    WAVEFORMATEX m_wfx{};
    BOOL m_bShowScale = FALSE;
    std::vector<Tick> m_ticks;
    BOOL m_bDirty = TRUE;
};

// A bar meter drawn from a cached bitmap. Along the meter axis the bitmap holds two equal
// halves, unlit then lit in the direction the bars grow; each half holds the floor cap, a run of
// low-zone segments, a run of high-zone segments and the top cap. Across the axis it holds the
// first column's slice, the middle slice and the last column's slice.
class CNWBitmapVUMeter : public CNWMeterCtrl {
public:
    // Sprite offsets along the axis, measured from the end the bars grow from.
    enum Sprite : int {
        kFloorOff = 0,
        kLowOff,
        kHighOff,
        kTopNormal,
        kFloorLit,
        kLowLit,
        kHighLit,
        kTopClipped,
    };

    CNWBitmapVUMeter(CNWControlSite* site, UINT bitmapId, int left, int right, int capFloor, int capTop, int pitch,
                     bool vertical);
    ~CNWBitmapVUMeter() override;

    void Draw(CDC* dc) override;
    void DrawFrame(CDC* dc) override;
    void OnRectChanged() override;
    void GetUpdateRect(RECT* rect) override;
    int GetMeterLength() override;
    void SetRange(int index) override;
    using CNWMeterCtrl::SetRange;
    void SetChannelCount(int channels) override;

    virtual int GetMeterThickness();
    virtual void SetScaleBackground(COLORREF colour) { m_crScaleBack = colour; }
    virtual int GetLitSegments(int channel);
    // Segment of the peak and hold markers; -1 for none.
    virtual void GetMarkerSegments(int channel, int* peak, int* hold);
    virtual void LoadBitmapMetrics();

    void SetMeterBitmap(UINT id, int left, int right);
    UINT GetMeterBitmap() const { return m_nBitmapId; }
    // The layout: segments and warning zone from the length, the cross size, the ticks.
    void Layout();

    int GetSegments() const { return m_nSegments; }
    int GetWarnSegment() const { return m_nSegWarn; }
    int GetRun() const { return m_nRun; }
    int GetSpriteOffset(Sprite s) const { return m_offsets[s]; }

protected:
    // Copies len pixels along the axis from sprite offset `from` to the position `at` (both
    // from the growing end), across `width` pixels from cross offset `srcCross` to `dstCross`.
    void BlitAlong(CDC* dc, CDC* src, int at, int from, int len, int dstCross, int srcCross, int width);
    void DrawScale(CDC* dc);
    // Position along the axis (from the growing end) of a value's segment.
    int ValuePosition(float v) const;

    COLORREF m_crScaleBack = 0;
    int m_nCapFloor;
    int m_nCapTop;
    int m_nPitch;
    int m_nMiddle = 0;
    UINT m_nBitmapId;
    int m_nLeft;
    int m_nRight;
    int m_nRun = 0;
    int m_nSegments = 0;
    int m_nSegWarn = 0;
    RECT m_rcUpdate{};
    int m_offsets[8] = {};
    int m_nBitmapCross = 0;
    int m_nBitmapLength = 0;
    bool m_bVertical;
};

class CNWHorizBitmapVUMeter : public CNWBitmapVUMeter {
public:
    CNWHorizBitmapVUMeter(CNWControlSite* site, UINT bitmapId, int left, int right, int capFloor, int capTop, int pitch)
        : CNWBitmapVUMeter(site, bitmapId, left, right, capFloor, capTop, pitch, false) {}
};

class CNWVertBitmapVUMeter : public CNWBitmapVUMeter {
public:
    CNWVertBitmapVUMeter(CNWControlSite* site, UINT bitmapId, int left, int right, int capFloor, int capTop, int pitch)
        : CNWBitmapVUMeter(site, bitmapId, left, right, capFloor, capTop, pitch, true) {}
};

// The numeric peak readout: "%.1f" of the highest value it is given, white below -6 dB, yellow
// above, red above 0 dB; empty below -144 dB, at most 18.0.
class CNWMeterTextDisplay : public CNWBitmapButton {
public:
    CNWMeterTextDisplay(CNWControlSite* site, UINT normalId, UINT pressedId, UINT disabledId, BOOL style, int option);
    ~CNWMeterTextDisplay() override;

    void SetValue(double value, BOOL notify) override;
    BOOL StepValue(int command) override;

    virtual void UpdateFromSource();
    virtual void Reset();
    // An own source, polled by UpdateFromSource (peak only).
    void SetVUMeter(IVUMeter* meter);
    COLORREF GetTextColour() const { return m_look.crText; }

private:
    IVUMeter* m_pVUMeter = nullptr;
    VUMeterLevel m_levels[2]{};
};
