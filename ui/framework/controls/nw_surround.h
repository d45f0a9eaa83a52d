// The surround panner controls. CNWSurroundCtrl places a sound source in a surround field: a
// circle for the listening position with the speakers of the project's surround format around
// it and a source spot the user drags. It keeps no pan state of its own: its five values live
// in five parts (angle, focus, width, speaker mask, fifth value), which the host binds to the
// pan parameters; gestures, keys and menu commands become notifying SetValue calls on them.
// CNWBitmapSurroundCtrl draws the same field from bitmaps, with speaker icons, names and, at
// the largest size, the level each speaker receives. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/graph/surround_config.h"
#include "ui/framework/controls/nw_poly.h"

class ITopologyManager;

// Keys of the surround parts.
enum NWSurroundPart : std::int32_t {
    kSurroundAngle = 0,
    kSurroundFocus = 1,
    kSurroundWidth = 2,
    kSurroundMask = 3,
    kSurroundFifth = 4,
};

// The speaker mask travels in a part's double as the bit pattern mask × 65536.
double SurroundMaskToValue(std::uint32_t mask);
std::uint32_t SurroundValueToMask(double value);
// The mask that excludes every speaker but the one with that bit (0x8000 marks it exclusive).
constexpr std::uint32_t SurroundExclusiveMask(std::uint32_t bit) { return (~bit & 0x7FFFu) | 0x8000u; }
inline constexpr std::uint32_t kSurroundLfeOnlyMask = 0xFFF7;
// Speaker menu commands: 16092 + the speaker's position in angle order.
inline constexpr UINT kSurroundSpeakerCommand = 16092;
inline constexpr UINT kSurroundSpeakerCommandLast = 16107;
// The level label of a linear gain: "%0.1f " of the decibels (at most 12), string 16229 for
// silence; below -144 dB the label is left as it is.
void FormatSurroundLevel(double gain, CString* label);

class CNWSurroundCtrl : public CNWPolyControl {
public:
    struct SpeakerMark {
        RECT marker{};
        POINT inner{};
        POINT outer{};
        POINT mark{};
        CString name;
        double angle = 0.0;       // degrees, clockwise from the front
        std::uint32_t bit = 0;    // mask bit of the speaker
    };

    // partCount 0 lets a derived class add its own parts under keys 0 to 4.
    CNWSurroundCtrl(CNWControlSite* site, int size, int partCount, ITopologyManager* topology);

    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, POINT* point) override;
    void OnLButtonUp(UINT flags, POINT* point) override;
    void OnRButtonUp(UINT flags, POINT* point) override;
    void OnLButtonDblClk(UINT flags, POINT* point) override;
    void OnMouseMove(UINT flags, POINT* point) override;
    // 7 is a click; the step commands 3 to 6 are refused.
    BOOL StepValue(int command) override;
    // The name and the value texts of angle, focus, width and the fifth value (string 16216).
    void GetTipText(CString* text) override;
    // One box per part but the mask, in the corners: angle, focus, width, fifth value.
    void DrawIndicator(CDC* dc) override;
    void OnRectChanged() override;

    // 2 shows the width and uses it for the level labels.
    virtual void SetPanMode(int mode) { m_nPanMode = mode; }
    // The channel count of the source the control pans (the interleave of the panned stream):
    // a stereo source (2) is drawn as two points spread by the width, any other as one point.
    void SetConnectionKind(int channels);
    int GetConnectionKind() const { return m_nConnectionKind; }

    // Adds a separator and one item per speaker (command 16092 + position, text of string
    // 16199); checked when excluded, grey in the LFE-only state or with an exclusive mask.
    // insertPos -1 appends, else the items are inserted from that position on.
    void FillContextMenu(int insertPos, HMENU menu);
    void OnSpeakerCommand(UINT id);
    // Numeric-keypad placement: 5 the centre, 7 8 9 front, 4 6 sides, 1 2 3 back, 10 11 the
    // off-centre fronts; with toggle the speaker's bit flips instead.
    void MoveToSpeaker(int key, BOOL toggle);
    void SetLfeOnly(BOOL on);
    BOOL IsLfeOnly();
    BOOL HasLfe();
    BOOL IsInsideField(int x, int y);

    // Point and values, in the control's geometry.
    void ValuesToPoint(double angle, double focus, double width, double* spotX, double* spotY, double* edge1X,
                       double* edge1Y, double* edge2X, double* edge2Y, BOOL* widthShown, double spotInset,
                       double edgeInset);
    void PointToValues(double x, double y, double* angle, double* focus);

    int GetSizeClass() const { return m_nSizeClass; }
    const RECT& GetFieldRect() const { return m_rcField; }
    const std::vector<SpeakerMark>& GetSpeakers() const { return m_speakers; }
    std::uint32_t GetMask();
    double GetSavedMask() const { return m_dSavedMask; }
    POINT FieldCentre() const;

protected:
    // The part under a key: one of the poly control's own parts unless a derived control keeps
    // parts of another kind.
    virtual CNWControl* SurroundPart(std::int32_t key) { return FindPart(key); }
    // The field's fill, its ring and the source spot.
    virtual void GetFieldColours(COLORREF* fill, COLORREF* ring, COLORREF* spot);
    // The topology's configuration, fetched afresh; null without one.
    CSurroundConfig* Config();
    void RebuildSpeakers(BOOL force);
    // Sets a part clamped to its range, notifying.
    void SetPart(std::int32_t key, double value);
    double PartValue(std::int32_t key);
    void SetMask(std::uint32_t mask) { SetPart(kSurroundMask, SurroundMaskToValue(mask)); }
    void DrawSpot(CDC* dc, double x, double y, COLORREF colour);
    // The press, release and double-click of the whole field (the bitmap control adds speakers).
    void FieldButtonDown(UINT flags, POINT* point);
    void FieldButtonUp(UINT flags, POINT* point);
    void FieldDoubleClick(UINT flags, POINT* point);

    double m_dSize;
    RECT m_rcField{};
    int m_nPanMode = 1;
    int m_nConnectionKind = 1;
    ITopologyManager* m_pTopology;
    BOOL m_bDblClkInside = FALSE;
    BOOL m_bDblClkLatch = FALSE;
    std::vector<SpeakerMark> m_speakers;
    std::int32_t m_nFormatId = -1;
    int m_nSizeClass;
    double m_dSavedMask = 0.0;

private:
    CSurroundConfig m_config;
};

class CNWBitmapSurroundCtrl : public CNWSurroundCtrl {
public:
    CNWBitmapSurroundCtrl(CNWControlSite* site, ITopologyManager* topology, UINT backgroundId, int size,
                          UINT disabledId);
    ~CNWBitmapSurroundCtrl() override;

    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, POINT* point) override;
    void OnLButtonUp(UINT flags, POINT* point) override;
    void OnLButtonDblClk(UINT flags, POINT* point) override;
    // Recomputes the level labels before the repaint.
    void InvalidateSelf() override;

    // The level each speaker receives (size class 3 only).
    void UpdateLevelLabels();
    const CString& GetLevelLabel(int index) const { return m_labels[index]; }
    int GetPressedSpeaker() const { return m_nPressed; }
    int HitTestSpeaker(const POINT& point) const;

    // The icon bitmap and mirroring of a speaker at angle a: mirror bit 1 horizontal, 2 vertical.
    static void SpeakerIconFor(double angle, bool excluded, UINT* bitmap, int* mirror);

private:
    void ClickSpeaker(const POINT& point);
    void ToggleSpeakerSolo(int index);
    void DrawSpeakers(CDC* dc, std::uint32_t mask);
    void DrawSpeakerIcon(CDC* dc, const SpeakerMark& speaker, std::uint32_t mask);
    void DrawCentredBitmap(CDC* dc, UINT id, int x, int y, COLORREF key);

    BOOL m_bSpeakerDblClk = FALSE;
    UINT m_nBackground;
    UINT m_nDisabled;
    int m_nBitmapHeight = 0;
    int m_nBitmapWidth = 0;
    int m_nMargin = 0;
    int m_nInnerWidth = 0;
    int m_nPressed = -1;
    CString m_labels[10];
};
